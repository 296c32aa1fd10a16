#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// The flag pictures of the language menu, named "_" and the locale id ("_2052"): drawn
// here as simple geometric flags, 16 x 16 with alpha, except "_1033" (16 x 11, 24 bits).
// A name without a picture gives a null image.
QImage LangFlagImage(const QString& AsName);
QString LangFlagName(int AiLocaleId);
QStringList LangFlagNames();
