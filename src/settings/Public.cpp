/*
 * Decides where the program's files live and defines the program-wide constants. The program
 * folder comes from a test override or from /proc/self/exe. GetSettingsDir picks the program
 * folder when it is writable, else the user's configuration folder, and each file path is built on
 * that choice. The catalogue is looked for in the settings folder first, then beside the program.
 */
#include "settings/Public.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

const char* const BROADCAST_ADDR = "255.255.255.255";
const char* const QUERY_REPLY_PREFIX = "\r\n+OK=";
const char* const LINE_END = "\r\n";
const char* const DATA_DB_NAME = "data.db";
const char* const DEFAULT_SEARCH_WORD = "moduleseek";

QString gsCompanyShortName = QStringLiteral("QLX");
QString gsProductName = QStringLiteral("ETH");
bool gbDebug = false;

namespace {
// A function-local static, built on its first call, so the override can be used before main runs.
QString& appDirOverride() {
    static QString s;
    return s;
}
} // namespace

void SetAppDirOverride(const QString& AsDir) {
    QString d = AsDir;
    // Appending '/' keeps plain concatenation such as GetAppDir() + "Cfg.ini" correct: "/tmp/x"
    // becomes "/tmp/x/".
    if (!d.isEmpty() && !d.endsWith('/'))
        d += '/';
    appDirOverride() = d;
}

QString GetAppDir() {
    if (!appDirOverride().isEmpty())
        return appDirOverride();
    // Works before any application object exists (settings load before the entry runs).
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QString dir = QFileInfo(exe).absolutePath();
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

QString GetUserConfigDir() {
    // Not AppConfigLocation: the two programs have different application names.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/atconfig/");
}

namespace {
bool IsWritableDir(const QString& AsDir) {
    const QFileInfo fi(AsDir);
    return fi.isDir() && fi.isWritable();
}
} // namespace

QString GetSettingsDir() {
    const QString app = GetAppDir();
    if (IsWritableDir(app))
        return app;
    const QString user = GetUserConfigDir();
    // mkpath also creates any missing parent folders and leaves an existing folder as it is.
    QDir().mkpath(user);
    return user;
}

QString GetCfgIniPath() {
    return GetSettingsDir() + QStringLiteral("Cfg.ini");
}
QString GetDataDbPath() {
    return GetSettingsDir() + QLatin1String(DATA_DB_NAME);
}
QString GetEthCareDbPath() {
    return GetSettingsDir() + QStringLiteral("EthCare.db");
}
QString GetLanguageIniPath() {
    return GetSettingsDir() + QStringLiteral("Language.ini");
}
QString GetSoftCfgIniPath() {
    // The working directory comes first, so runs started from different folders keep separate
    // SoftCfg.ini files.
    const QString cwd = QDir::currentPath();
    if (IsWritableDir(cwd))
        return QDir(cwd).absoluteFilePath(QStringLiteral("SoftCfg.ini"));
    return GetSettingsDir() + QStringLiteral("SoftCfg.ini");
}

QString GetInstalledDbPath() {
    // "data.db" wins over "EthCare.db" when both are installed.
    for (const QString& name : {QString::fromLatin1(DATA_DB_NAME), QStringLiteral("EthCare.db")}) {
        const QString path = GetAppDir() + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString FindCatalogueFile() {
    for (const QString& path : {GetDataDbPath(), GetEthCareDbPath()})
        if (QFileInfo(path).isFile())
            return path;
    return GetInstalledDbPath();
}

bool IsWritablePath(const QString& AsPath) {
    const QFileInfo fi(AsPath);
    // An existing path counts only if it is a writable regular file. A missing one counts if its
    // folder can take a new file.
    if (fi.exists())
        return fi.isFile() && fi.isWritable();
    return IsWritableDir(fi.absolutePath());
}

QStringList UnwritableSettingsFiles() {
    QStringList out;
    for (const QString& path : {GetCfgIniPath(), GetSoftCfgIniPath(), GetLanguageIniPath()})
        if (!IsWritablePath(path))
            out << path;
    return out;
}
