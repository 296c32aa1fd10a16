#pragma once

#include "model/Device.h"
#include "workflow/RawReplies.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class TRichEditCtrl;
class TTrx;

using TCmdResultFn = std::function<void(const TDevicePtr& ADev, const TCmdResult& AResult)>;

// Raw text to the selected devices (over the serial transport: to the port), with what
// each target answered as raw text and each command line's result.
class TRawSendJob {
public:
    explicit TRawSendJob(TTrx* ATrx);
    ~TRawSendJob();
    TRawSendJob(const TRawSendJob&) = delete;
    TRawSendJob& operator=(const TRawSendJob&) = delete;

    // Marks exactly ATargets as selected and sends AsText to them.
    void Send(const QList<TDevicePtr>& ATargets, const QString& AsText);
    // Sends AsText to each of ATargets, leaving the selection as it is.
    void SendEach(const QList<TDevicePtr>& ATargets, const QString& AsText);
    // Until every target has answered and the line has been quiet for AiQuietMs, or the
    // timeout has passed and the line is quiet; a module that never stops talking is cut
    // off AiQuietMs after the timeout.
    void Wait(int AiTimeoutMs, int AiQuietMs);
    QString Received(const TDevicePtr& ADev) const { return FRx.value(ADev.get()); }
    // Each command line's result so far (complete reply lines only), or with AbFinal all
    // of them, the unanswered ones timed out.
    QList<TCmdResult> Results(const TDevicePtr& ADev, bool AbFinal) const;
    // Timeout when the device said nothing, Fail when it refused anything, else Ok.
    TOutcome Outcome(const TDevicePtr& ADev) const;
    // Every target has answered every command line.
    bool AllAnswered() const;
    // Hears each result once, as its reply line completes; Finish reports the rest.
    void SetOnResult(TCmdResultFn AOnResult) { FOnResult = std::move(AOnResult); }
    void Finish();
    int msSinceLastRx() const { return int(FLastRx.elapsed()); }

private:
    void Report(const TDevicePtr& ADev, bool AbFinal);

    QPointer<TTrx> FTrx;
    QObject FCtx;
    QList<TDevicePtr> FTargets;
    QStringList FCmds;
    QHash<TDevice*, QString> FRx;
    QHash<TDevice*, int> FReported;
    TCmdResultFn FOnResult;
    QElapsedTimer FLastRx;
};

// How long a watched raw send waits for more replies after the last traffic.
constexpr int RAW_REPLY_QUIET_MS = 3000;

// Sends AsText to each of ATargets (the selection stays) and reports each command line's
// result as its reply arrives, without waiting: the watch lives on the transport and ends
// when all have answered, or AiQuietMs after the last sent or received text, reporting
// the unanswered lines as Timeout.
void SendRawWatched(TTrx* ATrx, const QList<TDevicePtr>& ATargets, const QString& AsText,
                    TCmdResultFn AOnResult, int AiQuietMs = RAW_REPLY_QUIET_MS);
// The window's send box and perform macros: SendRawWatched with each refusal logged on
// ALog as a failure line naming the command and the module.
void SendRawReported(TTrx* ATrx, const QList<TDevicePtr>& ATargets, const QString& AsText, TRawKind AKind,
                     TRichEditCtrl* ALog);
