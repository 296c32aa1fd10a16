/*
 * A table-driven check of CommaTextEntries. entries_data lists input texts together with the entry
 * lists they must split into, and entries runs each row and compares the whole list. Commas,
 * blanks and control characters end an entry. Double quotes group text only at an entry's start,
 * and a doubled quote inside them yields one quote character.
 */
#include "util/CommaText.h"

#include <QtTest>

class TestCommaText : public QObject {
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
};

void TestCommaText::entries_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("two CJK entries") << QStringLiteral("静态IP,DHCP") << QStringList{"静态IP", "DHCP"};
    QTest::newRow("blank ends an entry") << "a b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("quoted entry keeps its blank") << "\"a b\",c" << QStringList{"a b", "c"};
    QTest::newRow("empty between commas kept") << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("final comma adds empty") << "a," << QStringList{"a", ""};
    QTest::newRow("lone comma") << "," << QStringList{"", ""};
    // A comma right after blanks adds no second break. A final comma alone adds an empty entry,
    // yet blanks after that comma add none.
    QTest::newRow("comma after blanks separates once") << "a , b" << QStringList{"a", "b"};
    QTest::newRow("blanks after final comma add nothing") << "a, " << QStringList{"a"};
    QTest::newRow("doubled quote inside quotes") << "\"say \"\"hi\"\"\",x" << QStringList{"say \"hi\"", "x"};
    QTest::newRow("quoted comma") << "\"1,2\",3" << QStringList{"1,2", "3"};
    QTest::newRow("quoted empty") << "\"\",a" << QStringList{"", "a"};
    QTest::newRow("unclosed quote runs to the end") << "\"a,b" << QStringList{"a,b"};
    QTest::newRow("text right after closing quote is a new entry")
        << "\"a\"b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("leading and trailing blanks") << "  a,b \t\r\n" << QStringList{"a", "b"};
    QTest::newRow("control characters separate") << "a\tb\nc" << QStringList{"a", "b", "c"};
    QTest::newRow("quote inside an entry is plain") << "a\"b,c" << QStringList{"a\"b", "c"};
    // No text, or only blanks, gives an empty list rather than one empty entry, unlike the lone
    // comma, which gives two.
    QTest::newRow("empty text") << "" << QStringList{};
    QTest::newRow("only blanks") << "   " << QStringList{};
}

void TestCommaText::entries() {
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QCOMPARE(CommaTextEntries(text), entries);
}

QTEST_GUILESS_MAIN(TestCommaText)
#include "tst_commatext.moc"
