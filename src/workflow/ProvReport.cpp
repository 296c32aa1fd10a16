/*
 * Turns a provisioning job's per-module results, together with modules missing from or not in the
 * plan, into a JSON document or CSV rows, and writes that report to disk. Callers supply how a
 * module is labelled (the CSV first column) and identified (the JSON object that the commands and
 * snapshot fields are added to). ProvReportBytes chooses the format from the path's extension, and
 * WriteProvReport stores the bytes via QSaveFile.
 */
#include "workflow/ProvReport.h"

#include "util/CsvText.h"

#include <QJsonDocument>
#include <QSaveFile>

namespace {
QJsonObject ItemJson(const TrProvItem& AItem) {
    // command, status, current and target are always present; read_back and reply appear only when
    // non-empty.
    QJsonObject o{{QStringLiteral("command"), AItem.sWord},
                  {QStringLiteral("status"), ProvStateWord(AItem.State)},
                  {QStringLiteral("current"), AItem.sCurrent},
                  {QStringLiteral("target"), AItem.sTarget}};
    if (!AItem.sReadBack.isEmpty())
        o.insert(QStringLiteral("read_back"), AItem.sReadBack);
    if (!AItem.sReply.isEmpty())
        o.insert(QStringLiteral("reply"), AItem.sReply);
    return o;
}
} // namespace

QJsonArray ProvModulesJson(const TProvisionJob& AJob, const TModuleIdentity& AIdentity) {
    QJsonArray mods;
    for (const TrProvModule& m : AJob.Modules()) {
        QJsonObject o = AIdentity(m.Dev);
        QJsonArray items;
        for (const TrProvItem& item : m.Items)
            items.append(ItemJson(item));
        o.insert(QStringLiteral("commands"), items);
        if (!m.sSnapshot.isEmpty())
            o.insert(QStringLiteral("snapshot"), m.sSnapshot);
        if (!m.sSnapshotError.isEmpty())
            o.insert(QStringLiteral("snapshot_error"), m.sSnapshotError);
        mods.append(o);
    }
    return mods;
}

QList<QStringList> ProvItemRows(const TProvisionJob& AJob, const TModuleLabel& ALabel) {
    QList<QStringList> rows;
    for (const TrProvModule& m : AJob.Modules()) {
        const QString label = ALabel(m.Dev);
        // Columns follow the CSV header: label, command, status, current, target, reply; the
        // read-back value has no column.
        for (const TrProvItem& item : m.Items)
            rows << QStringList{label,         item.sWord,   ProvStateWord(item.State),
                                item.sCurrent, item.sTarget, item.sReply};
        // Snapshot rows use the status column as a marker and carry their text in the reply
        // column.
        if (!m.sSnapshot.isEmpty())
            rows << QStringList{label,     QString(), QStringLiteral("snapshot"),
                                QString(), QString(), m.sSnapshot};
        if (!m.sSnapshotError.isEmpty())
            rows << QStringList{label,     QString(), QStringLiteral("snapshot-failed"),
                                QString(), QString(), m.sSnapshotError};
    }
    return rows;
}

QList<QStringList> ProvApplyRows(const TProvisionJob& AJob, const TrProvExtras& AExtras,
                                 const TModuleLabel& ALabel) {
    QList<QStringList> rows = ProvItemRows(AJob, ALabel);
    // Missing modules are listed by MAC as given, without the label function; unplanned rows put
    // the device IP in the reply column.
    for (const QString& mac : AExtras.Missing)
        rows << QStringList{mac, QString(), QStringLiteral("missing"), QString(), QString(), QString()};
    for (const TDevicePtr& d : AExtras.Unplanned)
        rows << QStringList{ALabel(d), QString(), QStringLiteral("unplanned"),
                            QString(), QString(), d->DsIp()};
    return rows;
}

QJsonObject ProvApplyJson(const TProvisionJob& AJob, const TrProvExtras& AExtras,
                          const TModuleIdentity& AIdentity) {
    QJsonObject doc{{QStringLiteral("dry_run"), AExtras.bDryRun},
                    {QStringLiteral("modules"), ProvModulesJson(AJob, AIdentity)},
                    {QStringLiteral("missing"), QJsonArray::fromStringList(AExtras.Missing)},
                    {QStringLiteral("set_orders"), AJob.SetOrdersSent()}};
    QJsonArray unplanned;
    for (const TDevicePtr& d : AExtras.Unplanned)
        unplanned.append(AIdentity(d));
    doc.insert(QStringLiteral("unplanned"), unplanned);
    return doc;
}

QByteArray ProvReportBytes(const QString& AsPath, const TProvisionJob& AJob, const TrProvExtras& AExtras,
                           const TModuleLabel& ALabel, const TModuleIdentity& AIdentity) {
    // The extension test ignores case, so "out.JSON" gives JSON and any other path gives CSV;
    // trimmed drops the trailing newline toJson adds.
    if (AsPath.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return QJsonDocument(ProvApplyJson(AJob, AExtras, AIdentity))
            .toJson(QJsonDocument::Indented)
            .trimmed();
    // CSV rows end in CRLF, starting with a fixed header row.
    QByteArray out = CsvLine({"mac", "command", "status", "current", "target", "reply"}).toUtf8() + "\r\n";
    for (const QStringList& r : ProvApplyRows(AJob, AExtras, ALabel))
        out += CsvLine(r).toUtf8() + "\r\n";
    return out;
}

bool WriteProvReport(const QString& AsPath, const QByteArray& ABytes, QString& AsWhy) {
    QSaveFile f(AsPath);
    // QSaveFile replaces the target only on commit, so after a failed open, short write or failed
    // commit the old file stays and errorString gives the reason.
    if (!f.open(QIODevice::WriteOnly) || f.write(ABytes) != ABytes.size() || !f.commit()) {
        AsWhy = f.errorString();
        return false;
    }
    return true;
}
