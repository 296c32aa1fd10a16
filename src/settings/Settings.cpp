/*
 * Loads and saves the four Cfg.ini sections together, and keeps the toolbar combo texts of
 * SoftCfg.ini. Each section opens the file on its own, so one load or save goes through four
 * separate TIniFile objects.
 */
#include "settings/Settings.h"

#include "settings/IniFwUp.h"
#include "settings/IniOpt.h"
#include "settings/IniSearch.h"
#include "settings/IniSys.h"
#include "settings/IniValue.h"

#include <utility>

void LoadAllSettings(const QString& AsCfgPath) {
    IniOpt.LoadFromFile(AsCfgPath);
    IniFwUp.LoadFromFile(AsCfgPath);
    IniSearch.LoadFromFile(AsCfgPath);
    IniSys.LoadFromFile(AsCfgPath);
}

bool SaveAllSettings(const QString& AsCfgPath) {
    // Every section is saved even after an earlier one failed. Each call stands first in its && so
    // it is never skipped, and ok keeps any false.
    bool ok = IniSys.SaveToFile(AsCfgPath);
    ok = IniSearch.SaveToFile(AsCfgPath) && ok;
    ok = IniFwUp.SaveToFile(AsCfgPath) && ok;
    return IniOpt.SaveToFile(AsCfgPath) && ok;
}

namespace {
// Keys in the order the combos are listed.
template <typename C, typename F> void forEachCombo(C& c, F&& f) {
    // C may be const or not, so Load and Save share this one list of keys. A key added here is
    // read and written alike.
    f(QStringLiteral("Baud"), c.sBaud);
    f(QStringLiteral("DataBits"), c.sDataBits);
    f(QStringLiteral("Port"), c.sPort);
    f(QStringLiteral("FlowControl"), c.sFlowControl);
    f(QStringLiteral("LocalIp"), c.sLocalIp);
    f(QStringLiteral("Parity"), c.sParity);
    f(QStringLiteral("StopBits"), c.sStopBits);
}
} // namespace

void TSoftCfg::Load(const QString& AsPath) {
    TIniFile f(AsPath);
    f.ini().beginGroup(QStringLiteral("Combos"));
    forEachCombo(*this, [&](const QString& key, QString& value) { value = IniReadStr(f.ini(), key, value); });
    f.ini().endGroup();
}

bool TSoftCfg::Save(const QString& AsPath) const {
    TIniFile f(AsPath);
    f.ini().beginGroup(QStringLiteral("Combos"));
    forEachCombo(*this, [&](const QString& key, const QString& value) { f.ini().setValue(key, value); });
    f.ini().endGroup();
    f.ini().sync();
    return f.ini().status() == QSettings::NoError;
}
