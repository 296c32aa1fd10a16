/*
 * Checks provisioning input before anything is sent: a per-module CSV plan and a golden export
 * file, both tested against a command catalogue built by PlanCommandsOf. Both readers screen the
 * encoding, check each command word with WordProblem and each value with ValueProblem, and store
 * values in PlanValueText's spelling, so PlanTargets can merge golden values with a row's cells by
 * word. Errors carry file, line and column. Past the encoding checks, reading goes on after an
 * error so one pass reports as many as it can, and any error empties the output.
 */
#include "model/ProvPlan.h"

#include "model/Order.h"
#include "model/Param.h"
#include "model/ParamFile.h"
#include "util/CsvText.h"
#include "util/ProFun.h"

#include <QSet>

namespace {

// Where ABytes[AAt] sits, counted in lines and characters of the text before it.
void Position(const QByteArray& ABytes, qsizetype AAt, int& AiLine, int& AiColumn) {
    const QByteArray before = ABytes.left(AAt);
    AiLine = int(before.count('\n')) + 1;
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    AiColumn = int(QString::fromUtf8(before.mid(lineStart)).size()) + 1;
}

// Offset of the first byte that is not part of well-formed UTF-8, or -1.
qsizetype FirstBadUtf8(const QByteArray& ABytes) {
    const qsizetype n = ABytes.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = uchar(ABytes[i]);
        int more = 0;
        uint cp = 0;
        // ASCII bytes stand alone. The ranges below pick how many continuation bytes follow and
        // keep the lead byte's payload bits.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            // Stray continuation bytes 0x80 to 0xBF, 0xC0, 0xC1 and 0xF5 to 0xFF all end up here.
            return i;
        }
        for (int k = 1; k <= more; ++k) {
            // A sequence cut off by the end of the data, or broken by a byte that is not 10xxxxxx,
            // is reported at its lead byte.
            if (i + k >= n || (uchar(ABytes[i + k]) & 0xC0) != 0x80)
                return i;
            // For E2 82 AC: cp starts at 0x2, becomes 0x82, then 0x20AC, which passes the checks
            // below.
            cp = (cp << 6) | (uchar(ABytes[i + k]) & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        // Skips the whole sequence, so the next loop step sees a lead byte again.
        i += more + 1;
    }
    return -1;
}

// A control character inside a value would end the set line early and start a second
// command on the module: refused, not escaped.
bool HasControl(const QString& AsText) {
    // C0 controls and DEL are refused. Other characters, non-ASCII ones included, pass.
    for (const QChar c : AsText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// The checks a value gets from either file; empty when it is fine.
QString ValueProblem(const TrPlanCommand& ACmd, const QString& AsValue) {
    if (HasControl(AsValue))
        return QStringLiteral("%1: a control character (line break, tab...) in the value; it would reach "
                              "the module as a second command")
            .arg(ACmd.sWord);
    // The count uses the same split that PlanValueText later applies, so a value that passes keeps
    // that number of fields when stored.
    const int got = int(TOdrParams::SplitParamsValue(AsValue).size());
    if (got != ACmd.iParams)
        return QStringLiteral("%1 takes %2 parameter(s), the value has %3")
            .arg(ACmd.sWord)
            .arg(ACmd.iParams)
            .arg(got);
    return QString();
}

// Unknown or read-only command words; empty when the word can be set.
QString WordProblem(const TPlanCommands& ACmds, const QString& AsWord) {
    // Lookup is case-insensitive through the upper-case key, while the messages use the
    // catalogue's spelling.
    const auto it = ACmds.constFind(AsWord.toUpper());
    if (it == ACmds.constEnd())
        return QStringLiteral("\"%1\" is not a command of the catalogue").arg(AsWord);
    if (!it->bSettable)
        return QStringLiteral("%1 cannot be set (read only, or without parameters)").arg(it->sWord);
    return QString();
}

} // namespace

TPlanCommands PlanCommandsOf(const TOrders& ACatalogue) {
    TPlanCommands out;
    for (const TOrderPtr& o : ACatalogue) {
        // Only query orders become plan commands. Two with the same word in any case leave the
        // later one in the map.
        const auto q = OrderCast<TQueryOrder>(o);
        if (!q)
            continue;
        TrPlanCommand c;
        c.sWord = q->sCmdWord();
        c.iParams = q->Params().Count();
        // A command without parameters stays unsettable. A single parameter of any type other than
        // the mask edit makes it settable.
        for (int i = 0; i < c.iParams; ++i)
            if (q->Params().GetItem(i)->sParamType() != QLatin1String("TcxMaskEditProperties"))
                c.bSettable = true;
        out.insert(c.sWord.toUpper(), c);
    }
    return out;
}

QString TrPlanError::Message() const {
    return QStringLiteral("%1:%2:%3: %4").arg(sFile).arg(iLine).arg(iColumn).arg(sText);
}

QString PlanValueText(const QString& AsValue) {
    return JoinParamValues(TOdrParams::SplitParamsValue(AsValue));
}

bool ReadPlanCsv(const QByteArray& ABytes, const QString& AsFile, const TPlanCommands& ACmds,
                 QList<TrPlanRow>& ARows, QList<TrPlanError>& AErrors) {
    ARows.clear();
    const qsizetype errorsBefore = AErrors.size();
    const auto error = [&](int AiLine, int AiColumn, const QString& AsText) {
        AErrors.append(TrPlanError{AsFile, AiLine, AiColumn, AsText});
    };
    // UTF-16 is named before the NUL check, which such text would usually fail too, so the message
    // says what the file is.
    if (ABytes.startsWith("\xFF\xFE") || ABytes.startsWith("\xFE\xFF")) {
        error(1, 1, QStringLiteral("UTF-16 text; save the plan as UTF-8 CSV"));
        return false;
    }
    QByteArray bytes = ABytes;
    // The UTF-8 mark is dropped so it does not join the first header cell, and every position is
    // counted from after it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    int line = 0, col = 0;
    // NUL is checked before UTF-8, because it is valid UTF-8 but can't be in a CSV text.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        Position(bytes, nul, line, col);
        error(line, col, QStringLiteral("binary data (a NUL byte): not a CSV text"));
        return false;
    }
    if (const qsizetype bad = FirstBadUtf8(bytes); bad >= 0) {
        Position(bytes, bad, line, col);
        error(line, col, QStringLiteral("not UTF-8 text"));
        return false;
    }
    QList<TrCsvRecord> records;
    TrCsvError csvError;
    if (!ReadCsv(QString::fromUtf8(bytes), records, csvError)) {
        error(csvError.iLine, csvError.iColumn, csvError.sText);
        return false;
    }
    // compare gives nonzero on a mismatch. So a first cell other than "mac" (any case, blanks
    // trimmed) fails, as does a file with no records.
    if (records.isEmpty() ||
        records[0].Cells[0].sText.trimmed().compare(QLatin1String("mac"), Qt::CaseInsensitive)) {
        error(1, 1, QStringLiteral("the header must begin with the column \"mac\""));
        return false;
    }
    const TrCsvRecord& header = records[0];
    QList<TrPlanCommand> columns;
    QSet<QString> seenWords;
    // columns gets one entry per header cell after the first, and an empty command for a refused
    // word. So data cell c pairs with columns[c - 1], and cells under a refused column are skipped
    // rather than reported again.
    for (qsizetype c = 1; c < header.Cells.size(); ++c) {
        const TrCsvCell& cell = header.Cells[c];
        const QString word = cell.sText.trimmed();
        if (const QString why = WordProblem(ACmds, word); !why.isEmpty()) {
            error(cell.iLine, cell.iColumn, why);
            columns << TrPlanCommand{};
            continue;
        }
        const TrPlanCommand cmd = ACmds.value(word.toUpper());
        // Words are compared in the catalogue's spelling, so "mode" and "MODE" count as one. A
        // repeated column is reported but still stored; the error alone fails the whole read.
        if (seenWords.contains(cmd.sWord))
            error(cell.iLine, cell.iColumn, QStringLiteral("column %1 appears twice").arg(cmd.sWord));
        seenWords.insert(cmd.sWord);
        columns << cmd;
    }
    QHash<QString, int> macLines;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const TrCsvRecord& rec = records[r];
        // Blank lines (also a spreadsheet's trailing empty rows) name no module.
        bool blank = true;
        // A row of blank cells is skipped whatever its field count.
        for (const TrCsvCell& cell : rec.Cells)
            blank = blank && cell.sText.trimmed().isEmpty();
        if (blank)
            continue;
        // A row with the wrong field count is reported once and its cells go unchecked, as they
        // can't be paired with columns.
        if (rec.Cells.size() != header.Cells.size()) {
            error(rec.iLine, 1,
                  QStringLiteral("%1 fields, the header has %2")
                      .arg(rec.Cells.size())
                      .arg(header.Cells.size()));
            continue;
        }
        TrPlanRow row;
        row.iLine = rec.iLine;
        row.sMac = NormalizeMac(rec.Cells[0].sText);
        if (row.sMac.isEmpty()) {
            error(rec.Cells[0].iLine, rec.Cells[0].iColumn,
                  QStringLiteral("\"%1\" is no MAC address (12 hexadecimal digits)").arg(rec.Cells[0].sText));
        } else if (macLines.contains(row.sMac)) {
            error(rec.Cells[0].iLine, rec.Cells[0].iColumn,
                  QStringLiteral("MAC %1 has a row already (line %2)")
                      .arg(row.sMac)
                      .arg(macLines.value(row.sMac)));
        } else {
            macLines.insert(row.sMac, rec.iLine);
        }
        for (qsizetype c = 1; c < rec.Cells.size(); ++c) {
            const TrCsvCell& cell = rec.Cells[c];
            const TrPlanCommand& cmd = columns[c - 1];
            // An empty cell leaves the command alone. A cell of spaces is not empty, so it is
            // checked as a value.
            if (cell.sText.isEmpty() || cmd.sWord.isEmpty())
                continue;
            if (const QString why = ValueProblem(cmd, cell.sText); !why.isEmpty()) {
                error(cell.iLine, cell.iColumn, why);
                continue;
            }
            row.Values << TrPlanValue{cmd.sWord, PlanValueText(cell.sText)};
        }
        ARows << row;
    }
    // Errors already in AErrors before the call are not counted, so one list can gather the errors
    // of both files.
    if (AErrors.size() > errorsBefore) {
        ARows.clear();
        return false;
    }
    return true;
}

