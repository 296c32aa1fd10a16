#include "i18n/ModuleText.h"

#include "i18n/LocaleIds.h"

#include <QStringDecoder>

#include <atomic>

namespace {
// Set by the UI thread, read by whichever thread logs a reply; below 0: the system's language
// (atconfig-cli has no language of its own).
std::atomic<int> gModuleTextLocale{-1};

int EffectiveLocale() {
    const int id = gModuleTextLocale.load();
    return id < 0 ? GetSystemDefaultLangId() : id;
}

bool IsAscii(const QByteArray& ABytes) {
    for (const char c : ABytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}
} // namespace

QString ModuleBytesToStr(const QByteArray& ABytes, int AiLocaleId) {
    if (IsAscii(ABytes))
        return QString::fromLatin1(ABytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString asUtf8 = utf8.decode(ABytes);
    if (!utf8.hasError())
        return asUtf8;
    QStringDecoder ansi(AnsiCodePageOf(AiLocaleId), QStringConverter::Flag::Stateless);
    if (!ansi.isValid())
        return asUtf8;
    QString out = ansi.decode(ABytes);
    // Bytes the code page does not assign come back in the private use area, which no font
    // shows: they are as invalid as bad UTF-8.
    for (QChar& c : out)
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF)
            c = QChar::ReplacementCharacter;
    return out;
}

QString ModuleBytesToStr(const QByteArray& ABytes) {
    return ModuleBytesToStr(ABytes, EffectiveLocale());
}

void SetModuleTextLocale(int AiLocaleId) {
    gModuleTextLocale.store(AiLocaleId);
}

int ModuleTextLocale() {
    return EffectiveLocale();
}
