// apply and diff: a plan (or a golden file) compared with the modules, and applied.
#include "CliCommands.h"

#include "catalogue/DmDatabase.h"
#include "log/RichEditCtrl.h"
#include "model/Order.h"
#include "model/ProvPlan.h"
#include "settings/IniOpt.h"
#include "settings/Public.h"
#include "transport/Trx.h"
#include "workflow/ProvReport.h"
#include "workflow/ProvisionJob.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Reads the whole file into ABytes. When it cannot be opened, ABytes is left as it was and the
// result is exUsage with the system's reason.
TCliExit ReadFile(const QString& AsPath, QByteArray& ABytes) {
    QFile f(AsPath);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(exUsage, QStringLiteral("cannot read \"%1\": %2").arg(AsPath, f.errorString()));
    ABytes = f.readAll();
    return exOk;
}

// Prints each error on its own line and always gives exUsage, even for an empty list.
TCliExit ShowErrors(const QList<TrPlanError>& AErrors) {
    for (const TrPlanError& e : AErrors)
        Err(e.Message());
    return exUsage;
}

// The catalogue's query orders, turned into the plan's commands. Both the plan and the golden file
// are checked against this set.
TPlanCommands CatalogueCommands(TCliSession& ASession) {
    TOrders all;
    ASession.Catalogue()->DefQueryOrders(all);
    return PlanCommandsOf(all);
}

// The golden file of --golden, checked; no option: no values.
TCliExit ReadGolden(const QCommandLineParser& AParser, const TPlanCommands& ACmds,
                    QList<TrPlanValue>& AValues) {
    // Without --golden this gives exOk and leaves AValues as the caller passed it.
    const QString path = AParser.value(QStringLiteral("golden"));
    if (path.isEmpty())
        return exOk;
    QByteArray bytes;
    if (const TCliExit e = ReadFile(path, bytes))
        return e;
    QList<TrPlanError> errors;
    QStringList skipped;
    if (!ReadGoldenFile(bytes, path, ACmds, AValues, errors, &skipped))
        return ShowErrors(errors);
    // Read-only commands in the golden file are not an error. They are only named on standard
    // error, and the values that remain are still used.
    if (!skipped.isEmpty())
        Err(QStringLiteral("%1: read-only commands left out: %2").arg(path, skipped.join(QLatin1Char(','))));
    return exOk;
}

// The batch size and the delay between batches come from the settings. The reply timeout comes
// from --timeout.
TProvisionJob::TPacing Pacing(const TCliSession& ASession) {
    return TProvisionJob::TPacing{quint16(IniOpt.ATMaxSendOrdersCount), IniOpt.ATSendOrdersDelayMs,
                                  ASession.Opts().iTimeoutMs};
}

// The window's outcome lines in the log, for every query and set reply.
void LogReplies(TCliSession& ASession, QObject* AContext) {
    // Both connections use AContext as their context, so they end when that object is destroyed.
    // The callers pass a local QObject, so logging stops when the command returns.
    TRichEditCtrl* log = ASession.MainLog();
    QObject::connect(ASession.Transport(), &TTrx::rcvQuery, AContext,
                     [log](const TDevicePtr& ADev, const std::shared_ptr<TQueryOrder>& AOrder) {
                         LogQueryOutcome(log, *ADev, *AOrder);
                     });
    QObject::connect(ASession.Transport(), &TTrx::rcvSave, AContext,
                     [log](const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder) {
                         LogSaveOutcome(log, *ADev, *AOrder);
                     });
}

// Captures the session by reference, so the returned function must not be kept after ASession is
// gone.
TModuleLabel LabelOf(const TCliSession& ASession) {
    return [&ASession](const TDevicePtr& ADev) { return ASession.Label(ADev); };
}

// Captures the session by reference, like LabelOf.
TModuleIdentity IdentityOf(const TCliSession& ASession) {
    return [&ASession](const TDevicePtr& ADev) { return ASession.Identity(ADev); };
}

} // namespace

