// search, query and export.
#include "CliCommands.h"

#include "catalogue/DmDatabase.h"
#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "model/ParamFile.h"
#include "settings/IniOpt.h"
#include "transport/Trx.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// Maps an order status to the word printed in the status column and in the JSON "status" field:
// osWaitResult means the query went out but no reply came in time, and osUnExecuted or any other
// value falls through to "unsent".
QString StatusName(TOrderStatus AStatus) {
    switch (AStatus) {
    case osSuccess:
        return QStringLiteral("ok");
    case osFailure:
        return QStringLiteral("fail");
    case osWaitResult:
        return QStringLiteral("timeout");
    case osUnExecuted:
        break;
    }
    return QStringLiteral("unsent");
}

// Renders an array or object as indented UTF-8 JSON with the trailing newline trimmed; any value
// that is not an array is read with toObject, so a scalar would print as an empty object.
QString Json(const QJsonValue& AValue) {
    if (AValue.isArray())
        return QString::fromUtf8(QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    return QString::fromUtf8(QJsonDocument(AValue.toObject()).toJson(QJsonDocument::Indented)).trimmed();
}

// The query orders of a device that this run asked for, in catalogue order.
std::vector<std::shared_ptr<TQueryOrder>> Asked(const TDevicePtr& ADev) {
    std::vector<std::shared_ptr<TQueryOrder>> out;
    // bExpand is the flag QueryTargets sets from --commands, so the result reflects the selection
    // only after QueryTargets has run for this device.
    for (const TOrderPtr& o : ADev->Orders())
        if (auto q = OrderCast<TQueryOrder>(o); q && q->bExpand())
            out.push_back(q);
    return out;
}

// The catalogue's command words, to check --commands before anything is sent.
TCliExit CheckCommands(TCliSession& ASession) {
    TOrders all;
    // DefQueryOrders fills the list with the catalogue's query orders; an empty catalogue only
    // warns, and the command goes on with nothing to ask.
    ASession.Catalogue()->DefQueryOrders(all);
    if (all.Count() == 0)
        Err(QStringLiteral("warning: the catalogue %1 has no commands").arg(ASession.Catalogue()->DbFile()));
    if (ASession.Opts().commands.isEmpty())
        return exOk;
    QStringList unknown;
    QStringList words;
    // Each requested word is matched case-insensitively, and the catalogue's own spelling is kept:
    // "ver" matching "VER" stores "VER", which QueryTargets later compares case-sensitively with
    // sCmdWord.
    for (const QString& c : ASession.Opts().commands) {
        QString word;
        for (const TOrderPtr& o : all)
            if (auto q = OrderCast<TQueryOrder>(o); q && q->sCmdWord().compare(c, Qt::CaseInsensitive) == 0) {
                word = q->sCmdWord();
                break;
            }
        if (word.isEmpty())
            unknown << c;
        else
            words << word;
    }
    // All unknown words are reported together, and the run stops with exUsage before any target is
    // resolved or any text is sent.
    if (!unknown.isEmpty())
        return Fail(
            exUsage,
            QStringLiteral("--commands: not in the catalogue: %1").arg(unknown.join(QLatin1Char(','))));
    ASession.SetCommands(words);
    return exOk;
}

// The window's query of each device (echo on, then the catalogue's query orders in paced
// batches), all devices side by side, then a wait of at most --timeout for the replies that
// are still missing after the batches.
TCliExit QueryTargets(TCliSession& ASession) {
    TTrx* trx = ASession.Transport();
    TRichEditCtrl* log = ASession.MainLog();
    const QList<TDevicePtr>& targets = ASession.Targets();
    const QStringList& only = ASession.Opts().commands;
    QHash<TDevice*, std::vector<std::shared_ptr<TQueryOrder>>> asked;
    std::vector<TrDevOrders> lists;
    for (const TDevicePtr& dev : targets) {
        // Each device's order list is refilled from the catalogue, then every query order is
        // flagged; with no --commands every order is asked.
        ASession.Catalogue()->DefQueryOrders(dev->Orders());
        for (const TOrderPtr& o : dev->Orders())
            if (auto q = OrderCast<TQueryOrder>(o))
                q->setBExpand(only.isEmpty() || only.contains(q->sCmdWord()));
        // asked snapshots the selected orders per device, so the reply callback, the wait and the
        // final tally all look at the same orders.
        asked.insert(dev.get(), Asked(dev));
        // lists stores pointers into the devices' own order lists, which SendOrdersTogether reads
        // while it sends.
        lists.push_back(TrDevOrders{dev, &dev->Orders()});
    }
    // A device counts as answered once none of its asked orders is still waiting or unsent.
    const auto answered = [&asked](const TDevicePtr& ADev) {
        for (const auto& q : asked.value(ADev.get()))
            if (q->OrderStatus() == osWaitResult || q->OrderStatus() == osUnExecuted)
                return false;
        return true;
    };
    TProgress progress(QStringLiteral("query"), int(targets.size()));
    // done makes each device count once toward progress, however many replies arrive after it is
    // complete.
    QSet<TDevice*> done;
    // The window's outcome lines.
    trx->RegisterOnRcvQuery([&](const TDevicePtr& ADev, const std::shared_ptr<TQueryOrder>& AOrder) {
        if (AOrder->OrderStatus() == osFailure)
            log->AddWarn(QStringLiteral("%1-%2-[%3]")
                             .arg(GetResString(resQueryFail), ADev->DsMac(), AOrder->sCmdWord()));
        else if (AOrder->OrderStatus() == osSuccess)
            log->AddOk(QStringLiteral("%1-%2-[%3]")
                           .arg(GetResString(resQuerySuccess), ADev->DsMac(), AOrder->sCmdWord()));
        if (asked.contains(ADev.get()) && !done.contains(ADev.get()) && answered(ADev)) {
            done.insert(ADev.get());
            progress.Set(int(done.size()));
        }
    });
    for (const TDevicePtr& dev : targets) {
        trx->SetCurrentDev(dev);
        trx->SendStrToDev(dev, QStringLiteral("AT+E=ON\r"));
    }
    // The batch size and the pause between batches come from the ini options and apply to all
    // devices together.
    trx->SendOrdersTogether(lists, quint16(IniOpt.ATMaxSendOrdersCount), IniOpt.ATSendOrdersDelayMs);
    // Only orders still in osWaitResult hold the wait; orders that stayed osUnExecuted do not
    // extend it.
    WaitUntil(
        [&] {
            for (const auto& l : lists)
                for (const auto& q : asked.value(l.Dev.get()))
                    if (q->OrderStatus() == osWaitResult)
                        return false;
            return true;
        },
        ASession.Opts().iTimeoutMs);
    trx->RegisterOnRcvQuery(nullptr);
    TCliExit result = exOk;
    // Each device's result is the worst of its asked orders: a failure reply gives exFailure, and
    // any other non-success status gives exNoReply.
    for (const TDevicePtr& dev : targets) {
        TCliExit r = exOk;
        for (const auto& q : asked.value(dev.get())) {
            if (q->OrderStatus() == osFailure)
                r = WorstExit(r, exFailure);
            else if (q->OrderStatus() != osSuccess)
                r = WorstExit(r, exNoReply);
        }
        // The timeout message appears only when the device's combined result is exactly exNoReply.
        if (r == exNoReply)
            Err(QStringLiteral("%1: some replies did not come within %2 ms")
                    .arg(ASession.Label(dev))
                    .arg(ASession.Opts().iTimeoutMs));
        // The command's exit is the worst over all devices, and no device stops the others from
        // being reported.
        result = WorstExit(result, r);
    }
    return result;
}

} // namespace

