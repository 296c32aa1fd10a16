/*
 * Qt Test suite for the settings layer. It covers four global settings objects (IniOpt, IniFwUp,
 * IniSearch, IniSys) that LoadAllSettings and SaveAllSettings move to and from one ini file, the
 * TSoftCfg record, and the helpers that choose file locations. init resets the globals before
 * every test function and data row, so each load starts from defaults and no earlier test's values
 * leak in. Tests that change the app-dir override, the working directory, permissions or
 * XDG_CONFIG_HOME put them back before their QCOMPAREs, because a failing compare returns at once
 * and would leave the process changed for later tests.
 */
#include "settings/IniFwUp.h"
#include "settings/IniOpt.h"
#include "settings/IniSearch.h"
#include "settings/IniSys.h"
#include "settings/Public.h"
#include "settings/Settings.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row. Default-constructing
    // the globals makes defaults the fallback that every expected value relies on.
    void init();
    void defaultsWithoutFile();
    void firstEndWritesFourSections();
    void wrongTypes_data();
    void wrongTypes();
    void roundTrip();
    void textWithCommaSurvives();
    void nullIniDoesNothing();
    void softCfgInCurrentDirectory();
    void paths();
    void fileHomes_data();
    void fileHomes();
    void unwritableFileReported();

private:
    // Writes the bytes raw into dir/Cfg.ini, truncating any old content, and returns that path for
    // LoadAllSettings.
    static QString writeCfg(const QString& dir, const QByteArray& text);
    // Shared for the whole object. Its "missing" subfolder is never created, so loads from it find
    // no file; paths also uses it as an app-dir override.
    QTemporaryDir FDir;
};

void TestSettings::init() {
    IniOpt = TIniOpt();
    IniFwUp = TIniFwUp();
    IniSearch = TIniSearch();
    IniSys = TIniSys();
}

QString TestSettings::writeCfg(const QString& dir, const QByteArray& text) {
    const QString path = dir + "/Cfg.ini";
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

// With no file, every field keeps its default. The search word is checked for its length as well
// as its text.
void TestSettings::defaultsWithoutFile() {
    LoadAllSettings(FDir.path() + "/missing/Cfg.ini");
    QCOMPARE(IniOpt.ATMaxSendOrdersCount, 1);
    QCOMPARE(IniOpt.ATMaxSendBufLen, 2);
    QCOMPARE(IniOpt.ATSendOrdersDelayMs, 80);
    QCOMPARE(IniFwUp.FwUpDevMac, QString());
    QCOMPARE(IniFwUp.FwUpPath, QString());
    QCOMPARE(IniFwUp.FwUpChkMac, true);
    QCOMPARE(IniFwUp.FwUpWindowCap, 64);
    QCOMPARE(IniSearch.SearchWord, QString::fromLatin1(DEFAULT_SEARCH_WORD));
    QCOMPARE(IniSearch.SearchWord.size(), 10);
    QCOMPARE(IniSearch.SearchPort, 48899);
    QCOMPARE(IniSys.SystemLocale, -1);
}

// Loading from a path that does not exist and then saving must create the file with all four
// sections and default keys. That includes ReplyTimeoutMs=3000, which no field check here reads.
void TestSettings::firstEndWritesFourSections() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Cfg.ini";
    LoadAllSettings(path);
    SaveAllSettings(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    for (const char* s : {"[AT]", "[FwUp]", "[Search]", "[System]", "MaxSendOrdersCount=1", "MaxSendBufLen=2",
                          "SendOrdersDelayMs=80", "ReplyTimeoutMs=3000", "ChkMac=1", "WindowCap=64",
                          "Port=48899", "Locale=-1"})
        QVERIFY2(text.contains(QLatin1String(s)), s);
}

// Each row gives the file text and the four expected values; 48899, true, 80 and 64 are the
// defaults. Bad input keeps the default: "Port=abc" stays 48899, and "ChkMac=5" or "ChkMac=false"
// stay true, so among these rows only 0 gives false. "Port=$10" is read as hex, giving 16.
// WindowCap=16 is taken, but 0 and 70000 are refused and stay at 64.
void TestSettings::wrongTypes_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("chkMac");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("windowCap");
    QTest::newRow("letters for port") << QByteArray("[Search]\nPort=abc\n") << 48899 << true << 80 << 64;
    QTest::newRow("ChkMac 0") << QByteArray("[FwUp]\nChkMac=0\n") << 48899 << false << 80 << 64;
    QTest::newRow("ChkMac 5") << QByteArray("[FwUp]\nChkMac=5\n") << 48899 << true << 80 << 64;
    QTest::newRow("ChkMac text") << QByteArray("[FwUp]\nChkMac=false\n") << 48899 << true << 80 << 64;
    QTest::newRow("hex port") << QByteArray("[Search]\nPort=$10\n") << 16 << true << 80 << 64;
    QTest::newRow("empty delay") << QByteArray("[AT]\nSendOrdersDelayMs=\n") << 48899 << true << 80 << 64;
    QTest::newRow("window cap 16") << QByteArray("[FwUp]\nWindowCap=16\n") << 48899 << true << 80 << 16;
    QTest::newRow("window cap 0") << QByteArray("[FwUp]\nWindowCap=0\n") << 48899 << true << 80 << 64;
    QTest::newRow("window cap past 65535")
        << QByteArray("[FwUp]\nWindowCap=70000\n") << 48899 << true << 80 << 64;
    QTest::newRow("garbage file") << QByteArray("\x01\x02[[[=\n==") << 48899 << true << 80 << 64;
}

