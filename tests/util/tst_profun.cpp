/*
 * Checks the text, hex, number, timing, file and address helpers of ProFun, mostly through QTest
 * tables. Each *_data slot fills rows that the matching slot fetches and compares, so a new case
 * needs only a new row. The Delay tests rely on the event queue being idle when each slot starts.
 * getFileList switches the current folder and restores it before comparing, so a failed compare
 * cannot leave it changed.
 */
#include "util/ProFun.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

class TestProFun : public QObject {
    Q_OBJECT
private slots:
    void splitByComma_data();
    void splitByComma();
    void isIpStr_data();
    void isIpStr();
    void hexStrToBytes_data();
    void hexStrToBytes();
    void hexStrToBytesRejectsNonHex_data();
    void hexStrToBytesRejectsNonHex();
    void isMacStr_data();
    void isMacStr();
    void textTests();
    void hexDumps();
    void bufToStr();
    void strToInt_data();
    void strToInt();
    void delayHandlesQueuedEventsAndReturns();
    void delayZeroReturnsAtOnce();
    void getFileList();
    void localIpListSkipsLoopback();
};

// Unlike CommaTextEntries, SplitByComma drops empty fields and keeps blanks and quote characters
// in the field. CR and LF also split. An opening quote of either kind, even mid-field, hides
// commas until its match or the end of the text.
void TestProFun::splitByComma_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << "a,b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("empty fields dropped") << "a,,b," << QStringList{"a", "b"};
    QTest::newRow("leading separators") << ",,a" << QStringList{"a"};
    QTest::newRow("empty text") << "" << QStringList{};
    QTest::newRow("single quoted keeps comma and quotes") << "'a,b',c" << QStringList{"'a,b'", "c"};
    QTest::newRow("double quoted, other quote is text") << "\"x'y,z\",1" << QStringList{"\"x'y,z\"", "1"};
    QTest::newRow("unclosed quote runs to end") << "a,\"b,c" << QStringList{"a", "\"b,c"};
    QTest::newRow("CR and LF separate") << "a\r\nb\rc\nd" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("blanks kept") << " a , b " << QStringList{" a ", " b "};
    QTest::newRow("quote mid-field") << "ab\"c,d\"e,f" << QStringList{"ab\"c,d\"e", "f"};
}

void TestProFun::splitByComma() {
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitByComma(text), fields);
}

// The rows fix IsIpStr's rules. Empty dot fields are skipped and exactly four must remain. Each is
// a decimal, $, 0x or x hex number from 0 to 255 with an optional sign. Leading blanks are allowed
// but trailing ones are not.
void TestProFun::isIpStr_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "192.168.0.1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("three fields") << "10.0.0" << false;
    QTest::newRow("five fields") << "10.0.0.1.5" << false;
    QTest::newRow("256") << "10.0.0.256" << false;
    QTest::newRow("dollar hex") << "10.0.0.$FF" << true;
    QTest::newRow("0x hex") << "0x0A.0.0.1" << true;
    QTest::newRow("x hex") << "x0A.0.0.1" << true;
    QTest::newRow("hex too big") << "10.0.0.$100" << false;
    QTest::newRow("doubled dot") << "1..2.3.4" << true;
    QTest::newRow("leading and trailing dot") << ".10.0.0.1." << true;
    QTest::newRow("plus sign") << "+1.2.3.4" << true;
    QTest::newRow("minus zero") << "-0.2.3.4" << true;
    QTest::newRow("negative") << "-1.2.3.4" << false;
    QTest::newRow("leading blanks") << "  1.2.3.4" << true;
    QTest::newRow("trailing blank") << "1.2.3.4 " << false;
    QTest::newRow("letters") << "a.b.c.d" << false;
    QTest::newRow("sign only") << "+.1.2.3" << false;
    QTest::newRow("overflow") << "99999999999.1.2.3" << false;
}

void TestProFun::isIpStr() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QCOMPARE(IsIpStr(text), ok);
}

