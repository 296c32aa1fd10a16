#include "settings/IniSys.h"

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniSys IniSys;

void TIniSys::LoadSettings(QSettings* Ini) {
    if (!Ini)
        return;
    Ini->beginGroup(QStringLiteral("System"));
    SystemLocale = IniReadInt(*Ini, QStringLiteral("Locale"), -1);
    Ini->endGroup();
}

void TIniSys::SaveSettings(QSettings* Ini) const {
    if (!Ini)
        return;
    Ini->beginGroup(QStringLiteral("System"));
    Ini->setValue(QStringLiteral("Locale"), SystemLocale);
    Ini->endGroup();
}

void TIniSys::LoadFromFile(const QString& FileName) {
    TIniFile f(FileName);
    LoadSettings(&f.ini());
}

void TIniSys::SaveToFile(const QString& FileName) const {
    TIniFile f(FileName);
    SaveSettings(&f.ini());
    f.ini().sync();
}
