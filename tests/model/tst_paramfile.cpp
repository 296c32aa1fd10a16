// Export file format, import file reading and the chunks an import puts on the wire.
#include "model/ParamFile.h"

#include <QTemporaryDir>
#include <QtTest>

class TestParamFile : public QObject {
    Q_OBJECT
private slots:
    void joinValues_data();
    void joinValues();
    void exportLine_data();
    void exportLine();
    void defaultName();
    void encodeAndDecode();
    void emptyExportIsBomOnly();
    void saveOverwritesAndReportsErrors();
    void decodeWithoutBomAndOddByte();
    void textLines_data();
    void textLines();
    void chunks_data();
    void chunks();
};

// These rows mirror the parameter join cases: quoting on a blank or comma, doubled quotes, a lone
// empty value written as two quotes, and two empties as a bare comma.
void TestParamFile::joinValues_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("joined");
    QTest::newRow("plain") << QStringList{"DHCP", "192.168.0.7"} << "DHCP,192.168.0.7";
    QTest::newRow("blank quoted") << QStringList{"a b", "c"} << "\"a b\",c";
    QTest::newRow("quote doubled") << QStringList{"x\"y"} << "\"x\"\"y\"";
    QTest::newRow("comma quoted") << QStringList{"1,2", "3"} << "\"1,2\",3";
    QTest::newRow("single empty") << QStringList{""} << "\"\"";
    QTest::newRow("two empty") << QStringList{"", ""} << ",";
    QTest::newRow("none") << QStringList{} << "";
}

void TestParamFile::joinValues() {
    QFETCH(QStringList, values);
    QFETCH(QString, joined);
    QCOMPARE(JoinParamValues(values), joined);
}

// An export line is the save command without its trailing carriage return. The values follow '='
// as given, and empty values still leave the '='.
void TestParamFile::exportLine_data() {
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("line");
    QTest::newRow("two values") << "DEMO"
                                << "DHCP,192.168.0.7"
                                << "AT+DEMO=DHCP,192.168.0.7";
    QTest::newRow("quoted value") << "LINKA"
                                  << "\"HTTP Client\",h"
                                  << "AT+LINKA=\"HTTP Client\",h";
    QTest::newRow("empty values") << "X"
                                  << ""
                                  << "AT+X=";
}

void TestParamFile::exportLine() {
    QFETCH(QString, cmd);
    QFETCH(QString, params);
    QFETCH(QString, line);
    QCOMPARE(ExportLine(cmd, params), line);
}

// The name is the date digits, an underscore, the time digits and a .txt suffix. Every field is
// zero-padded, which the second case checks with single-digit month, day and seconds.
void TestParamFile::defaultName() {
    const QDateTime at(QDate(2017, 11, 23), QTime(9, 45, 1));
    QCOMPARE(DefaultExportFileName(at), QStringLiteral("20171123_094501.txt"));
    QCOMPARE(DefaultExportFileName(QDateTime(QDate(2024, 1, 2), QTime(23, 0, 9))),
             QStringLiteral("20240102_230009.txt"));
}

// Export bytes are the two-byte little-endian UTF-16 byte-order mark, then each line in UTF-16
// followed by CR LF, so even an empty last line adds its own line end. The offset 2 + 6*2 skips
// the mark and the six two-byte characters of the first line.
void TestParamFile::encodeAndDecode() {
    const QStringList lines{QStringLiteral("AT+A=1"), QString::fromUtf8("AT+NAME=\xe6\xa8\xa1\xe5\x9d\x97"),
                            QString()};
    const QByteArray bytes = EncodeExportFile(lines);
    QCOMPARE(bytes.left(6), QByteArray("\xFF\xFE"
                                       "A\0T\0",
                                       6));
    QCOMPARE(bytes.mid(2 + 6 * 2, 4), QByteArray("\r\0\n\0", 4)); // after "AT+A=1"
    QVERIFY(bytes.endsWith(QByteArray("\r\0\n\0\r\0\n\0", 8)));   // the empty third line
    bool bom = false;
    // Decoding reports whether the mark was present and returns the text with its final line end.
    // TextLines splits that text back into the original lines.
    const QString text = DecodeImportFile(bytes, &bom);
    QVERIFY(bom);
    QCOMPARE(text, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    QCOMPARE(TextLines(text), lines);
}

void TestParamFile::emptyExportIsBomOnly() {
    // With no lines only the mark is written; decoding it gives an empty string, which has no
    // lines.
    QCOMPARE(EncodeExportFile({}), QByteArray("\xFF\xFE", 2));
    bool bom = false;
    QCOMPARE(DecodeImportFile(QByteArray("\xFF\xFE", 2), &bom), QString());
    QVERIFY(bom);
    QVERIFY(TextLines(QString()).isEmpty());
}

void TestParamFile::saveOverwritesAndReportsErrors() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.txt"));
    // A second save replaces the file rather than appending to it. A save that cannot open its
    // path returns false with a message naming the path.
    QVERIFY(SaveExportFile(path, {QStringLiteral("AT+A=1"), QStringLiteral("AT+B=2")}));
    QVERIFY(SaveExportFile(path, {QStringLiteral("AT+C=3")}));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), EncodeExportFile({QStringLiteral("AT+C=3")}));
    QString why;
    QVERIFY(!SaveExportFile(dir.filePath(QStringLiteral("no/such/dir/p.txt")), {QStringLiteral("x")}, &why));
    QVERIFY2(why.contains(QStringLiteral("no/such/dir")), qPrintable(why));
}

