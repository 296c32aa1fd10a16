// The window's languages: start-up choice, the language menu, the switch, the re-captioning
// of the window and the grid, and "Language.ini" at exit. Each test is a whole session in its
// own program folder.
#include "SessionFixture.h"
#include "TestSupport.h"

#include "i18n/LangFile.h"
#include "i18n/LanguageRes.h"
#include "i18n/LocaleIds.h"
#include "i18n/Localizer.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/ExportPane.h"
#include "main/ImportPane.h"
#include "main/LangFlags.h"
#include "main/LogViewWidget.h"
#include "main/ParamGrid.h"
#include "settings/IniSys.h"
#include "transport/SendIntf.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStringEncoder>
#include <QtTest>

#include <algorithm>

// Each test runs a whole session through F. cleanup resets the system-language override and the
// resource replacements because they are global and would reach the next test.
class TestLanguages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startAndExit_data();
    void startAndExit();
    void switchRecaptionsWindowAndGrid();
    void editPickedUpByTheNextSwitch();
    void choiceSurvivesRestart();
    void damagedFileIsReportedAndKept();

private:
    QString LangPath() const { return GetLanguageIniPath(); }
    // Valid only while a session runs, since it goes through the session's window.
    QList<QAction*> Items() const { return F.FSession->Window()->dxBarPopupMenuLang->actions(); }
    // Returns the index of the one bold menu item, -1 when none is bold, and -2 when more than one
    // is.
    int BoldItem() const;
    // Locale as "Cfg.ini" holds it after the session.
    int StoredLocale() const;
    void WriteFile(const QByteArray& ABytes) const;
    // An empty array stands for a file that cannot be opened.
    QByteArray ReadFile() const;
    // A device with the sample catalogue's commands in the grid.
    void BuildGrid(TfrmMain* AW);

    TSessionFixture F;
};

namespace {
// Gives GBK bytes, so text can be spliced into the default content and matched by byte-wise
// replace().
QByteArray Gbk(const QString& AsText) {
    QStringEncoder e("GBK");
    return e.encode(AsText);
}
} // namespace

void TestLanguages::init() {
    // Port 0: the language tests need no search port.
    F.Init(0);
    QVERIFY(F.CopySampleCatalogue());
}

void TestLanguages::cleanup() {
    F.Cleanup();
    SetSystemLangIdOverride(0);
    SetResReplacements({});
}

int TestLanguages::BoldItem() const {
    int bold = -1;
    const QList<QAction*> items = Items();
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->font().bold()) {
            if (bold >= 0)
                return -2; // more than one
            bold = i;
        }
    return bold;
}

int TestLanguages::StoredLocale() const {
    QSettings ini(GetCfgIniPath(), QSettings::IniFormat);
    return ini.value(QStringLiteral("System/Locale"), -99).toInt();
}

