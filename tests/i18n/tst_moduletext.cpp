// Names and replies from modules: UTF-8 when valid, otherwise the language's code page.
#include "i18n/ModuleText.h"

#include <QStringEncoder>
#include <QtTest>

namespace {
QByteArray Gbk(const QString& AsText) {
    QStringEncoder enc("GBK");
    return enc.encode(AsText);
}
const QString NAME = QString::fromUtf8("测试模块");
} // namespace

class TestModuleText : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void followsTheLanguageSet();
};

void TestModuleText::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QByteArray("Pump-7,DHCP") << 2052 << QStringLiteral("Pump-7,DHCP");
    QTest::newRow("empty") << QByteArray() << 2052 << QString();
    QTest::newRow("utf8 in Chinese") << NAME.toUtf8() << 2052 << NAME;
    // Valid UTF-8 wins whatever the language.
    QTest::newRow("utf8 in English") << NAME.toUtf8() << 1033 << NAME;
    QTest::newRow("utf8 in Russian") << QString::fromUtf8("Насос").toUtf8() << 1049
                                     << QString::fromUtf8("Насос");
    QTest::newRow("gbk in Chinese") << Gbk(NAME) << 2052 << NAME;
    QTest::newRow("gbk in a reply line") << QByteArray("+NAME=") + Gbk(NAME) + "\r\n"
                                         << 2052 << QStringLiteral("+NAME=") + NAME + QStringLiteral("\r\n");
    // Not UTF-8 in a western language: each byte is a windows-1252 character, none lost.
    QTest::newRow("gbk in English") << Gbk(QString::fromUtf8("测")) << 1033 << QString::fromUtf8("²â");
    QTest::newRow("latin1 in German") << QByteArray("K\xfchler") << 1031 << QString::fromUtf8("Kühler");
    // A UTF-8 sequence cut short is not UTF-8: read in the code page, the ASCII around it kept.
    QTest::newRow("cut utf8 in English") << QByteArray("A\xe6\xb5") << 1033 << QString::fromUtf8("Aæµ");
    QTest::newRow("invalid in Chinese")
        << QByteArray("A\xff"
                      "B")
        << 2052 << QStringLiteral("A") + QChar(QChar::ReplacementCharacter) + QStringLiteral("B");
    QTest::newRow("unknown locale") << QByteArray("\xe9t\xe9") << 0 << QString::fromUtf8("été");
}

void TestModuleText::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, locale);
    QFETCH(QString, expected);
    QCOMPARE(ModuleBytesToStr(bytes, locale), expected);
}

void TestModuleText::followsTheLanguageSet() {
    const int before = ModuleTextLocale();
    SetModuleTextLocale(2052);
    QCOMPARE(ModuleBytesToStr(Gbk(NAME)), NAME);
    QCOMPARE(ModuleTextLocale(), 2052);
    SetModuleTextLocale(1033);
    QCOMPARE(ModuleBytesToStr(QByteArray("\xb0"
                                         "C")),
             QString::fromUtf8("°C"));
    SetModuleTextLocale(before);
}

QTEST_GUILESS_MAIN(TestModuleText)
#include "tst_moduletext.moc"
