/*
 * Maps order statuses onto the four outcomes the front ends report, ranks and names those
 * outcomes, and writes the log lines for orders, raw commands, cell edits and imports. Every
 * logger returns at once without a log; the outcome loggers then write only for answered or
 * refused orders. The lines mostly follow "text-module-[command]", with the leading text taken
 * from the language resources.
 */
#include "workflow/Outcome.h"

#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "workflow/ImportJob.h"
#include "workflow/RawReplies.h"

// osWaitResult means sent and still awaiting a reply, so it reads as Timeout; osUnExecuted and any
// unlisted value give NotSent.
TOutcome OutcomeOf(TOrderStatus AStatus) {
    switch (AStatus) {
    case osSuccess:
        return TOutcome::Ok;
    case osFailure:
        return TOutcome::Fail;
    case osWaitResult:
        return TOutcome::Timeout;
    case osUnExecuted:
        break;
    }
    return TOutcome::NotSent;
}

// Ranks are Ok 0, Fail 1, Timeout and NotSent 2; on a tie A is returned, so (Timeout, NotSent)
// gives Timeout and (NotSent, Timeout) gives NotSent.
TOutcome WorseOutcome(TOutcome A, TOutcome B) {
    const auto rank = [](TOutcome AOutcome) {
        switch (AOutcome) {
        case TOutcome::Ok:
            return 0;
        case TOutcome::Fail:
            return 1;
        case TOutcome::Timeout:
        case TOutcome::NotSent:
            break;
        }
        return 2;
    };
    return rank(B) > rank(A) ? B : A;
}

QString OutcomeWord(TOutcome AOutcome) {
    switch (AOutcome) {
    case TOutcome::Ok:
        return QStringLiteral("ok");
    case TOutcome::Fail:
        return QStringLiteral("fail");
    case TOutcome::Timeout:
        return QStringLiteral("timeout");
    case TOutcome::NotSent:
        break;
    }
    return QStringLiteral("unsent");
}

namespace {
// Only osFailure and osSuccess write; any other status leaves the log untouched.
void LogOutcome(TRichEditCtrl* ALog, TOrderStatus AStatus, const TResString& AFail, const TResString& AOk,
                const QString& AsMac, const QString& AsCmdWord) {
    if (!ALog)
        return;
    if (AStatus == osFailure)
        ALog->AddWarn(QStringLiteral("%1-%2-[%3]").arg(GetResString(AFail), AsMac, AsCmdWord));
    else if (AStatus == osSuccess)
        ALog->AddOk(QStringLiteral("%1-%2-[%3]").arg(GetResString(AOk), AsMac, AsCmdWord));
}
} // namespace

void LogQueryOutcome(TRichEditCtrl* ALog, const TDevice& ADev, const TQueryOrder& AOrder) {
    LogOutcome(ALog, AOrder.OrderStatus(), resQueryFail, resQuerySuccess, ADev.DsMac(), AOrder.sCmdWord());
}

void LogSaveOutcome(TRichEditCtrl* ALog, const TDevice& ADev, const TSaveOrder& AOrder) {
    LogSaveOutcome(ALog, ADev.DsMac(), AOrder);
}

void LogSaveOutcome(TRichEditCtrl* ALog, const QString& AsModule, const TSaveOrder& AOrder) {
    LogOutcome(ALog, AOrder.OrderStatus(), resSetFail, resSetSuccess, AsModule, AOrder.sCmdWord());
}

void LogNoReply(TRichEditCtrl* ALog, const QString& AsModule, const QStringList& ACmds, int AiTimeoutMs) {
    // The joiner sits inside the outer brackets: commands {"BAUD", "IP"} become "[BAUD] [IP]".
    if (ALog && !ACmds.isEmpty())
        ALog->AddWarn(QStringLiteral("%1-%2-[%3]")
                          .arg(GetResString(resNoReplyWithin).arg(AiTimeoutMs), AsModule,
                               ACmds.join(QStringLiteral("] ["))));
}

void LogLateReply(TRichEditCtrl* ALog, const QString& AsModule, const QString& AsCmd) {
    if (!ALog)
        return;
    const QString line = QStringLiteral("%1-%2").arg(GetResString(resLateReply), AsModule);
    // Without a command the bracketed part is left off.
    ALog->AddWarn(AsCmd.isEmpty() ? line : QStringLiteral("%1-[%2]").arg(line, AsCmd));
}

void LogNotSent(TRichEditCtrl* ALog, const QString& AsModule, const QStringList& ACmds) {
    if (ALog && !ACmds.isEmpty())
        ALog->AddWarn(
            QStringLiteral("%1-%2-[%3]")
                .arg(GetResString(resNotSentPortLost), AsModule, ACmds.join(QStringLiteral("] ["))));
}

// OrderCast takes a non-const pointer, hence the const_cast; the order is only read. Other order
// kinds fall back to their trimmed sent text.
QString OrderCmdWord(const TOrder& AOrder) {
    if (const auto* q = OrderCast<TQueryOrder>(const_cast<TOrder*>(&AOrder)))
        return q->sCmdWord();
    if (const auto* s = OrderCast<TSaveOrder>(const_cast<TOrder*>(&AOrder)))
        return s->sCmdWord();
    if (const auto* m = OrderCast<TManagerOrder>(const_cast<TOrder*>(&AOrder)))
        return m->sCmdWord();
    return AOrder.sToSendText().trimmed();
}

void LogCellEdit(TRichEditCtrl* ALog, const QString& AsCaption, const QString& AsCmdWord,
                 const QString& AsOld, const QString& AsNew) {
    if (ALog)
        ALog->AddHint(QStringLiteral("%1[%2]:%3 -> %4").arg(AsCaption, AsCmdWord, AsOld, AsNew));
}

void LogRawResult(TRichEditCtrl* ALog, const TDevice& ADev, const TCmdResult& AResult, TRawKind AKind) {
    // Only a refused command writes; Ok, Timeout and NotSent leave no line.
    if (!ALog || AResult.Outcome != TOutcome::Fail)
        return;
    const TResString& what = AKind == TRawKind::Perform  ? resPerformFail
                             : AKind == TRawKind::Import ? resImportFail
                                                         : resSendFail;
    ALog->AddWarn(
        QStringLiteral("%1-%2-[%3] %4").arg(GetResString(what), ADev.DsMac(), AResult.sCmd, AResult.sReply));
}

void LogImportSummary(TRichEditCtrl* ALog, const TImportSummary& ASummary) {
    if (!ALog)
        return;
    const QString text = GetResString(resImportSummary)
                             .arg(ASummary.iSent)
                             .arg(ASummary.iOk)
                             .arg(ASummary.iFailed)
                             .arg(ASummary.iNoReply);
    // The success colour needs both no failures and no missing replies, so an import that sent no
    // lines also shows as success.
    if (ASummary.iFailed == 0 && ASummary.iNoReply == 0)
        ALog->AddOk(text);
    else
        ALog->AddWarn(text);
}
