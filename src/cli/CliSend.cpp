// set, send and import.
#include "CliCommands.h"

#include "catalogue/DmDatabase.h"
#include "log/RichEditCtrl.h"
#include "model/ParamFile.h"
#include "model/SendText.h"
#include "settings/IniOpt.h"
#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/ImportJob.h"
#include "workflow/Outcome.h"
#include "workflow/RawSendJob.h"
#include "workflow/SetJob.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

// Checks each command's positional arguments before any target is resolved, so a usage error sends
// nothing; on false AsWhy holds the message. Commands not named below must have none, and the
// first stray one is quoted.
bool CheckPositionals(const QString& AsCommand, const QStringList& AArgs, QString& AsWhy) {
    if (AsCommand == QLatin1String("set")) {
        if (AArgs.size() < 2) {
            AsWhy = QStringLiteral("set needs COMMAND and at least one VALUE");
            return false;
        }
        // The first argument of set is the command word and the rest are its values, so a word
        // such as "MODE=1" given as one argument is refused here.
        if (AArgs[0].isEmpty() || AArgs[0].contains(QLatin1Char('=')) ||
            AArgs[0].contains(QLatin1Char('\r'))) {
            AsWhy = QStringLiteral("set: \"%1\" is no command word").arg(AArgs[0]);
            return false;
        }
        return true;
    }
    if (AsCommand == QLatin1String("send")) {
        // Zero arguments pass because --macro can supply the text; RunSend itself refuses having
        // both TEXT and --macro, or neither.
        if (AArgs.size() > 1) {
            AsWhy = QStringLiteral("send takes one TEXT (quote it)");
            return false;
        }
        return true;
    }
    if (AsCommand == QLatin1String("import") || AsCommand == QLatin1String("apply")) {
        if (AArgs.size() != 1) {
            AsWhy = QStringLiteral("%1 needs exactly one FILE").arg(AsCommand);
            return false;
        }
        return true;
    }
    if (!AArgs.isEmpty()) {
        AsWhy = QStringLiteral("%1 takes no argument \"%2\"").arg(AsCommand, AArgs[0]);
        return false;
    }
    return true;
}

// Relies on CheckPositionals having run: with at least two arguments, args[0] is the word and
// every later argument a value for JoinParamValues. Targets are resolved only after that, so
// nothing is sent for bad input.
TCliExit RunSet(TCliSession& ASession, const QCommandLineParser& AParser) {
    const QStringList args = AParser.positionalArguments();
    const QString word = args[0];
    const QString values = JoinParamValues(args.mid(1));
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    TRichEditCtrl* log = ASession.MainLog();
    // The local QObject is the connection's context: Qt drops the connection when ctx is destroyed
    // at the end of this function, so the lambda holding log cannot fire after RunSet returns.
    QObject ctx;
    QObject::connect(ASession.Transport(), &TTrx::rcvSave, &ctx,
                     [log](const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder) {
                         LogSaveOutcome(log, *ADev, *AOrder);
                     });
    TSetJob job(ASession.Transport());
    job.Send(ASession.Targets(), word, values, true);
    job.Wait(ASession.Opts().iTimeoutMs);
    TCliExit result = exOk;
    QJsonArray arr;
    for (const TSetJob::TResult& r : job.Results()) {
        // The reply column is filled only for modules that answered (Ok or Fail); for Timeout and
        // NotSent it stays empty whatever sReply holds.
        const bool answered = r.Outcome == TOutcome::Ok || r.Outcome == TOutcome::Fail;
        const QString reply = answered ? r.sReply : QString();
        if (ASession.Opts().bJson) {
            QJsonObject o = ASession.Identity(r.Dev);
            o.insert(QStringLiteral("command"), word);
            o.insert(QStringLiteral("status"), OutcomeWord(r.Outcome));
            o.insert(QStringLiteral("reply"), reply);
            arr.append(o);
        } else {
            Out(TsvLine({ASession.Label(r.Dev), word, OutcomeWord(r.Outcome), reply}));
        }
        // The exit status is the worst over all modules: results Ok, Fail, Timeout in turn give
        // exOk, then exFailure, then exNoReply.
        result = WorstExit(result, ExitOf(r.Outcome));
    }
    // JSON mode prints one array after every module; TSV mode has already printed one line per
    // result inside the loop.
    if (ASession.Opts().bJson)
        Out(JsonText(arr));
    return result;
}

