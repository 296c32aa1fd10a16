#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TOrders;

// A provisioning plan: a CSV file (header "mac" and command words, one row per module by MAC,
// each cell a command's whole value text as the export file writes it, an empty cell leaves
// the command alone) and an optional golden file in the export format with values for every
// module, which a cell overrides. Everything is checked before anything is sent.

// A command as a plan may name it: settable when it has parameters and not all of them are
// read-only (shown by the catalogue as mask edits).
struct TrPlanCommand {
    QString sWord;
    int iParams = 0;
    bool bSettable = false;
};
// By upper-case word.
using TPlanCommands = QHash<QString, TrPlanCommand>;
TPlanCommands PlanCommandsOf(const TOrders& ACatalogue);

struct TrPlanValue {
    QString sWord;  // the catalogue's spelling
    QString sValue; // as PlanValueText gives it
};

struct TrPlanRow {
    QString sMac; // 12 upper-case hex digits
    int iLine = 0;
    QList<TrPlanValue> Values;
};

struct TrPlanError {
    QString sFile;
    int iLine = 0;
    int iColumn = 0;
    QString sText;
    // "FILE:LINE:COLUMN: text"
    QString Message() const;
};

// A value text in the one spelling the module's query reply gets when read back: fields split
// and joined again by the parameter list's rule, so "80" and 80 compare equal.
QString PlanValueText(const QString& AsValue);

// The rows of a plan CSV (UTF-8 with or without byte-order mark). False with every error
// found (ARows then holds nothing usable).
bool ReadPlanCsv(const QByteArray& ABytes, const QString& AsFile, const TPlanCommands& ACmds,
                 QList<TrPlanRow>& ARows, QList<TrPlanError>& AErrors);

// The values of a golden file (the export format: UTF-16 LE with byte-order mark, one
// AT+WORD=values line per command). An exported file also holds the read-only commands (version,
// MAC, up time): those go to ASkipped, not compared and never set.
bool ReadGoldenFile(const QByteArray& ABytes, const QString& AsFile, const TPlanCommands& ACmds,
                    QList<TrPlanValue>& AValues, QList<TrPlanError>& AErrors,
                    QStringList* ASkipped = nullptr);

// What a module of the plan gets: the golden values, each overridden by the row's cell, then
// the row's other cells in column order.
QList<TrPlanValue> PlanTargets(const QList<TrPlanValue>& AGolden, const QList<TrPlanValue>& ARow);
