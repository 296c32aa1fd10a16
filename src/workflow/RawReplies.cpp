#include "workflow/RawReplies.h"

#include <QRegularExpression>

namespace {
const QRegularExpression& LineEnd() {
    static const QRegularExpression re(QStringLiteral("\r\n|\r|\n"));
    return re;
}
} // namespace

bool IsRefusalLine(const QString& AsLine) {
    return AsLine.contains(QLatin1String("ERR"));
}

QStringList RawCommandLines(const QString& AsText) {
    return AsText.split(LineEnd(), Qt::SkipEmptyParts);
}

QList<TCmdResult> JudgeRawReplies(const QStringList& ACmds, const QString& AsRx, bool AbFinal) {
    QStringList lines = AsRx.split(LineEnd());
    // The last piece is a line still arriving (empty when the text ends with a line end).
    if (!AbFinal)
        lines.removeLast();
    QList<TCmdResult> out;
    bool foreign = false;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const int next = int(out.size());
        if (next < ACmds.size() && line == ACmds[next]) {
            foreign = false;
            continue;
        }
        // A module never answers with "AT": the echo of another command (a query going on
        // beside), whose reply comes next.
        if (line.startsWith(QLatin1String("AT"), Qt::CaseInsensitive)) {
            foreign = true;
            continue;
        }
        if (foreign) {
            foreign = false;
            continue;
        }
        const bool refused = IsRefusalLine(line);
        if (next < ACmds.size())
            out.append(TCmdResult{ACmds[next], refused ? TOutcome::Fail : TOutcome::Ok, line});
        else if (refused && !out.isEmpty() && out.last().Outcome != TOutcome::Fail)
            out.last() = TCmdResult{out.last().sCmd, TOutcome::Fail, line};
    }
    if (AbFinal)
        for (qsizetype i = out.size(); i < ACmds.size(); ++i)
            out.append(TCmdResult{ACmds[i], TOutcome::Timeout, QString()});
    return out;
}
