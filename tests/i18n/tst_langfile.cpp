// "Language.ini": the value codec, the UTF-16 and ANSI forms, the default data and what a
// damaged file does.
#include "i18n/LangFile.h"
#include "i18n/LanguageRes.h"
#include "i18n/LocaleIds.h"
#include "i18n/Localizer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

class TestLangFile : public QObject {
    Q_OBJECT
private slots:
    void valueCodec_data();
    void valueCodec();
    void valueCodecEveryShortText();
    void roundTripUtf16();
    void defaultContent();
    void ansiSectionsInTheirCodePages_data();
    void ansiSectionsInTheirCodePages();
    void malformed_data();
    void malformed();
    void localeIds_data();
    void localeIds();
    void localizerSwitchAndCaptions();
    void saveKeepsWhatCouldNotBeRead_data();
    void saveKeepsWhatCouldNotBeRead();
    void saveKeepsEditsMadeSinceTheLastRead();
    void unwritableFolderWarns();
};

namespace {
// Returns one backslash, so rows can splice escapes into strings without doubling them in C++
// literals.
QString Bs() {
    return QStringLiteral("\\");
}

// Builds a file with two languages. 2052 holds every resource string's default Chinese text plus
// edge-case texts; 1049 holds one text. Custom holds each resource string's English text. The
// round-trip and save tests compare against this data.
TLangFileData Sample() {
    TLangFileData d;
    TLanguage zh{2052, {}};
    for (const TResString* r : AllResStrings())
        zh.Texts.Set(QLatin1String(r->key), DefaultChineseText(*r));
    zh.Texts.Set(QStringLiteral("twoLines"), QStringLiteral("第一行\n第二行"));
    // Backslashes that belong to the text rather than to escapes. The text ends in a real
    // backslash followed by n, which must not come back as a line break.
    zh.Texts.Set(QStringLiteral("literal"),
                 QStringLiteral("C:") + Bs() + QStringLiteral("new ") + Bs() + "n");
    zh.Texts.Set(QStringLiteral("quotes"), QStringLiteral("\"quoted\" and \"\""));
    // Leading and trailing blanks must survive, because the value is quoted.
    zh.Texts.Set(QStringLiteral("blanks"), QStringLiteral("  edges  "));
    zh.Texts.Set(QStringLiteral("empty"), QString());
    d.Languages << zh;
    TLanguage ru{1049, {}};
    ru.Texts.Set(QStringLiteral("resCptClear"), QStringLiteral("Очистить"));
    d.Languages << ru;
    for (const TResString* r : AllResStrings())
        d.Custom.Set(QLatin1String(r->key), QString::fromUtf8(r->english));
    return d;
}

// Encodes text as GBK, the code page the ANSI form uses for 2052.
QByteArray Gbk(const QString& AsText) {
    QStringEncoder e("GBK");
    return e.encode(AsText);
}

// A BOM of FF FE followed by UTF-16LE code units, the form WriteLangFile produces.
QByteArray Utf16(const QString& AsText) {
    QStringEncoder e(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(e.encode(AsText));
}

// Returns an empty array if the file cannot be opened.
QByteArray ReadAll(const QString& AsPath) {
    QFile f(AsPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opens and every byte is written.
bool WriteAll(const QString& AsPath, const QByteArray& ABytes) {
    QFile f(AsPath);
    return f.open(QIODevice::WriteOnly) && f.write(ABytes) == ABytes.size();
}
} // namespace

void TestLangFile::valueCodec_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    const QString b = Bs();
    // Each value is wrapped in double quotes. A line break is written as a blank, a backslash and
    // n. A backslash that is followed by n in the text is doubled. Any other backslash, and any
    // inner quote, is left as it is. Example: the text a, break, b becomes "a \nb" with one real
    // backslash.
    QTest::newRow("plain") << "Query fail"
                           << "\"Query fail\"";
    QTest::newRow("line break") << "a\nb"
                                << "\"a " + b + "nb\"";
    // CR LF is written with the same escape as LF, so decoding gives back LF alone.
    QTest::newRow("CR LF as one break") << "a\r\nb"
                                        << "\"a " + b + "nb\"";
    QTest::newRow("backslash-n of the text") << "a" + b + "nb"
                                             << "\"a" + b + b + "nb\"";
    // A text that already ends in blank, backslash, n is escaped with a doubled backslash, so
    // decoding does not read it as a line break.
    QTest::newRow("blank before backslash-n") << "a " + b + "n"
                                              << "\"a " + b + b + "n\"";
    QTest::newRow("backslash alone") << "C:" + b + "x"
                                     << "\"C:" + b + "x\"";
    // Inner quotes are not escaped; decoding takes everything between the outer quotes.
    QTest::newRow("quotes inside") << "say \"hi\""
                                   << "\"say \"hi\"\"";
    QTest::newRow("trailing blank") << "operated "
                                    << "\"operated \"";
    QTest::newRow("CJK") << QString::fromUtf8("发送（Ctrl+Enter）")
                         << QString::fromUtf8("\"发送（Ctrl+Enter）\"");
}

void TestLangFile::valueCodec() {
    QFETCH(QString, text);
    QFETCH(QString, value);
    QCOMPARE(EncodeLangValue(text), value);
    QString expected = text;
    // CR LF comes back from decoding as LF, so the expected text is normalised the same way.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // DecodeLangText takes the value without its outer quotes, so they are stripped first.
    QCOMPARE(DecodeLangText(value.mid(1, value.size() - 2)), expected);
}

// Every text of up to six characters from the characters that matter to the escapes.
void TestLangFile::valueCodecEveryShortText() {
    // The six characters are blank, backslash, n, line break, quote and a: every character the
    // escapes depend on, plus one ordinary letter.
    const QString alphabet = QStringLiteral(" \\n\n\"a");
    QStringList texts{QString()};
    int checked = 0;
    // Each round appends every character to every text of the previous length, giving 6^len texts
    // of length len.
    for (int len = 1; len <= 6; ++len) {
        QStringList next;
        for (const QString& t : texts)
            for (QChar c : alphabet)
                next << t + c;
        texts = next;
        for (const QString& t : texts) {
            const QString v = EncodeLangValue(t);
            // An encoded value must fit on one line of the file.
            QVERIFY(!v.contains(QLatin1Char('\n')));
            if (DecodeLangText(v.mid(1, v.size() - 2)) != t)
                QFAIL(qPrintable(QStringLiteral("round trip failed for [%1]").arg(t)));
            ++checked;
        }
    }
    // 6 + 36 + 216 + 1296 + 7776 + 46656 = 55986 round trips, one for every text of length 1 to 6.
    QCOMPARE(checked, 6 + 36 + 216 + 1296 + 7776 + 46656);
}

void TestLangFile::roundTripUtf16() {
    const TLangFileData d = Sample();
    const QByteArray bytes = WriteLangFile(d);
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    // The bytes after the BOM are read as UTF-16 code units, (size - 2) / 2 of them, and must
    // contain the 1049 section header with CR LF on both sides.
    QVERIFY(
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            .contains(QStringLiteral("\r\n[1049]\r\n")));
    const TLangReadResult r = ReadLangFile(bytes, QStringLiteral("x.ini"));
    QVERIFY2(r.Warnings.isEmpty(), qPrintable(r.Warnings.join('\n')));
    QVERIFY(r.bComplete);
    QVERIFY(r.bUtf16);
    QCOMPARE(r.Data.Languages.size(), 2);
    QCOMPARE(r.Data.Languages[0].iLocaleId, 2052);
    QCOMPARE(r.Data.Languages[1].iLocaleId, 1049);
    QVERIFY(r.Data.Languages[0].Texts == d.Languages[0].Texts);
    QVERIFY(r.Data.Languages[1].Texts == d.Languages[1].Texts);
    QVERIFY(r.Data.Custom == d.Custom);
    // Writing the data that was read must give byte-identical output, so writing the same data
    // always produces the same bytes.
    QCOMPARE(WriteLangFile(r.Data), bytes);
}

void TestLangFile::defaultContent() {
    // The built-in default is the ANSI form: it has no BOM.
    const QByteArray raw = TLocalizer::DefaultContent();
    QVERIFY(!raw.isEmpty());
    QVERIFY(!raw.startsWith("\xFF\xFE"));
    QVERIFY(raw.contains("\r\n"));
    QVERIFY(!raw.contains("\n\n")); // CR LF everywhere
    // The GBK bytes of one known line show that the default is GBK-encoded, with quoted values and
    // CR LF line ends.
    QVERIFY(raw.contains(Gbk(QString::fromUtf8("resCptActionSend=\"发送（Ctrl+Enter）\"\r\n"))));
    const TLangReadResult r = ReadLangFile(raw, QStringLiteral("default"));
    QVERIFY2(r.Warnings.isEmpty(), qPrintable(r.Warnings.join('\n')));
    QCOMPARE(r.Data.Languages.size(), 1);
    QCOMPARE(r.Data.Languages[0].iLocaleId, 2052);
    const TLangDict& zh = r.Data.Languages[0].Texts;
    // The default holds one 2052 text and one Custom entry for each resource string.
    QCOMPARE(zh.Count(), AllResStrings().size());
    QCOMPARE(r.Data.Custom.Count(), AllResStrings().size());
    for (const TResString* res : AllResStrings()) {
        const QString key = QLatin1String(res->key);
        QCOMPARE(zh.Value(key), DefaultChineseText(*res));
        QCOMPARE(r.Data.Custom.Value(key), QString::fromUtf8(res->english));
    }
    // The trailing blank of this English text survives, because values are quoted.
    QVERIFY(r.Data.Custom.Value(QStringLiteral("resDevDiffNetwork")).endsWith(QLatin1String("operated ")));
}

void TestLangFile::ansiSectionsInTheirCodePages_data() {
    QTest::addColumn<int>("localeId");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("text");
    // Each row pairs a locale id with the codec name that AnsiCodePageOf must return for it.
    QTest::newRow("2052 in 936") << 2052 << "GBK" << QString::fromUtf8("设置成功（全角）");
    QTest::newRow("1028 in 950") << 1028 << "Big5" << QString::fromUtf8("設定成功");
    QTest::newRow("1049 in 1251") << 1049 << "windows-1251" << QString::fromUtf8("Очистить всё");
    QTest::newRow("1031 in 1252") << 1031 << "windows-1252" << QString::fromUtf8("Übernehmen – größer");
    QTest::newRow("1041 in 932") << 1041 << "Shift_JIS" << QString::fromUtf8("設定に成功しました");
}

// One file with a section in another code page beside the one under test: each section is
// decoded in its own.
void TestLangFile::ansiSectionsInTheirCodePages() {
    QFETCH(int, localeId);
    QFETCH(QString, codec);
    QFETCH(QString, text);
    QCOMPARE(QString::fromLatin1(AnsiCodePageOf(localeId)), codec);
    TLangFileData d;
    // The second language is 2052 when 1049 is under test, and 1049 otherwise, so the two sections
    // always use different code pages.
    TLanguage other{localeId == 1049 ? 2052 : 1049, {}};
    other.Texts.Set(QStringLiteral("resCptClear"),
                    localeId == 1049 ? QString::fromUtf8("清空") : QString::fromUtf8("Очистить"));
    TLanguage lang{localeId, {}};
    lang.Texts.Set(QStringLiteral("resSetSuccess"), text);
    // A two-line text checks the line-break escape in the ANSI form.
    lang.Texts.Set(QStringLiteral("twoLines"), text + "\n" + text);
    d.Languages << other << lang;
    d.Custom.Set(QStringLiteral("resSetSuccess"), QStringLiteral("Set success"));
    const QByteArray ansi = WriteLangFileAnsi(d);
    QStringEncoder enc(codec.toLatin1().constData());
    // The text must appear in the file as bytes of the codec under test.
    QVERIFY(ansi.contains(QByteArray(enc.encode(text))));
    const TLangReadResult r = ReadLangFile(ansi, QStringLiteral("ansi.ini"));
    QVERIFY2(r.Warnings.isEmpty(), qPrintable(r.Warnings.join('\n')));
    // The ANSI form has no BOM, so the reader reports that the file is not UTF-16.
    QVERIFY(!r.bUtf16);
    QCOMPARE(r.Data.Languages.size(), 2);
    QVERIFY(r.Data.Languages[0].Texts == other.Texts);
    QVERIFY(r.Data.Languages[1].Texts == lang.Texts);
    QVERIFY(r.Data.Custom == d.Custom);
}

void TestLangFile::malformed_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");  // part of the first warning
    QTest::addColumn<int>("line");         // 0: a warning about the whole file
    QTest::addColumn<QString>("readable"); // key=text of 2052 still read, empty: none
    // A valid 2052 section that most rows begin with, to show that reading continues past the
    // damage.
    const QString good = QString::fromUtf8("[2052]\r\nresCptClear=\"清空\"\r\n");
    const QByteArray utf16 = Utf16(good + "resOutTime=\"超时\"\r\n");
    QTest::newRow("section name not a number")
        << Gbk(good + "[German]\r\nresCptClear=\"Leeren\"\r\n")
        << "section name \"German\" is not a locale id" << 3 << QString::fromUtf8("resCptClear=清空");
    QTest::newRow("negative section") << Gbk(good + "[-5]\r\nx=\"y\"\r\n") << "not a locale id" << 3
                                      << QString::fromUtf8("resCptClear=清空");
    QTest::newRow("header without bracket") << Gbk(good + "[1031\r\nx=\"y\"\r\n") << "no section header" << 3
                                            << QString::fromUtf8("resCptClear=清空");
    QTest::newRow("line without =") << Gbk(good + "resOutTime \"超时\"\r\n") << "no \"=\"" << 3
                                    << QString::fromUtf8("resCptClear=清空");
    // Text without quotes is warned about but still read: the row expects resOutTime to hold it.
    QTest::newRow("text without quotes") << Gbk(good + "resOutTime=超时\r\n") << "not in double quotes" << 3
                                         << QString::fromUtf8("resOutTime=超时");
    QTest::newRow("text outside a section") << Gbk("orphan=\"x\"\r\n" + good) << "outside any section" << 1
                                            << QString::fromUtf8("resCptClear=清空");
    // One stray byte after whole UTF-16 data gives a warning about the whole file, yet the last
    // line is still read.
    QTest::newRow("UTF-16 odd byte count")
        << utf16 + QByteArray(1, 'x') << "odd number of bytes" << 0 << QString::fromUtf8("resOutTime=超时");
    QTest::newRow("UTF-16 cut inside a line") << utf16.left(utf16.size() - 10) << "not in double quotes" << 3
                                              << QString::fromUtf8("resCptClear=清空");
    QTest::newRow("UTF-16 lone surrogate")
        << Utf16(good + "resOutTime=\"a") + QByteArray("\x3D\xD8", 2) + Utf16("b\"\r\n").mid(2)
        << "lone surrogate" << 0 << QString::fromUtf8("resCptClear=清空");
    QTest::newRow("bytes outside GBK") << Gbk(good) + QByteArray("resOutTime=\"\x81\x20\"\r\n")
                                       << "not GBK text" << 3 << QString::fromUtf8("resCptClear=清空");
    // 4096 identical control bytes contain no section header, so nothing is read.
    QTest::newRow("binary garbage") << QByteArray(4096, '\x01') << "outside any section" << 1 << QString();
    // One byte past MAX_LANG_FILE_SIZE is refused as a whole, and nothing is read.
    QTest::newRow("oversized") << QByteArray(MAX_LANG_FILE_SIZE + 1, ' ')
                               << "more than a language file can hold" << 0 << QString();
}

void TestLangFile::malformed() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    QFETCH(int, line);
    QFETCH(QString, readable);
    // The path is passed so that every warning is prefixed with it.
    const TLangReadResult r = ReadLangFile(bytes, QStringLiteral("/opt/x/Language.ini"));
    QVERIFY(!r.bComplete);
    QVERIFY(!r.Warnings.isEmpty());
    // However many faults there are, at most MAX_LANG_WARNINGS + 1 warnings are returned.
    QVERIFY(r.Warnings.size() <= MAX_LANG_WARNINGS + 1);
    const QString first = r.Warnings.first();
    QVERIFY2(first.contains(warning), qPrintable(first));
    // A warning about a line begins "path, line N: ", and a warning about the whole file begins
    // "path: ".
    QVERIFY2(first.startsWith(line ? QStringLiteral("/opt/x/Language.ini, line %1: ").arg(line)
                                   : QStringLiteral("/opt/x/Language.ini: ")),
             qPrintable(first));
    if (readable.isEmpty()) {
        QVERIFY(r.Data.Languages.isEmpty());
    } else {
        const int zh = r.Data.IndexOf(2052);
        QVERIFY(zh >= 0);
        // readable is split at its first '=' into the key and the text expected for it.
        QCOMPARE(r.Data.Languages[zh].Texts.Value(readable.section('=', 0, 0)), readable.section('=', 1));
    }
}

