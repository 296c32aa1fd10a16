/*
 * Writes log lines as UTF-8 text. SaveLogText writes them all at once through QSaveFile;
 * TLogTextFile writes them one by one through an open QFile and records the first write error.
 */
#include "log/LogText.h"

#include <QSaveFile>

QByteArray LogLineBytes(const TLogLine& ALine) {
    return ALine.sText.toUtf8() + '\n';
}

bool SaveLogText(const QString& AsPath, int AiCount, const std::function<const TLogLine&(int)>& ALine,
                 QString* AsWhy) {
    QSaveFile f(AsPath);
    bool ok = f.open(QIODevice::WriteOnly);
    // Stops at the first short write. cancelWriting then leaves any existing file untouched.
    for (int i = 0; ok && i < AiCount; ++i) {
        const QByteArray bytes = LogLineBytes(ALine(i));
        ok = f.write(bytes) == bytes.size();
    }
    if (ok && f.commit())
        return true;
    if (AsWhy)
        *AsWhy = f.errorString();
    f.cancelWriting();
    return false;
}

bool TLogTextFile::Open(const QString& AsPath, QString* AsWhy) {
    FFile.setFileName(AsPath);
    FsError.clear();
    // Unbuffered sends each Append straight to the file instead of holding it in Qt's buffer.
    if (FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return true;
    if (AsWhy)
        *AsWhy = FFile.errorString();
    return false;
}

void TLogTextFile::Append(const TLogLine& ALine) {
    // After one failed write every later line is skipped, so Close reports the first error and
    // nothing is written after the failure.
    if (!FFile.isOpen() || !FsError.isEmpty())
        return;
    const QByteArray bytes = LogLineBytes(ALine);
    if (FFile.write(bytes) != bytes.size())
        FsError = FFile.errorString();
}

bool TLogTextFile::Close(QString* AsWhy) {
    FFile.close();
    if (FsError.isEmpty())
        return true;
    if (AsWhy)
        *AsWhy = FsError;
    return false;
}
