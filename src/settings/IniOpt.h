#pragma once

#include <QSettings>
#include <QString>

// [AT] of "Cfg.ini".
class TIniOpt {
public:
    int ATMaxSendOrdersCount = 1;
    int ATMaxSendBufLen = 2;
    int ATSendOrdersDelayMs = 80;
    void LoadSettings(QSettings* Ini);
    void SaveSettings(QSettings* Ini) const;
    void LoadFromFile(const QString& FileName);
    void SaveToFile(const QString& FileName) const;
};

extern TIniOpt IniOpt;
