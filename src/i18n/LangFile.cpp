/*
 * Reads and writes language files made of sections of key="text" lines. ReadLangFile chooses the
 * decoding from the byte-order mark, splits the text into lines and feeds each line to a
 * TLangParser. The parser tracks the current section, fills TLangFileData and collects warnings
 * into the shared TLangReadResult. For files without a mark, ReadAnsi switches the code page at
 * each header to that of the section's locale. Both writers pass every dictionary through
 * AppendSection and EncodeLangValue, and reading undoes the value encoding with DecodeLangText.
 */
#include "i18n/LangFile.h"

#include "i18n/LocaleIds.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

const char* const CUSTOM_RES_SECTION = "Custom Resource Strings";

// An absent key gives an empty string, the same as a key whose text is empty; use Contains to tell
// them apart.
QString TLangDict::Value(const QString& AsKey) const {
    return FIndex.value(AsKey);
}

// A key set twice keeps its first position and takes the later text, so a file with a repeated key
// ends up with the last value at the first key's place.
void TLangDict::Set(const QString& AsKey, const QString& AsText) {
    auto it = FIndex.find(AsKey);
    if (it != FIndex.end()) {
        *it = AsText;
        return;
    }
    FKeys.append(AsKey);
    FIndex.insert(AsKey, AsText);
}

// Linear search; the first language with the id wins, and -1 means none.
int TLangFileData::IndexOf(int AiLocaleId) const {
    for (int i = 0; i < Languages.size(); ++i)
        if (Languages[i].iLocaleId == AiLocaleId)
            return i;
    return -1;
}

