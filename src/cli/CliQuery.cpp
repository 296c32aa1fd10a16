// search, query and export.
#include "CliCommands.h"

#include "catalogue/DmDatabase.h"
#include "log/RichEditCtrl.h"
#include "model/ParamFile.h"
#include "settings/IniOpt.h"
#include "settings/Public.h"
#include "transport/Trx.h"
#include "workflow/Outcome.h"
#include "workflow/QueryJob.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The catalogue's command words, to check --commands before anything is sent.
TCliExit CheckCommands(TCliSession& ASession) {
    // An empty catalogue only gets a warning on standard error. The run goes on.
    TOrders all;
    ASession.Catalogue()->DefQueryOrders(all);
    if (all.Count() == 0)
        Err(QStringLiteral("warning: the catalogue %1 has no commands").arg(ASession.Catalogue()->DbFile()));
    // Without --commands there is nothing to check, and the session's command list is left as it
    // is.
    if (ASession.Opts().commands.isEmpty())
        return exOk;
    QStringList unknown;
    const QStringList words =
        TQueryJob::CatalogueWords(ASession.Catalogue(), ASession.Opts().commands, unknown);
    if (!unknown.isEmpty())
        return Fail(
            exUsage,
            QStringLiteral("--commands: not in the catalogue: %1").arg(unknown.join(QLatin1Char(','))));
    ASession.SetCommands(words);
    return exOk;
}

// The window's query of each device, all devices side by side, then a wait of at most
// --timeout for the replies still missing after the batches.
TCliExit QueryTargets(TCliSession& ASession, TQueryJob& AJob) {
    TTrx* trx = ASession.Transport();
    TRichEditCtrl* log = ASession.MainLog();
    const QList<TDevicePtr>& targets = ASession.Targets();
    AJob.Prepare(targets, ASession.Opts().commands);
    // The progress counts the devices that have answered, out of all targets.
    TProgress progress(QStringLiteral("query"), int(targets.size()));
    QObject ctx;
    // The lambda holds references to progress, AJob and log. The connection ends when ctx is
    // destroyed at return, and ctx is declared after progress so it goes first, so those
    // references never dangle.
    QObject::connect(trx, &TTrx::rcvQuery, &ctx,
                     [&](const TDevicePtr& ADev, const std::shared_ptr<TQueryOrder>& AOrder) {
                         LogQueryOutcome(log, *ADev, *AOrder);
                         progress.Set(AJob.AnsweredDevices());
                     });
    // Sends in batches sized and spaced by the settings, then waits at most --timeout for the
    // missing replies.
    AJob.Send(quint16(IniOpt.ATMaxSendOrdersCount), IniOpt.ATSendOrdersDelayMs);
    AJob.Wait(ASession.Opts().iTimeoutMs);
    TCliExit result = exOk;
    // Each device's outcome is mapped to an exit status. Devices with missing replies are named on
    // standard error, and the worst status of all devices is returned.
    for (const TDevicePtr& dev : targets) {
        const TCliExit r = ExitOf(AJob.DeviceOutcome(dev));
        if (r == exNoReply)
            Err(QStringLiteral("%1: some replies did not come within %2 ms")
                    .arg(ASession.Label(dev))
                    .arg(ASession.Opts().iTimeoutMs));
        result = WorstExit(result, r);
    }
    return result;
}

} // namespace

TCliExit RunSearch(TCliSession& ASession, const QCommandLineParser& AParser) {
    const int wait = ParseMs(AParser.value(QStringLiteral("wait")));
    if (wait < 0)
        return Fail(exUsage, QStringLiteral("--wait needs a whole number of milliseconds"));
    // A failure to search gives exEnvironment without a message here.
    if (const TCliExit e = ASession.OpenTransport())
        return e;
    if (!ASession.Search(wait))
        return exEnvironment;
    const QList<TDevicePtr> found = ASession.Found();
    // Used to mark modules that share an address with another module.
    const TDevices& registry = ASession.Transport()->Devices();
    if (ASession.Opts().bJson) {
        QJsonArray arr;
        for (const TDevicePtr& d : found)
            arr.append(QJsonObject{{QStringLiteral("ip"), d->DsIp()},
                                   {QStringLiteral("mac"), d->DsMac()},
                                   {QStringLiteral("name"), d->DsName()},
                                   {QStringLiteral("version"), d->DsVer()},
                                   {QStringLiteral("local"), d->BindIP()},
                                   {QStringLiteral("shared_address"), registry.SharesAddress(*d)}});
        Out(JsonText(arr));
    } else {
        // TSV columns are IP, MAC, name, version, local address, and "shared" or "-".
        for (const TDevicePtr& d : found)
            Out(TsvLine({d->DsIp(), d->DsMac(), d->DsName(), d->DsVer(), d->BindIP(),
                         registry.SharesAddress(*d) ? QStringLiteral("shared") : QStringLiteral("-")}));
    }
    // The output is printed even when it is empty, for example an empty JSON array, and the exit
    // status is still exNoReply.
    if (found.isEmpty())
        return Fail(exNoReply, QStringLiteral("no module answered the search"));
    return exOk;
}