void TestLangFile::localeIds_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("qlocale");
    QTest::addColumn<QString>("name");
    QTest::newRow("2052") << 2052 << "zh_CN" << QString::fromUtf8("简体中文");
    QTest::newRow("1028") << 1028 << "zh_TW" << QString::fromUtf8("繁體中文");
    QTest::newRow("1031") << 1031 << "de_DE"
                          << "Deutsch";
    QTest::newRow("1033") << 1033 << "en_US"
                          << "American English";
    QTest::newRow("1036") << 1036 << "fr_FR" << QString::fromUtf8("français");
    QTest::newRow("1049") << 1049 << "ru_RU" << QString::fromUtf8("русский");
    QTest::newRow("2070") << 2070 << "pt_PT" << QString::fromUtf8("português europeu");
    QTest::newRow("3082") << 3082 << "es_ES" << QString::fromUtf8("español de España");
    QTest::newRow("1041") << 1041 << "ja_JP" << QString::fromUtf8("日本語");
    QTest::newRow("1042") << 1042 << "ko_KR" << QString::fromUtf8("한국어");
    QTest::newRow("1040") << 1040 << "it_IT"
                          << "italiano";
    QTest::newRow("1043") << 1043 << "nl_NL"
                          << "Nederlands";
    // An id with no mapping gives the C locale and the name "Locale N".
    QTest::newRow("unknown") << 9999 << "C"
                             << "Locale 9999";
}

