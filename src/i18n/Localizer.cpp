/*
 * Keeps the parsed language file in memory, reads it again only when its bytes have changed, and
 * writes it back atomically with the built-in English texts refreshed. ReadFile records the bytes
 * and completeness of each read. SaveToFile uses that record to re-read edits made on disk and to
 * keep a timestamped copy of a file it could not read in full. Captions added by TranslateCaption
 * survive re-reads through FAdded until a save writes them out.
 */
#include "i18n/Localizer.h"

#include "i18n/LanguageRes.h"
#include "i18n/LocaleIds.h"
#include "i18n/ModuleText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

TLocalizer::TLocalizer(QObject* AParent) : QObject(AParent) {}

QString TLocalizer::OriginalName() {
    return QStringLiteral("English (Original translation)");
}

// Empty when the resource cannot be opened, so ReadLangFile then gets no bytes.
QByteArray TLocalizer::DefaultContent() {
    QFile f(QStringLiteral(":/CXLOCALIZATION"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TLocalizer::Warn(const QString& AsText) {
    emit warning(AsText);
}

// Leaves FLastReadBytes and the completeness flags untouched, so a later save of the named file
// still compares against that file's last read.
void TLocalizer::LoadFromDefault() {
    TLangReadResult r = ReadLangFile(DefaultContent(), QStringLiteral("default language data"));
    for (const QString& w : r.Warnings)
        Warn(w);
    FData = r.Data;
}

bool TLocalizer::ReadFile(const QString& AsPath, bool AbQuietIfMissing) {
    QFile f(AsPath);
    if (!f.exists()) {
        if (!AbQuietIfMissing)
            Warn(QStringLiteral("%1 does not exist; the languages read before stay in force").arg(AsPath));
        return false;
    }
    // An oversize file counts as read but incomplete, with no bytes kept. A later save of it must
    // first copy it aside, and the next read cannot take it for unchanged.
    if (f.size() > MAX_LANG_FILE_SIZE) {
        Warn(QStringLiteral("%1 holds %2 bytes, more than a language file can hold (%3); it is not read")
                 .arg(AsPath)
                 .arg(f.size())
                 .arg(MAX_LANG_FILE_SIZE));
        FLastReadBytes.clear();
        FbLastReadComplete = false;
        FbHaveRead = true;
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        Warn(QStringLiteral("%1 cannot be read: %2; the languages read before stay in force")
                 .arg(AsPath, f.errorString()));
        return false;
    }
    const QByteArray bytes = f.readAll();
    // Unchanged since the last read: the same languages, and its warnings were given then.
    if (FbHaveRead && bytes == FLastReadBytes && !bytes.isEmpty())
        return true;
    TLangReadResult r = ReadLangFile(bytes, AsPath);
    for (const QString& w : r.Warnings)
        Warn(w);
    FData = r.Data;
    FLastReadBytes = bytes;
    FbLastReadComplete = r.bComplete;
    FbHaveRead = true;
    // Captions added while running stay until the file has them.
    for (auto it = FAdded.cbegin(); it != FAdded.cend(); ++it) {
        const int i = FData.IndexOf(it.key());
        if (i < 0)
            continue;
        TLangDict& texts = FData.Languages[i].Texts;
        for (const QString& key : it.value().Keys())
            if (!texts.Contains(key))
                texts.Set(key, it.value().Value(key));
    }
    return true;
}

void TLocalizer::Reload() {
    if (!FsFileName.isEmpty())
        ReadFile(FsFileName, false);
}

bool TLocalizer::SaveToFile(const QString& AsPath) {
    // Comparing QFileInfo objects rather than strings lets another spelling of the path still
    // count as the file in use.
    const bool own = !FsFileName.isEmpty() && QFileInfo(AsPath) == QFileInfo(FsFileName);
    if (own && QFile::exists(AsPath)) {
        QFile current(AsPath);
        const bool small = current.size() <= MAX_LANG_FILE_SIZE;
        if (small && FbHaveRead && current.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = current.readAll();
            current.close();
            if (bytes != FLastReadBytes) // edited since the last switch
                ReadFile(AsPath, true);
        }
        if (!FbLastReadComplete) {
            const QString copy = AsPath +
                                 QDateTime::currentDateTime().toString(QStringLiteral(".yyyyMMdd-HHmmss")) +
                                 QStringLiteral(".bak");
            // Without a copy nothing is written, since the part the parser skipped would be lost
            // for good.
            if (!QFile::copy(AsPath, copy)) {
                Warn(QStringLiteral("%1 was not read in full and no copy of it could be made; it is left "
                                    "as it is")
                         .arg(AsPath));
                return false;
            }
            Warn(QStringLiteral("%1 was not read in full: the file as it was is kept in %2")
                     .arg(AsPath, copy));
        }
    }
    TLangFileData out = FData;
    // The built-in texts of every key, then whatever else the file's section held.
    out.Custom = TLangDict();
    for (const TResString* r : AllResStrings())
        out.Custom.Set(QLatin1String(r->key), QString::fromUtf8(r->english));
    for (const QString& key : FData.Custom.Keys())
        if (!out.Custom.Contains(key))
            out.Custom.Set(key, FData.Custom.Value(key));

    // QSaveFile writes to a temporary file and replaces AsPath only on commit, so a failed write
    // leaves the old file as it was.
    QSaveFile f(AsPath);
    const QByteArray bytes = WriteLangFile(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        Warn(QStringLiteral("%1 cannot be written: %2").arg(AsPath, f.errorString()));
        return false;
    }
    // The written bytes become the last read, so the next Reload finds them unchanged and skips
    // parsing. FAdded empties because the file now holds those captions.
    if (own) {
        FLastReadBytes = bytes;
        FbLastReadComplete = true;
        FbHaveRead = true;
        FAdded.clear();
    }
    return true;
}

QString TLocalizer::DisplayNameAt(int AiIndex) const {
    return LocaleDisplayName(LocaleIdAt(AiIndex));
}

void TLocalizer::SetLocale(int AiLocaleId) {
    // An id that no language has stores 0 instead of that id.
    FiLocale = FData.IndexOf(AiLocaleId) < 0 ? 0 : AiLocaleId;
}

QString TLocalizer::CurrentDisplayName() const {
    const int i = ActiveIndex();
    return i < 0 ? OriginalName() : DisplayNameAt(i);
}

void TLocalizer::Apply() {
    const int i = ActiveIndex();
    // With no current language an empty map is passed, which brings back the built-in texts.
    SetResReplacements(i < 0 ? QHash<QString, QString>() : FData.Languages[i].Texts.ToHash());
    SetModuleTextLocale(Locale());
    emit translationChanged();
}

QString TLocalizer::TranslateCaption(const QString& AsKey, const QString& AsCaption) {
    const int i = ActiveIndex();
    if (i < 0)
        return AsCaption;
    TLangDict& texts = FData.Languages[i].Texts;
    if (texts.Contains(AsKey))
        return texts.Value(AsKey);
    // Recorded twice: in the live texts for this run, and in FAdded, from which ReadFile restores
    // the caption after a re-read until SaveToFile writes it.
    texts.Set(AsKey, AsCaption);
    FAdded[FiLocale].Set(AsKey, AsCaption);
    return AsCaption;
}
