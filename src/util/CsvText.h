#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// RFC 4180 text: fields separated by commas, records by CR LF or LF (a lone CR too), a field
// in double quotes may hold commas, line breaks and doubled quotes. Positions are 1-based,
// counted in characters, for error messages a person can follow.
struct TrCsvCell {
    QString sText;
    int iLine = 0;
    int iColumn = 0;
};

struct TrCsvRecord {
    int iLine = 0;
    QList<TrCsvCell> Cells;
};

struct TrCsvError {
    int iLine = 0;
    int iColumn = 0;
    QString sText;
};

// The records of AsText; a final line end starts no further record, an empty line is a
// record of one empty cell. False at the first broken quote, with its position in AError.
bool ReadCsv(const QString& AsText, QList<TrCsvRecord>& ARecords, TrCsvError& AError);

// One record for a CSV file, fields quoted where RFC 4180 needs it (a comma, quote or line
// break), without the line end.
QString CsvLine(const QStringList& AFields);