void TestLangFile::localeIds() {
    QFETCH(int, id);
    QFETCH(QString, qlocale);
    QFETCH(QString, name);
    QCOMPARE(LocaleOfId(id).name(), qlocale);
    // The reverse mapping is skipped for C, because C maps to 1033, as checked below.
    if (qlocale != QLatin1String("C"))
        QCOMPARE(LocaleIdOf(QLocale(qlocale)), id);
    QCOMPARE(LocaleDisplayName(id), name);
    // Other territories fall back to the language's first id; the C locale is English.
    QCOMPARE(LocaleIdOf(QLocale(QLocale::German, QLocale::Austria)), 1031);
    QCOMPARE(LocaleIdOf(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Macao)), 1028);
    QCOMPARE(LocaleIdOf(QLocale::c()), 1033);
    // A nonzero override replaces the system language; setting it back to 0 makes the system
    // locale decide again.
    SetSystemLangIdOverride(2052);
    QCOMPARE(GetSystemDefaultLangId(), 2052);
    SetSystemLangIdOverride(0);
    QCOMPARE(GetSystemDefaultLangId(), LocaleIdOf(QLocale::system()));
}

void TestLangFile::localizerSwitchAndCaptions() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    TLocalizer loc;
    QSignalSpy changed(&loc, &TLocalizer::translationChanged);
    // The default is saved to the file and then activated from it, so the localizer works on a
    // real file.
    loc.LoadFromDefault();
    QVERIFY(loc.SaveToFile(path));
    loc.SetFileName(path);
    loc.Activate();
    QCOMPARE(loc.LanguageCount(), 1);
    // 0 means no current language: built-in texts are used, under the English display name.
    QCOMPARE(loc.Locale(), 0);
    QCOMPARE(loc.CurrentDisplayName(), QStringLiteral("English (Original translation)"));
    // Without a current language captions stand and nothing is added.
    QCOMPARE(loc.TranslateCaption(QStringLiteral("cxGrid_Catg_net"), QStringLiteral("Network")),
             QStringLiteral("Network"));
    loc.SetLocale(2052);
    loc.Apply();
    // Apply emits translationChanged exactly once.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(GetResString(resCptClear), QString::fromUtf8("清空"));
    QCOMPARE(loc.CurrentDisplayName(), QString::fromUtf8("简体中文"));
    // 2052 has no text for this caption, so the English caption is returned, and it is added to
    // the 2052 section, as checked after the reload.
    QCOMPARE(loc.TranslateCaption(QStringLiteral("cxGrid_Catg_net"), QStringLiteral("Network")),
             QStringLiteral("Network"));
    // A reload before the file has it keeps the added caption.
    loc.Reload();
    QVERIFY(loc.Data().Languages[0].Texts.Contains(QStringLiteral("cxGrid_Catg_net")));
    QVERIFY(loc.SaveToFile(path));
    const TLangReadResult r = ReadLangFile(ReadAll(path), path);
    QCOMPARE(r.Data.Languages[0].Texts.Value(QStringLiteral("cxGrid_Catg_net")), QStringLiteral("Network"));
    // The added caption goes into the language's section only, never into Custom.
    QVERIFY(!r.Data.Custom.Contains(QStringLiteral("cxGrid_Catg_net")));
    // 1033 has no section: no language, built-in texts.
    loc.SetLocale(1033);
    loc.Apply();
    // Choosing 1033 leaves no current language, so Locale reads 0 and the resource string is
    // English again.
    QCOMPARE(loc.Locale(), 0);
    QCOMPARE(GetResString(resCptClear), QStringLiteral("Clear"));
}

