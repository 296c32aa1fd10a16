/*
 * Checks TOdrParam and TOdrParams. Each parameter holds three values, default, queried and
 * changed, selected by index. The list joins one chosen value of every item into a single
 * comma-separated text and splits such text back into the items. In the joined form a value is
 * quoted when it holds a blank, comma, double quote or control character, or when it is the only
 * value and is empty, and any quote inside is doubled. Splitting undoes this and writes only as
 * many fields as there are items. The round-trip tests check that join and split are exact
 * inverses, both for values and for well-formed text.
 */
#include "model/Param.h"

#include <QtTest>

namespace {

// A list of AiCount parameters whose value AiIndex is "old0", "old1", ...
void Fill(TOdrParams& AParams, int AiCount, int AiIndex) {
    // Only the given index is filled, so the other two values of each item stay empty;
    // splitOtherIndexChangesNothing relies on that.
    for (int i = 0; i < AiCount; ++i)
        AParams.Add()->SetParamValue(AiIndex, QStringLiteral("old%1").arg(i));
}

QStringList Values(const TOdrParams& AParams, int AiIndex) {
    // Reads the chosen value from every item in order, so a comparison covers the whole list and
    // not just its leading fields.
    QStringList out;
    for (int i = 0; i < AParams.Count(); ++i)
        out << AParams.GetItem(i)->GetParamValue(AiIndex);
    return out;
}

} // namespace

class TestParam : public QObject {
    Q_OBJECT
private slots:
    void valueIndexes();
    void isChanged_data();
    void isChanged();
    void paramsChanged();
    void getItemOutOfRange();
    void join_data();
    void join();
    void split_data();
    void split();
    void splitOtherIndexChangesNothing();
    void roundTrip_data();
    void roundTrip();
    void roundTripText_data();
    void roundTripText();
};

void TestParam::valueIndexes() {
    // A new parameter starts with all three values empty.
    TOdrParam p;
    QVERIFY(p.sParamDef().isEmpty() && p.sParamQueried().isEmpty() && p.sParamChanged().isEmpty());
    p.SetParamValue(PARAM_VALUE_DEF, QStringLiteral("d"));
    p.SetParamValue(PARAM_VALUE_QUERIED, QStringLiteral("q"));
    p.SetParamValue(PARAM_VALUE_CHANGED, QStringLiteral("c"));
    QCOMPARE(p.sParamDef(), QStringLiteral("d"));
    QCOMPARE(p.sParamQueried(), QStringLiteral("q"));
    QCOMPARE(p.sParamChanged(), QStringLiteral("c"));
    // Unknown indexes read the default and write nothing.
    QCOMPARE(p.GetParamValue(2), QStringLiteral("d"));
    QCOMPARE(p.GetParamValue(-2), QStringLiteral("d"));
    p.SetParamValue(2, QStringLiteral("x"));
    p.SetParamValue(-2, QStringLiteral("x"));
    QCOMPARE(p.sParamDef(), QStringLiteral("d"));
    QCOMPARE(p.sParamQueried(), QStringLiteral("q"));
    QCOMPARE(p.sParamChanged(), QStringLiteral("c"));
}

// bIsChanged compares queried and changed text exactly. A change of case alone counts as a change,
// while two empty values do not.
void TestParam::isChanged_data() {
    QTest::addColumn<QString>("queried");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("result");
    QTest::newRow("equal") << "9600"
                           << "9600" << false;
    QTest::newRow("case differs") << "ON"
                                  << "on" << true;
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("changed only") << ""
                                  << "1" << true;
}

void TestParam::isChanged() {
    QFETCH(QString, queried);
    QFETCH(QString, changed);
    QFETCH(bool, result);
    TOdrParam p;
    p.setSParamQueried(queried);
    p.setSParamChanged(changed);
    QCOMPARE(p.bIsChanged(), result);
}

void TestParam::paramsChanged() {
    TOdrParams params;
    // An empty list reports no change, and a filled list reports one while any single item
    // differs.
    QVERIFY(!params.bIsParamsChanged());
    params.Add()->setSParamQueried(QStringLiteral("a"));
    params.Add()->setSParamQueried(QStringLiteral("b"));
    params.GetItem(0)->setSParamChanged(QStringLiteral("a"));
    QVERIFY(params.bIsParamsChanged()); // the second still differs
    params.GetItem(1)->setSParamChanged(QStringLiteral("b"));
    QVERIFY(!params.bIsParamsChanged());
}