// Checks --search-wait, the report path and the snapshot folder before the plan is read, so a bad
// option or an unwritable place stops the run before any module is searched for or changed.
TCliExit RunApply(TCliSession& ASession, const QCommandLineParser& AParser) {
    const int wait = ParseMs(AParser.value(QStringLiteral("search-wait")));
    if (wait < 0)
        return Fail(exUsage, QStringLiteral("--search-wait needs a whole number of milliseconds"));
    const bool dryRun = AParser.isSet(QStringLiteral("dry-run"));
    const QString report = AParser.value(QStringLiteral("report"));
    QString snapDir = AParser.value(QStringLiteral("snapshot-dir"));
    // With no --snapshot-dir, rollback files go into the current folder.
    if (snapDir.isEmpty())
        snapDir = QDir::currentPath();
    // Found out before anything is sent, not after the modules have been changed.
    if (!report.isEmpty() && !IsWritablePath(report))
        return Fail(exEnvironment, QStringLiteral("cannot write the report \"%1\"").arg(report));
    // The folder is checked only when something will be set, because a dry run writes no rollback
    // file.
    if (!dryRun && (!QFileInfo(snapDir).isDir() || !QFileInfo(snapDir).isWritable()))
        return Fail(exEnvironment, QStringLiteral("--snapshot-dir: cannot write into \"%1\"").arg(snapDir));

    const TPlanCommands cmds = CatalogueCommands(ASession);
    QList<TrPlanValue> golden;
    if (const TCliExit e = ReadGolden(AParser, cmds, golden))
        return e;
    // The plan is the first positional argument. When none is given, value(0) yields an empty
    // path, which ReadFile reports as unreadable.
    const QString planFile = AParser.positionalArguments().value(0);
    QByteArray bytes;
    if (const TCliExit e = ReadFile(planFile, bytes))
        return e;
    QList<TrPlanRow> rows;
    QList<TrPlanError> errors;
    if (!ReadPlanCsv(bytes, planFile, cmds, rows, errors))
        return ShowErrors(errors);
    if (rows.isEmpty())
        return Fail(exUsage, QStringLiteral("%1: the plan names no module").arg(planFile));

    // The search looks only for the MACs the plan names, waiting --search-wait milliseconds.
    QStringList macs;
    for (const TrPlanRow& r : rows)
        macs << r.sMac;
    ASession.SetMacTargets(macs, wait);
    // Only environment and usage failures stop the run here. Any other result is kept and later
    // combined with the job's result, so the modules that were found are still compared and set.
    TCliExit result = ASession.ResolveTargets();
    if (result == exEnvironment || result == exUsage)
        return result;
    QStringList missing;
    QList<TDevicePtr> unplanned;
    // MatchPlan also fills missing and unplanned, which go into the output and the report. Any
    // missing module makes the exit status at least exNoReply.
    const QList<TrProvTarget> targets = MatchPlan(ASession.Found(), rows, golden, missing, unplanned);

    // This object lives until the function returns, which keeps the reply logging connected
    // through Compare and Apply.
    QObject ctx;
    LogReplies(ASession, &ctx);
    TProvisionJob job(ASession.Transport(), ASession.Catalogue(), Pacing(ASession));
    job.Compare(targets);
    // Apply is given the snapshot folder and one time stamp for the whole run.
    if (!dryRun)
        job.Apply(snapDir, QDateTime::currentDateTime());

    result = WorstExit(result, ExitOf(job.Outcome()));
    if (!missing.isEmpty())
        result = WorstExit(result, exNoReply);
    bool snapshotFailed = false;
    // Checks whether any module's rollback file failed to be written.
    for (const TrProvModule& m : job.Modules())
        snapshotFailed = snapshotFailed || !m.sSnapshotError.isEmpty();

    // One set of extras feeds the JSON output, the TSV output and the report alike.
    const TrProvExtras extras{dryRun, missing, unplanned};
    if (ASession.Opts().bJson) {
        Out(JsonText(ProvApplyJson(job, extras, IdentityOf(ASession))));
    } else {
        for (const QStringList& r : ProvApplyRows(job, extras, LabelOf(ASession)))
            Out(TsvLine(r));
    }
    // The report is written after the output has been printed. If it cannot be written,
    // exEnvironment replaces the result gathered so far.
    if (!report.isEmpty()) {
        QString why;
        if (!WriteProvReport(
                report, ProvReportBytes(report, job, extras, LabelOf(ASession), IdentityOf(ASession)), why))
            return Fail(exEnvironment, QStringLiteral("cannot write the report \"%1\": %2").arg(report, why));
    }
    // Checked last, so the rows and the report still come out. A failed rollback file then
    // overrides every other result with exEnvironment.
    if (snapshotFailed)
        return Fail(exEnvironment,
                    QStringLiteral("a rollback file could not be written: nothing was set there"));
    return result;
}

TCliExit RunDiff(TCliSession& ASession, const QCommandLineParser& AParser) {
    // Checked here because ReadGolden accepts a missing --golden as having no values.
    if (AParser.value(QStringLiteral("golden")).isEmpty())
        return Fail(exUsage, QStringLiteral("diff needs --golden FILE"));
    QList<TrPlanValue> golden;
    if (const TCliExit e = ReadGolden(AParser, CatalogueCommands(ASession), golden))
        return e;
    // This also covers a golden file whose commands were all left out as read-only.
    if (golden.isEmpty())
        return Fail(exUsage, QStringLiteral("the golden file holds no command"));
    TCliExit result = ASession.ResolveTargets();
    // With no target at all, the result of the search is returned as it is and nothing is sent.
    if (result == exEnvironment || result == exUsage || ASession.Targets().isEmpty())
        return result;
    QList<TrProvTarget> targets;
    for (const TDevicePtr& d : ASession.Targets())
        targets.append(TrProvTarget{d, golden});
    QObject ctx;
    LogReplies(ASession, &ctx);
    TProvisionJob job(ASession.Transport(), ASession.Catalogue(), Pacing(ASession));
    job.Compare(targets);
    if (ASession.Opts().bJson) {
        Out(JsonText(ProvModulesJson(job, IdentityOf(ASession))));
    } else {
        for (const QStringList& r : ProvItemRows(job, LabelOf(ASession)))
            Out(TsvLine(r));
    }
    return WorstExit(result, ExitOf(job.Outcome()));
}
