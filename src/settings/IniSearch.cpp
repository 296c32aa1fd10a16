/*
 * Loads and saves the [Search] keys, and decides whether this process may use a given search port.
 */
#include "settings/IniSearch.h"

#include <unistd.h>

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniSearch IniSearch;

void TIniSearch::ReadKeys(QSettings& Ini) {
    SearchWord = IniReadStr(Ini, QStringLiteral("Word"), QString::fromLatin1(DEFAULT_SEARCH_WORD));
    SearchPort = IniReadInt(Ini, QStringLiteral("Port"), DEFAULT_SEARCH_PORT);
    ExtraTargets = IniReadStr(Ini, QStringLiteral("ExtraTargets"), QString());
}

void TIniSearch::WriteKeys(QSettings& Ini) const {
    Ini.setValue(QStringLiteral("Word"), SearchWord);
    Ini.setValue(QStringLiteral("Port"), SearchPort);
    Ini.setValue(QStringLiteral("ExtraTargets"), ExtraTargets);
}

// Gives an empty string for ports of 1024 and up, for values below 1, and whenever the effective
// user is root. For example, port 80 for an ordinary user gives a message naming 80 and the
// default 48899.
QString SearchPortRefusal(int AiPort) {
    if (AiPort >= 1024 || AiPort < 1 || ::geteuid() == 0)
        return QString();
    return QStringLiteral("search port %1 is below 1024, which only root may use; the default is %2")
        .arg(AiPort)
        .arg(DEFAULT_SEARCH_PORT);
}
