#include "settings/IniSys.h"

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniSys IniSys;

void TIniSys::ReadKeys(QSettings& Ini) {
    SystemLocale = IniReadInt(Ini, QStringLiteral("Locale"), -1);
}

void TIniSys::WriteKeys(QSettings& Ini) const {
    Ini.setValue(QStringLiteral("Locale"), SystemLocale);
}