void TestLangFile::saveKeepsWhatCouldNotBeRead_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("copied");
    // Readable files in either form need no copy. An unparsed section name, a file cut to 301
    // bytes (an odd count after the BOM), an oversized file and a comment line each do need one.
    QTest::newRow("readable UTF-16") << WriteLangFile(Sample()) << false;
    QTest::newRow("readable ANSI") << WriteLangFileAnsi(Sample()) << false;
    QTest::newRow("section name not a number")
        << Gbk(QString::fromUtf8("[abc]\r\nresCptClear=\"清空\"\r\n[2052]\r\nresOutTime=\"超时\"\r\n"))
        << true;
    QTest::newRow("truncated UTF-16") << WriteLangFile(Sample()).left(301) << true;
    QTest::newRow("oversized") << QByteArray(MAX_LANG_FILE_SIZE + 10, '\n') << true;
    QTest::newRow("comment") << Gbk(QString::fromUtf8("; mine\r\n[2052]\r\nresOutTime=\"超时\"\r\n")) << true;
}

// The file written at exit never holds less than the file it replaces without a copy of the
// old one beside it.
void TestLangFile::saveKeepsWhatCouldNotBeRead() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, copied);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    QVERIFY(WriteAll(path, bytes));
    TLocalizer loc;
    QStringList warnings;
    connect(&loc, &TLocalizer::warning, this, [&](const QString& w) { warnings << w; });
    loc.SetFileName(path);
    loc.Activate();
    // Activate warns exactly when it could not read the file whole.
    QCOMPARE(warnings.isEmpty(), !copied);
    warnings.clear();
    QVERIFY(loc.SaveToFile(path));
    // The copy of the old file is named Language.ini, then a middle part, then .bak.
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("Language.ini.*.bak")});
    QCOMPARE(copies.size(), copied ? 1 : 0);
    if (copied) {
        // The copy holds the original bytes exactly, and the last warning names it.
        QCOMPARE(ReadAll(dir.filePath(copies.first())), bytes);
        QVERIFY(warnings.last().contains(copies.first()));
    }
    // The new file is UTF-16 and whole: a second save copies nothing.
    const QByteArray written = ReadAll(path);
    QVERIFY(written.startsWith("\xFF\xFE"));
    const TLangReadResult r = ReadLangFile(written, path);
    QVERIFY(r.bComplete);
    // Even when the old file could not be read, the saved file holds a Custom entry for every
    // resource string.
    QCOMPARE(r.Data.Custom.Count(), AllResStrings().size());
    QVERIFY(loc.SaveToFile(path));
    // Saving the whole file again adds no second copy.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("Language.ini.*.bak")}).size(), copies.size());
}

