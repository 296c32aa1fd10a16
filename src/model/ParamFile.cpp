/*
 * Builds and reads parameter files and splits an import text into transmissions. Export lines
 * reuse TSaveOrder's encoding without the final carriage return. They are encoded by hand as
 * UTF-16 LE with a byte-order mark and CR LF, then written through QSaveFile. Import reverses the
 * byte encoding, TextLines splits the text at any line end, and ImportChunks groups the lines by
 * send size.
 */
#include "model/ParamFile.h"

#include "model/Order.h"
#include "model/Param.h"

#include <QFile>
#include <QSaveFile>

// A throwaway parameter list reuses the quoting rule: the values go into the changed slot and are
// joined from it, so a b and c give "a b",c.
QString JoinParamValues(const QStringList& AValues) {
    TOdrParams params;
    for (const QString& v : AValues)
        params.Add()->setSParamChanged(v);
    return params.GetParamsValue(PARAM_VALUE_CHANGED);
}

QString ExportLine(const QString& AsCmdWord, const QString& AsParams) {
    QString line = TSaveOrder::EncodeToSend(AsCmdWord, AsParams);
    // Only the one carriage return that EncodeToSend appends is removed.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

QString DefaultExportFileName(const QDateTime& AWhen) {
    return AWhen.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".txt");
}

QByteArray EncodeExportFile(const QStringList& ALines) {
    // The FF FE mark comes first. Each code unit is then written low byte first: 'A' (0x0041)
    // becomes 41 00, and surrogate pairs pass as two units.
    QByteArray out("\xFF\xFE", 2);
    for (const QString& line : ALines) {
        const QString l = line + QStringLiteral("\r\n");
        out.reserve(out.size() + l.size() * 2);
        for (const QChar c : l) {
            const char16_t u = c.unicode();
            out.append(char(u & 0xFF));
            out.append(char(u >> 8));
        }
    }
    return out;
}

bool SaveExportFile(const QString& AsFileName, const QStringList& ALines, QString* AsError) {
    // Written aside and renamed: a failed write never leaves half a file behind.
    QSaveFile f(AsFileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (AsError)
            *AsError = QStringLiteral("%1: %2").arg(AsFileName, f.errorString());
        return false;
    }
    const QByteArray bytes = EncodeExportFile(ALines);
    // A short write or a failed commit counts as failure; an uncommitted QSaveFile discards its
    // temporary file.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (AsError)
            *AsError = QStringLiteral("%1: %2").arg(AsFileName, f.errorString());
        return false;
    }
    return true;
}

QString DecodeImportFile(const QByteArray& ABytes, bool* AbHadBom) {
    qsizetype from = 0;
    // Only FF FE is taken as a mark; without it the bytes are still read as little-endian from
    // offset 0.
    const bool bom = ABytes.size() >= 2 && uchar(ABytes[0]) == 0xFF && uchar(ABytes[1]) == 0xFE;
    if (bom)
        from = 2;
    if (AbHadBom)
        *AbHadBom = bom;
    QString out;
    out.reserve((ABytes.size() - from) / 2);
    // The condition i + 1 < size stops before an odd last byte.
    for (qsizetype i = from; i + 1 < ABytes.size(); i += 2)
        out.append(QChar(char16_t(uchar(ABytes[i]) | (uchar(ABytes[i + 1]) << 8))));
    return out;
}

QStringList TextLines(const QString& AsText) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = AsText.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AsText[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << AsText.mid(start, i - start);
            // CR LF ends one line, whereas CR CR ends two, leaving an empty line between them.
            if (c == QLatin1Char('\r') && i + 1 < n && AsText[i + 1] == QLatin1Char('\n'))
                ++i;
            start = ++i;
            continue;
        }
        ++i;
    }
    // Text after the last line end still forms a line, while "a\r\n" yields only ["a"].
    if (start < n)
        lines << AsText.mid(start);
    return lines;
}

QStringList ImportChunks(const QStringList& ALines, int AiMaxSendBufLen) {
    QStringList chunks;
    QString pending;
    for (const QString& line : ALines) {
        const QString l = line + QStringLiteral("\r\n");
        // The non-empty test lets an overlong line open a chunk alone. With a limit of 10,
        // "abc\r\n" (5) plus "defg\r\n" (6) makes 11, so two chunks result.
        if (!pending.isEmpty() && pending.size() + l.size() > AiMaxSendBufLen) {
            chunks << pending;
            pending.clear();
        }
        pending += l;
    }
    // Every line adds at least CR LF, so pending is non-empty whenever there were lines and holds
    // the last chunk.
    if (!ALines.isEmpty())
        chunks << pending;
    return chunks;
}