TCliExit RunQuery(TCliSession& ASession, const QCommandLineParser& AParser) {
    Q_UNUSED(AParser);
    if (const TCliExit e = CheckCommands(ASession))
        return e;
    // Unlike apply, any status other than exOk from resolving the targets stops the query.
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    TQueryJob job(ASession.Transport(), ASession.Catalogue());
    const TCliExit result = QueryTargets(ASession, job);
    QJsonArray devs;
    for (const TDevicePtr& dev : ASession.Targets()) {
        const QString label = ASession.Label(dev);
        QJsonArray cmds;
        for (const auto& q : job.Asked(dev)) {
            const TOrderStatus st = q->OrderStatus();
            QStringList values;
            for (int i = 0; i < q->Params().Count(); ++i)
                values << q->Params().GetItem(i)->sParamQueried();
            if (ASession.Opts().bJson) {
                QJsonObject c{{QStringLiteral("command"), q->sCmdWord()},
                              {QStringLiteral("status"), OutcomeWord(OutcomeOf(st))}};
                // Values are listed only on success. The raw reply appears on success or failure.
                // Any other status gives just the command and its status.
                if (st == osSuccess)
                    c.insert(QStringLiteral("values"), QJsonArray::fromStringList(values));
                if (st == osSuccess || st == osFailure)
                    c.insert(QStringLiteral("reply"), q->sNewRcv());
                cmds.append(c);
            } else {
                // The fourth TSV column holds the queried values on success, the raw reply on
                // failure, and nothing otherwise.
                const QString shown = st == osSuccess   ? q->Params().GetParamsValue(PARAM_VALUE_QUERIED)
                                      : st == osFailure ? q->sNewRcv()
                                                        : QString();
                Out(TsvLine({label, q->sCmdWord(), OutcomeWord(OutcomeOf(st)), shown}));
            }
        }
        if (ASession.Opts().bJson) {
            // Starts from the module's identity. Serial targets get no search fields, since no
            // search found them.
            QJsonObject d = ASession.Identity(dev);
            // What the search told, so that one run gives a module's whole picture.
            if (!ASession.IsSerial()) {
                d.insert(QStringLiteral("name"), dev->DsName());
                d.insert(QStringLiteral("version"), dev->DsVer());
                d.insert(QStringLiteral("local"), dev->BindIP());
            }
            d.insert(QStringLiteral("commands"), cmds);
            devs.append(d);
        }
    }
    // The JSON array is printed once after all devices. TSV lines are printed as each command is
    // handled.
    if (ASession.Opts().bJson)
        Out(JsonText(devs));
    return result;
}

TCliExit RunExport(TCliSession& ASession, const QCommandLineParser& AParser) {
    if (const TCliExit e = CheckCommands(ASession))
        return e;
    QString file = AParser.value(QStringLiteral("output"));
    // With no --output, the file goes into the current folder, named after the current time.
    if (file.isEmpty())
        file = QDir::current().filePath(DefaultExportFileName(QDateTime::currentDateTime()));
    // Found out before the search, not after the module has been read.
    if (!IsWritablePath(file))
        return Fail(exEnvironment, QStringLiteral("cannot write the export file \"%1\"").arg(file));
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    // Exactly one target is needed, so none and several both give exUsage, with the count in the
    // message.
    if (ASession.Targets().size() != 1)
        return Fail(exUsage,
                    QStringLiteral("export reads one module; %1 answered (modules sharing a MAC: name "
                                   "one by --ip)")
                        .arg(ASession.Targets().size()));
    TQueryJob job(ASession.Transport(), ASession.Catalogue());
    // The query's result is kept as the exit status. The file is still written when some replies
    // failed.
    const TCliExit result = QueryTargets(ASession, job);
    const TDevicePtr dev = ASession.Targets().first();
    QStringList lines;
    QStringList missing;
    for (const auto& q : job.Asked(dev)) {
        // A command without parameters has nothing to set; the window cannot mark it either.
        if (q->Params().Count() == 0)
            continue;
        // Only successful commands go into the file. The others are listed as left out.
        if (q->OrderStatus() == osSuccess)
            lines << ExportLine(q->sCmdWord(), q->Params().GetParamsValue(PARAM_VALUE_QUERIED));
        else
            missing << q->sCmdWord();
    }
    QString why;
    // The file is saved even when no line could be read.
    if (!SaveExportFile(file, lines, &why))
        return Fail(exEnvironment, QStringLiteral("cannot write the export file: %1").arg(why));
    if (ASession.Opts().bJson) {
        QJsonObject o = ASession.Identity(dev);
        o.insert(QStringLiteral("file"), file);
        o.insert(QStringLiteral("commands"), int(lines.size()));
        o.insert(QStringLiteral("left_out"), QJsonArray::fromStringList(missing));
        Out(JsonText(o));
    } else {
        Out(TsvLine({file, QStringLiteral("%1 commands").arg(lines.size())}));
    }
    // Reported on standard error after the output. This does not change the exit status, which
    // stays the query's result.
    if (!missing.isEmpty())
        Err(QStringLiteral("left out (no successful reply): %1").arg(missing.join(QLatin1Char(','))));
    return result;
}
