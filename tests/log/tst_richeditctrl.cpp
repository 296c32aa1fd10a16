/*
 * Tests TRichEditCtrl against a FakeView that records every line it is given. Each entry becomes a
 * header line and one or more message lines. The header's parts follow the HeadFilter bits and the
 * line type, and the message's colour and boldness follow the line type. Entries from worker
 * threads must reach the view only on the view's thread, in order, with header and message kept
 * adjacent. A flood while the view is busy is cut to a character budget.
 */
#include "log/RichEditCtrl.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>

namespace {
// Records lines; lineCount can be faked to exercise the line limit.
class FakeView : public QObject, public ILogView {
public:
    QList<TLogLine> lines;
    // Counted by lineCount without real lines, so the line limit can be reached cheaply;
    // clearLines resets it.
    int fakeExtra = 0;
    // Raised by beginBatch and lowered by endBatch. appendLine fails the test outside a batch, and
    // the depth must be back to zero after each entry.
    int batchDepth = 0;
    int scrolls = 0;
    // Set when a view method that calls check runs on a thread other than the one the view lives
    // on.
    bool touchedOffThread = false;
    QObject* logObject() override { return this; }
    int lineCount() const override { return int(lines.size()) + fakeExtra; }
    void clearLines() override {
        check();
        lines.clear();
        fakeExtra = 0;
    }
    void beginBatch() override {
        check();
        ++batchDepth;
    }
    void endBatch() override {
        check();
        --batchDepth;
    }
    void appendLine(const TLogLine& l) override {
        check();
        QVERIFY(batchDepth > 0);
        lines.append(l);
    }
    void requestScrollToEnd() override { ++scrolls; }
    void check() {
        if (QThread::currentThread() != thread())
            touchedOffThread = true;
    }
};

// Matches the header's time part as four bracketed fields of two, two, two and three digits.
const QString kTime = QStringLiteral("\\[\\d{2}:\\d{2}:\\d{2}:\\d{3}\\]");
const QString kDate = QStringLiteral("\\[\\d{4}-\\d{2}-\\d{2}\\]");
} // namespace

class TestRichEditCtrl : public QObject {
    Q_OBJECT
private slots:
    void header_data();
    void header();
    void messageAttributes_data();
    void messageAttributes();
    void defaultsAtCreation();
    void convenienceWriters();
    void doLogDropsDataTagOnStatus();
    void lineBreaksBecomeLines();
    void lineLimitClearsView();
    void entriesFromThreadsStayOrderedAndWhole();
    void writerKeptByOwnerOutlivesView();
    void controlCharactersShowVisibly_data();
    void controlCharactersShowVisibly();
    void waitingEntriesStayWithinBudget();
};

