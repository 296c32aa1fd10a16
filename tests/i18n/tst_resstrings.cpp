/*
 * Checks the registry of resource strings and the text it hands out. All 188 entries need distinct
 * keys, a non-empty English text and a Chinese default. Lookup by key returns the address of the
 * global entry itself, or null for an unknown key. GetResString gives the built-in English unless
 * a replacement is set for that key, and an empty replacement set restores it.
 */
#include "i18n/LanguageRes.h"
#include "util/ProFun.h"

#include <QSet>
#include <QtTest>

class TestResStrings : public QObject {
    Q_OBJECT
private slots:
    void everyKeyRegisteredOnce();
    void builtInAndReplacement();
};

void TestResStrings::everyKeyRegisteredOnce() {
    const auto& all = AllResStrings();
    QCOMPARE(all.size(), 188);
    QSet<QString> keys;
    for (const TResString* r : all) {
        QVERIFY(r->english && *r->english);
        keys.insert(QLatin1String(r->key));
        QVERIFY(!DefaultChineseText(*r).isEmpty());
    }
    QCOMPARE(keys.size(), 188);
    QVERIFY(keys.contains("_Translator"));
    QCOMPARE(FindResString("resOutTime"), &resOutTime);
    QCOMPARE(FindResString("nope"), nullptr);
}

void TestResStrings::builtInAndReplacement() {
    QCOMPARE(GetResString(resCptcxCheckBoxNoChkMac), QString("Do not veify MAC"));
    QVERIFY(GetResString(resDevDiffNetwork).endsWith("operated "));
    QCOMPARE(DefaultChineseText(resCptActionSend), QString::fromUtf8("发送（Ctrl+Enter）"));
    SetResReplacements({{"resOutTime", QString::fromUtf8("超时")}});
    QCOMPARE(GetResString(resOutTime), QString::fromUtf8("超时"));
    QCOMPARE(GetResString(resSuccess), QString("success"));
    SetResReplacements({});
    QCOMPARE(GetResString(resOutTime), QString("Timeout"));
}

QTEST_GUILESS_MAIN(TestResStrings)
#include "tst_resstrings.moc"