// Each row gets a fresh directory, and init has just reset the globals, so any value that matches
// a default came from the fallback.
void TestSettings::wrongTypes() {
    QFETCH(QByteArray, ini);
    QFETCH(int, port);
    QFETCH(bool, chkMac);
    QFETCH(int, delay);
    QFETCH(int, windowCap);
    QTemporaryDir dir;
    LoadAllSettings(writeCfg(dir.path(), ini));
    QCOMPARE(IniSearch.SearchPort, port);
    QCOMPARE(IniFwUp.FwUpChkMac, chkMac);
    QCOMPARE(IniOpt.ATSendOrdersDelayMs, delay);
    QCOMPARE(IniFwUp.FwUpWindowCap, windowCap);
}

// The path holds non-ASCII text, '=', ';' and a space to test the escaping of values.
void TestSettings::roundTrip() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Cfg.ini";
    IniOpt.ATMaxSendOrdersCount = 7;
    IniOpt.ATMaxSendBufLen = 300;
    IniOpt.ATSendOrdersDelayMs = 5;
    IniFwUp.FwUpDevMac = "02A0B1C2D3E4";
    IniFwUp.FwUpDevIp = "10.1.2.3";
    IniFwUp.FwUpLoIp = "10.1.2.1";
    IniFwUp.FwUpPath = QString::fromUtf8("/tmp/固件 image=1;x.bin");
    IniFwUp.FwUpChkMac = false;
    IniSearch.SearchWord = "hello world";
    IniSearch.SearchPort = 1234;
    IniSys.SystemLocale = 2052;
    SaveAllSettings(path);
    // Resetting between save and load makes every compared value come from the file rather than
    // from memory.
    init();
    LoadAllSettings(path);
    QCOMPARE(IniOpt.ATMaxSendOrdersCount, 7);
    QCOMPARE(IniOpt.ATMaxSendBufLen, 300);
    QCOMPARE(IniOpt.ATSendOrdersDelayMs, 5);
    QCOMPARE(IniFwUp.FwUpDevMac, QString("02A0B1C2D3E4"));
    QCOMPARE(IniFwUp.FwUpDevIp, QString("10.1.2.3"));
    QCOMPARE(IniFwUp.FwUpLoIp, QString("10.1.2.1"));
    QCOMPARE(IniFwUp.FwUpPath, QString::fromUtf8("/tmp/固件 image=1;x.bin"));
    QCOMPARE(IniFwUp.FwUpChkMac, false);
    QCOMPARE(IniSearch.SearchWord, QString("hello world"));
    QCOMPARE(IniSearch.SearchPort, 1234);
    QCOMPARE(IniSys.SystemLocale, 2052);
}

