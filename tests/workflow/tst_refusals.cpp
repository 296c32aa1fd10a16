// Refusals of raw text, perform macros and import lines: how replies become per-command
// outcomes, and the log lines the window writes from them, as they arrive.
#include "FakeTrx.h"
#include "TransportTestUtil.h"
#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "workflow/ImportJob.h"
#include "workflow/RawReplies.h"
#include "workflow/RawSendJob.h"

#include <QPointer>
#include <QtTest>

namespace {
// Colour as 0xRRGGBB, compared with the colour of a recorded log line.
constexpr int RED = 0xFF0000;

// "cmd|word|reply" per result.
QStringList Brief(const QList<TCmdResult>& AResults) {
    QStringList out;
    for (const TCmdResult& r : AResults)
        out << QStringLiteral("%1|%2|%3").arg(r.sCmd, OutcomeWord(r.Outcome), r.sReply);
    return out;
}
} // namespace

class TstRefusals : public QObject {
    Q_OBJECT
    QPointer<TFakeTrx> FTrx;
    // Recording view that keeps each log line with its colour. FLog writes into it.
    std::unique_ptr<TRecordingView> FView;
    QPointer<TRichEditCtrl> FLog;

    // The log line containing AsPart, once written; -1 when none came in time.
    int LogLine(const QString& AsPart, int AiMs = 2000) {
        (void)QTest::qWaitFor([&] { return FView->Find(AsPart) >= 0; }, AiMs);
        // The qWaitFor result is ignored and Find runs again, so the caller gets either the index
        // or -1.
        return FView->Find(AsPart);
    }

private slots:
    void init() {
        FTrx = new TFakeTrx;
        FView = std::make_unique<TRecordingView>();
        FLog = new TRichEditCtrl(FView.get(), QString());
    }
    void cleanup() {
        delete FTrx.data();
        delete FLog.data();
        FView.reset();
        // Flushes objects scheduled with deleteLater, so none of them outlive the test that made
        // them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void judgeReplies_data() {
        QTest::addColumn<QStringList>("cmds");
        QTest::addColumn<QString>("rx");
        QTest::addColumn<bool>("final");
        QTest::addColumn<QStringList>("expected");
        const QStringList a{QStringLiteral("AT+A")}, ab{QStringLiteral("AT+A"), QStringLiteral("AT+B")};
        // No echo is needed: a bare "+OK" answers the only command.
        QTest::newRow("ok, no echo") << a << "\r\n+OK\r\n" << false << QStringList{"AT+A|ok|+OK"};
        QTest::newRow("refused after its echo") << a << "AT+A\r\n\r\n+ERR=-2\r\n"
                                                << false << QStringList{"AT+A|fail|+ERR=-2"};
        // Any line containing ERR counts as a refusal, not only the "+ERR=" form.
        QTest::newRow("any ERR is a refusal") << a << "ERROR\r\n" << false << QStringList{"AT+A|fail|ERROR"};
        // A last line without its CRLF is not judged until final, so nothing is reported yet.
        QTest::newRow("a line still arriving waits") << a << "\r\n+ERR=" << false << QStringList{};
        // With final set, the unfinished "+ERR=" counts as a refusal.
        QTest::newRow("...and counts at the end")
            << a << "\r\n+ERR=" << true << QStringList{"AT+A|fail|+ERR="};
        QTest::newRow("second of two refused") << ab << "\r\n+OK\r\n\r\n+ERR=-4\r\n"
                                               << false << QStringList{"AT+A|ok|+OK", "AT+B|fail|+ERR=-4"};
        // At the end, a command left without a reply times out with an empty reply.
        QTest::newRow("unanswered times out at the end")
            << ab << "\r\n+OK\r\n"
            << true << QStringList{"AT+A|ok|+OK", "AT+B|timeout|"};
        // The echo of a command whose own name contains ERR is not taken as a refusal.
        QTest::newRow("an echo naming ERR is no refusal")
            << QStringList{"AT+ERRCNT"} << "AT+ERRCNT\r\n+OK=3\r\n"
            << false << QStringList{"AT+ERRCNT|ok|+OK=3"};
        // The query's echo and reply belong to no listed command and are skipped, so AT+A gets the
        // reply that follows its own echo.
        QTest::newRow("a query's echo and reply beside it") << a << "AT+QRY\r\n+OK=1\r\nAT+A\r\n+ERR=-2\r\n"
                                                            << false << QStringList{"AT+A|fail|+ERR=-2"};
        // An ERR line after the last command's "+OK" still turns that command into a failure.
        QTest::newRow("a refusal after the last answer") << a << "\r\n+OK\r\n+ERR=-1\r\n"
                                                         << false << QStringList{"AT+A|fail|+ERR=-1"};
    }
    void judgeReplies() {
        QFETCH(QStringList, cmds);
        QFETCH(QString, rx);
        QFETCH(bool, final);
        QFETCH(QStringList, expected);
        QCOMPARE(Brief(JudgeRawReplies(cmds, rx, final)), expected);
    }

