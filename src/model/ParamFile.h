#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Parameter files: the export format (one set command per line, UTF-16 LE with byte-order
// mark, CR LF after every line) and the chunks in which an import text goes on the wire.
// Shared by the window and the command-line tool.

// Values joined into one AT value text, by the rule of the parameter list (a value with a
// blank, a control character, a comma or a double quote is quoted; one empty value is "").
QString JoinParamValues(const QStringList& AValues);

// One exported command: its set text without the final carriage return.
QString ExportLine(const QString& AsCmdWord, const QString& AsParams);

// Default export file name for a moment, as 20171123_094501.txt.
QString DefaultExportFileName(const QDateTime& AWhen);

// The bytes of an export file holding ALines.
QByteArray EncodeExportFile(const QStringList& ALines);
// Writes (or overwrites) the export file; false with the reason in AsError.
bool SaveExportFile(const QString& AsFileName, const QStringList& ALines, QString* AsError = nullptr);

// Import file bytes read as UTF-16 LE; a leading byte-order mark is skipped (AbHadBom tells
// whether there was one) and an odd last byte is dropped.
QString DecodeImportFile(const QByteArray& ABytes, bool* AbHadBom = nullptr);

// The lines of a multi-line text as an edit box holds them: CR LF, CR and LF each end a
// line; a line end at the very end starts no further line; the empty text has no lines.
QStringList TextLines(const QString& AsText);

// The transmissions of an import, in order (a pause of the send delay goes between two):
// every line followed by CR LF, lines collected while the chunk stays within
// AiMaxSendBufLen code units; a line longer than that goes alone. No lines, no chunks.
QStringList ImportChunks(const QStringList& ALines, int AiMaxSendBufLen);