// Every line break becomes space, backslash, n: a CR LF pair counts as one break, and a lone CR or
// LF as one each. A backslash is doubled only when an n follows it. Example: the text a, CR, LF, b
// becomes the quoted a space backslash n b, and a literal backslash-n becomes backslash backslash
// n.
QString EncodeLangValue(const QString& AsText) {
    QString out;
    out.reserve(AsText.size() + 8);
    out += QLatin1Char('"');
    for (int i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText[i];
        const QChar next = i + 1 < AsText.size() ? AsText[i + 1] : QChar();
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && next == QLatin1Char('\n'))
                ++i;
            out += QLatin1String(" \\n");
        } else if (c == QLatin1Char('\\') && next == QLatin1Char('n')) {
            out += QLatin1String("\\\\");
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// The doubled form is tested first, so backslash backslash n gives back a literal backslash-n
// instead of a line break. Space, backslash, n becomes LF, so a CR LF in the original text comes
// back as a single LF. Example: a space before a literal backslash-n is encoded as space,
// backslash, backslash, n; here the space is kept, then the last three give backslash-n.
QString DecodeLangText(const QString& AsInner) {
    QString out;
    out.reserve(AsInner.size());
    for (int i = 0; i < AsInner.size(); ++i) {
        if (AsInner.mid(i, 3) == QLatin1String("\\\\n")) {
            out += QLatin1String("\\n");
            i += 2;
        } else if (AsInner.mid(i, 3) == QLatin1String(" \\n")) {
            out += QLatin1Char('\n');
            i += 2;
        } else {
            out += AsInner[i];
        }
    }
    return out;
}

namespace {
// skSkipped drops the lines of a bad section silently until the next header; the header itself
// already gave one warning.
enum TSectionKind { skNone, skLanguage, skCustom, skSkipped };

// Reads the lines one at a time, in whatever encoding the caller decoded them.
class TLangParser {
public:
    TLangParser(const QString& AsFileName, TLangReadResult& AResult) : FsFile(AsFileName), FR(AResult) {}

    void Warn(int AiLine, const QString& AsText) {
        FR.bComplete = false;
        ++FiWarnings;
        if (FiWarnings <= MAX_LANG_WARNINGS)
            FR.Warnings << (AiLine > 0 ? QStringLiteral("%1, line %2: %3").arg(FsFile).arg(AiLine).arg(AsText)
                                       : QStringLiteral("%1: %2").arg(FsFile, AsText));
    }
    void Finish() {
        if (FiWarnings > MAX_LANG_WARNINGS)
            FR.Warnings << QStringLiteral("%1: %2 more problems not listed")
                               .arg(FsFile)
                               .arg(FiWarnings - MAX_LANG_WARNINGS);
    }
    // Headers are ASCII in every code page, so they can be told before decoding.
    static bool IsHeader(const QString& AsLine) { return AsLine.startsWith(QLatin1Char('[')); }

    // The header must close with ']' and have nothing after it; spaces inside are trimmed, so "[
    // 2052 ]" names locale 2052. toInt accepts a leading '+', hence the separate test; zero and
    // negative ids are refused. A repeated id reopens the existing language, so its keys merge
    // with the earlier section through Set.
    void Header(int AiLine, const QString& AsLine) {
        const int close = AsLine.indexOf(QLatin1Char(']'));
        const QString name = AsLine.mid(1, close < 0 ? -1 : close - 1).trimmed();
        if (close < 0 || !AsLine.mid(close + 1).trimmed().isEmpty()) {
            Warn(AiLine, QStringLiteral("\"%1\" is no section header; its section is skipped").arg(AsLine));
            FKind = skSkipped;
            return;
        }
        if (name == QLatin1String(CUSTOM_RES_SECTION)) {
            FKind = skCustom;
            return;
        }
        bool ok = false;
        const int id = name.toInt(&ok);
        if (!ok || id <= 0 || name.startsWith(QLatin1Char('+'))) {
            Warn(AiLine,
                 QStringLiteral("section name \"%1\" is not a locale id (a number such as 2052); the section "
                                "is skipped")
                     .arg(name));
            FKind = skSkipped;
            return;
        }
        FKind = skLanguage;
        FiLang = FR.Data.IndexOf(id);
        if (FiLang < 0) {
            FR.Data.Languages.append(TLanguage{id, {}});
            FiLang = int(FR.Data.Languages.size()) - 1;
        }
    }

    // Comments are reported because the writers have no way to keep them. A value is cut from the
    // first '=' on, so later '=' signs stay in the text. Quote handling by example: "abc" gives
    // abc without a warning; "abc, abc" or plain abc each give abc with a warning; a lone " gives
    // an empty text with a warning.
    void Line(int AiLine, const QString& AsLine) {
        const QString line = AsLine.trimmed();
        if (line.isEmpty())
            return;
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) {
            Warn(AiLine,
                 QStringLiteral("a comment; comments are not written back when the file is rewritten"));
            return;
        }
        if (IsHeader(line)) {
            Header(AiLine, line);
            return;
        }
        if (FKind == skSkipped)
            return;
        if (FKind == skNone) {
            Warn(AiLine, QStringLiteral("text outside any section is ignored"));
            return;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            Warn(AiLine, QStringLiteral("no \"=\" in the line; it is ignored"));
            return;
        }
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) {
            Warn(AiLine, QStringLiteral("no key before \"=\"; the line is ignored"));
            return;
        }
        QString value = line.mid(eq + 1).trimmed();
        const bool open = value.startsWith(QLatin1Char('"'));
        const bool close = value.size() >= 2 && value.endsWith(QLatin1Char('"'));
        if (!open || !close)
            Warn(AiLine,
                 QStringLiteral("the text of %1 is not in double quotes; it is taken as it stands").arg(key));
        if (open)
            value.remove(0, 1);
        if (close || (!open && value.endsWith(QLatin1Char('"'))))
            value.chop(1);
        // FiLang was set by the last language header, so it is valid whenever FKind is skLanguage.
        TLangDict& dict = FKind == skCustom ? FR.Data.Custom : FR.Data.Languages[FiLang].Texts;
        dict.Set(key, DecodeLangText(value));
    }

    TSectionKind Kind() const { return FKind; }
    // 0 outside a language section; ReadAnsi then uses the code page it started with.
    int LocaleId() const { return FKind == skLanguage ? FR.Data.Languages[FiLang].iLocaleId : 0; }

private:
    QString FsFile;
    TLangReadResult& FR;
    TSectionKind FKind = skNone;
    int FiLang = -1;
    int FiWarnings = 0;
};