// Blanks are removed before digits are paired, and a lone final digit is dropped, so "F" gives no
// bytes.
void TestProFun::hexStrToBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("blanks and lone digit") << "02 A0 B1 C2 D3 E" << QByteArray::fromHex("02A0B1C2D3");
    QTest::newRow("lower case") << "0aff" << QByteArray::fromHex("0AFF");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("one digit") << "F" << QByteArray();
    QTest::newRow("mac") << "02A0B1C2D3E4" << QByteArray::fromHex("02A0B1C2D3E4");
}

void TestProFun::hexStrToBytes() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexStrToBytes(text), bytes);
}

// Any character that is neither a hex digit nor a space throws std::invalid_argument instead of
// being skipped, and a tab counts as such a character.
void TestProFun::hexStrToBytesRejectsNonHex_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << "0G";
    QTest::newRow("tab is not removed") << "0\tA1";
    QTest::newRow("sign") << "+1";
    QTest::newRow("separator") << "02-A0";
}

void TestProFun::hexStrToBytesRejectsNonHex() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, HexStrToBytes(text));
}

// Only exactly twelve hex digits, in either case and without separators, pass.
void TestProFun::isMacStr_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("upper") << "02A0B1C2D3E4" << true;
    QTest::newRow("lower") << "02a0b1c2d3e4" << true;
    QTest::newRow("separators") << "02-A0-B1-C2-D3-E4" << false;
    QTest::newRow("11 digits") << "02A0B1C2D3E" << false;
    QTest::newRow("13 digits") << "02A0B1C2D3E45" << false;
    QTest::newRow("non hex") << "02A0B1C2D3EG" << false;
    QTest::newRow("empty") << "" << false;
}

void TestProFun::isMacStr() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QCOMPARE(IsMacStr(text, QString()), ok);
}

// IsContainStr treats an empty needle as not found, while IsStartWith and IsEndWith treat an empty
// prefix or suffix as present.
void TestProFun::textTests() {
    QVERIFY(!IsContainStr("abc", ""));
    QVERIFY(IsContainStr("abc", "bc"));
    QVERIFY(IsStartWith("abc", ""));
    QVERIFY(IsEndWith("abc", ""));
    QVERIFY(IsStartWith("\r\n+OK=1", "\r\n+OK"));
    QVERIFY(!IsStartWith("ab", "abc"));
    QVERIFY(IsEndWith("AT+X\r", "\r"));
    QVERIFY(!IsEndWith("c", "abc"));
    // Matches are removed left to right without overlap: in "aaa" the first two letters go and one
    // "a" is left.
    QCOMPARE(DelStr("aaa", "aa"), QString("a"));
    QCOMPARE(DelStr("abcabc", "b"), QString("acac"));
    QCOMPARE(DelStr("abc", ""), QString("abc"));
    // One pass: "a" + "ab" + "b" joins to "ab" again, which stays.
    QCOMPARE(DelStr("aabb", "ab"), QString("ab"));
    // The list is applied in order. If "\r\n" went first, "+OK=" would be left behind and no
    // longer match "\r\n+OK=".
    QCOMPARE(DelStrs("\r\n+OK=1,2\r\n", {"\r\n+OK=", "\r\n"}), QString("1,2"));
    QCOMPARE(DelStrs("x", {}), QString("x"));
}

void TestProFun::hexDumps() {
    // The separator follows every byte, the last one included, and each byte prints as two
    // upper-case digits. Empty input or a zero length gives an empty string.
    QCOMPARE(BytesToHexStr(QByteArray::fromHex("007F"), " "), QString("00 7F "));
    QCOMPARE(BytesToHexStr(QByteArray::fromHex("0AFF"), ""), QString("0AFF"));
    QCOMPARE(BytesToHexStr(QByteArray(), " "), QString());
    const unsigned char buf[] = {0x0A, 0xFF};
    QCOMPARE(BufToHexStr(buf, 2, " "), QString("0A FF "));
    QCOMPARE(BufToHexStr(buf, 0, " "), QString());
}

