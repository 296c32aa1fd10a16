// Macro texts and the send box's line-end rule.
#include "model/SendText.h"

#include <QtTest>

class TestSendText : public QObject {
    Q_OBJECT
private slots:
    void macroText_data();
    void macroText();
    void sendBox_data();
    void sendBox();
};

// Empty content falls back to AT+ with the name and a CR. Otherwise each [0D] or [0A], in either
// hex case, becomes CR or LF wherever it appears.
void TestSendText::macroText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty content") << "Z"
                                   << ""
                                   << "AT+Z\r";
    QTest::newRow("both cases") << "X"
                                << "AT+Z[0D][0a]"
                                << "AT+Z\r\n";
    QTest::newRow("every occurrence") << "X"
                                      << "a[0d]b[0D]c[0A]"
                                      << "a\rb\rc\n";
    QTest::newRow("no codes") << "X"
                              << "AT+SAVE"
                              << "AT+SAVE";
    // Each near miss lacks a closing bracket, uses a non-hex letter or has a space inside, and is
    // left exactly as written.
    QTest::newRow("near misses stay") << "X"
                                      << "[0d[0x][0 d]"
                                      << "[0d[0x][0 d]";
}

void TestSendText::macroText() {
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(QString, text);
    QCOMPARE(MacroText(name, content), text);
}

// Text starting with AT, in any case, is made to end in CR LF unless it already ends in CR. Text
// not starting with AT only has bare LFs widened to CR LF.
void TestSendText::sendBox_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("lower case at") << "at+demo"
                                   << "at+demo\r\n";
    QTest::newRow("ends with crlf") << "AT+DEMO\r\n"
                                    << "AT+DEMO\r\n";
    QTest::newRow("ends with cr") << "AT+DEMO\r"
                                  << "AT+DEMO\r";
    QTest::newRow("not AT") << "+++"
                            << "+++";
    QTest::newRow("ends with lf only") << "AT+DEMO\n"
                                       << "AT+DEMO\r\n";
    // The box joins its lines with LF: each becomes CR LF, then the rule applies to the whole.
    QTest::newRow("two lines") << "AT+A\nAT+B"
                               << "AT+A\r\nAT+B\r\n";
    QTest::newRow("blank line between") << "AT+A\n\nAT+B\n"
                                        << "AT+A\r\n\r\nAT+B\r\n";
    QTest::newRow("crlf kept, lf mended") << "AT+A\r\nAT+B\nAT+C"
                                          << "AT+A\r\nAT+B\r\nAT+C\r\n";
    // Only the end of the text decides; a CR in the middle does not count, so CR LF is still
    // appended.
    QTest::newRow("lone cr kept") << "AT+A\rAT+B"
                                  << "AT+A\rAT+B\r\n";
    QTest::newRow("not AT, lines still crlf") << "+++\na"
                                              << "+++\r\na";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSendText::sendBox() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(SendBoxText(in), out);
}

QTEST_GUILESS_MAIN(TestSendText)
#include "tst_sendtext.moc"
