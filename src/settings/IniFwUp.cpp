/*
 * Reads and writes the [FwUp] keys through the IniValue helpers. TIniSection enters the group
 * before calling either method, so the keys here are bare names.
 */
#include "settings/IniFwUp.h"

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniFwUp IniFwUp;

void TIniFwUp::ReadKeys(QSettings& Ini) {
    FwUpDevMac = IniReadStr(Ini, QStringLiteral("DevMac"), QString());
    FwUpDevIp = IniReadStr(Ini, QStringLiteral("DevIp"), QString());
    FwUpLoIp = IniReadStr(Ini, QStringLiteral("LoIp"), QString());
    FwUpPath = IniReadStr(Ini, QStringLiteral("Path"), QString());
    FwUpChkMac = IniReadBool(Ini, QStringLiteral("ChkMac"), true);
    FwUpWindowCap = IniReadInt(Ini, QStringLiteral("WindowCap"), 64);
    // A stored window outside 1..65535 falls back to the default: WindowCap=0 or WindowCap=70000
    // both load as 64. The other keys are taken as written.
    if (FwUpWindowCap < 1 || FwUpWindowCap > 65535)
        FwUpWindowCap = 64;
}

void TIniFwUp::WriteKeys(QSettings& Ini) const {
    Ini.setValue(QStringLiteral("DevMac"), FwUpDevMac);
    Ini.setValue(QStringLiteral("DevIp"), FwUpDevIp);
    Ini.setValue(QStringLiteral("LoIp"), FwUpLoIp);
    Ini.setValue(QStringLiteral("Path"), FwUpPath);
    IniWriteBool(Ini, QStringLiteral("ChkMac"), FwUpChkMac);
    Ini.setValue(QStringLiteral("WindowCap"), FwUpWindowCap);
}