TCliExit RunSend(TCliSession& ASession, const QCommandLineParser& AParser) {
    // A negative value from ParseMs means --wait is not a whole number; the quiet time goes to
    // Wait together with the timeout.
    const int quiet = ParseMs(AParser.value(QStringLiteral("wait")));
    if (quiet < 0)
        return Fail(exUsage, QStringLiteral("--wait needs a whole number of milliseconds"));
    const QStringList args = AParser.positionalArguments();
    const QString macro = AParser.value(QStringLiteral("macro"));
    // Exactly one source of text is allowed: both empty, or both given as in send --macro NAME
    // "TEXT", is a usage error.
    if (macro.isEmpty() == args.isEmpty())
        return Fail(exUsage, QStringLiteral("send needs either TEXT or --macro NAME"));
    QString text;
    if (!macro.isEmpty()) {
        bool found = false;
        try {
            // Scans the catalogue's macros in query order and takes the first whose pfm_name
            // equals NAME exactly; a database error becomes a usage error before any target is
            // resolved.
            for (TSqlQuery& q = ASession.Catalogue()->QueryPfm(); !q.Eof(); q.Next()) {
                if (q.AsString(QStringLiteral("pfm_name")) == macro) {
                    text = MacroText(macro, q.AsString(QStringLiteral("pfm_content")));
                    found = true;
                    break;
                }
            }
        } catch (const TDbError& e) {
            return Fail(exUsage, QStringLiteral("catalogue: %1").arg(e.sMessage()));
        }
        if (!found)
            return Fail(exUsage, QStringLiteral("--macro: no macro \"%1\" in the catalogue").arg(macro));
    } else {
        text = SendBoxText(ExpandLineEndCodes(args[0]));
    }
    // Checked after either conversion, so a macro whose content yields no text also ends here,
    // still before the search.
    if (text.isEmpty())
        return Fail(exUsage, QStringLiteral("send: the text is empty"));
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    TRawSendJob job(ASession.Transport());
    job.Send(ASession.Targets(), text);
    job.Wait(ASession.Opts().iTimeoutMs, quiet);
    // With one target, each received line is printed alone; with several, it is prefixed by the
    // module's label so the lines can be told apart.
    const bool several = ASession.Targets().size() > 1;
    const bool json = ASession.Opts().bJson;
    TCliExit result = exOk;
    QJsonArray arr;
    for (const TDevicePtr& d : ASession.Targets()) {
        const QString label = ASession.Label(d);
        const QString rx = job.Received(d);
        const TCliExit own = ExitOf(job.Outcome(d));
        QStringList received;
        // A silent module is reported on standard error but still gets its record; its status
        // comes from job.Outcome, not from this check.
        if (rx.isEmpty())
            Err(QStringLiteral("%1: no answer within %2 ms").arg(label).arg(ASession.Opts().iTimeoutMs));
        for (const QString& line : TextLines(rx)) {
            // Blank lines are dropped from both the TSV output and the JSON "lines" array.
            if (line.isEmpty())
                continue;
            received << line;
            if (!json)
                Out(several ? TsvLine({label, line}) : TsvLine({line}));
        }
        if (json) {
            QJsonObject o = ASession.Identity(d);
            // ExitOf yields only exOk, exFailure or exNoReply, so every Timeout or NotSent outcome
            // is written as "timeout".
            o.insert(QStringLiteral("status"), own == exOk        ? QStringLiteral("ok")
                                               : own == exFailure ? QStringLiteral("fail")
                                                                  : QStringLiteral("timeout"));
            o.insert(QStringLiteral("lines"), QJsonArray::fromStringList(received));
            arr.append(o);
        }
        result = WorstExit(result, own);
    }
    if (json)
        Out(JsonText(arr));
    return result;
}