void TestLangFile::saveKeepsEditsMadeSinceTheLastRead() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    QVERIFY(WriteAll(path, WriteLangFile(Sample())));
    TLocalizer loc;
    loc.SetFileName(path);
    loc.Activate();
    loc.SetLocale(2052);
    // A caption added in memory after the read, while the file is then changed on disk behind the
    // localizer.
    loc.TranslateCaption(QStringLiteral("cxGrid_Catg_sys"), QStringLiteral("System"));
    TLangFileData edited = Sample();
    edited.Languages[0].Texts.Set(QStringLiteral("resCptClear"), QStringLiteral("edited"));
    edited.Languages << TLanguage{1031, {}};
    edited.Languages.last().Texts.Set(QStringLiteral("resCptClear"), QStringLiteral("Leeren"));
    // On disk the 2052 text is edited and a 1031 section is added. Saving must keep both edits and
    // also add the caption.
    QVERIFY(WriteAll(path, WriteLangFile(edited)));
    QVERIFY(loc.SaveToFile(path));
    const TLangReadResult r = ReadLangFile(ReadAll(path), path);
    // Three sections in file order: 2052, 1049 and the added 1031.
    QCOMPARE(r.Data.Languages.size(), 3);
    QCOMPARE(r.Data.Languages[0].Texts.Value(QStringLiteral("resCptClear")), QStringLiteral("edited"));
    QCOMPARE(r.Data.Languages[0].Texts.Value(QStringLiteral("cxGrid_Catg_sys")), QStringLiteral("System"));
    QCOMPARE(r.Data.Languages[2].Texts.Value(QStringLiteral("resCptClear")), QStringLiteral("Leeren"));
}

void TestLangFile::unwritableFolderWarns() {
    TLocalizer loc;
    QStringList warnings;
    connect(&loc, &TLocalizer::warning, this, [&](const QString& w) { warnings << w; });
    loc.LoadFromDefault();
    // A folder under /proc that does not exist, so the file cannot be created.
    const QString path = QStringLiteral("/proc/no-such-folder/Language.ini");
    QVERIFY(!loc.SaveToFile(path));
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().startsWith(path + " cannot be written"));
    // Reading a missing file keeps the languages held.
    loc.SetFileName(path);
    // Reloading from the missing path keeps the one language already loaded from the default and
    // warns that the file does not exist.
    loc.Reload();
    QCOMPARE(loc.LanguageCount(), 1);
    QVERIFY(warnings.last().contains("does not exist"));
}

QTEST_GUILESS_MAIN(TestLangFile)
#include "tst_langfile.moc"
