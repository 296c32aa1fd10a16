/*
 * Maps Windows locale ids to QLocale language and territory pairs, and to the code page names used
 * for decoding, all through one static table searched in order. LocaleIdOf runs the other way: it
 * prefers an exact territory, then the language's first row, with a script rule for Chinese. A
 * process-wide override lets GetSystemDefaultLangId report a language other than the system's.
 */
#include "i18n/LocaleIds.h"

namespace {
// One table row: the id, the QLocale pair it maps to, and a code page name that is handed to
// QStringDecoder.
struct TrLocaleId {
    int iId;
    QLocale::Language Language;
    QLocale::Territory Territory;
    const char* sCodePage;
};

// The first entry of a language is its primary id.
const TrLocaleId kLocaleIds[] = {
    {1025, QLocale::Arabic, QLocale::SaudiArabia, "windows-1256"},
    {1026, QLocale::Bulgarian, QLocale::Bulgaria, "windows-1251"},
    {1027, QLocale::Catalan, QLocale::Spain, "windows-1252"},
    {1028, QLocale::Chinese, QLocale::Taiwan, "Big5"},
    {1029, QLocale::Czech, QLocale::CzechRepublic, "windows-1250"},
    {1030, QLocale::Danish, QLocale::Denmark, "windows-1252"},
    {1031, QLocale::German, QLocale::Germany, "windows-1252"},
    {1032, QLocale::Greek, QLocale::Greece, "windows-1253"},
    {1033, QLocale::English, QLocale::UnitedStates, "windows-1252"},
    {1035, QLocale::Finnish, QLocale::Finland, "windows-1252"},
    {1036, QLocale::French, QLocale::France, "windows-1252"},
    {1037, QLocale::Hebrew, QLocale::Israel, "windows-1255"},
    {1038, QLocale::Hungarian, QLocale::Hungary, "windows-1250"},
    {1040, QLocale::Italian, QLocale::Italy, "windows-1252"},
    {1041, QLocale::Japanese, QLocale::Japan, "Shift_JIS"},
    {1042, QLocale::Korean, QLocale::SouthKorea, "windows-949"},
    {1043, QLocale::Dutch, QLocale::Netherlands, "windows-1252"},
    {1044, QLocale::NorwegianBokmal, QLocale::Norway, "windows-1252"},
    {1045, QLocale::Polish, QLocale::Poland, "windows-1250"},
    {1046, QLocale::Portuguese, QLocale::Brazil, "windows-1252"},
    {1048, QLocale::Romanian, QLocale::Romania, "windows-1250"},
    {1049, QLocale::Russian, QLocale::Russia, "windows-1251"},
    {1050, QLocale::Croatian, QLocale::Croatia, "windows-1250"},
    {1051, QLocale::Slovak, QLocale::Slovakia, "windows-1250"},
    {1053, QLocale::Swedish, QLocale::Sweden, "windows-1252"},
    {1054, QLocale::Thai, QLocale::Thailand, "windows-874"},
    {1055, QLocale::Turkish, QLocale::Turkey, "windows-1254"},
    {1057, QLocale::Indonesian, QLocale::Indonesia, "windows-1252"},
    {1058, QLocale::Ukrainian, QLocale::Ukraine, "windows-1251"},
    {1060, QLocale::Slovenian, QLocale::Slovenia, "windows-1250"},
    {1061, QLocale::Estonian, QLocale::Estonia, "windows-1257"},
    {1062, QLocale::Latvian, QLocale::Latvia, "windows-1257"},
    {1063, QLocale::Lithuanian, QLocale::Lithuania, "windows-1257"},
    {1066, QLocale::Vietnamese, QLocale::Vietnam, "windows-1258"},
    {2052, QLocale::Chinese, QLocale::China, "GBK"},
    {2057, QLocale::English, QLocale::UnitedKingdom, "windows-1252"},
    {2070, QLocale::Portuguese, QLocale::Portugal, "windows-1252"},
    {3076, QLocale::Chinese, QLocale::HongKong, "Big5"},
    {3082, QLocale::Spanish, QLocale::Spain, "windows-1252"},
    {4100, QLocale::Chinese, QLocale::Singapore, "GBK"},
};

// Ids in the table are unique, so the first match is the only one. An id that is not listed gives
// null, which each caller turns into its own fallback.
const TrLocaleId* FindId(int AiLocaleId) {
    for (const TrLocaleId& e : kLocaleIds)
        if (e.iId == AiLocaleId)
            return &e;
    return nullptr;
}

// Zero or less leaves the system's language in force, as the test in GetSystemDefaultLangId shows.
int gSystemLangIdOverride = 0;
} // namespace

QLocale LocaleOfId(int AiLocaleId) {
    const TrLocaleId* e = FindId(AiLocaleId);
    return e ? QLocale(e->Language, e->Territory) : QLocale::c();
}

// Walks the whole table. For Portuguese with territory Portugal, the Brazil row 1046 is remembered
// first and the Portugal row 2070 is returned. Portuguese of Angola ends with 1046.
int LocaleIdOf(const QLocale& ALocale) {
    if (ALocale.language() == QLocale::C)
        return 1033;
    // The first id seen for the language, kept while later rows may still match the territory
    // exactly. It stays 0 when no row has the language.
    int first = 0;
    for (const TrLocaleId& e : kLocaleIds) {
        if (e.Language != ALocale.language())
            continue;
        // An exact territory wins at once, so Chinese of Hong Kong returns 3076. Chinese of Macau
        // matches no row, and the script test below picks 1028 or 2052 instead of the first
        // Chinese row.
        if (e.Territory == ALocale.territory())
            return e.iId;
        if (!first)
            first = e.iId;
    }
    // Chinese outside the listed territories: the script tells the language.
    if (ALocale.language() == QLocale::Chinese)
        return ALocale.script() == QLocale::TraditionalChineseScript ? 1028 : 2052;
    // Any other language falls back to its first row, e.g. German of Austria gives 1031. A
    // language absent from the table gives 0.
    return first;
}

int GetSystemDefaultLangId() {
    if (gSystemLangIdOverride > 0)
        return gSystemLangIdOverride;
    return LocaleIdOf(QLocale::system());
}

void SetSystemLangIdOverride(int AiLocaleId) {
    gSystemLangIdOverride = AiLocaleId;
}

// Uses the language's own name from QLocale. When Qt has none, it uses the English name of the
// language.
QString LocaleDisplayName(int AiLocaleId) {
    const TrLocaleId* e = FindId(AiLocaleId);
    if (!e)
        return QStringLiteral("Locale %1").arg(AiLocaleId);
    const QLocale l(e->Language, e->Territory);
    const QString native = l.nativeLanguageName();
    return native.isEmpty() ? QLocale::languageToString(e->Language) : native;
}

// An unknown id falls back to the western code page rather than null, so callers need no check
// before building a decoder from the result.
const char* AnsiCodePageOf(int AiLocaleId) {
    const TrLocaleId* e = FindId(AiLocaleId);
    return e ? e->sCodePage : "windows-1252";
}