void TestProFun::bufToStr() {
    // Each byte becomes one character. The zero byte stays inside the string, 0xC8 on its own
    // becomes the replacement character, and a negative length gives an empty string.
    const unsigned char buf[] = {'T', 'A', 'G', 0, 0xC8};
    const QString s = BufToStr(buf, 5);
    QCOMPARE(s.size(), 5);
    QCOMPARE(s.left(3), QString("TAG"));
    QCOMPARE(s.at(3), QChar(0));
    QCOMPARE(s.at(4), QChar(QChar::ReplacementCharacter));
    QCOMPARE(BufToStr(buf, -1), QString());
}

// Both parsers run on the same rows, and StrToIntDef must return its default exactly where
// StrToIntChecked fails. $ hex is read as 32 bits, so $FFFFFFFF gives -1, while a decimal past the
// int range fails.
void TestProFun::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "1234" << true << 1234;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("0X") << "0X1f" << true << 31;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("min int") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("too big") << "2147483648" << false << 0;
    QTest::newRow("hex all bits") << "$FFFFFFFF" << true << -1;
    QTest::newRow("trailing text") << "12a" << false << 0;
}

void TestProFun::strToInt() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    int v = 0;
    QCOMPARE(StrToIntChecked(text, v), ok);
    if (ok)
        QCOMPARE(v, value);
    // 77 matches no row's value, so a wrongly accepted text cannot pass by chance.
    QCOMPARE(StrToIntDef(text, 77), ok ? value : 77);
}

// The queued call and the 20 ms timer can only run if Delay processes events while it waits. The
// elapsed check, with 5 ms of slack, shows that it waited the full time.
void TestProFun::delayHandlesQueuedEventsAndReturns() {
    bool queuedRan = false;
    bool timerRan = false;
    QMetaObject::invokeMethod(
        this, [&] { queuedRan = true; }, Qt::QueuedConnection);
    QTimer::singleShot(20, this, [&] { timerRan = true; });
    QElapsedTimer t;
    t.start();
    Delay(100);
    QVERIFY(queuedRan);
    QVERIFY(timerRan);
    QVERIFY(t.elapsed() >= 95);
}

void TestProFun::delayZeroReturnsAtOnce() {
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        this, [&] { queuedRan = true; }, Qt::QueuedConnection);
    Delay(0);
    Delay(-5);
    QVERIFY(!queuedRan); // no events are processed for a non-positive wait
    // Draining the queue here shows the call was still pending rather than lost.
    QCoreApplication::processEvents();
    QVERIFY(queuedRan);
}

// Only regular files matching the mask are listed, each prefixed with the mask's folder part:
// sub.txt is a folder and c.dat does not match. The list is cleared first, so "stale" must vanish,
// and a missing folder gives an empty list.
void TestProFun::getFileList() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QDir d(tmp.path());
    for (const char* n : {"a.txt", "b.txt", "c.dat"}) {
        QFile f(d.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(d.mkdir("sub.txt"));
    QStringList list{"stale"};
    GetFileList(list, tmp.path() + "/*.txt");
    // Sorting keeps the compare independent of the order in which the directory is read.
    list.sort();
    QCOMPARE(list, (QStringList{tmp.path() + "/a.txt", tmp.path() + "/b.txt"}));

    QStringList missing{"stale"};
    GetFileList(missing, tmp.path() + "/nope/*.txt");
    QVERIFY(missing.isEmpty());

    // A relative folder part stays relative.
    const QString old = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    QStringList rel;
    GetFileList(rel, "./*.dat");
    QDir::setCurrent(old);
    QCOMPARE(rel, QStringList{"./c.dat"});
}

// Whatever interfaces the host has, each address must pass IsIpStr and none may be loopback. The
// return value must equal the list size, and two calls must agree.
void TestProFun::localIpListSkipsLoopback() {
    QStringList list;
    const int n = GetLocalIpList(list);
    QCOMPARE(n, int(list.size()));
    for (const QString& ip : list) {
        QVERIFY2(IsIpStr(ip), qPrintable(ip));
        QVERIFY2(!ip.startsWith("127."), qPrintable(ip));
    }
    QStringList again;
    GetLocalIpList(again);
    QCOMPARE(again, list); // stable order
}

QTEST_GUILESS_MAIN(TestProFun)
#include "tst_profun.moc"