// Commas must survive both reading a hand-written file and a save followed by a load.
void TestSettings::textWithCommaSurvives() {
    QTemporaryDir dir;
    LoadAllSettings(writeCfg(dir.path(), "[FwUp]\nPath=/a,b/c.bin\n"));
    QCOMPARE(IniFwUp.FwUpPath, QString("/a,b/c.bin"));
    IniFwUp.FwUpPath = "/x,y.bin";
    SaveAllSettings(dir.path() + "/Cfg.ini");
    // Clearing the path first proves the next load really reads it back.
    IniFwUp.FwUpPath.clear();
    LoadAllSettings(dir.path() + "/Cfg.ini");
    QCOMPARE(IniFwUp.FwUpPath, QString("/x,y.bin"));
}

// A null ini on load or save must neither crash nor touch the field.
void TestSettings::nullIniDoesNothing() {
    IniOpt.ATMaxSendBufLen = 9;
    IniOpt.LoadSettings(nullptr);
    IniOpt.SaveSettings(nullptr);
    QCOMPARE(IniOpt.ATMaxSendBufLen, 9);
}

void TestSettings::softCfgInCurrentDirectory() {
    QTemporaryDir work;
    const QString old = QDir::currentPath();
    // With no app-dir override, GetSoftCfgIniPath gives SoftCfg.ini in the current directory, so
    // the working folder is moved into a temporary one.
    QDir::setCurrent(work.path());
    TSoftCfg c;
    c.sBaud = "9600";
    c.sDataBits = "7";
    c.sPort = "/dev/ttyUSB0";
    c.sFlowControl = "FC";
    c.sLocalIp = "10.0.0.5";
    c.sParity = "Even";
    c.sStopBits = "2";
    QCOMPARE(GetSoftCfgIniPath(), QDir(work.path()).absoluteFilePath("SoftCfg.ini"));
    QVERIFY(c.Save(GetSoftCfgIniPath()));
    TSoftCfg r;
    // This preset must be overwritten by the loaded value.
    r.sBaud = "design";
    r.Load(GetSoftCfgIniPath());
    // The directory is restored before the compares, so a failure cannot strand the process in the
    // temporary folder.
    QDir::setCurrent(old);
    QCOMPARE(r.sBaud, QString("9600"));
    QCOMPARE(r.sDataBits, QString("7"));
    QCOMPARE(r.sPort, QString("/dev/ttyUSB0"));
    QCOMPARE(r.sFlowControl, QString("FC"));
    QCOMPARE(r.sLocalIp, QString("10.0.0.5"));
    QCOMPARE(r.sParity, QString("Even"));
    QCOMPARE(r.sStopBits, QString("2"));

    TSoftCfg fresh;
    fresh.sBaud = "115200";
    fresh.Load(work.path() + "/none.ini");
    QCOMPARE(fresh.sBaud, QString("115200")); // missing file keeps design texts
}

// The default app dir is the executable's folder with a trailing slash; an empty override brings
// it back.
void TestSettings::paths() {
    const QString exeDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + "/";
    QCOMPARE(GetAppDir(), exeDir);
    QCOMPARE(GetCfgIniPath(), exeDir + "Cfg.ini");
    QCOMPARE(GetDataDbPath(), exeDir + "data.db");
    QCOMPARE(GetEthCareDbPath(), exeDir + "EthCare.db");
    SetAppDirOverride(FDir.path());
    QCOMPARE(GetCfgIniPath(), FDir.path() + "/Cfg.ini");
    SetAppDirOverride(QString());
    QCOMPARE(GetAppDir(), exeDir);
    QCOMPARE(gsCompanyShortName, QString("QLX"));
    QCOMPARE(gsProductName, QString("ETH"));
    QCOMPARE(gbDebug, false);
    QCOMPARE(QString(BROADCAST_ADDR), QString("255.255.255.255"));
    QCOMPARE(DEFAULT_SEARCH_PORT, quint16(48899));
}