bool ReadGoldenFile(const QByteArray& ABytes, const QString& AsFile, const TPlanCommands& ACmds,
                    QList<TrPlanValue>& AValues, QList<TrPlanError>& AErrors, QStringList* ASkipped) {
    AValues.clear();
    const qsizetype errorsBefore = AErrors.size();
    const auto error = [&](int AiLine, int AiColumn, const QString& AsText) {
        AErrors.append(TrPlanError{AsFile, AiLine, AiColumn, AsText});
    };
    bool bom = false;
    // DecodeImportFile reports through bom whether the mark was found. Without it, nothing else in
    // the file is looked at.
    const QString text = DecodeImportFile(ABytes, &bom);
    if (!bom) {
        error(1, 1, QStringLiteral("not an export file (UTF-16 LE with byte-order mark)"));
        return false;
    }
    const QStringList lines = TextLines(text);
    QSet<QString> seen;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int line = int(i) + 1;
        const QString& l = lines[i];
        if (l.trimmed().isEmpty())
            continue;
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        // The prefix is matched in any case, and a line with no "=" is refused.
        if (!l.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive) || eq < 0) {
            error(line, 1, QStringLiteral("not a set command AT+WORD=values"));
            continue;
        }
        // The word is everything between "AT+" and the first "=".
        const QString word = l.mid(3, eq - 3);
        // Read-only commands are skipped before WordProblem, which would report them as errors.
        // Unknown words fall through to WordProblem.
        if (const auto it = ACmds.constFind(word.toUpper()); it != ACmds.constEnd() && !it->bSettable) {
            if (ASkipped)
                *ASkipped << it->sWord;
            continue;
        }
        if (const QString why = WordProblem(ACmds, word); !why.isEmpty()) {
            // Column 4 is the first character after "AT+".
            error(line, 4, why);
            continue;
        }
        const TrPlanCommand cmd = ACmds.value(word.toUpper());
        const QString value = l.mid(eq + 1);
        if (const QString why = ValueProblem(cmd, value); !why.isEmpty()) {
            // eq + 2 is the 1-based column of the first value character: for "AT+X=1", eq is 4 and
            // the column is 6.
            error(line, int(eq) + 2, why);
            continue;
        }
        // Repeats are checked after the value, so a repeat with a bad value reports the value
        // problem instead.
        if (seen.contains(cmd.sWord)) {
            error(line, 4, QStringLiteral("%1 appears twice").arg(cmd.sWord));
            continue;
        }
        seen.insert(cmd.sWord);
        AValues << TrPlanValue{cmd.sWord, PlanValueText(value)};
    }
    if (AErrors.size() > errorsBefore) {
        AValues.clear();
        return false;
    }
    return true;
}

QList<TrPlanValue> PlanTargets(const QList<TrPlanValue>& AGolden, const QList<TrPlanValue>& ARow) {
    // Golden values keep their order and are replaced in place. Row values with no golden entry
    // follow in row order. Matching is by exact sWord, which both readers take from the catalogue.
    QList<TrPlanValue> out = AGolden;
    for (const TrPlanValue& v : ARow) {
        bool replaced = false;
        for (TrPlanValue& o : out)
            if (o.sWord == v.sWord) {
                o.sValue = v.sValue;
                replaced = true;
            }
        if (!replaced)
            out << v;
    }
    return out;
}
