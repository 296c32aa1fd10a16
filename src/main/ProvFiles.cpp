/*
 * Reads plan and golden files from disk and parses them against the command list built from the
 * catalogue's query orders. Every read or parse error is collected as operator text. Each loader
 * clears its output first, stops after a failed read, and reports success only when no error was
 * collected.
 */
#include "main/ProvFiles.h"

#include "catalogue/DmDatabase.h"
#include "i18n/LanguageRes.h"
#include "model/Order.h"

#include <QFile>

namespace {
// With no catalogue database the order list stays empty, so the parsers get an empty command set.
TPlanCommands CatalogueCommands() {
    TOrders all;
    if (DmDatabase)
        DmDatabase->DefQueryOrders(all);
    return PlanCommandsOf(all);
}

bool ReadBytes(const QString& AsPath, QByteArray& ABytes, QStringList& AProblems) {
    QFile f(AsPath);
    if (!f.open(QIODevice::ReadOnly)) {
        AProblems << GetResString(resProvCannotRead).arg(AsPath, f.errorString());
        return false;
    }
    ABytes = f.readAll();
    return true;
}

bool Problems(const QList<TrPlanError>& AErrors, QStringList& AProblems) {
    for (const TrPlanError& e : AErrors)
        AProblems << e.Message();
    return AErrors.isEmpty();
}
} // namespace

bool LoadPlanFile(const QString& AsPath, QList<TrPlanRow>& ARows, QStringList& AProblems) {
    ARows.clear();
    QByteArray bytes;
    if (!ReadBytes(AsPath, bytes, AProblems))
        return false;
    QList<TrPlanError> errors;
    if (ReadPlanCsv(bytes, AsPath, CatalogueCommands(), ARows, errors) && ARows.isEmpty())
        errors << TrPlanError{AsPath, 1, 1, GetResString(resProvPlanEmpty)};
    return Problems(errors, AProblems);
}

bool LoadGoldenFile(const QString& AsPath, QList<TrPlanValue>& AValues, QStringList& ASkipped,
                    QStringList& AProblems) {
    AValues.clear();
    QByteArray bytes;
    if (!ReadBytes(AsPath, bytes, AProblems))
        return false;
    QList<TrPlanError> errors;
    ReadGoldenFile(bytes, AsPath, CatalogueCommands(), AValues, errors, &ASkipped);
    return Problems(errors, AProblems);
}