void TestParamFile::decodeWithoutBomAndOddByte() {
    bool bom = true;
    // Without the mark, bytes are still read as little-endian UTF-16 and a trailing odd byte is
    // dropped: five bytes give two characters. The eight bytes of 8-bit text below pair up into
    // four characters.
    QCOMPARE(DecodeImportFile(QByteArray("A\0B\0C", 5), &bom), QStringLiteral("AB"));
    QVERIFY(!bom);
    // Another encoding is read as UTF-16 all the same: the bytes pair up into other characters.
    const QString utf8 = DecodeImportFile(QByteArray("AT+A=1\r\n"), &bom);
    QCOMPARE(utf8.size(), 4);
    QVERIFY(!utf8.startsWith(QLatin1String("AT")));
}

void TestParamFile::textLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // CR LF, a lone CR and a lone LF each end a line. A trailing line end adds no empty line, but
    // an empty line between two others is kept.
    QTest::newRow("crlf, trailing") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("no trailing") << "a\r\nb" << QStringList{"a", "b"};
    QTest::newRow("cr and lf alone") << "a\rb\nc" << QStringList{"a", "b", "c"};
    QTest::newRow("empty line kept") << "a\r\n\r\nb" << QStringList{"a", "", "b"};
    QTest::newRow("only line end") << "\r\n" << QStringList{""};
    QTest::newRow("cr of each command") << "AT+A=1\rAT+B=2\r" << QStringList{"AT+A=1", "AT+B=2"};
}

void TestParamFile::textLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(TextLines(text), lines);
}

void TestParamFile::chunks_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("max");
    QTest::addColumn<QStringList>("chunks");
    // Each line gets CR LF, and lines are packed into one chunk while its length stays at or below
    // max. A line longer than max goes out alone with no empty chunk before it, and a max of zero
    // or two sends one line per chunk. An empty line becomes a bare line end, and no lines produce
    // no chunks.
    const QStringList three{"AT+A=1", "AT+B=22", "AT+C=333"};
    QTest::newRow("default length 2: one line each")
        << three << 2 << QStringList{"AT+A=1\r\n", "AT+B=22\r\n", "AT+C=333\r\n"};
    QTest::newRow("1000: all in one") << three << 1000 << QStringList{"AT+A=1\r\nAT+B=22\r\nAT+C=333\r\n"};
    // 8 + 9 = 17 fits exactly; adding 10 more does not.
    QTest::newRow("exact fit") << three << 17 << QStringList{"AT+A=1\r\nAT+B=22\r\n", "AT+C=333\r\n"};
    QTest::newRow("long first line, no empty send before it")
        << QStringList{"AT+LONGLINE=0123456789", "AT+B=2"} << 10
        << QStringList{"AT+LONGLINE=0123456789\r\n", "AT+B=2\r\n"};
    QTest::newRow("empty line is a bare line end")
        << QStringList{"AT+A=1", "", "AT+B=2"} << 2 << QStringList{"AT+A=1\r\n", "\r\n", "AT+B=2\r\n"};
    QTest::newRow("no lines, nothing sent") << QStringList{} << 2 << QStringList{};
    QTest::newRow("zero length") << QStringList{"a", "b"} << 0 << QStringList{"a\r\n", "b\r\n"};
}

void TestParamFile::chunks() {
    QFETCH(QStringList, lines);
    QFETCH(int, max);
    QFETCH(QStringList, chunks);
    QCOMPARE(ImportChunks(lines, max), chunks);
}

QTEST_GUILESS_MAIN(TestParamFile)
#include "tst_paramfile.moc"
