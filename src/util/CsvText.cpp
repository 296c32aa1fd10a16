/*
 * Parses RFC 4180 text into records of cells that keep the position where each began, and writes
 * one record back. ReadCsv walks the text once with an index, a line counter and the offset where
 * the current line began, so every cell and every error gets a 1-based line and column. CsvLine
 * quotes only fields holding a comma, quote or line break.
 */
#include "util/CsvText.h"

namespace {

bool IsBreak(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

bool ReadCsv(const QString& AsText, QList<TrCsvRecord>& ARecords, TrCsvError& AError) {
    ARecords.clear();
    const qsizetype n = AsText.size();
    qsizetype i = 0;
    int line = 1;
    qsizetype lineStart = 0;
    // Column of AAt on the current line: with the line starting at 10, AAt 12 is column 3.
    const auto column = [&](qsizetype AAt) { return int(AAt - lineStart) + 1; };
    // Steps over one line break at i (CR LF counts once).
    const auto skipBreak = [&] {
        if (AsText[i] == QLatin1Char('\r') && i + 1 < n && AsText[i + 1] == QLatin1Char('\n'))
            ++i;
        ++i;
        ++line;
        lineStart = i;
    };
    // Each pass reads one record. Empty text gives no records, and a break at the very end is
    // consumed by skipBreak below, so no record follows it.
    while (i < n) {
        TrCsvRecord rec;
        rec.iLine = line;
        for (;;) {
            TrCsvCell cell;
            cell.iLine = line;
            cell.iColumn = column(i);
            if (i < n && AsText[i] == QLatin1Char('"')) {
                ++i;
                for (;;) {
                    if (i >= n) {
                        AError = {cell.iLine, cell.iColumn,
                                  QStringLiteral("the quote opened here is not closed")};
                        return false;
                    }
                    const QChar c = AsText[i];
                    if (c == QLatin1Char('"')) {
                        if (i + 1 < n && AsText[i + 1] == QLatin1Char('"')) {
                            cell.sText += c;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // A break inside quotes stays in the cell and still advances the line count,
                    // so later positions stay right. For CR LF the CR is appended, skipBreak
                    // consumes both characters, and the LF is added back so the cell keeps both,
                    // while a lone CR stays alone.
                    if (IsBreak(c)) {
                        cell.sText += c;
                        const QChar first = c;
                        skipBreak();
                        if (first == QLatin1Char('\r') && AsText[i - 1] == QLatin1Char('\n'))
                            cell.sText += QLatin1Char('\n');
                        continue;
                    }
                    cell.sText += c;
                    ++i;
                }
                // Only a comma, a line break or the end may follow the closing quote: "a"b fails
                // here at the b.
                if (i < n && AsText[i] != QLatin1Char(',') && !IsBreak(AsText[i])) {
                    AError = {line, column(i), QStringLiteral("text after the closing quote of a field")};
                    return false;
                }
            } else {
                while (i < n && AsText[i] != QLatin1Char(',') && !IsBreak(AsText[i])) {
                    if (AsText[i] == QLatin1Char('"')) {
                        AError = {line, column(i),
                                  QStringLiteral("a quote inside a field that does not begin with one")};
                        return false;
                    }
                    cell.sText += AsText[i++];
                }
            }
            rec.Cells << cell;
            // A comma that ends the text sends the loop round once more, which adds a last empty
            // cell: "a," yields cells "a" and "".
            if (i < n && AsText[i] == QLatin1Char(',')) {
                ++i;
                continue;
            }
            break;
        }
        ARecords << rec;
        if (i < n)
            skipBreak();
    }
    return true;
}

QString CsvLine(const QStringList& AFields) {
    QStringList out;
    // f is a copy, so the replace does not touch AFields; say "hi" comes out as "say ""hi"""
    // wrapped in quotes.
    for (QString f : AFields) {
        if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) || f.contains(QLatin1Char('\r')) ||
            f.contains(QLatin1Char('\n')))
            f = QLatin1Char('"') + f.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        out << f;
    }
    return out.join(QLatin1Char(','));
}
