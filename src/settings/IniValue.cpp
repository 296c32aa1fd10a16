/*
 * Wraps QSettings reads so that a missing key yields the caller's default, and writes Booleans as
 * 1 or 0.
 */
#include "settings/IniValue.h"

#include "util/ProFun.h"

QString IniReadStr(QSettings& Ini, const QString& AsKey, const QString& AsDefault) {
    if (!Ini.contains(AsKey))
        return AsDefault;
    const QVariant v = Ini.value(AsKey);
    // An unquoted value with commas comes back as a list; keep the text as written.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

int IniReadInt(QSettings& Ini, const QString& AsKey, int AiDefault) {
    if (!Ini.contains(AsKey))
        return AiDefault;
    // The text goes through IniReadStr, so a list value is joined back into its written form
    // before StrToIntDef converts it, with AiDefault as its fallback.
    return StrToIntDef(IniReadStr(Ini, AsKey, QString()), AiDefault);
}

// The default goes in as 1 or 0, so a missing key returns AbDefault unchanged. A stored 2 or -1
// reads as true.
bool IniReadBool(QSettings& Ini, const QString& AsKey, bool AbDefault) {
    return IniReadInt(Ini, AsKey, AbDefault ? 1 : 0) != 0;
}

void IniWriteBool(QSettings& Ini, const QString& AsKey, bool AbValue) {
    Ini.setValue(AsKey, AbValue ? 1 : 0);
}

TIniFile::TIniFile(const QString& AsFileName) : FIni(AsFileName, QSettings::IniFormat) {}