void TestParam::getItemOutOfRange() {
    TOdrParams params;
    Fill(params, 2, 0);
    // Valid indexes run from 0 to Count-1; anything else yields null.
    QVERIFY(params.GetItem(-1) == nullptr);
    QVERIFY(params.GetItem(2) == nullptr);
    QVERIFY(params.GetItem(1) != nullptr);
}

// A lone empty value is written as two quotes so it differs from a list with no values, which
// joins to nothing. Two empties give just the comma between them, and an empty value among others
// is left bare. A single quote is ordinary text.
void TestParam::join_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one empty") << QStringList{""} << "\"\"";
    QTest::newRow("two empty") << QStringList{"", ""} << ",";
    QTest::newRow("plain") << QStringList{"DHCP", "192.168.0.7"} << "DHCP,192.168.0.7";
    QTest::newRow("blank") << QStringList{"a b", "c"} << "\"a b\",c";
    QTest::newRow("quote doubled") << QStringList{"x\"y"} << "\"x\"\"y\"";
    QTest::newRow("comma") << QStringList{"1,2", "3"} << "\"1,2\",3";
    QTest::newRow("control") << QStringList{QStringLiteral("a\tb"), "z"} << QStringLiteral("\"a\tb\",z");
    QTest::newRow("empty among several") << QStringList{"1", "", "3"} << "1,,3";
    QTest::newRow("single quote stays") << QStringList{"it's"} << "it's";
}

void TestParam::join() {
    QFETCH(QStringList, values);
    QFETCH(QString, text);
    TOdrParams params;
    for (const QString& v : values)
        params.Add()->setSParamChanged(v);
    // The indexed getter and the changed-value shortcut must produce the same joined text.
    QCOMPARE(params.GetParamsValue(PARAM_VALUE_CHANGED), text);
    QCOMPARE(params.sParamsChanged(), text);
}

// count is the number of items, each preset to 'oldN'. Fields beyond the item count are dropped,
// and items with no field keep their old value: with count 3, '7' sets item 0 and leaves 'old1'
// and 'old2'. Empty text writes nothing, yet a lone comma counts as two empty fields. An unclosed
// quote runs to the end of the text, commas included. Text after a closing quote is kept, a quote
// inside an unquoted field is literal, single quotes are plain characters, and CR and LF are data.
void TestParam::split_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("two values") << 2 << "DHCP,192.168.0.7" << QStringList{"DHCP", "192.168.0.7"};
    QTest::newRow("surplus ignored") << 3 << "1,2,3,4,5" << QStringList{"1", "2", "3"};
    QTest::newRow("missing keep old") << 3 << "7" << QStringList{"7", "old1", "old2"};
    QTest::newRow("empty field keeps position") << 3 << "1,,3" << QStringList{"1", "", "3"};
    QTest::newRow("empty text changes nothing") << 2 << "" << QStringList{"old0", "old1"};
    QTest::newRow("lone comma") << 3 << "," << QStringList{"", "", "old2"};
    QTest::newRow("trailing comma") << 2 << "a," << QStringList{"a", ""};
    QTest::newRow("quoted unquoted") << 2 << "\"a b\",c" << QStringList{"a b", "c"};
    QTest::newRow("comma inside quotes") << 2 << "\"1,2\",3" << QStringList{"1,2", "3"};
    QTest::newRow("doubled quote") << 1 << "\"x\"\"y\"" << QStringList{"x\"y"};
    QTest::newRow("quoted empty") << 1 << "\"\"" << QStringList{""};
    QTest::newRow("unmatched quote to end") << 3 << "\"ab,cd,ef" << QStringList{"ab,cd,ef", "old1", "old2"};
    QTest::newRow("unmatched quote later field") << 3 << "a,\"b,c" << QStringList{"a", "b,c", "old2"};
    QTest::newRow("text after closing quote kept") << 2 << "\"a\"b,c" << QStringList{"ab", "c"};
    QTest::newRow("quote inside plain field") << 2 << "a\"b,c" << QStringList{"a\"b", "c"};
    QTest::newRow("single quotes plain") << 2 << "'a,b'" << QStringList{"'a", "b'"};
    QTest::newRow("line ends are data")
        << 2 << QStringLiteral("a\r\nb,c") << QStringList{QStringLiteral("a\r\nb"), "c"};
}