void TestRichEditCtrl::header_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("lineType");
    QTest::addColumn<QString>("whois");
    QTest::addColumn<int>("hat");
    QTest::addColumn<QString>("pattern"); // empty: no header line
    const int def = DEFAULT_HEAD_FILTER, hex = LOG_HEAD_FILTER_HEX;
    // Each row gives the filter bits, the line type, the source tag and the data tag kind; the
    // pattern must match the whole header line.
    QTest::newRow("udp rx example")
        << hex << int(ltRxOk) << "192.168.0.7:48899 <- 192.168.0.201:48899" << int(haAsc)
        << "^>\\[Rx <-\\]\\[192\\.168\\.0\\.7:48899 <- 192\\.168\\.0\\.201:48899\\]" + kTime + "\\[Asc\\]$";
    QTest::newRow("serial open example")
        << def << int(ltOk) << "COM3" << int(haUnknow) << "^>\\[Success\\]\\[COM3\\]" + kTime + "$";
    QTest::newRow("hint no source") << hex << int(ltHint) << "" << int(haUnknow)
                                    << "^>\\[Hint\\]" + kTime + "$";
    QTest::newRow("tx hex") << hex << int(ltTx) << "a" << int(haHex)
                            << "^>\\[Tx ->\\]\\[a\\]" + kTime + "\\[Hex\\]$";
    QTest::newRow("rx err") << def << int(ltRxErr) << "" << int(haHex) << "^>\\[Rx <-\\]" + kTime + "$";
    QTest::newRow("rx other") << def << int(ltRxOther) << "" << int(haHex) << "^>\\[Rx <-\\]" + kTime + "$";
    QTest::newRow("warn") << def << int(ltWarn) << "" << int(haHex) << "^>\\[Warn\\]" + kTime + "$";
    QTest::newRow("custom") << def << int(ltCustom) << "" << int(haHex) << "^>\\[Custom\\]" + kTime + "$";
    QTest::newRow("date and time") << int(HeadBit(htDate) | HeadBit(htTime)) << int(ltOk) << "" << int(haHex)
                                   << "^>" + kDate + kTime + "$";
    // htNull suppresses the header even with other bits set. An empty filter, or only the source
    // bit with an empty tag, also leaves nothing to show.
    QTest::newRow("htNull wins") << int(hex | HeadBit(htNull)) << int(ltOk) << "x" << int(haHex) << "";
    QTest::newRow("empty filter") << 0 << int(ltOk) << "x" << int(haHex) << "";
    QTest::newRow("whois only, empty tag") << int(HeadBit(htWhois)) << int(ltOk) << "" << int(haHex) << "";
    QTest::newRow("whois only, tag") << int(HeadBit(htWhois)) << int(ltOk) << "dev" << int(haHex)
                                     << "^>\\[dev\\]$";
    QTest::newRow("unknown data tag") << int(HeadBit(htHexAscType)) << int(ltTx) << "" << int(haUnknow) << "";
}

void TestRichEditCtrl::header() {
    QFETCH(int, filter);
    QFETCH(int, lineType);
    QFETCH(QString, whois);
    QFETCH(int, hat);
    QFETCH(QString, pattern);
    FakeView v;
    TRichEditCtrl log(&v, QString());
    log.HeadFilter = TsetHeadType(filter);
    log.AddLine("msg", TeLineType(lineType), whois, THexAscType(hat), QString());
    // An empty pattern means the view must receive just the unchanged message line.
    if (pattern.isEmpty()) {
        QCOMPARE(v.lines.size(), 1);
        QCOMPARE(v.lines[0].sText, QString("msg"));
        return;
    }
    QCOMPARE(v.lines.size(), 2);
    QVERIFY2(QRegularExpression(pattern).match(v.lines[0].sText).hasMatch(), qPrintable(v.lines[0].sText));
    // Header lines keep the default colour (-1), are not bold and use HeadFontSize, which starts
    // at 8.
    QCOMPARE(v.lines[0].iColor, -1);
    QCOMPARE(v.lines[0].bBold, false);
    QCOMPARE(v.lines[0].iPointSize, 8);
}

void TestRichEditCtrl::messageAttributes_data() {
    QTest::addColumn<int>("lineType");
    QTest::addColumn<int>("color");
    QTest::addColumn<bool>("bold");
    QTest::newRow("tx") << int(ltTx) << 0x0000FF << false;
    QTest::newRow("rx ok") << int(ltRxOk) << 0x008000 << false;
    QTest::newRow("rx err") << int(ltRxErr) << 0xFF0000 << true;
    QTest::newRow("rx other") << int(ltRxOther) << -1 << true;
    QTest::newRow("hint") << int(ltHint) << -1 << true;
    QTest::newRow("warn") << int(ltWarn) << 0xFF0000 << true;
    QTest::newRow("ok") << int(ltOk) << 0x008000 << true;
    QTest::newRow("custom") << int(ltCustom) << -1 << true;
}

