#pragma once

#include "model/ProvPlan.h"

#include <QList>
#include <QString>

class TcxVerticalGrid;

struct TrGridCompare {
    int iCompared = 0; // commands of the file with a value read in the grid
    int iDiffer = 0;
    int iUnread = 0; // commands of the file without a value read (or without a row)
};

// Marks the cells of the grid's command rows whose value differs from the file's AGolden
// (earlier marks go first), by the comparison the provisioning job makes. A marked cell's
// tooltip names the file (AsFileName) and its value for that cell.
TrGridCompare MarkGoldenDifferences(TcxVerticalGrid* AGrid, const QList<TrPlanValue>& AGolden,
                                    const QString& AsFileName);
