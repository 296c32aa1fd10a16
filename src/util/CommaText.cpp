/*
 * Splits comma text into entries. Quoted entries keep blanks and commas and read a doubled quote
 * as one quote. Unquoted entries end at a blank or a comma. Blanks around separators are skipped,
 * and a trailing comma adds an empty entry.
 */
#include "util/CommaText.h"

namespace {
// NUL counts as a blank too: a catalogue text is never cut short by it.
bool IsBlank(QChar c) {
    return c.unicode() <= ' ';
}
} // namespace

QStringList CommaTextEntries(const QString& AsText) {
    QStringList entries;
    const qsizetype n = AsText.size();
    qsizetype i = 0;
    // Empty or all-blank text gives an empty list.
    while (i < n && IsBlank(AsText.at(i)))
        ++i;
    while (i < n) {
        QString entry;
        // Example: "a ""b""", c gives the entries a "b" and c.
        if (AsText.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                const QChar c = AsText.at(i++);
                if (c != QLatin1Char('"')) {
                    entry += c;
                } else if (i < n && AsText.at(i) == QLatin1Char('"')) {
                    entry += c;
                    ++i;
                } else {
                    break;
                }
            }
        } else {
            const qsizetype start = i;
            // A blank also ends an unquoted entry, so a b gives the two entries a and b.
            while (i < n && !IsBlank(AsText.at(i)) && AsText.at(i) != QLatin1Char(','))
                ++i;
            entry = AsText.mid(start, i - start);
        }
        entries << entry;
        while (i < n && IsBlank(AsText.at(i)))
            ++i;
        if (i < n && AsText.at(i) == QLatin1Char(',')) {
            // Without this, "a," would give only a, because the loop ends at the end of the text;
            // "a,,b" gives a, an empty entry and b through the normal path.
            if (i + 1 == n)
                entries << QString();
            ++i;
            while (i < n && IsBlank(AsText.at(i)))
                ++i;
        }
    }
    return entries;
}
