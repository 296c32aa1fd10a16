#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Texts by key, in the order the keys were first added.
class TLangDict {
public:
    bool Contains(const QString& AsKey) const { return FIndex.contains(AsKey); }
    QString Value(const QString& AsKey) const;
    // A new key goes to the end; an existing one keeps its place.
    void Set(const QString& AsKey, const QString& AsText);
    int Count() const { return int(FKeys.size()); }
    const QStringList& Keys() const { return FKeys; }
    QHash<QString, QString> ToHash() const { return FIndex; }
    bool operator==(const TLangDict& AOther) const {
        return FKeys == AOther.FKeys && FIndex == AOther.FIndex;
    }

private:
    QStringList FKeys;
    QHash<QString, QString> FIndex;
};

// One language of "Language.ini": a section named by its Windows locale id.
struct TLanguage {
    int iLocaleId = 0;
    TLangDict Texts;
};

// The whole file: the languages in file order, then [Custom Resource Strings].
struct TLangFileData {
    QList<TLanguage> Languages;
    TLangDict Custom;

    int IndexOf(int AiLocaleId) const;
};

// Outcome of reading one file. Warnings name the file and line; bComplete is false when
// anything was left out, so that a rewrite would hold less than the file.
struct TLangReadResult {
    TLangFileData Data;
    QStringList Warnings;
    bool bComplete = true;
    bool bUtf16 = false;
};

extern const char* const CUSTOM_RES_SECTION; // "Custom Resource Strings"
// Larger files are not read: no real language file comes near it.
constexpr qint64 MAX_LANG_FILE_SIZE = 16 * 1024 * 1024;
// Warnings beyond this number are counted, not listed.
constexpr int MAX_LANG_WARNINGS = 20;

// A text as a value of the file: line breaks as " \n", a backslash-n of the text with the
// backslash doubled, in double quotes. DecodeLangText undoes this on the text between the
// quotes.
QString EncodeLangValue(const QString& AsText);
QString DecodeLangText(const QString& AsInner);

// A file beginning with the UTF-16 LE byte-order mark is UTF-16 (a UTF-8 mark is honoured
// too); any other file is read section by section in the ANSI code page of the section's
// locale. AsFileName only names the file in warnings.
TLangReadResult ReadLangFile(const QByteArray& ABytes, const QString& AsFileName);
// UTF-16 LE with byte-order mark, CR LF line ends.
QByteArray WriteLangFile(const TLangFileData& AData);
// ANSI form: each section in its locale's code page, CR LF line ends.
QByteArray WriteLangFileAnsi(const TLangFileData& AData);
