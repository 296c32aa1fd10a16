// Plan files: the CSV of per-module values and the golden file, good and bad, each error with
// its file, line and column, found before anything is sent.
#include "TestCatalogue.h"
#include "model/Order.h"
#include "model/ParamFile.h"
#include "model/ProvPlan.h"
#include "util/CsvText.h"

#include <QtTest>

namespace {

// Four commands with parameter counts 1, 4, 2 and 1. VER is the only one that cannot be set, which
// the read-only rows depend on.
TPlanCommands Commands() {
    TPlanCommands c;
    c.insert(QStringLiteral("NAME"), TrPlanCommand{QStringLiteral("NAME"), 1, true});
    c.insert(QStringLiteral("IPCFG"), TrPlanCommand{QStringLiteral("IPCFG"), 4, true});
    c.insert(QStringLiteral("LINK"), TrPlanCommand{QStringLiteral("LINK"), 2, true});
    c.insert(QStringLiteral("VER"), TrPlanCommand{QStringLiteral("VER"), 1, false});
    return c;
}

// Builds golden files with the same encoder the export uses, so they pass the check that raw text
// fails in the golden-without-bom row.
QByteArray Golden(const QStringList& ALines) {
    return EncodeExportFile(ALines);
}

// "MAC WORD=value;WORD=value|MAC ..." of what each module gets.
QString Summary(const QList<TrPlanRow>& ARows, const QList<TrPlanValue>& AGolden) {
    // Lists modules in row order, each with the values PlanTargets gives from the golden list and
    // the row's own cells, in the order PlanTargets returns them.
    QStringList mods;
    for (const TrPlanRow& r : ARows) {
        QStringList vals;
        for (const TrPlanValue& v : PlanTargets(AGolden, r.Values))
            vals << v.sWord + QLatin1Char('=') + v.sValue;
        mods << r.sMac + QLatin1Char(' ') + vals.join(QLatin1Char(';'));
    }
    return mods.join(QLatin1Char('|'));
}

} // namespace

