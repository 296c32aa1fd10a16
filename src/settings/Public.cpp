#include "settings/Public.h"

#include <QDir>
#include <QFileInfo>

const char* const BROADCAST_ADDR = "255.255.255.255";
const char* const QUERY_REPLY_PREFIX = "\r\n+OK=";
const char* const LINE_END = "\r\n";
const char* const DATA_DB_NAME = "data.db";
const char* const DEFAULT_SEARCH_WORD = "moduleseek";

QString gsCompanyShortName = QStringLiteral("QLX");
QString gsProductName = QStringLiteral("ETH");
bool gbDebug = false;

namespace {
QString& appDirOverride() {
    static QString s;
    return s;
}
} // namespace

void SetAppDirOverride(const QString& AsDir) {
    QString d = AsDir;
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

QString GetCfgIniPath() {
    return GetAppDir() + QStringLiteral("Cfg.ini");
}
QString GetDataDbPath() {
    return GetAppDir() + QLatin1String(DATA_DB_NAME);
}
QString GetEthCareDbPath() {
    return GetAppDir() + QStringLiteral("EthCare.db");
}
QString GetLanguageIniPath() {
    return GetAppDir() + QStringLiteral("Language.ini");
}
QString GetSoftCfgIniPath() {
    return QDir::current().absoluteFilePath(QStringLiteral("SoftCfg.ini"));
}
