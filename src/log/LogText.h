#pragma once

#include "log/LogView.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

// The log as plain text, the one form of "Save log..." and of atconfig-cli --log FILE: every
// line as shown, header lines included, UTF-8, each line ended by "\n".
QByteArray LogLineBytes(const TLogLine& ALine);

// Writes AiCount lines (ALine(0) .. ALine(AiCount - 1)) to AsPath, replacing the file only
// when all of it was written; false with the reason otherwise.
bool SaveLogText(const QString& AsPath, int AiCount, const std::function<const TLogLine&(int)>& ALine,
                 QString* AsWhy);

// The same text written line by line while a run goes on.
class TLogTextFile {
public:
    // Creates or empties the file; false with the reason.
    bool Open(const QString& AsPath, QString* AsWhy);
    bool IsOpen() const { return FFile.isOpen(); }
    // Written through at once, so the file is complete up to the last line when the run ends
    // abruptly.
    void Append(const TLogLine& ALine);
    // False with the reason when a line could not be written.
    bool Close(QString* AsWhy);

private:
    QFile FFile;
    QString FsError;
};