void TestRichEditCtrl::messageAttributes() {
    QFETCH(int, lineType);
    QFETCH(int, color);
    QFETCH(bool, bold);
    FakeView v;
    TRichEditCtrl log(&v, QString());
    log.MsgFontSize = 12;
    log.AddLine("text", TeLineType(lineType), QString(), haHex, "md:");
    const TLogLine& m = v.lines.last();
    QCOMPARE(m.sText, QString("md:text"));
    QCOMPARE(m.iColor, color);
    QCOMPARE(m.bBold, bold);
    QCOMPARE(m.iPointSize, 12);
    // Each AddLine closes the batch it opened and asks the view once to scroll to the end.
    QCOMPARE(v.batchDepth, 0);
    QCOMPARE(v.scrolls, 1);
}

void TestRichEditCtrl::defaultsAtCreation() {
    FakeView v;
    TRichEditCtrl log(&v, "who");
    QCOMPARE(log.HeadFilter, TsetHeadType(0x2A));
    QCOMPARE(LOG_HEAD_FILTER_HEX, TsetHeadType(0x2E));
    QCOMPARE(log.HeadFontSize, 8);
    QCOMPARE(log.MsgFontSize, 24);
    QCOMPARE(log.Whois, QString("who"));
    QCOMPARE(log.DataHexAscType, haHex);
    QCOMPARE(log.parent(), &v); // destroyed together with its view
}

void TestRichEditCtrl::convenienceWriters() {
    FakeView v;
    TRichEditCtrl log(&v, "inst");
    log.HeadFilter = LOG_HEAD_FILTER_HEX;
    // The trailing carriage return does not show in the message line, and haAsc ends the header
    // with [Asc].
    log.AddTx("AT+X\r", haAsc, "p:");
    QVERIFY(v.lines[0].sText.startsWith(">[Tx ->][inst]"));
    QVERIFY(v.lines[0].sText.endsWith("[Asc]"));
    QCOMPARE(v.lines[1].sText, QString("p:AT+X"));
    v.lines.clear();
    // A source given to the call replaces Whois for that entry, and a warning shows no data tag
    // even under the hex filter.
    log.AddWarn("w", "tmp");
    QVERIFY(v.lines[0].sText.startsWith(">[Warn][tmp]"));
    QVERIFY(!v.lines[0].sText.contains("[Hex]"));
    v.lines.clear();
    log.AddHint("h");
    QVERIFY(v.lines[0].sText.startsWith(">[Hint][inst]"));
    v.lines.clear();
    // With no Whois and no source given, the header has no source part.
    log.Whois.clear();
    log.AddOk("o");
    QVERIFY(QRegularExpression("^>\\[Success\\]" + kTime + "$").match(v.lines[0].sText).hasMatch());
    v.lines.clear();
    log.AddRxOk("r", haHex);
    QVERIFY(v.lines[0].sText.endsWith("[Hex]"));
    QCOMPARE(v.lines[1].iColor, 0x008000);
}

void TestRichEditCtrl::doLogDropsDataTagOnStatus() {
    FakeView v;
    TRichEditCtrl log(&v, QString());
    log.HeadFilter = LOG_HEAD_FILTER_HEX;
    // Each written entry gives a header and a message line, so two entries make four lines and the
    // null writer adds none. lines[2] is the warning's header, which drops the data tag although
    // haAsc is passed.
    DoLogTo(&log, "data", ltRxOk, "src", haAsc);
    DoLogTo(&log, "status", ltWarn, "src", haAsc);
    DoLogTo(nullptr, "nothing", ltWarn, "src", haAsc);
    QCOMPARE(v.lines.size(), 4);
    QVERIFY(v.lines[0].sText.endsWith("[Asc]"));
    QVERIFY(!v.lines[2].sText.contains("[Asc]"));
}

