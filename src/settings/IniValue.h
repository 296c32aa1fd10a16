#pragma once

#include <QSettings>
#include <QString>

// Reading INI values with a default whenever the key is missing or of the wrong type.
// Integers are written in decimal, Booleans as 1 and 0; any non-zero integer reads as true.
QString IniReadStr(QSettings& Ini, const QString& AsKey, const QString& AsDefault);
int IniReadInt(QSettings& Ini, const QString& AsKey, int AiDefault);
bool IniReadBool(QSettings& Ini, const QString& AsKey, bool AbDefault);
void IniWriteBool(QSettings& Ini, const QString& AsKey, bool AbValue);

// Opens an INI file for one load or save; the section (group) is entered by the caller.
class TIniFile {
public:
    explicit TIniFile(const QString& AsFileName);
    QSettings& ini() { return FIni; }

private:
    QSettings FIni;
};