TCliExit RunSearch(TCliSession& ASession, const QCommandLineParser& AParser) {
    // ParseMs gives a negative value for text that is not a whole number of milliseconds.
    const int wait = ParseMs(AParser.value(QStringLiteral("wait")));
    if (wait < 0)
        return Fail(exUsage, QStringLiteral("--wait needs a whole number of milliseconds"));
    // A nonzero exit from opening the transport ends the command with that same code.
    if (const TCliExit e = ASession.OpenTransport())
        return e;
    ASession.Search(wait);
    const QList<TDevicePtr> found = ASession.Found();
    // Both forms list IP, MAC, name, version and the local address the device was found on; the
    // text form prints one tab-separated line per device.
    if (ASession.Opts().bJson) {
        QJsonArray arr;
        for (const TDevicePtr& d : found)
            arr.append(QJsonObject{{QStringLiteral("ip"), d->DsIp()},
                                   {QStringLiteral("mac"), d->DsMac()},
                                   {QStringLiteral("name"), d->DsName()},
                                   {QStringLiteral("version"), d->DsVer()},
                                   {QStringLiteral("local"), d->BindIP()}});
        Out(Json(arr));
    } else {
        for (const TDevicePtr& d : found)
            Out(QStringList{d->DsIp(), d->DsMac(), d->DsName(), d->DsVer(), d->BindIP()}.join(
                QLatin1Char('\t')));
    }
    // Output comes first, so in JSON mode an empty array is printed before the failure is
    // returned.
    if (found.isEmpty())
        return Fail(exNoReply, QStringLiteral("no module answered the search"));
    return exOk;
}

