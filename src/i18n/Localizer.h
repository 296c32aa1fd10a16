#pragma once

#include "i18n/LangFile.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

// The language store behind the language menu: the languages of "Language.ini" in file
// order, at most one of them current. Apply hands the current texts to GetResString and
// tells the windows (translationChanged). Problems with the file go to warning().
class TLocalizer : public QObject {
    Q_OBJECT
public:
    explicit TLocalizer(QObject* AParent = nullptr);

    // The caption of the built-in texts in the menu and in the language button's hint.
    static QString OriginalName();
    // The default language data kept in the program (code page 936, CR LF).
    static QByteArray DefaultContent();

    void LoadFromDefault();
    // All languages and the built-in English texts, UTF-16 with byte-order mark. A file
    // that changed on disk since it was read is read again first, so its edits are kept; a
    // file that could not be read in full is copied beside itself before it is replaced.
    bool SaveToFile(const QString& AsPath);
    void SetFileName(const QString& AsPath) { FsFileName = AsPath; }
    QString FileName() const { return FsFileName; }
    // Reads the file. A missing or unreadable file keeps the languages held so far.
    void Activate() { Reload(); }
    void Reload();

    int LanguageCount() const { return int(FData.Languages.size()); }
    int LocaleIdAt(int AiIndex) const { return FData.Languages.value(AiIndex).iLocaleId; }
    QString DisplayNameAt(int AiIndex) const;
    // A locale id that no language has leaves none current.
    void SetLocale(int AiLocaleId);
    // 0 with none current.
    int Locale() const { return ActiveIndex() < 0 ? 0 : FiLocale; }
    int ActiveIndex() const { return FData.IndexOf(FiLocale); }
    QString CurrentDisplayName() const;
    // The current language's texts (none: the built-in ones) to GetResString, then
    // translationChanged.
    void Apply();

    // A catalogue caption in the current language. A key the language lacks is added with
    // the catalogue caption, so that the file lists every caption; without a current
    // language the caption stands.
    QString TranslateCaption(const QString& AsKey, const QString& AsCaption);

    const TLangFileData& Data() const { return FData; }

signals:
    void translationChanged();
    void warning(const QString& AsText);

private:
    bool ReadFile(const QString& AsPath, bool AbQuietIfMissing);
    void Warn(const QString& AsText);

    TLangFileData FData;
    QString FsFileName;
    int FiLocale = 0;
    // What the last read found in FsFileName, so that a rewrite can tell whether it would
    // lose something or overwrite later edits.
    QByteArray FLastReadBytes;
    bool FbLastReadComplete = true;
    bool FbHaveRead = false;
    // Captions added by TranslateCaption, per locale id: a reload must not drop them.
    QHash<int, TLangDict> FAdded;
};
