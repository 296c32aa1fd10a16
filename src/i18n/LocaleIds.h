#pragma once

#include <QLocale>
#include <QString>

// Windows locale ids (LCID, such as 2052) as the language file names its sections, and their
// counterparts in QLocale.

// QLocale::C for an id outside the table.
QLocale LocaleOfId(int AiLocaleId);
// The id of the exact language and territory, else the first id of the language; 1033 for
// the C locale; 0 when the language has no id in the table.
int LocaleIdOf(const QLocale& ALocale);
// The operating system's default language as a locale id (see SetSystemLangIdOverride).
int GetSystemDefaultLangId();
// Tests play another system language; 0 or less restores the real one.
void SetSystemLangIdOverride(int AiLocaleId);
// The language's own name ("简体中文", "Deutsch"); "Locale %1" for an unknown id.
QString LocaleDisplayName(int AiLocaleId);
// Name of the ANSI code page that the locale's section is stored in, for QStringDecoder:
// "GBK" (936) for 2052, "Big5" (950) for 1028, "windows-1251" for 1049, "windows-1252"
// for the western languages and unknown ids.
const char* AnsiCodePageOf(int AiLocaleId);
