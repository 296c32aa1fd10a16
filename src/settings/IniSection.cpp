/*
 * Shares one load and save path among the sections: enter the section's group, let the subclass
 * read or write its keys, then leave the group.
 */
#include "settings/IniSection.h"

#include "settings/IniValue.h"

void TIniSection::LoadSettings(QSettings* Ini) {
    if (!Ini)
        return;
    Ini->beginGroup(Section());
    ReadKeys(*Ini);
    Ini->endGroup();
}

void TIniSection::SaveSettings(QSettings* Ini) const {
    if (!Ini)
        return;
    Ini->beginGroup(Section());
    WriteKeys(*Ini);
    Ini->endGroup();
}

void TIniSection::LoadFromFile(const QString& FileName) {
    TIniFile f(FileName);
    LoadSettings(&f.ini());
}

bool TIniSection::SaveToFile(const QString& FileName) const {
    TIniFile f(FileName);
    SaveSettings(&f.ini());
    // sync writes the file now, so status reflects that write.
    f.ini().sync();
    return f.ini().status() == QSettings::NoError;
}
