#pragma once

#include <QString>

// The four "Cfg.ini" sections are loaded in this order before the window exists and
// saved in the reverse order at the very end; a missing file gives the defaults.
void LoadAllSettings(const QString& AsCfgPath);
// False when the file could not be written.
bool SaveAllSettings(const QString& AsCfgPath);

// The seven toolbar combo texts kept between runs in "SoftCfg.ini".
struct TSoftCfg {
    QString sBaud;
    QString sDataBits;
    QString sPort;
    QString sFlowControl;
    QString sLocalIp;
    QString sParity;
    QString sStopBits;

    // Absent keys keep the current (design) texts.
    void Load(const QString& AsPath);
    bool Save(const QString& AsPath) const;
};