// Line ends: LF or CR LF; a lone CR ends a line too.
QList<QByteArrayView> SplitByteLines(QByteArrayView ABytes) {
    // A final line end gives no empty last line, but line ends in a row do: a, LF, LF, b gives a,
    // an empty line, b. A CR LF pair counts as one end, so line numbers agree with ReadUnicode.
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < ABytes.size(); ++i) {
        const char c = ABytes[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.append(ABytes.sliced(start, i - start));
        if (c == '\r' && i + 1 < ABytes.size() && ABytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < ABytes.size())
        lines.append(ABytes.sliced(start));
    return lines;
}

// The loop runs to i == n to hand over the last line even without a line end; a text that ends in
// a line end gives a final empty line, which Line ignores.
void ReadUnicode(const QString& AsText, TLangParser& AParser) {
    int lineNo = 0;
    qsizetype start = 0;
    const qsizetype n = AsText.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && AsText[i] != QLatin1Char('\n') && AsText[i] != QLatin1Char('\r'))
            continue;
        AParser.Line(++lineNo, AsText.mid(start, i - start));
        if (i < n && AsText[i] == QLatin1Char('\r') && i + 1 < n && AsText[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
}

// Header lines are passed as Latin-1 before any decoder is chosen, since the header decides the
// code page of the lines after it. Empty lines are skipped without decoding and without Line.
void ReadAnsi(QByteArrayView ABytes, TLangParser& AParser) {
    const QList<QByteArrayView> lines = SplitByteLines(ABytes);
    // Stateless: a lead byte cut off at a line end must not swallow the next line's first byte.
    const auto flags = QStringConverter::Flag::Stateless;
    // Re-created in place: a move-assigned ICU decoder no longer reports errors (Qt 6.4).
    const char* codePage = AnsiCodePageOf(0);
    std::optional<QStringDecoder> decoder(std::in_place, codePage, flags);
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArrayView raw = lines[i];
        const QByteArrayView trimmed = raw.trimmed();
        if (trimmed.startsWith('[')) {
            AParser.Line(i + 1, QString::fromLatin1(raw));
            // A [Custom Resource Strings] header gives LocaleId 0, so the custom section is read
            // in the same code page the file started in.
            codePage = AnsiCodePageOf(AParser.LocaleId());
            decoder.emplace(codePage, flags);
            continue;
        }
        if (trimmed.isEmpty())
            continue;
        QString text = decoder->decode(raw);
        if (decoder->hasError()) {
            AParser.Warn(i + 1, QStringLiteral("bytes that are not %1 text; they are shown as \"%2\"")
                                    .arg(QLatin1String(decoder->name()), QChar(QChar::ReplacementCharacter)));
            // A new decoder is made so that the next line's error check starts clear; the broken
            // line is still passed on with replacement characters.
            decoder.emplace(codePage, flags);
        }
        AParser.Line(i + 1, text);
    }
}

// A valid high-low pair is stepped over whole; any other high or low surrogate becomes U+FFFD.
void ReplaceLoneSurrogates(QString& AsText) {
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText[i];
        if (c.isHighSurrogate() && i + 1 < AsText.size() && AsText[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            AsText[i] = QChar(QChar::ReplacementCharacter);
    }
}

// Keys come out in the order they were first added; each section ends with an empty line, and all
// line ends are CR LF.
void AppendSection(QString& AOut, const QString& AsName, const TLangDict& ADict) {
    AOut += QLatin1Char('[') + AsName + QLatin1String("]\r\n");
    for (const QString& key : ADict.Keys())
        AOut += key + QLatin1Char('=') + EncodeLangValue(ADict.Value(key)) + QLatin1String("\r\n");
    AOut += QLatin1String("\r\n");
}
} // namespace

// The size limit is checked before any decoding. Only FF FE and FE FF count as UTF-16 marks, and
// only EF BB BF counts as a UTF-8 mark. Any other start, including UTF-16 without a mark, goes to
// ReadAnsi. bUtf16 stays false for UTF-8 files.
TLangReadResult ReadLangFile(const QByteArray& ABytes, const QString& AsFileName) {
    TLangReadResult r;
    TLangParser parser(AsFileName, r);
    if (ABytes.size() > MAX_LANG_FILE_SIZE) {
        parser.Warn(0, QStringLiteral("the file holds %1 bytes, more than a language file can hold (%2); it "
                                      "is not read")
                           .arg(ABytes.size())
                           .arg(MAX_LANG_FILE_SIZE));
        return r;
    }
    const bool le = ABytes.startsWith("\xFF\xFE");
    const bool be = ABytes.startsWith("\xFE\xFF");
    if (le || be) {
        r.bUtf16 = true;
        QByteArrayView body = QByteArrayView(ABytes).sliced(2);
        // UTF-16 needs whole two-byte units; one left-over byte is dropped, and the file is marked
        // incomplete.
        if (body.size() % 2) {
            parser.Warn(0,
                        QStringLiteral("UTF-16 text with an odd number of bytes; the last byte is ignored"));
            body.chop(1);
        }
        QStringDecoder decoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        QString text = decoder.decode(body);
        // The decoder passes lone surrogates through; they would make the rewrite unreadable.
        if (decoder.hasError() || !text.isValidUtf16()) {
            parser.Warn(0,
                        QStringLiteral("broken UTF-16 text (a lone surrogate); such characters are shown as "
                                       "\"%1\"")
                            .arg(QChar(QChar::ReplacementCharacter)));
            ReplaceLoneSurrogates(text);
        }
        ReadUnicode(text, parser);
    } else if (ABytes.startsWith("\xEF\xBB\xBF")) {
        // Problems in a UTF-8 file are reported once for the whole file, with no line number.
        QStringDecoder decoder(QStringConverter::Utf8);
        const QString text = decoder.decode(QByteArrayView(ABytes).sliced(3));
        if (decoder.hasError())
            parser.Warn(0, QStringLiteral("bytes that are not UTF-8 text"));
        ReadUnicode(text, parser);
    } else {
        ReadAnsi(ABytes, parser);
    }
    parser.Finish();
    return r;
}

// Languages are written in their stored order, and the custom section is always written last, even
// when it is empty. The text is UTF-16 LE after the FF FE mark, so ReadLangFile takes the UTF-16
// path for it.
QByteArray WriteLangFile(const TLangFileData& AData) {
    QString text;
    for (const TLanguage& l : AData.Languages)
        AppendSection(text, QString::number(l.iLocaleId), l.Texts);
    AppendSection(text, QLatin1String(CUSTOM_RES_SECTION), AData.Custom);
    QByteArray out("\xFF\xFE", 2);
    QStringEncoder encoder(QStringConverter::Utf16LE);
    out += encoder.encode(text);
    return out;
}

// No byte-order mark is written. Each section gets its own encoder for the code page of its
// locale, and the custom section uses locale 0, which is the same code page ReadAnsi starts with.
QByteArray WriteLangFileAnsi(const TLangFileData& AData) {
    QByteArray out;
    auto section = [&out](const QString& AsName, const TLangDict& ADict, int AiLocaleId) {
        QString text;
        AppendSection(text, AsName, ADict);
        QStringEncoder encoder(AnsiCodePageOf(AiLocaleId));
        out += encoder.encode(text);
    };
    for (const TLanguage& l : AData.Languages)
        section(QString::number(l.iLocaleId), l.Texts, l.iLocaleId);
    section(QLatin1String(CUSTOM_RES_SECTION), AData.Custom, 0);
    return out;
}
