#pragma once

#include <QString>

// Program folder (ending with '/') and the files kept in it.
QString GetAppDir();
QString GetCfgIniPath();
QString GetDataDbPath();
QString GetEthCareDbPath();
QString GetLanguageIniPath();
// "SoftCfg.ini" lives in the current directory, not the program folder.
QString GetSoftCfgIniPath();

// Tests point the program folder elsewhere; an empty path restores the real one.
void SetAppDirOverride(const QString& AsDir);

extern const char* const BROADCAST_ADDR;      // "255.255.255.255"
extern const char* const QUERY_REPLY_PREFIX;  // "\r\n+OK="
extern const char* const LINE_END;            // "\r\n"
extern const char* const DATA_DB_NAME;        // "data.db"
extern const char* const DEFAULT_SEARCH_WORD; // ten lower-case letters
constexpr quint16 DEFAULT_SEARCH_PORT = 48899;
constexpr int DEFAULT_SEND_DELAY = 80;

// Program-wide variables: branding replaced from the catalogue at first show, and the
// debug switch read by the transports.
extern QString gsCompanyShortName; // "QLX"
extern QString gsProductName;      // "ETH"
extern bool gbDebug;