void TestParam::split() {
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    // Every row runs against each of the three value indexes, so splitting must behave the same
    // whichever value it targets.
    for (int index : {PARAM_VALUE_DEF, PARAM_VALUE_QUERIED, PARAM_VALUE_CHANGED}) {
        TOdrParams params;
        Fill(params, count, index);
        params.SetParamsValue(index, text);
        QCOMPARE(Values(params, index), values);
    }
}

void TestParam::splitOtherIndexChangesNothing() {
    TOdrParams params;
    Fill(params, 2, PARAM_VALUE_DEF);
    // Index 2 is none of the three value indexes, so splitting into it leaves every value as it
    // was.
    params.SetParamsValue(2, QStringLiteral("x,y"));
    QCOMPARE(Values(params, PARAM_VALUE_DEF), (QStringList{"old0", "old1"}));
    QCOMPARE(Values(params, PARAM_VALUE_QUERIED), (QStringList{"", ""}));
    QCOMPARE(Values(params, PARAM_VALUE_CHANGED), (QStringList{"", ""}));
}

// Values written by the grid survive joining and splitting unchanged.
void TestParam::roundTrip_data() {
    QTest::addColumn<QStringList>("values");
    QTest::newRow("plain") << QStringList{"DHCP", "192.168.0.7", "255.255.255.0"};
    QTest::newRow("blanks") << QStringList{"a b", " lead", "trail ", " "};
    QTest::newRow("commas") << QStringList{",", "a,b", ",,"};
    QTest::newRow("quotes") << QStringList{"\"", "\"\"", "say \"hi\"", "a\"", "\"b"};
    QTest::newRow("control") << QStringList{QStringLiteral("\r"), QStringLiteral("a\r\nb"),
                                            QStringLiteral("\x01\x1f")};
    QTest::newRow("empties") << QStringList{"", "x", "", ""};
    QTest::newRow("one empty") << QStringList{""};
    QTest::newRow("all empty") << QStringList{"", "", ""};
    QTest::newRow("single quotes") << QStringList{"'", "'a,b'", "it's"};
    QTest::newRow("unicode") << QStringList{QStringLiteral("\u00e9t\u00e9"),
                                            QStringLiteral("\u6a21\u5757 1")};
    QTest::newRow("mixed") << QStringList{"\", \"", "%1", "=", "+OK"};
}

// Values go into the queried slot and are joined. The text is then split into a fresh list of
// equal size whose old values get overwritten, so only a faithful split reproduces them.
void TestParam::roundTrip() {
    QFETCH(QStringList, values);
    TOdrParams source;
    for (const QString& v : values)
        source.Add()->setSParamQueried(v);
    const QString text = source.sParamsQueried();

    TOdrParams target;
    Fill(target, int(values.size()), PARAM_VALUE_QUERIED);
    target.setSParamsQueried(text);
    QCOMPARE(Values(target, PARAM_VALUE_QUERIED), values);
    // Writing back what was read sends the same text.
    for (int i = 0; i < target.Count(); ++i)
        target.GetItem(i)->setSParamChanged(target.GetItem(i)->sParamQueried());
    // The changed values join to the same text as the queried ones, and equal values mean no
    // change is reported.
    QCOMPARE(target.sParamsChanged(), text);
    QVERIFY(!target.bIsParamsChanged());
}

// Text in the joined form read into a list of the right size is written back unchanged.
void TestParam::roundTripText_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << 2 << "STATIC,10.0.0.9";
    QTest::newRow("quoted") << 3 << "\"my name\",\"a,b\",\"q\"\"q\"";
    QTest::newRow("empties") << 4 << "1,,,4";
    QTest::newRow("one empty") << 1 << "\"\"";
}

// Only text already in the form the join writes comes back unchanged, and the list must have
// exactly as many items as the text has fields.
void TestParam::roundTripText() {
    QFETCH(int, count);
    QFETCH(QString, text);
    TOdrParams params;
    Fill(params, count, PARAM_VALUE_QUERIED);
    params.SetParamsValue(PARAM_VALUE_QUERIED, text);
    QCOMPARE(params.GetParamsValue(PARAM_VALUE_QUERIED), text);
}

QTEST_GUILESS_MAIN(TestParam)
#include "tst_param.moc"
