#pragma once

#include <QByteArray>
#include <QString>

// Text that modules send (names, replies) as it is shown in the device list, the grid, the log
// and by atconfig-cli: UTF-8 when the bytes are valid UTF-8, otherwise the ANSI code page of
// the language in use (GBK for Chinese), so that a module configured on a Chinese system
// keeps its name.
QString ModuleBytesToStr(const QByteArray& ABytes, int AiLocaleId);
// With the language set by SetModuleTextLocale (the system's language until then).
QString ModuleBytesToStr(const QByteArray& ABytes);
void SetModuleTextLocale(int AiLocaleId);
int ModuleTextLocale();