    void commandLinesOfRawText() {
        // Lines are split on any run of CR and LF, and empty lines are dropped.
        QCOMPARE(RawCommandLines(QStringLiteral("AT+A\r\nAT+B\r\r\n\nAT+C")),
                 (QStringList{"AT+A", "AT+B", "AT+C"}));
    }

    // A perform macro to two modules: the refusal is logged as a failure the moment it
    // arrives (the other module's reply is still due), naming command and module; the
    // module that agreed writes nothing.
    void watchedRawSendLogsRefusalsAsTheyArrive() {
        // a is selected, b is not, and other is selected but not a target, so only the explicit
        // list decides where the macro goes.
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        const TDevicePtr b = FTrx->AddDev(QStringLiteral("10.0.0.2"), false);
        const TDevicePtr other = FTrx->AddDev(QStringLiteral("10.0.0.3"), true);
        SendRawReported(FTrx, {a, b}, QStringLiteral("AT+SAVE\r\nAT+RESTART\r"), TRawKind::Perform, FLog);
        // One transmission per target module, each carrying both lines.
        QCOMPARE(FTrx->sent.size(), 2);
        QVERIFY(!b->DbChecked());                                  // the selection stays as it was
        FTrx->PerformParseOrder(b, QStringLiteral("\r\n+OK\r\n")); // its second reply still due
        FTrx->PerformParseOrder(a, QStringLiteral("\r\n+OK\r\n\r\n+ERR=-2\r\n"));
        FTrx->PerformParseOrder(other, QStringLiteral("\r\n+ERR=-2\r\n")); // not a target
        // Expected log format: the kind, "fail-", the module's MAC, the command in brackets, then
        // the reply.
        const QString line = QStringLiteral("Perform fail-%1-[AT+RESTART] +ERR=-2").arg(a->DsMac());
        const int i = LogLine(line); // before the quiet time: as it arrived
        QVERIFY2(i >= 0, qPrintable(FView->Text()));
        QCOMPARE(FView->lines[i].iColor, RED);
        // Only one failure line appears, because other's refusal is not logged.
        QCOMPARE(FView->Count(QStringLiteral("fail-")), 1);
    }