void TestRichEditCtrl::lineBreaksBecomeLines() {
    FakeView v;
    TRichEditCtrl log(&v, QString());
    log.HeadFilter = HeadBit(htNull);
    // Both "\r\n" and "\n" split the text, giving three message lines that all keep the line
    // type's colour and boldness.
    log.AddLine("a\r\nb\nc", ltRxErr, QString(), haHex);
    QCOMPARE(v.lines.size(), 3);
    for (const TLogLine& l : v.lines) {
        QCOMPARE(l.iColor, 0xFF0000);
        QVERIFY(l.bBold);
    }
    QCOMPARE(v.lines[2].sText, QString("c"));
}

// Each hint adds two lines. The limit is compared with what the view holds before the entry. At
// exactly MAX_LINES the entry is appended; above it the view is cleared first, which also zeroes
// fakeExtra.
void TestRichEditCtrl::lineLimitClearsView() {
    FakeView v;
    TRichEditCtrl log(&v, QString());
    v.fakeExtra = TRichEditCtrl::MAX_LINES - 2;
    log.AddHint("first"); // 16,777,213 + 2 lines = exactly the limit: kept
    QCOMPARE(v.lineCount(), TRichEditCtrl::MAX_LINES);
    log.AddHint("at limit"); // not more than the limit yet: appended
    QCOMPARE(v.lines.size(), 4);
    QCOMPARE(v.lineCount(), TRichEditCtrl::MAX_LINES + 2);
    log.AddHint("over"); // view holds more than the limit: cleared first
    QCOMPARE(v.lines.size(), 2);
    QCOMPARE(v.lines[1].sText, QString("over"));

    v.lines.clear();
    v.fakeExtra = TRichEditCtrl::MAX_LINES + 1; // 16,777,216 lines
    log.AddHint("only");
    QCOMPARE(v.lineCount(), 2);
    QCOMPARE(v.lines[1].sText, QString("only"));
}

void TestRichEditCtrl::entriesFromThreadsStayOrderedAndWhole() {
    FakeView v;
    TRichEditCtrl shared(&v, "shared");
    TRichEditCtrl other(&v, "other");
    constexpr int kThreads = 4, kPerThread = 300;
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each worker alternates between two writers that share one view, so their entries
        // interleave in the view.
        threads << QThread::create([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                shared.AddHint(QStringLiteral("%1:%2").arg(t).arg(i));
                other.AddOk(QStringLiteral("o%1:%2").arg(t).arg(i));
            }
        });
        threads.last()->start();
    }
    // The UI thread writes too, while the workers run.
    for (int i = 0; i < 50; ++i)
        shared.AddWarn(QStringLiteral("ui:%1").arg(i));
    for (QThread* th : threads) {
        // Events are pumped while waiting so entries queued for the view's thread are delivered
        // during the run.
        while (!th->wait(10))
            QCoreApplication::processEvents();
        delete th;
    }
    // Every Add call gives two lines: 4 threads × 300 × 2 writers plus 50 UI warnings make 2,450
    // entries, so 4,900 lines.
    const int expected = (kThreads * kPerThread * 2 + 50) * 2;
    QTRY_COMPARE(v.lines.size(), expected);
    QVERIFY(!v.touchedOffThread);

    QList<int> next(kThreads, 0), nextOther(kThreads, 0);
    int nextUi = 0;
    // Lines are read in pairs, header then message. Each source's counter must rise by exactly one
    // per entry, so every thread's order survives the interleaving.
    for (int i = 0; i < v.lines.size(); i += 2) {
        const QString head = v.lines[i].sText, msg = v.lines[i + 1].sText;
        QVERIFY2(head.startsWith('>'), qPrintable(head)); // header and message stay together
        if (msg.startsWith("ui:")) {
            QCOMPARE(msg, QStringLiteral("ui:%1").arg(nextUi++));
        } else if (msg.startsWith('o')) {
            QVERIFY(head.contains("[other]"));
            // For "o2:17" the thread is 2 and the index 17, which must be the next one expected
            // from thread 2.
            const int t = msg.mid(1).section(':', 0, 0).toInt();
            QCOMPARE(msg.section(':', 1).toInt(), nextOther[t]++);
        } else {
            QVERIFY(head.contains("[shared]"));
            const int t = msg.section(':', 0, 0).toInt();
            QCOMPARE(msg.section(':', 1).toInt(), next[t]++);
        }
    }
}

