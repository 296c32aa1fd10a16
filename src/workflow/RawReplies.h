#pragma once

#include "workflow/Outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a module answered to one command line of a raw text (send box, perform macro).
struct TCmdResult {
    QString sCmd; // the command line as sent, without its line end
    TOutcome Outcome = TOutcome::Timeout;
    QString sReply; // the reply line that decided it
};

// A module refuses with a line containing "ERR" ("+ERR=-2", "ERROR").
bool IsRefusalLine(const QString& AsLine);
// The command lines of a raw text: each non-empty line, line ends dropped.
QStringList RawCommandLines(const QString& AsText);
// The replies in AsRx matched to ACmds in order (a module never reorders its output): an
// echo of the next command is skipped, as are the echo of another command ("AT...") and
// the line after it (that command's reply); any other line answers it; a refusal after all
// commands were answered marks the last one failed. Only complete lines count, unless
// AbFinal: then the unterminated rest counts too and unanswered commands time out.
QList<TCmdResult> JudgeRawReplies(const QStringList& ACmds, const QString& AsRx, bool AbFinal);
