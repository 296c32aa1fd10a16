/*
 * Loads and saves the [System] keys. DemoOffer is stored as 1 or 0, and any non-zero number reads
 * back as true.
 */
#include "settings/IniSys.h"

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniSys IniSys;

void TIniSys::ReadKeys(QSettings& Ini) {
    SystemLocale = IniReadInt(Ini, QStringLiteral("Locale"), -1);
    DemoOffer = IniReadInt(Ini, QStringLiteral("DemoOffer"), 1) != 0;
}

void TIniSys::WriteKeys(QSettings& Ini) const {
    Ini.setValue(QStringLiteral("Locale"), SystemLocale);
    Ini.setValue(QStringLiteral("DemoOffer"), DemoOffer ? 1 : 0);
}