TCliExit RunImport(TCliSession& ASession, const QCommandLineParser& AParser) {
    // CheckPositionals guarantees one FILE; without one, value(0) gives an empty path, which the
    // open below refuses.
    const QString path = AParser.positionalArguments().value(0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(exUsage, QStringLiteral("cannot read \"%1\": %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    QString text;
    if (AParser.isSet(QStringLiteral("utf8"))) {
        // With --utf8, a leading U+FEFF decoded from a UTF-8 byte-order mark is removed so it does
        // not stick to the first line.
        text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        bool bom = false;
        // DecodeImportFile sets bom when it found the UTF-16 LE mark; an empty file passes the
        // check below and ends as "no lines".
        text = DecodeImportFile(bytes, &bom);
        // Read as UTF-16 anyway, another encoding would reach the modules as nonsense.
        if (!bom && !bytes.isEmpty())
            return Fail(exUsage,
                        QStringLiteral("\"%1\" has no UTF-16 LE byte-order mark; give --utf8 for UTF-8 text")
                            .arg(path));
    }
    const QStringList lines = TextLines(text);
    // A file without lines is not an error: the status is exOk, and nothing is resolved or sent.
    if (lines.isEmpty()) {
        Err(QStringLiteral("\"%1\" has no lines: nothing sent").arg(path));
        return exOk;
    }
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    TImportJob job(ASession.Transport());
    // The send buffer length and the delay between orders come from the loaded IniOpt settings.
    job.Send(ASession.Targets(), lines, IniOpt.ATMaxSendBufLen, IniOpt.ATSendOrdersDelayMs, true);
    {
        // The block scope destroys the progress counter, which ends its terminal line, before any
        // result is printed.
        TProgress progress(QStringLiteral("import"), int(ASession.Targets().size()));
        // WaitUntil ends when every target has replied or the timeout passes; each check moves the
        // progress counter to the number of modules that replied.
        WaitUntil(
            [&] {
                progress.Set(job.RepliedDevices());
                return job.RepliedDevices() == ASession.Targets().size();
            },
            ASession.Opts().iTimeoutMs);
    }
    TCliExit result = exOk;
    QJsonArray arr;
    for (const TDevicePtr& dev : ASession.Targets()) {
        const QString label = ASession.Label(dev);
        QJsonArray lineResults;
        for (const TImportJob::TLineResult& r : job.Results(dev)) {
            if (ASession.Opts().bJson)
                lineResults.append(QJsonObject{{QStringLiteral("line"), r.sLine},
                                               {QStringLiteral("status"), OutcomeWord(r.Outcome)},
                                               {QStringLiteral("reply"), r.sReply}});
            else
                Out(TsvLine({label, r.sLine, OutcomeWord(r.Outcome), r.sReply}));
            result = WorstExit(result, ExitOf(r.Outcome));
        }
        // A module with fewer replies than lines raises the status to exNoReply; ExitOf yields
        // nothing worse, so this never lowers it. Once the status is exNoReply, later incomplete
        // modules get no message, though JSON still marks them "complete": false.
        if (job.Incomplete(dev) && result != exNoReply) {
            Err(QStringLiteral("%1: fewer replies than lines").arg(label));
            result = exNoReply;
        }
        if (ASession.Opts().bJson) {
            QJsonObject o = ASession.Identity(dev);
            o.insert(QStringLiteral("complete"), !job.Incomplete(dev));
            o.insert(QStringLiteral("lines"), lineResults);
            arr.append(o);
        }
    }
    if (ASession.Opts().bJson)
        Out(JsonText(arr));
    return result;
}
