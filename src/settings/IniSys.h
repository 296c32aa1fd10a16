#pragma once

#include <QSettings>
#include <QString>

// [System] of "Cfg.ini".
class TIniSys {
public:
    int SystemLocale = -1;
    void LoadSettings(QSettings* Ini);
    void SaveSettings(QSettings* Ini) const;
    void LoadFromFile(const QString& FileName);
    void SaveToFile(const QString& FileName) const;
};

extern TIniSys IniSys;
