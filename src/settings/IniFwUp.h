#pragma once

#include <QSettings>
#include <QString>

// [FwUp] of "Cfg.ini".
class TIniFwUp {
public:
    QString FwUpDevMac;
    QString FwUpDevIp;
    QString FwUpLoIp;
    QString FwUpPath;
    bool FwUpChkMac = true; // true: the box "do not verify MAC" is checked
    void LoadSettings(QSettings* Ini);
    void SaveSettings(QSettings* Ini) const;
    void LoadFromFile(const QString& FileName);
    void SaveToFile(const QString& FileName) const;
};

extern TIniFwUp IniFwUp;