// Where the written files go. A program folder or working folder that is gone stands for one
// that cannot be written, also for root (for whom permission bits do not count).
void TestSettings::fileHomes_data() {
    QTest::addColumn<QString>("appDir"); // "ok", "gone" or "readonly"
    QTest::addColumn<bool>("cwdGone");
    // True when the settings directory should be the program folder; otherwise it should be
    // atconfig under the user config home.
    QTest::addColumn<bool>("inProgramFolder");
    // SoftCfg.ini goes into the settings directory only when the working folder is gone; otherwise
    // it stays in the working folder.
    QTest::addColumn<bool>("softInSettings");
    QTest::newRow("writable program folder") << "ok" << false << true << false;
    QTest::newRow("program folder gone") << "gone" << false << false << false;
    QTest::newRow("read-only program folder") << "readonly" << false << false << false;
    QTest::newRow("working folder gone too") << "gone" << true << false << true;
}

void TestSettings::fileHomes() {
    QFETCH(QString, appDir);
    QFETCH(bool, cwdGone);
    QFETCH(bool, inProgramFolder);
    QFETCH(bool, softInSettings);
    if (appDir == "readonly" && geteuid() == 0)
        QSKIP("root writes into a read-only folder");
    QTemporaryDir tmp;
    // app ends in '/' because settings paths are compared with a trailing slash; user is built the
    // same way.
    const QString app = tmp.path() + "/app/", home = tmp.path() + "/home", work = tmp.path() + "/work";
    QVERIFY(QDir().mkpath(app) && QDir().mkpath(work));
    if (appDir == "gone")
        QVERIFY(QDir(app).removeRecursively());
    if (appDir == "readonly")
        QVERIFY(QFile::setPermissions(app, QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    // Pointing the config home inside tmp keeps the user fallback folder out of the real home.
    qputenv("XDG_CONFIG_HOME", home.toUtf8());
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(work);
    // Removing the folder after entering it leaves the process's current directory pointing at a
    // deleted path.
    if (cwdGone)
        QVERIFY(QDir(work).removeRecursively());
    SetAppDirOverride(app);
    // Every lookup and the save happen while the changed environment is in force; everything is
    // restored before any compare.
    const QString settings = GetSettingsDir();
    const QString user = home + "/atconfig/";
    const QStringList paths{GetCfgIniPath(), GetDataDbPath(), GetLanguageIniPath(), GetSoftCfgIniPath()};
    const QStringList unwritable = UnwritableSettingsFiles();
    const bool saved = SaveAllSettings(GetCfgIniPath());
    SetAppDirOverride(QString());
    QDir::setCurrent(oldCwd);
    qputenv("XDG_CONFIG_HOME", oldHome);
    // Write permission is given back so QTemporaryDir can delete the tree.
    QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Checked after XDG_CONFIG_HOME is restored, so it is compared with the real location.
    QCOMPARE(GetUserConfigDir(),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/atconfig/");
    QCOMPARE(settings, inProgramFolder ? app : user);
    QCOMPARE(paths[0], settings + "Cfg.ini");
    QCOMPARE(paths[1], settings + "data.db");
    QCOMPARE(paths[2], settings + "Language.ini");
    QCOMPARE(paths[3],
             softInSettings ? settings + "SoftCfg.ini" : QDir(work).absoluteFilePath("SoftCfg.ini"));
    // In every row the chosen folder is writable, so nothing is reported and the save succeeds.
    QCOMPARE(unwritable, QStringList());
    QVERIFY(saved);
    QVERIFY(QFile::exists(settings + "Cfg.ini"));
}

// A "Cfg.ini" that is a folder can be written by nobody, root included.
void TestSettings::unwritableFileReported() {
    QTemporaryDir tmp;
    // A folder named Cfg.ini blocks the settings file, while the other files in that folder stay
    // writable.
    QVERIFY(QDir(tmp.path()).mkdir("Cfg.ini"));
    SetAppDirOverride(tmp.path());
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    const QStringList unwritable = UnwritableSettingsFiles();
    const bool saved = SaveAllSettings(GetCfgIniPath());
    QDir::setCurrent(oldCwd);
    SetAppDirOverride(QString());
    // Only the blocked Cfg.ini must be reported, and SaveAllSettings must return false for it.
    QCOMPARE(unwritable, QStringList{tmp.path() + "/Cfg.ini"});
    QVERIFY(!saved);
}

// Builds main with a QCoreApplication, which applicationFilePath in paths needs. The moc include
// is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
