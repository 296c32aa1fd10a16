#include "settings/IniSearch.h"

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniSearch IniSearch;

void TIniSearch::LoadSettings(QSettings* Ini) {
    if (!Ini)
        return;
    Ini->beginGroup(QStringLiteral("Search"));
    SearchWord = IniReadStr(*Ini, QStringLiteral("Word"), QString::fromLatin1(DEFAULT_SEARCH_WORD));
    SearchPort = IniReadInt(*Ini, QStringLiteral("Port"), DEFAULT_SEARCH_PORT);
    Ini->endGroup();
}

void TIniSearch::SaveSettings(QSettings* Ini) const {
    if (!Ini)
        return;
    Ini->beginGroup(QStringLiteral("Search"));
    Ini->setValue(QStringLiteral("Word"), SearchWord);
    Ini->setValue(QStringLiteral("Port"), SearchPort);
    Ini->endGroup();
}

void TIniSearch::LoadFromFile(const QString& FileName) {
    TIniFile f(FileName);
    LoadSettings(&f.ini());
}

void TIniSearch::SaveToFile(const QString& FileName) const {
    TIniFile f(FileName);
    SaveSettings(&f.ini());
    f.ini().sync();
}
