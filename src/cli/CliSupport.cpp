/*
 * Console helpers for the command-line tool: ranking of exit statuses, line writers for standard
 * output and standard error that flush every line, TSV escaping, JSON text, the log view that
 * routes traffic lines, and a progress counter that appears only on a terminal.
 */
#include "CliSupport.h"

#include "util/ProFun.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

TCliExit WorstExit(TCliExit A, TCliExit B) {
    // The ranks are exOk 0, exFailure 2, exNoReply 3, exEnvironment 4 and exUsage 5, and a tie
    // keeps A: WorstExit(exFailure, exNoReply) is exNoReply.
    auto rank = [](TCliExit e) {
        switch (e) {
        case exOk:
            return 0;
        case exFailure:
            return 2;
        case exNoReply:
            return 3;
        case exEnvironment:
            return 4;
        case exUsage:
            break;
        }
        return 5;
    };
    return rank(A) >= rank(B) ? A : B;
}

TCliExit ExitOf(TOutcome AOutcome) {
    switch (AOutcome) {
    case TOutcome::Ok:
        return exOk;
    case TOutcome::Fail:
        return exFailure;
    case TOutcome::Timeout:
    case TOutcome::NotSent:
        break;
    }
    return exNoReply;
}

void Out(const QString& AsLine) {
    std::fputs(AsLine.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString TsvLine(const QStringList& AFields) {
    QStringList out;
    out.reserve(AFields.size());
    for (QString f : AFields) {
        // The backslash is doubled first so the escapes added next are not doubled again: a real
        // tab becomes \t, while a literal backslash followed by t becomes \\t.
        f.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        f.replace(QLatin1Char('\t'), QLatin1String("\\t"));
        f.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        f.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        out << f;
    }
    return out.join(QLatin1Char('\t'));
}

QString JsonText(const QJsonValue& AValue) {
    const QJsonDocument doc =
        AValue.isArray() ? QJsonDocument(AValue.toArray()) : QJsonDocument(AValue.toObject());
    // toJson ends with a newline, which trimmed removes; any value that is not an array is taken
    // as an object, an empty one for a scalar.
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented)).trimmed();
}

void Err(const QString& AsLine) {
    std::fprintf(stderr, "atconfig-cli: %s\n", AsLine.toLocal8Bit().constData());
    std::fflush(stderr);
}

TCliExit Fail(TCliExit ACode, const QString& AsWhy) {
    Err(AsWhy);
    return ACode;
}

void TConsoleLogView::appendLine(const TLogLine& ALine) {
    ++FiLines;
    // Header lines start with '>' and carry the entry's kind; the message lines follow.
    const bool header = ALine.sText.startsWith(QLatin1Char('>')) && ALine.iColor == -1 && !ALine.bBold;
    if (header)
        FbInWarn = ALine.sText.contains(QLatin1String("[Warn]"));
    if (FFile)
        FFile->Append(ALine);
    if (FbAll) {
        std::fprintf(stderr, "%s\n", ALine.sText.toLocal8Bit().constData());
        std::fflush(stderr);
    } else if (FbInWarn && !header && !ALine.sText.isEmpty()) {
        Err(QStringLiteral("warning: ") + ALine.sText);
    }
}

TProgress::TProgress(const QString& AsWhat, int AiTotal)
    : FsWhat(AsWhat), FiTotal(AiTotal), FbTty(isatty(STDERR_FILENO) == 1 && AiTotal > 1) {
    Show();
}

TProgress::~TProgress() {
    if (FbTty) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

void TProgress::Step() {
    ++FiDone;
    Show();
}

void TProgress::Set(int AiDone) {
    // The redraw is skipped when the count is unchanged, as a wait loop may report the same count
    // many times.
    if (AiDone == FiDone)
        return;
    FiDone = AiDone;
    Show();
}

void TProgress::Show() {
    if (!FbTty)
        return;
    std::fprintf(stderr, "\r%s: %d/%d modules", FsWhat.toLocal8Bit().constData(), FiDone, FiTotal);
    std::fflush(stderr);
}
