#pragma once

#include "model/ProvPlan.h"

#include <QList>
#include <QString>
#include <QStringList>

// A plan or golden file read for the window, checked against the catalogue's commands.
// False with the problems as the operator reads them: "FILE:LINE:COLUMN: text", or the file
// named alone when it cannot be read.
bool LoadPlanFile(const QString& AsPath, QList<TrPlanRow>& ARows, QStringList& AProblems);
// ASkipped: the read-only commands an exported file holds, left out.
bool LoadGoldenFile(const QString& AsPath, QList<TrPlanValue>& AValues, QStringList& ASkipped,
                    QStringList& AProblems);
