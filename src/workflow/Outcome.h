#pragma once

#include "model/Device.h"
#include "model/Order.h"

#include <QString>
#include <QStringList>

class TRichEditCtrl;
struct TCmdResult;
struct TImportSummary;

// The result of one order as the front ends report it.
enum class TOutcome {
    Ok,      // answered with success
    Fail,    // answered with failure
    Timeout, // sent, no reply in time
    NotSent, // never went out
};

TOutcome OutcomeOf(TOrderStatus AStatus);
// The worse of two: a missing reply outweighs a failure, which outweighs success; not sent
// counts as a missing reply.
TOutcome WorseOutcome(TOutcome A, TOutcome B);
// "ok", "fail", "timeout", "unsent": the words of scripts and JSON, never translated.
QString OutcomeWord(TOutcome AOutcome);

// Where raw text came from, for the log's wording.
enum class TRawKind {
    Send,    // the send box
    Perform, // a perform macro (button or device menu)
    Import,  // a line of an import
};

// The outcome lines of the log: "Query success-MAC-[CMD]" and the others, for answered
// orders only (other statuses write nothing).
void LogQueryOutcome(TRichEditCtrl* ALog, const TDevice& ADev, const TQueryOrder& AOrder);
void LogSaveOutcome(TRichEditCtrl* ALog, const TDevice& ADev, const TSaveOrder& AOrder);
// With the module named by the caller (a serial module has no MAC: its port).
void LogSaveOutcome(TRichEditCtrl* ALog, const QString& AsModule, const TSaveOrder& AOrder);
// One warning for the commands of a module that got no reply within AiTimeoutMs, one for a
// reply that came after it, one for the commands a lost serial port never sent.
void LogNoReply(TRichEditCtrl* ALog, const QString& AsModule, const QStringList& ACmds, int AiTimeoutMs);
void LogLateReply(TRichEditCtrl* ALog, const QString& AsModule, const QString& AsCmd);
void LogNotSent(TRichEditCtrl* ALog, const QString& AsModule, const QStringList& ACmds);
// The command word of an order as log lines name it.
QString OrderCmdWord(const TOrder& AOrder);
// The hint line of an edited cell: "caption[CMD]:old -> new".
void LogCellEdit(TRichEditCtrl* ALog, const QString& AsCaption, const QString& AsCmdWord,
                 const QString& AsOld, const QString& AsNew);
// A refused raw command: "Perform fail-MAC-[AT+CMD] +ERR=-2" (other results write nothing).
void LogRawResult(TRichEditCtrl* ALog, const TDevice& ADev, const TCmdResult& AResult, TRawKind AKind);
// The last line of an import: "Import: N lines sent, N ok, N failed, N no reply", in the
// failure colour unless all went well.
void LogImportSummary(TRichEditCtrl* ALog, const TImportSummary& ASummary);
