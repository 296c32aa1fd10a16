#pragma once

// Shared pieces of the command-line tool: exit statuses, console output, the console log
// view, waits with events processed and progress on a terminal.

#include "log/LogView.h"
#include "util/ProFun.h"
#include "workflow/Outcome.h"

#include <QObject>
#include <QString>

#include <functional>

// Exit statuses, documented in every command's help.
enum TCliExit {
    exOk = 0,      // every module answered with success
    exFailure = 1, // some module answered with failure
    exUsage = 2,   // bad arguments or input file
    exNoReply = 3, // no module found or a reply timed out
    // The machine, not the command line: the catalogue or another file cannot be read or
    // written, a port is held or cannot be opened, a permission is missing.
    exEnvironment = 4,
};

// The more telling of two statuses: a missing reply outweighs a failure, which outweighs
// success. Usage errors end a command before any status is combined.
TCliExit WorstExit(TCliExit A, TCliExit B);
// The status of one module's outcome.
TCliExit ExitOf(TOutcome AOutcome);

void Out(const QString& AsLine); // one line on standard output
void Err(const QString& AsLine); // "atconfig-cli: " + line on standard error
TCliExit Fail(TCliExit ACode, const QString& AsWhy);

// The traffic log on standard error: every line with --log, otherwise only the messages of
// warning entries (the problems a user has to see).
class TConsoleLogView : public ILogView {
public:
    explicit TConsoleLogView(bool AbAll) : FbAll(AbAll) {}
    QObject* logObject() override { return &FObj; }
    int lineCount() const override { return FiLines; }
    void clearLines() override { FiLines = 0; }
    void beginBatch() override {}
    void endBatch() override {}
    void appendLine(const TLogLine& ALine) override;
    void requestScrollToEnd() override {}

private:
    QObject FObj;
    int FiLines = 0;
    bool FbAll;
    bool FbInWarn = false;
};

// "query: 3/50 modules" on standard error, rewritten in place, only on a terminal.
class TProgress {
public:
    TProgress(const QString& AsWhat, int AiTotal);
    ~TProgress();
    void Step();
    void Set(int AiDone);

private:
    void Show();
    QString FsWhat;
    int FiTotal;
    int FiDone = 0;
    bool FbTty;
};