void TestRichEditCtrl::writerKeptByOwnerOutlivesView() {
    auto* v = new FakeView;
    std::unique_ptr<TRichEditCtrl> log(new TRichEditCtrl(v, QString()));
    log->setParent(nullptr); // an owner that keeps its writer itself
    log->AddHint("before");
    QCOMPARE(v->lines.size(), 2);
    delete v;
    log->AddHint("after the view"); // dropped, no crash
    // A write from another thread after the view is gone must be dropped too. processEvents then
    // runs anything that was queued for delivery.
    QThread* th = QThread::create([&] { log->AddWarn("from a thread"); });
    th->start();
    th->wait();
    delete th;
    QCoreApplication::processEvents();
}

void TestRichEditCtrl::controlCharactersShowVisibly_data() {
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("shown");
    // Control characters other than tab appear as \x with two lowercase hex digits, for example
    // ESC as \x1b and DEL as \x7f.
    QTest::newRow("leading NUL") << QString::fromLatin1("\0+OK", 4) << QString("\\x00+OK");
    QTest::newRow("only NULs") << QString::fromLatin1("\0\0", 2) << QString("\\x00\\x00");
    QTest::newRow("escape and DEL") << QString("a\x1B[2Jb\x7F") << QString("a\\x1b[2Jb\\x7f");
    // Next to an escape a backslash is doubled, so a literal "\x00" in the data stays distinct
    // from an escaped NUL. Text without control characters keeps its backslashes as they are.
    QTest::newRow("backslash kept apart") << QString::fromLatin1("\\\0", 2) << QString("\\\\\\x00");
    QTest::newRow("tab stays") << QString("a\tb") << QString("a\tb");
    QTest::newRow("plain text untouched") << QString("+OK=C:\\1,2") << QString("+OK=C:\\1,2");
}

void TestRichEditCtrl::controlCharactersShowVisibly() {
    QFETCH(QString, msg);
    QFETCH(QString, shown);
    FakeView v;
    TRichEditCtrl log(&v, QString());
    log.HeadFilter = HeadBit(htNull);
    log.AddRxOk(msg, haAsc);
    QCOMPARE(v.lines.size(), 1);
    QCOMPARE(v.lines[0].sText, shown);
}

// Entries written from another thread wait for the view's thread; while it is busy a flood
// keeps only the newest of them within the writer's budget.
void TestRichEditCtrl::waitingEntriesStayWithinBudget() {
    FakeView v;
    TRichEditCtrl log(&v, QString());
    log.HeadFilter = HeadBit(htNull);
    // Each entry is about 8,196 characters, so 2,000 of them come to over 16 million.
    const QString big(8192, QLatin1Char('x'));
    QThread* th = QThread::create([&] {
        for (int i = 0; i < 2000; ++i)
            log.AddRxOk(QString::number(i) + big, haAsc);
    });
    th->start();
    // The worker finishes before any event runs, so every entry is still waiting when
    // processEvents delivers them.
    th->wait();
    delete th;
    QCoreApplication::processEvents();
    qsizetype chars = 0;
    for (const TLogLine& l : v.lines)
        chars += l.sText.size();
    QVERIFY(chars <= TRichEditCtrl::PENDING_CHAR_BUDGET);
    // More than 100 entries survive and the last is entry 1999, so trimming discards older entries
    // rather than everything.
    QVERIFY(v.lines.size() > 100);
    QCOMPARE(v.lines.last().sText, QString::number(1999) + big);
    QVERIFY(!v.touchedOffThread);
}

QTEST_GUILESS_MAIN(TestRichEditCtrl)
#include "tst_richeditctrl.moc"
