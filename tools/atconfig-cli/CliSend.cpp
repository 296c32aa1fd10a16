// set, send and import.
#include "CliCommands.h"

#include "catalogue/DmDatabase.h"
#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "model/ParamFile.h"
#include "model/SendText.h"
#include "settings/IniOpt.h"
#include "util/ProFun.h"

#include <QFile>
#include <QHash>

namespace {

// The module's echo makes its replies matchable to orders; the window switches it on with
// every query, a script may not have queried first.
void EchoOn(TCliSession& ASession) {
    // The echo command goes to each target without waiting for any reply.
    for (const TDevicePtr& dev : ASession.Targets())
        ASession.Trx()->SendStrToDev(dev, QStringLiteral("AT+E=ON\r"));
}

// A reply line counts as an error when it starts with "ERR" or "+ERR".
bool IsErrorLine(const QString& AsLine) {
    return IsStartWith(AsLine, QStringLiteral("ERR")) || IsStartWith(AsLine, QStringLiteral("+ERR"));
}

// The order that matches the reply to one line of an import: a set order for "AT+CMD=..."
// lines, otherwise a set-kind order carrying the line as it stands (its reply is judged by
// the same "+OK" rule).
std::shared_ptr<TSaveOrder> LineOrder(TOrders& AOrders, const QString& AsLine) {
    const qsizetype eq = AsLine.indexOf(QLatin1Char('='));
    // eq > 3 requires a non-empty word between "AT+" and "=": "AT+UART=9600" gives command "UART"
    // and value "9600", while "AT+=1" has eq 3 and is sent unchanged.
    if (AsLine.startsWith(QLatin1String("AT+")) && eq > 3)
        return AOrders.AddSave(AsLine.mid(3, eq - 3), AsLine.mid(eq + 1));
    auto o = OrderCast<TSaveOrder>(AOrders.AddEx(TSaveOrder::Class()));
    o->setSToSendText(AsLine + QLatin1Char('\r'));
    return o;
}

// Drops the last character of the sent text, which for raw lines is the carriage return LineOrder
// appends, so the line prints as it was read.
QString LineOf(const TOrder& AOrder) {
    QString s = AOrder.sToSendText();
    s.chop(1);
    return s;
}

} // namespace