TCliExit RunQuery(TCliSession& ASession, const QCommandLineParser& AParser) {
    Q_UNUSED(AParser);
    // The --commands words are checked against the catalogue before targets are resolved.
    if (const TCliExit e = CheckCommands(ASession))
        return e;
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    // The query result is kept and returned only after every target's output has been written.
    const TCliExit result = QueryTargets(ASession);
    QJsonArray devs;
    for (const TDevicePtr& dev : ASession.Targets()) {
        const QString label = ASession.Label(dev);
        QJsonArray cmds;
        // Asked is called again after the query, so it yields exactly the orders that QueryTargets
        // selected.
        for (const auto& q : Asked(dev)) {
            const TOrderStatus st = q->OrderStatus();
            QStringList values;
            for (int i = 0; i < q->Params().Count(); ++i)
                values << q->Params().GetItem(i)->sParamQueried();
            if (ASession.Opts().bJson) {
                QJsonObject c{{QStringLiteral("command"), q->sCmdWord()},
                              {QStringLiteral("status"), StatusName(st)}};
                // "values" appears only on success and "reply" only on success or failure;
                // timed-out or unsent commands carry just their command and status.
                if (st == osSuccess)
                    c.insert(QStringLiteral("values"), QJsonArray::fromStringList(values));
                if (st == osSuccess || st == osFailure)
                    c.insert(QStringLiteral("reply"), q->sNewRcv());
                cmds.append(c);
            } else {
                // The text column shows the queried values on success, the raw reply on failure,
                // and nothing otherwise.
                const QString shown = st == osSuccess   ? q->Params().GetParamsValue(PARAM_VALUE_QUERIED)
                                      : st == osFailure ? q->sNewRcv()
                                                        : QString();
                Out(QStringList{label, q->sCmdWord(), StatusName(st), shown}.join(QLatin1Char('\t')));
            }
        }
        if (ASession.Opts().bJson) {
            QJsonObject d;
            // Serial targets are identified by their port label; network targets by IP and MAC.
            if (ASession.IsSerial()) {
                d.insert(QStringLiteral("port"), label);
            } else {
                d.insert(QStringLiteral("ip"), dev->DsIp());
                d.insert(QStringLiteral("mac"), dev->DsMac());
            }
            d.insert(QStringLiteral("commands"), cmds);
            devs.append(d);
        }
    }
    if (ASession.Opts().bJson)
        Out(Json(devs));
    return result;
}

TCliExit RunExport(TCliSession& ASession, const QCommandLineParser& AParser) {
    if (const TCliExit e = CheckCommands(ASession))
        return e;
    QString file = AParser.value(QStringLiteral("output"));
    // With no --output, the file goes to the current directory under a name built from the current
    // time.
    if (file.isEmpty())
        file = QDir::current().filePath(DefaultExportFileName(QDateTime::currentDateTime()));
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    // Exactly one target is required, so zero resolved targets is also refused.
    if (ASession.Targets().size() != 1)
        return Fail(exUsage,
                    QStringLiteral("export reads one module; %1 were named").arg(ASession.Targets().size()));
    // The export file is written even when some queries failed; the query's exit code is returned
    // after the file is saved.
    const TCliExit result = QueryTargets(ASession);
    const TDevicePtr dev = ASession.Targets().first();
    QStringList lines;
    QStringList missing;
    for (const auto& q : Asked(dev)) {
        // A command without parameters has nothing to set; the window cannot mark it either.
        if (q->Params().Count() == 0)
            continue;
        // Only successfully answered commands become export lines; the rest are named on stderr
        // after the file is written.
        if (q->OrderStatus() == osSuccess)
            lines << ExportLine(q->sCmdWord(), q->Params().GetParamsValue(PARAM_VALUE_QUERIED));
        else
            missing << q->sCmdWord();
    }
    QString why;
    // A write failure ends with exUsage and the reason given by SaveExportFile.
    if (!SaveExportFile(file, lines, &why))
        return Fail(exUsage, QStringLiteral("cannot write the export file: %1").arg(why));
    Out(QStringLiteral("%1\t%2 commands").arg(file).arg(lines.size()));
    if (!missing.isEmpty())
        Err(QStringLiteral("left out (no successful reply): %1").arg(missing.join(QLatin1Char(','))));
    return result;
}
