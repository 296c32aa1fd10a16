#include "settings/IniFwUp.h"

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniFwUp IniFwUp;

void TIniFwUp::LoadSettings(QSettings* Ini) {
    if (!Ini)
        return;
    Ini->beginGroup(QStringLiteral("FwUp"));
    FwUpDevMac = IniReadStr(*Ini, QStringLiteral("DevMac"), QString());
    FwUpDevIp = IniReadStr(*Ini, QStringLiteral("DevIp"), QString());
    FwUpLoIp = IniReadStr(*Ini, QStringLiteral("LoIp"), QString());
    FwUpPath = IniReadStr(*Ini, QStringLiteral("Path"), QString());
    FwUpChkMac = IniReadBool(*Ini, QStringLiteral("ChkMac"), true);
    Ini->endGroup();
}

void TIniFwUp::SaveSettings(QSettings* Ini) const {
    if (!Ini)
        return;
    Ini->beginGroup(QStringLiteral("FwUp"));
    Ini->setValue(QStringLiteral("DevMac"), FwUpDevMac);
    Ini->setValue(QStringLiteral("DevIp"), FwUpDevIp);
    Ini->setValue(QStringLiteral("LoIp"), FwUpLoIp);
    Ini->setValue(QStringLiteral("Path"), FwUpPath);
    IniWriteBool(*Ini, QStringLiteral("ChkMac"), FwUpChkMac);
    Ini->endGroup();
}

void TIniFwUp::LoadFromFile(const QString& FileName) {
    TIniFile f(FileName);
    LoadSettings(&f.ini());
}

void TIniFwUp::SaveToFile(const QString& FileName) const {
    TIniFile f(FileName);
    SaveSettings(&f.ini());
    f.ini().sync();
}
