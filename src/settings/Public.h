#pragma once

#include <QString>
#include <QStringList>

// Program folder (ending with '/').
QString GetAppDir();
// The user's configuration folder (ending with '/'), shared by the window and atconfig-cli.
QString GetUserConfigDir();
// The folder of the files the program writes: the program folder while it is writable, else
// the user's configuration folder (created on demand). Every path below goes through it.
QString GetSettingsDir();
QString GetCfgIniPath();
QString GetDataDbPath();
QString GetEthCareDbPath();
QString GetLanguageIniPath();
// "SoftCfg.ini" lives in the current directory, unless that cannot be written either.
QString GetSoftCfgIniPath();
// The catalogue installed beside the program ("data.db", else "EthCare.db"); empty if none.
QString GetInstalledDbPath();
// The catalogue a reader opens: the settings folder's, else the installed one; empty if none.
QString FindCatalogueFile();
// Whether the file can be written (created, when it does not exist yet).
bool IsWritablePath(const QString& AsPath);
// "Cfg.ini", "SoftCfg.ini" and "Language.ini" where they cannot be written.
QStringList UnwritableSettingsFiles();

// Tests point the program folder elsewhere; an empty path restores the real one.
void SetAppDirOverride(const QString& AsDir);

extern const char* const BROADCAST_ADDR;      // "255.255.255.255"
extern const char* const QUERY_REPLY_PREFIX;  // "\r\n+OK="
extern const char* const LINE_END;            // "\r\n"
extern const char* const DATA_DB_NAME;        // "data.db"
extern const char* const DEFAULT_SEARCH_WORD; // ten lower-case letters
constexpr quint16 DEFAULT_SEARCH_PORT = 48899;
constexpr int DEFAULT_SEND_DELAY = 80;
// How long a window query, set, macro or raw send waits for its reply (atconfig-cli's
// --timeout default too).
constexpr int DEFAULT_REPLY_TIMEOUT_MS = 3000;

// Program-wide variables: branding replaced from the catalogue at first show, and the
// debug switch read by the transports.
extern QString gsCompanyShortName; // "QLX"
extern QString gsProductName;      // "ETH"
extern bool gbDebug;
