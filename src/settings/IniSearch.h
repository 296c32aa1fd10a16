#pragma once

#include <QSettings>
#include <QString>

#include "settings/Public.h"

// [Search] of "Cfg.ini".
class TIniSearch {
public:
    QString SearchWord = QString::fromLatin1(DEFAULT_SEARCH_WORD);
    int SearchPort = DEFAULT_SEARCH_PORT;
    void LoadSettings(QSettings* Ini);
    void SaveSettings(QSettings* Ini) const;
    void LoadFromFile(const QString& FileName);
    void SaveToFile(const QString& FileName) const;
};

extern TIniSearch IniSearch;