    void watchedRawSendReportsEveryResultOnce_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("answered: ends at once") << "\r\n+OK\r\n" << QStringList{"AT+X|ok|+OK"};
        QTest::newRow("silent: times out") << "" << QStringList{"AT+X|timeout|"};
        // Each '|' splits the reply into a separate delivery, so the watch must join the pieces
        // before judging. The empty row delivers nothing.
        QTest::newRow("reply in pieces") << "\r\n+E|RR=-3\r\n" << QStringList{"AT+X|fail|+ERR=-3"};
    }
    void watchedRawSendReportsEveryResultOnce() {
        QFETCH(QString, reply);
        QFETCH(QStringList, expected);
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        QList<TCmdResult> got;
        // With a 50 ms wait, an unanswered AT+X ends as timeout in the "silent" row.
        SendRawWatched(
            FTrx, {a}, QStringLiteral("AT+X\r"), [&](const TDevicePtr&, const TCmdResult& r) { got << r; },
            50);
        for (const QString& piece : reply.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            FTrx->PerformParseOrder(a, piece);
        QTRY_COMPARE(Brief(got), expected);
        QTest::qWait(120); // past the quiet time: nothing more
        // After the wait the results are unchanged, so each command is reported exactly once.
        QCOMPARE(Brief(got), expected);
    }

    void watchedRawSendSurvivesItsTransport() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        QList<TCmdResult> got;
        SendRawWatched(
            FTrx, {a}, QStringLiteral("AT+X\r"), [&](const TDevicePtr&, const TCmdResult& r) { got << r; },
            50);
        // The transport is deleted while the command is still due. The pending command is then
        // reported as a timeout.
        delete FTrx.data();
        QTRY_COMPARE(Brief(got), QStringList{"AT+X|timeout|"});
    }

    // Two modules, one refusing a line, one silent: each refusal as it arrives, then the
    // silent module's count and the summary, in the failure colour.
    void importReportsRefusalsAndASummary() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        const TDevicePtr silent = FTrx->AddDev(QStringLiteral("10.0.0.2"), true);
        // Three non-empty lines. The blank entry is not counted as a sent line in the summary.
        const QStringList lines{QStringLiteral("AT+IP=1.2.3.4"), QString(), QStringLiteral("AT+NAME=x"),
                                QStringLiteral("ATZ")};
        // With maximum length 2, each line goes out in its own transmission, as importChunks
        // shows.
        ImportReported(FTrx, {a, silent}, lines, 2, 0, FLog, 1000);
        QVERIFY(FTrx->sent.size() > 0);
        // a's echo-switch reply comes before its first import line and is not counted among the
        // results.
        FTrx->PerformParseOrder(a, QStringLiteral("AT+E=ON\r\n+OK\r\nAT+IP=1.2.3.4\r\n+OK\r\n"));
        FTrx->PerformParseOrder(a, QStringLiteral("AT+NAME=x\r\n+ERR=-3\r\n"));
        const int fail = LogLine(QStringLiteral("Import fail-%1-[AT+NAME=x] +ERR=-3").arg(a->DsMac()), 900);
        QVERIFY2(fail >= 0, qPrintable(FView->Text()));
        QCOMPARE(FView->lines[fail].iColor, RED);
        // The summary waits until every module has either answered or timed out.
        QCOMPARE(FView->Find(QStringLiteral("Import:")), -1); // still waiting for replies
        FTrx->PerformParseOrder(a, QStringLiteral("ATZ\r\n+OK\r\n"));
        // Three lines for each of two modules give 6 sent. a gives 2 ok and 1 failed, and silent
        // gives 3 with no reply.
        const int sum = LogLine(QStringLiteral("Import: 6 lines sent, 2 ok, 1 failed, 3 no reply"));
        QVERIFY2(sum > fail, qPrintable(FView->Text()));
        // One failure is enough for the summary to take the failure colour.
        QCOMPARE(FView->lines[sum].iColor, RED);
        // The silent module's own no-reply count is written after the refusal and before the
        // summary.
        const int none = FView->Find(QStringLiteral("No reply-%1: 3 lines").arg(silent->DsMac()));
        QVERIFY(none > fail && none < sum);
        QCOMPARE(FView->Find(QStringLiteral("No reply-%1").arg(a->DsMac())), -1);
    }

    void importAllAnsweredEndsAtOnceInTheSuccessColour() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        // Even with a 60000 ms limit, the summary comes as soon as every line is answered.
        ImportReported(FTrx, {a}, {QStringLiteral("AT+IP=1.2.3.4")}, 1000, 0, FLog, 60000);
        FTrx->PerformParseOrder(a, QStringLiteral("AT+IP=1.2.3.4\r\n+OK\r\n"));
        const int sum = LogLine(QStringLiteral("Import: 1 lines sent, 1 ok, 0 failed, 0 no reply"));
        QVERIFY2(sum >= 0, qPrintable(FView->Text()));
        // 0x008000 is the success colour used when nothing failed or went unanswered.
        QCOMPARE(FView->lines[sum].iColor, 0x008000);
    }

    void logTextsInChinese() {
        // Replaces the resource text for perform failures with its Chinese default until the
        // replacements are reset.
        SetResReplacements({{QStringLiteral("resPerformFail"), DefaultChineseText(resPerformFail)}});
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        LogRawResult(FLog, *a, TCmdResult{QStringLiteral("AT+Q"), TOutcome::Fail, QStringLiteral("+ERR=-2")},
                     TRawKind::Perform);
        // Reset right after logging so later tests see the default texts, while the written line
        // keeps the Chinese prefix.
        SetResReplacements({});
        QVERIFY(LogLine(QString::fromUtf8("执行失败-%1-[AT+Q]").arg(a->DsMac())) >= 0);
    }
};

QTEST_GUILESS_MAIN(TstRefusals)
#include "tst_refusals.moc"
