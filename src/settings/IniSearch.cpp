#include "settings/IniSearch.h"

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