class TstProvPlan : public QObject {
    Q_OBJECT
private slots:
    // csv, golden (empty: none), expected: the summary, or "FILE:LINE:COLUMN: fragment" of
    // the first error.
    void plan_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QByteArray>("golden");
        QTest::addColumn<QString>("expected");
        const QByteArray none;
        // Columns count from 1 and point at the offending field or character. In the
        // too-few-parameters row, 12 MAC characters and a comma put a at column 14, the next comma
        // at 15 and the opening quote at 16.
        QTest::newRow("lf, macs in any spelling")
            << QByteArray("mac,NAME\n02:aa:00:00:00:01,a\n02-AA-00-00-00-02,b\n") << none
            << "02AA00000001 NAME=a|02AA00000002 NAME=b";
        // The BOM is skipped and the lowercase header name still maps to NAME. The CSV reader
        // removes its own quotes, yet the value keeps quotes around x y.
        QTest::newRow("crlf, bom, no final break, word case")
            << QByteArray("\xEF\xBB\xBFMAC,name\r\n02AA00000001,\"x y\"") << none
            << "02AA00000001 NAME=\"x y\"";
        QTest::newRow("quoted multi-parameter value, quoted field inside")
            << QByteArray("mac,LINK\n02AA00000001,\"\"\"a,b\"\",80\"\n") << none
            << "02AA00000001 LINK=\"a,b\",80";
        // The CSV cell becomes "h","80" after unquoting, and those quotes are dropped, while a,b
        // in the row above keeps its quotes because they protect a comma.
        QTest::newRow("quotes that change nothing are dropped")
            << QByteArray("mac,LINK\n02AA00000001,\"\"\"h\"\",\"\"80\"\"\"\n") << none
            << "02AA00000001 LINK=h,80";
        QTest::newRow("blank lines and empty rows name no module")
            << QByteArray("mac,NAME\n\n02AA00000001,a\n,\n") << none << "02AA00000001 NAME=a";
        QTest::newRow("empty cell leaves alone")
            << QByteArray("mac,NAME,LINK\n02AA00000001,,\"h,1\"\n") << none << "02AA00000001 LINK=h,1";
        // Module 1 overrides NAME with its own cell; module 2's empty cell takes the golden NAME.
        // Both get the golden LINK.
        QTest::newRow("golden gives all, a cell overrides")
            << QByteArray("mac,NAME\n02AA00000001,own\n02AA00000002,\n")
            << Golden({"AT+LINK=h,1", "AT+NAME=std"})
            << "02AA00000001 LINK=h,1;NAME=own|02AA00000002 LINK=h,1;NAME=std";
        QTest::newRow("unknown command")
            << QByteArray("mac,NAME,FOO\n") << none << "p.csv:1:10: \"FOO\" is not";
        QTest::newRow("read-only command")
            << QByteArray("mac,VER\n") << none << "p.csv:1:5: VER cannot be set";
        QTest::newRow("no mac column") << QByteArray("NAME,mac\n") << none << "p.csv:1:1: the header";
        QTest::newRow("duplicate column")
            << QByteArray("mac,NAME,name\n") << none << "p.csv:1:10: column NAME";
        QTest::newRow("duplicate mac") << QByteArray("mac,NAME\n02AA00000001,a\n02:AA:00:00:00:01,b\n")
                                       << none << "p.csv:3:1: MAC 02AA00000001 has a row already (line 2)";
        // The MAC has only 11 hex digits.
        QTest::newRow("malformed mac")
            << QByteArray("mac,NAME\n02AA0000001,a\n") << none << "p.csv:2:1: \"02AA0000001\" is no MAC";
        QTest::newRow("too few parameters")
            << QByteArray("mac,NAME,IPCFG\n02AA00000001,a,\"DHCP,1.2.3.4\"\n") << none
            << "p.csv:2:16: IPCFG takes 4 parameter(s), the value has 2";
        QTest::newRow("comma makes two parameters")
            << QByteArray("mac,NAME\n02AA00000001,\"a,b\"\n") << none << "p.csv:2:14: NAME takes 1";
        QTest::newRow("wrong field count")
            << QByteArray("mac,NAME\n02AA00000001,a,b\n") << none << "p.csv:2:1: 3 fields, the header has 2";
        QTest::newRow("unclosed quote") << QByteArray("mac,NAME\n02AA00000001,\"abc\n") << none
                                        << "p.csv:2:14: the quote opened here is not closed";
        QTest::newRow("text after closing quote") << QByteArray("mac,NAME\n02AA00000001,\"a\"b\n") << none
                                                  << "p.csv:2:17: text after the closing quote";
        QTest::newRow("stray quote") << QByteArray("mac,NAME\n02AA00000001,a\"b\n") << none
                                     << "p.csv:2:15: a quote inside a field";
        // A CR LF inside a quoted cell would put a second command line into the text sent. It is
        // refused as a control character at the cell's opening quote, column 14.
        QTest::newRow("line break injects a command")
            << QByteArray("mac,NAME\n02AA00000001,\"a\r\nAT+FACTORY\"\n") << none
            << "p.csv:2:14: NAME: a control";
        QTest::newRow("tab in value")
            << QByteArray("mac,NAME\n02AA00000001,a\tb\n") << none << "p.csv:2:14: NAME: a control";
        // The byte count is passed because the data holds NULs: FF FE followed by mac in UTF-16LE
        // makes 8 bytes.
        QTest::newRow("utf-16 file") << QByteArray("\xFF\xFEm\0a\0c\0", 8) << none << "p.csv:1:1: UTF-16";
        QTest::newRow("binary") << QByteArray("mac,NAME\n02AA\0", 14) << none << "p.csv:2:5: binary data";
        QTest::newRow("latin-1") << QByteArray("mac,NAME\n02AA00000001,caf\xE9\n") << none
                                 << "p.csv:2:17: not UTF-8";
        QTest::newRow("golden without bom")
            << QByteArray("mac,NAME\n") << QByteArray("AT+NAME=a\r\n") << "g.txt:1:1: not an export file";
        QTest::newRow("golden unknown command")
            << QByteArray("mac,NAME\n") << Golden({"AT+NAME=a", "AT+ZZ=1"}) << "g.txt:2:4: \"ZZ\" is not";
        // VER in the golden file is skipped rather than refused, unlike a VER column in the CSV.
        QTest::newRow("golden: read-only lines of an export are left out")
            << QByteArray("mac,NAME\n02AA00000001,a\n") << Golden({"AT+VER=1", "AT+LINK=h,1"})
            << "02AA00000001 LINK=h,1;NAME=a";
        // AT+IPCFG= is 9 characters, so the one-parameter value starts at column 10.
        QTest::newRow("golden count")
            << QByteArray("mac,NAME\n") << Golden({"AT+IPCFG=DHCP"}) << "g.txt:1:10: IPCFG takes 4";
        QTest::newRow("golden line that is no set")
            << QByteArray("mac,NAME\n") << Golden({"AT+NAME"}) << "g.txt:1:1: not a set command";
    }
    void plan() {
        QFETCH(QByteArray, csv);
        QFETCH(QByteArray, golden);
        QFETCH(QString, expected);
        QList<TrPlanError> errors;
        QList<TrPlanValue> gold;
        QList<TrPlanRow> rows;
        // The golden file is read first, but the CSV is still read after a golden error, and both
        // append to one error list. Placing ok after the call keeps && from skipping ReadPlanCsv.
        bool ok =
            golden.isEmpty() || ReadGoldenFile(golden, QStringLiteral("g.txt"), Commands(), gold, errors);
        ok = ReadPlanCsv(csv, QStringLiteral("p.csv"), Commands(), rows, errors) && ok;
        // Success must match an empty error list, and after any error no rows may come back.
        QCOMPARE(ok, errors.isEmpty());
        if (!errors.isEmpty()) {
            QVERIFY2(errors.first().Message().startsWith(expected), qPrintable(errors.first().Message()));
            QVERIFY(rows.isEmpty());
            return;
        }
        QCOMPARE(Summary(rows, gold), expected);
    }

    // Every error of a file is reported, not just the first, so one edit fixes them all.
    void allErrorsAtOnce() {
        QList<TrPlanError> errors;
        QList<TrPlanRow> rows;
        // Three independent faults: the unknown FOO at 1:10, the malformed MAC xx at 2:1, and a
        // NAME given two parameters at 3:14. All three are reported, in file order.
        QVERIFY(!ReadPlanCsv("mac,NAME,FOO\nxx,a,\n02AA00000001,\"a,b\",\n", QStringLiteral("p.csv"),
                             Commands(), rows, errors));
        QStringList where;
        for (const TrPlanError& e : errors)
            where << QStringLiteral("%1:%2").arg(e.iLine).arg(e.iColumn);
        QCOMPARE(where, QStringList({"1:10", "2:1", "3:14"}));
    }

    // Line numbers keep counting across a quoted field that spans lines.
    void positionsAfterMultiLineField() {
        QList<TrCsvRecord> recs;
        TrCsvError err;
        QVERIFY(ReadCsv(QStringLiteral("a,\"x\r\ny\"\r\nb,\"c\""), recs, err));
        QCOMPARE(recs.size(), 2);
        QCOMPARE(recs[0].Cells[1].sText, QStringLiteral("x\r\ny"));
        QCOMPARE(recs[1].iLine, 3);
        QCOMPARE(recs[1].Cells[1].iColumn, 3);
        QCOMPARE(recs[1].Cells[1].sText, QStringLiteral("c"));
    }

    // The catalogue decides what is settable: read-only mask edits and commands without
    // parameters are not.
    void commandsFromCatalogue() {
        TTestCatalogue cat;
        // Map keys are uppercased words, while sWord keeps the catalogue's spelling, as the Name
        // and NAME check shows. TEST is listed even though it has no parameters.
        cat.AddCatg(QStringLiteral("c"), QStringLiteral("Dev"), 1);
        cat.AddCmd(QStringLiteral("Name"), QStringLiteral("c"), 1);
        cat.AddParam(QStringLiteral("Name"), 1, QStringLiteral("n"));
        cat.AddCmd(QStringLiteral("VER"), QStringLiteral("c"), 2);
        cat.AddParam(QStringLiteral("VER"), 1, QStringLiteral("v"), QStringLiteral("TcxMaskEditProperties"));
        cat.AddCmd(QStringLiteral("TEST"), QStringLiteral("c"), 3);
        TOrders all;
        cat.Db()->DefQueryOrders(all);
        const TPlanCommands cmds = PlanCommandsOf(all);
        QCOMPARE(cmds.value(QStringLiteral("NAME")).sWord, QStringLiteral("Name"));
        QVERIFY(cmds.value(QStringLiteral("NAME")).bSettable);
        QVERIFY(!cmds.value(QStringLiteral("VER")).bSettable);
        QVERIFY(cmds.contains(QStringLiteral("TEST")) && !cmds.value(QStringLiteral("TEST")).bSettable);
    }
};

QTEST_GUILESS_MAIN(TstProvPlan)
#include "tst_provplan.moc"