// Checks each subcommand's positional arguments before anything runs; subcommands not named here
// take none.
bool CheckPositionals(const QString& AsCommand, const QStringList& AArgs, QString& AsWhy) {
    if (AsCommand == QLatin1String("set")) {
        if (AArgs.size() < 2) {
            AsWhy = QStringLiteral("set needs COMMAND and at least one VALUE");
            return false;
        }
        if (AArgs[0].isEmpty() || AArgs[0].contains(QLatin1Char('=')) ||
            AArgs[0].contains(QLatin1Char('\r'))) {
            AsWhy = QStringLiteral("set: \"%1\" is no command word").arg(AArgs[0]);
            return false;
        }
        return true;
    }
    if (AsCommand == QLatin1String("send")) {
        // send also accepts no TEXT, because --macro can replace it; RunSend checks that exactly
        // one of the two is given.
        if (AArgs.size() > 1) {
            AsWhy = QStringLiteral("send takes one TEXT (quote it)");
            return false;
        }
        return true;
    }
    if (AsCommand == QLatin1String("import")) {
        if (AArgs.size() != 1) {
            AsWhy = QStringLiteral("import needs exactly one FILE");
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

TCliExit RunSet(TCliSession& ASession, const QCommandLineParser& AParser) {
    const QStringList args = AParser.positionalArguments();
    // args[0] and args.mid(1) rely on CheckPositionals having required at least two arguments.
    const QString word = args[0];
    const QString values = JoinParamValues(args.mid(1));
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    ISend* trx = ASession.Trx();
    TRichEditCtrl* log = ASession.MainLog();
    trx->RegisterOnRcvSave([log](const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder) {
        if (AOrder->OrderStatus() == osFailure)
            log->AddWarn(QStringLiteral("%1-%2-[%3]")
                             .arg(GetResString(resSetFail), ADev->DsMac(), AOrder->sCmdWord()));
        else if (AOrder->OrderStatus() == osSuccess)
            log->AddOk(QStringLiteral("%1-%2-[%3]")
                           .arg(GetResString(resSetSuccess), ADev->DsMac(), AOrder->sCmdWord()));
    });
    EchoOn(ASession);
    QList<std::shared_ptr<TSaveOrder>> orders;
    for (const TDevicePtr& dev : ASession.Targets()) {
        // Each target gets its own set order, appended to its order list and sent at once;
        // orders[i] pairs with Targets()[i] in the report below.
        auto order = dev->Orders().AddSave(word, values);
        orders << order;
        trx->SendOrderToDev(dev, order);
    }
    // An order counts as answered only once it has a final status, success or failure.
    const auto answered = [](const std::shared_ptr<TSaveOrder>& o) {
        return o->OrderStatus() == osSuccess || o->OrderStatus() == osFailure;
    };
    WaitUntil(
        [&] {
            for (const auto& o : orders)
                if (!answered(o))
                    return false;
            return true;
        },
        ASession.Opts().iTimeoutMs);
    trx->RegisterOnRcvSave(nullptr);
    TCliExit result = exOk;
    // A timed-out target prints "timeout" with an empty reply column and makes the exit exNoReply.
    for (int i = 0; i < orders.size(); ++i) {
        const auto& o = orders[i];
        const QString label = ASession.Label(ASession.Targets()[i]);
        if (!answered(o)) {
            Out(QStringList{label, word, QStringLiteral("timeout"), QString()}.join(QLatin1Char('\t')));
            result = WorstExit(result, exNoReply);
            continue;
        }
        const bool ok = o->OrderStatus() == osSuccess;
        Out(QStringList{label, word, ok ? QStringLiteral("ok") : QStringLiteral("fail"), o->sNewRcv()}.join(
            QLatin1Char('\t')));
        if (!ok)
            result = WorstExit(result, exFailure);
    }
    return result;
}

TCliExit RunSend(TCliSession& ASession, const QCommandLineParser& AParser) {
    // For send, --wait is the quiet time the line must stay silent before the answer is taken as
    // complete.
    const int quiet = ParseMs(AParser.value(QStringLiteral("wait")));
    if (quiet < 0)
        return Fail(exUsage, QStringLiteral("--wait needs a whole number of milliseconds"));
    const QStringList args = AParser.positionalArguments();
    const QString macro = AParser.value(QStringLiteral("macro"));
    // Exactly one source is allowed: giving both TEXT and --macro, or neither, is a usage error.
    if (macro.isEmpty() == args.isEmpty())
        return Fail(exUsage, QStringLiteral("send needs either TEXT or --macro NAME"));
    QString text;
    if (!macro.isEmpty()) {
        bool found = false;
        try {
            // The first macro whose name matches exactly wins; a catalogue error is reported as a
            // usage failure.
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
        // Line-end codes in TEXT are expanded before SendBoxText prepares the text for sending.
        text = SendBoxText(ExpandLineEndCodes(args[0]));
    }
    if (text.isEmpty())
        return Fail(exUsage, QStringLiteral("send: the text is empty"));
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    ASession.SelectTargets();
    // Earlier received text is cleared so that each target's buffer holds only the answer to this
    // send.
    ASession.ClearReceived();
    ASession.Trx()->SendStrToDevs(text);
    const auto allHeard = [&] {
        for (const TDevicePtr& d : ASession.Targets())
            if (ASession.Received(d).isEmpty())
                return false;
        return true;
    };
    // Until every target has answered and the line is quiet, or the timeout has passed and
    // the line is quiet; a module that never stops talking is cut off a quiet time after the
    // timeout.
    QElapsedTimer since;
    since.start();
    // The wait is capped at the timeout plus the quiet time: with a 3000 ms timeout and a 200 ms
    // quiet time it ends after at most 3200 ms.
    WaitUntil(
        [&] {
            return ASession.QuietMs() >= quiet &&
                   (allHeard() || since.elapsed() >= ASession.Opts().iTimeoutMs);
        },
        ASession.Opts().iTimeoutMs + quiet);
    // The target label is prefixed to each line only when more than one target is addressed.
    const bool several = ASession.Targets().size() > 1;
    TCliExit result = exOk;
    for (const TDevicePtr& d : ASession.Targets()) {
        const QString label = ASession.Label(d);
        const QString rx = ASession.Received(d);
        if (rx.isEmpty()) {
            Err(QStringLiteral("%1: no answer within %2 ms").arg(label).arg(ASession.Opts().iTimeoutMs));
            result = WorstExit(result, exNoReply);
            continue;
        }
        // Empty lines are skipped; an error line sets exFailure, but the remaining lines are still
        // printed.
        for (const QString& line : TextLines(rx)) {
            if (line.isEmpty())
                continue;
            Out(several ? label + QLatin1Char('\t') + line : line);
            if (IsErrorLine(line))
                result = WorstExit(result, exFailure);
        }
    }
    return result;
}

TCliExit RunImport(TCliSession& ASession, const QCommandLineParser& AParser) {
    // With no positional argument, value(0) gives an empty path, which the open below rejects.
    const QString path = AParser.positionalArguments().value(0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(exUsage, QStringLiteral("cannot read \"%1\": %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    QString text;
    // With --utf8 the bytes are decoded as UTF-8, and a leading byte-order mark is removed.
    if (AParser.isSet(QStringLiteral("utf8"))) {
        text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        bool bom = false;
        text = DecodeImportFile(bytes, &bom);
        // Read as UTF-16 anyway, another encoding would reach the modules as nonsense.
        if (!bom && !bytes.isEmpty())
            return Fail(exUsage,
                        QStringLiteral("\"%1\" has no UTF-16 LE byte-order mark; give --utf8 for UTF-8 text")
                            .arg(path));
    }
    const QStringList lines = TextLines(text);
    // A file with no lines is not an error: the message goes to stderr and the exit is exOk.
    if (lines.isEmpty()) {
        Err(QStringLiteral("\"%1\" has no lines: nothing sent").arg(path));
        return exOk;
    }
    // Chunks are cut before targets are resolved, each bounded by the ini's send buffer length.
    const QStringList chunks = ImportChunks(lines, IniOpt.ATMaxSendBufLen);
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    ISend* trx = ASession.Trx();

    // Replies arrive as set-reply events, one per reply line; each device keeps its own.
    struct TReply {
        std::shared_ptr<TSaveOrder> order;
        TOrderStatus status;
        QString sReply;
    };
    QHash<TDevice*, QList<TReply>> replies;
    // The status and reply text are copied at the moment of each event, one entry per reply line
    // and device.
    trx->RegisterOnRcvSave([&replies](const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder) {
        replies[ADev.get()].append(TReply{AOrder, AOrder->OrderStatus(), AOrder->sNewRcv()});
    });
    EchoOn(ASession);
    // Blank lines get no order, so they are not counted: five lines with one blank expect four
    // replies.
    const int expected = int(lines.size() - lines.count(QString()));
    QHash<TDevice*, QList<std::shared_ptr<TSaveOrder>>> sent;
    for (const TDevicePtr& dev : ASession.Targets()) {
        // Each device's order list is emptied first, so replies can match only this import's
        // orders.
        dev->Orders().Clear();
        for (const QString& line : lines)
            if (!line.isEmpty())
                sent[dev.get()] << LineOrder(dev->Orders(), line);
    }
    ASession.SelectTargets();
    // All chunks go to every selected target, with the configured delay between chunks but none
    // before the first.
    for (int i = 0; i < chunks.size(); ++i) {
        if (i > 0)
            Delay(IniOpt.ATSendOrdersDelayMs);
        trx->SendStrToDevs(chunks[i]);
    }
    {
        TProgress progress(QStringLiteral("import"), int(ASession.Targets().size()));
        WaitUntil(
            [&] {
                // A device is done once it has at least as many replies as expected; progress is
                // updated on every poll.
                int done = 0;
                for (const TDevicePtr& d : ASession.Targets())
                    if (replies.value(d.get()).size() >= expected)
                        ++done;
                progress.Set(done);
                return done == ASession.Targets().size();
            },
            ASession.Opts().iTimeoutMs);
    }
    trx->RegisterOnRcvSave(nullptr);

    TCliExit result = exOk;
    for (const TDevicePtr& dev : ASession.Targets()) {
        const QString label = ASession.Label(dev);
        // Every recorded reply is printed in arrival order, and any reply that is not a success
        // makes the exit exFailure.
        for (const TReply& r : replies.value(dev.get())) {
            const bool ok = r.status == osSuccess;
            Out(QStringList{label, LineOf(*r.order), ok ? QStringLiteral("ok") : QStringLiteral("fail"),
                            r.sReply}
                    .join(QLatin1Char('\t')));
            if (!ok)
                result = WorstExit(result, exFailure);
        }
        // Lines whose order never saw a reply.
        for (const auto& o : sent.value(dev.get())) {
            if (o->OrderStatus() == osUnExecuted) {
                Out(QStringList{label, LineOf(*o), QStringLiteral("timeout"), QString()}.join(
                    QLatin1Char('\t')));
                result = WorstExit(result, exNoReply);
            }
        }
        // A reply shortfall not already reported as a timeout is written once per device and sets
        // the exit to exNoReply.
        if (replies.value(dev.get()).size() < expected && result != exNoReply) {
            Err(QStringLiteral("%1: fewer replies than lines").arg(label));
            result = exNoReply;
        }
    }
    return result;
}
