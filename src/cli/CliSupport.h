#pragma once

// Shared pieces of the command-line tool: exit statuses, console output, the console log
// view, waits with events processed and progress on a terminal.

#include "log/LogText.h"
#include "log/LogView.h"
#include "util/ProFun.h"
#include "workflow/Outcome.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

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
// One tab-separated output line; a backslash, tab, CR or LF inside a field is written as
// \\, \t, \r or \n, so every record stays one line with the same number of fields.
QString TsvLine(const QStringList& AFields);
// Indented JSON text of an object or array.
QString JsonText(const QJsonValue& AValue);
void Err(const QString& AsLine); // "atconfig-cli: " + line on standard error
TCliExit Fail(TCliExit ACode, const QString& AsWhy);

// The traffic log: every line on standard error with "--log -", every line into the file of
// "--log FILE"; otherwise (and besides the file) the messages of warning entries on standard
// error (the problems a user has to see).
class TConsoleLogView : public ILogView {
public:
    explicit TConsoleLogView(bool AbAll) : FbAll(AbAll) {}
    // Every line also goes to AFile (none: stop).
    void SetFile(TLogTextFile* AFile) { FFile = AFile; }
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
    TLogTextFile* FFile = nullptr;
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