void TestLanguages::WriteFile(const QByteArray& ABytes) const {
    QFile f(LangPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
}

QByteArray TestLanguages::ReadFile() const {
    QFile f(LangPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestLanguages::BuildGrid(TfrmMain* AW) {
    auto dev = std::make_shared<TDevice>();
    dev->setDsMac(QStringLiteral("02005E100001"));
    DmDatabase->DefQueryOrders(dev->Orders());
    AW->BuildGridByDev(dev);
    QVERIFY(AW->GridRowByName(QStringLiteral("cxGrid_Catg_net")));
}

void TestLanguages::startAndExit_data() {
    QTest::addColumn<int>("systemLang");
    // -1 leaves Cfg.ini without a stored choice.
    QTest::addColumn<int>("stored");        // Locale in "Cfg.ini" before the start
    QTest::addColumn<QByteArray>("file");   // empty: no "Language.ini" (first start)
    QTest::addColumn<int>("click");         // item clicked after the start, -1 none
    QTest::addColumn<QStringList>("flags"); // per item: flag name, "-" for none
    QTest::addColumn<int>("bold");
    QTest::addColumn<QString>("clear"); // caption of cxButton10
    QTest::addColumn<int>("localeAtExit");

    const QByteArray def = TLocalizer::DefaultContent();
    const QStringList two{"_1033", "_2052"};
    const QString zhClear = QString::fromUtf8("清空");
    // Stored -1 on a 2052 system picks Chinese and keeps 2052 at exit. On a 1033 system the
    // original English item is bold and 0 is stored.
    QTest::newRow("first start on 2052") << 2052 << -1 << QByteArray() << -1 << two << 1 << zhClear << 2052;
    QTest::newRow("first start on 1033") << 1033 << -1 << QByteArray() << -1 << two << 0 << "Clear" << 0;
    QTest::newRow("stored 0 on a 2052 system") << 2052 << 0 << def << -1 << two << 0 << "Clear" << 0;
    QTest::newRow("choosing English stores 0") << 2052 << -1 << def << 0 << two << 0 << "Clear" << 0;
    // A stored 1031 with no 1031 section falls back to the first item and is rewritten as 0.
    QTest::newRow("stored 1031 without a section") << 2052 << 1031 << def << -1 << two << 0 << "Clear" << 0;
    QStringEncoder sjis("Shift_JIS");
    // The 1031 section is plain ASCII and the 1041 section is Shift_JIS bytes. The list expects a
    // flag for 1031 and none for 1041.
    const QByteArray withGerman = def + "[1031]\r\nresCptClear=\"Leeren\"\r\n[1041]\r\n" +
                                  QByteArray(sjis.encode(QString::fromUtf8("resCptClear=\"クリア\"\r\n")));
    QTest::newRow("sections 2052, 1031 and 1041")
        << 2052 << 1031 << withGerman << -1 << QStringList{"_1033", "_2052", "_1031", "-"} << 2 << "Leeren"
        << 1031;
    QTest::newRow("1041 without flag, read as Shift_JIS")
        << 2052 << 1041 << withGerman << -1 << QStringList{"_1033", "_2052", "_1031", "-"} << 3
        << QString::fromUtf8("クリア") << 1041;
    // With a 1033 section, choosing the first item takes that section's "Wipe" and stores 1033,
    // not 0.
    const QByteArray withEnglish = def + "[1033]\r\nresCptClear=\"Wipe\"\r\n";
    QTest::newRow("a 1033 section takes the first item")
        << 2052 << 0 << withEnglish << 0 << QStringList{"_1033", "_2052", "_1033"} << 0 << "Wipe" << 1033;
}

void TestLanguages::startAndExit() {
    QFETCH(int, systemLang);
    QFETCH(int, stored);
    QFETCH(QByteArray, file);
    QFETCH(int, click);
    QFETCH(QStringList, flags);
    QFETCH(int, bold);
    QFETCH(QString, clear);
    QFETCH(int, localeAtExit);
    // Both are set before Start, which reads them when choosing the start-up language.
    SetSystemLangIdOverride(systemLang);
    IniSys.SystemLocale = stored;
    // An empty column means no Language.ini, as on a first start.
    if (!file.isEmpty())
        WriteFile(file);
    TfrmMain* w = F.Start();
    const QList<QAction*> items = Items();
    QCOMPARE(items.size(), flags.size());
    QCOMPARE(items[0]->text(), QStringLiteral("English (Original translation)"));
    for (int i = 0; i < items.size(); ++i) {
        // The first item is always 1033. The others follow the localizer's sections in order.
        QCOMPARE(items[i]->data().toInt(), i == 0 ? 1033 : w->cxLocalizer1->LocaleIdAt(i - 1));
        QCOMPARE(items[i]->icon().isNull(), flags[i] == QLatin1String("-"));
        if (flags[i] != QLatin1String("-"))
            QCOMPARE(items[i]->data().toInt(), flags[i].mid(1).toInt());
    }
    if (click >= 0)
        items[click]->trigger();
    QCOMPARE(BoldItem(), bold);
    QCOMPARE(w->cxButton10->text(), clear);
    QCOMPARE(w->dxBarLargeButtonLang->toolTip(), w->cxLocalizer1->CurrentDisplayName());
    F.Finish();
    QCOMPARE(StoredLocale(), localeAtExit);
    const QByteArray after = ReadFile();
    // The file written at exit begins with the UTF-16LE byte order mark.
    QVERIFY(after.startsWith("\xFF\xFE"));
    const TLangReadResult r = ReadLangFile(after, LangPath());
    QVERIFY(r.bComplete);
    // The first menu item has no section of its own, so there is one section fewer than items.
    QCOMPARE(r.Data.Languages.size(), flags.size() - 1);
    QCOMPARE(r.Data.Languages[0].Texts.Value(QStringLiteral("resCptClear")), QString::fromUtf8("清空"));
    // The custom section holds an entry for every resource string.
    QCOMPARE(r.Data.Custom.Count(), AllResStrings().size());
}

// Starts in English. The file carries Chinese captions for one category and one cell only.
void TestLanguages::switchRecaptionsWindowAndGrid() {
    SetSystemLangIdOverride(1033);
    // Chinese captions for two catalogue entries; the rest is added at the switch.
    WriteFile(TLocalizer::DefaultContent().replace(
        "[Custom Resource Strings]",
        Gbk(QString::fromUtf8("cxGrid_Catg_net=\"网络\"\r\ncxGrid_Cmd_IPCFG-mode=\"地址模式\"\r\n\r\n"
                              "[Custom Resource Strings]"))));
    TfrmMain* w = F.Start();
    BuildGrid(w);
    TcxVerticalGrid* grid = w->cxVerticalGridParams;
    TGridRow* net = w->GridRowByName(QStringLiteral("cxGrid_Catg_net"));
    TGridRow* ipcfg = w->GridRowByName(QStringLiteral("cxGrid_Cmd_IPCFG"));
    TGridRow* dev = w->GridRowByName(TDevice::GetDevRowName(QString()));
    QCOMPARE(net->sCaption(), QStringLiteral("Network"));

    // Captions are read before any switch, so each must equal its resource's English text.
    auto action = [](QAction* a) { return a->text(); };
    const QList<QPair<QString, const TResString*>> expected{
        {action(w->ActionUseUdp), &resCptActionUseUdp},
        {action(w->ActionUseUart), &resCptActionUseUart},
        {action(w->ActionSearch), &resCptActionSearch},
        {action(w->ActionUartOpen), &resCptActionUartOpen},
        {action(w->ActionUartClose), &resCptActionUartClose},
        {action(w->ActionUartQuery), &resCptActionUartQuery},
        {action(w->ActionEnCfg), &resCptActionEnCfg},
        {action(w->ActionEntm), &resCptActionEntm},
        {action(w->ActionImport), &resCptActionImport},
        {action(w->ActionExport), &resCptActionExport},
        {action(w->ActionSaveFile), &resCptActionSaveFile},
        {action(w->ActionLoadFile), &resCptActionLoadFile},
        {action(w->ActionFwUp), &resCptActionFwUp},
        {action(w->ActionSend), &resCptActionSend},
        {action(w->dxBarLargeButtonLang), &resCptdxBarLargeButtonLang},
        {w->cxGroupBoxDevs->title(), &resCptcxGroupBoxDevs},
        {w->cxButton8->text(), &resCptSelectAll},
        {w->cxButton4->text(), &resCptSelectInvert},
        {w->cxCheckBoxAutoSingle->text(), &resCptAutoSingle},
        {w->cxGroupBoxParams->title(), &resParamArea},
        {w->cxButton10->text(), &resCptClear},
        {w->cxListViewDevs->headerItem()->text(0), &resCptLvDevSel},
        {w->cxListViewDevs->headerItem()->text(1), &resCptLvDevIP},
        {w->cxListViewDevs->headerItem()->text(2), &resCptLvDevName},
        {w->cxListViewDevs->headerItem()->text(3), &resCptLvDevMAC},
        {w->cxListViewDevs->headerItem()->text(4), &resCptLvDevVer},
        {w->cxGroupBoxImport->title(), &resCptActionImport},
        {w->cxGroupBoxExport->title(), &resCptActionExport},
        {action(w->dxBarButtonLvQuery), &resCptLvQuery},
        {action(w->dxBarButtonLvWeb), &resCptLvWeb},
        {action(w->dxBarButtonLvFwUp), &resCptLvFwUp},
        {w->cxListViewDevs->toolTip(), &resCptLvHint},
    };
    for (const auto& [text, res] : expected)
        QCOMPARE(text, QString::fromUtf8(res->english));
    // No Chinese label is left in the search and serial settings drop-downs.
    for (QWidget* dropDown :
         {w->dxBarSearchParamsTitle->parentWidget(), w->dxBarSerialParamsTitle->parentWidget()})
        for (const QLabel* l : dropDown->findChildren<QLabel*>()) {
            const QString text = l->text();
            // Any code point at or above 0x2E80 counts as CJK here.
            const bool cjk =
                std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
            QVERIFY2(!cjk, qPrintable(text));
        }
    QCOMPARE(w->dxBarSerialParamsTitle->text(), QString::fromUtf8(resCptSerialSettings.english));
    // The device pane's captions are whole at the window's size.
    for (QWidget* c : std::initializer_list<QWidget*>{w->cxButton8, w->cxButton4, w->cxCheckBoxAutoSingle})
        QTRY_VERIFY2(c->width() >= c->sizeHint().width(), qPrintable(c->objectName()));
    QCOMPARE(w->cxButtonSend->text(), QStringLiteral("Send(Ctrl+Enter)"));

    // To Chinese: every listed caption, the grid's categories, cells and device row at once.
    int signals_ = 0;
    connect(w, &TfrmMain::translationChanged, this, [&] { ++signals_; });
    Items()[1]->trigger();
    QCOMPARE(signals_, 1);
    QCOMPARE(BoldItem(), 1);
    QCOMPARE(w->dxBarLargeButtonLang->toolTip(), QString::fromUtf8("简体中文"));
    QCOMPARE(w->ActionSend->text(), QString::fromUtf8("发送（Ctrl+Enter）"));
    QCOMPARE(w->cxButtonSend->text(), QString::fromUtf8("发送（Ctrl+Enter）"));
    QCOMPARE(w->cxGroupBoxDevs->title(), QString::fromUtf8("设备列表"));
    QCOMPARE(w->cxListViewDevs->headerItem()->text(4), QString::fromUtf8("版本"));
    QCOMPARE(w->cxGroupBoxParams->title(), QString::fromUtf8("参数区"));
    QCOMPARE(w->cxGroupBoxImport->title(), QString::fromUtf8("导入"));
    QCOMPARE(w->dxBarButtonLvWeb->text(), QString::fromUtf8("打开网页"));
    QCOMPARE(w->dxBarSerialParamsTitle->text(), QString::fromUtf8("设置串口参数"));
    QCOMPARE(net->sCaption(), QString::fromUtf8("网络"));
    // Cell 0 has a file entry. Cell 1 has none and stays English.
    QCOMPARE(ipcfg->Cell(0).sCaption, QString::fromUtf8("地址模式"));
    QCOMPARE(ipcfg->Cell(1).sCaption, QStringLiteral("IP address"));
    QVERIFY(dev->sCaption().startsWith(QString::fromUtf8("从设备读取到的参数[ 02005E100001 ]")));
    // The grid pointer taken before the switch still sees the same rows, and net, ipcfg and dev
    // are still used after it, so the rows are re-captioned in place.
    QCOMPARE(grid->Rows().size(), w->cxVerticalGridParams->Rows().size());
    // And back.
    Items()[0]->trigger();
    QCOMPARE(BoldItem(), 0);
    QCOMPARE(w->cxGroupBoxDevs->title(), QStringLiteral("Device List"));
    QCOMPARE(net->sCaption(), QStringLiteral("Network"));
    QCOMPARE(ipcfg->Cell(0).sCaption, QStringLiteral("Address mode"));
    QVERIFY(dev->sCaption().startsWith(QStringLiteral("Params request from the device[ 02005E100001 ]")));
    // Going back to the first item stores 0 at once, before exit.
    QCOMPARE(IniSys.SystemLocale, 0);

    // The file written at exit lists every catalogue caption under 2052.
    Items()[1]->trigger();
    F.Finish();
    const TLangReadResult r = ReadLangFile(ReadFile(), LangPath());
    const TLangDict& zh = r.Data.Languages[0].Texts;
    QCOMPARE(zh.Value(QStringLiteral("cxGrid_Catg_net")), QString::fromUtf8("网络"));
    // Captions the file lacked are written with their English text.
    QCOMPARE(zh.Value(QStringLiteral("cxGrid_Catg_adv_diag")), QStringLiteral("Diagnostics"));
    QCOMPARE(zh.Value(QStringLiteral("cxGrid_Cmd_IPCFG-gateway")), QStringLiteral("Gateway"));
    QCOMPARE(zh.Value(QStringLiteral("cxGrid_Cmd_UPTIME-seconds")), QStringLiteral("Up time (s)"));
    int catgs = 0;
    for (const QString& k : zh.Keys())
        catgs += k.startsWith(QLatin1String("cxGrid_Catg_"));
    // The sample catalogue's category keys in the 2052 section.
    QCOMPARE(catgs, 15);
}

void TestLanguages::editPickedUpByTheNextSwitch() {
    IniSys.SystemLocale = 2052;
    WriteFile(TLocalizer::DefaultContent());
    TfrmMain* w = F.Start();
    QCOMPARE(w->cxButton10->text(), QString::fromUtf8("清空"));
    // The file changes while the session runs. The caption stays until the next switch reads the
    // file again.
    WriteFile(TLocalizer::DefaultContent().replace(Gbk(QString::fromUtf8("\"清空\"")),
                                                   Gbk(QString::fromUtf8("\"擦除\""))));
    QCOMPARE(w->cxButton10->text(), QString::fromUtf8("清空"));
    Items()[0]->trigger();
    QCOMPARE(w->cxButton10->text(), QStringLiteral("Clear"));
    Items()[1]->trigger();
    QCOMPARE(w->cxButton10->text(), QString::fromUtf8("擦除"));
    F.Finish();
    const TLangReadResult r = ReadLangFile(ReadFile(), LangPath());
    QCOMPARE(r.Data.Languages[0].Texts.Value(QStringLiteral("resCptClear")), QString::fromUtf8("擦除"));
}

void TestLanguages::choiceSurvivesRestart() {
    SetSystemLangIdOverride(1033);
    TfrmMain* w = F.Start();
    QCOMPARE(w->cxButton10->text(), QStringLiteral("Clear"));
    Items()[1]->trigger();
    F.Finish();
    QCOMPARE(StoredLocale(), 2052);
    // Reloads the saved settings into the globals, as a new program start would, before the second
    // session.
    LoadAllSettings(GetCfgIniPath());
    w = F.Start();
    QCOMPARE(BoldItem(), 1);
    QCOMPARE(w->cxButton10->text(), QString::fromUtf8("清空"));
    QCOMPARE(GetResString(resQueryFail), QString::fromUtf8("查询失败"));
}

void TestLanguages::damagedFileIsReportedAndKept() {
    IniSys.SystemLocale = 2052;
    // A section header that is not a locale number is appended after the default content.
    const QByteArray bad = TLocalizer::DefaultContent() + "[Deutsch]\r\nresCptClear=\"Leeren\"\r\n";
    WriteFile(bad);
    TfrmMain* w = F.Start();
    // The readable section is in force; the log names the file and the line.
    QCOMPARE(w->cxButton10->text(), QString::fromUtf8("清空"));
    const QString log = w->cxRichEditLog->toPlainText();
    const int line = int(TLocalizer::DefaultContent().count("\r\n")) + 1;
    QVERIFY2(log.contains(LangPath() + QStringLiteral(", line %1: section name \"Deutsch\"").arg(line)),
             qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("\"Deutsch\"")), 1); // not again at the switch that ends the start
    F.Finish();
    // The damaged file is kept as one Language.ini.*.bak, byte for byte, and a new file is written
    // in its place.
    const QStringList copies = QDir(F.FAppDir->path()).entryList({QStringLiteral("Language.ini.*.bak")});
    QCOMPARE(copies.size(), 1);
    QFile copy(F.FAppDir->filePath(copies.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bad);
    QVERIFY(ReadFile().startsWith("\xFF\xFE"));
}

QTEST_MAIN(TestLanguages)
#include "tst_languages.moc"
