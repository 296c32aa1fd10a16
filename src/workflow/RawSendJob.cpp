/*
 * Sends raw text to chosen devices and collects what each one answers. The constructor routes the
 * transport's received text into FRx, one buffer per target device. Results and Outcome judge that
 * buffer against the command lines split from the sent text. Report hands each newly completed
 * result to FOnResult once, counting per device in FReported. Send and SendEach reset all of this
 * state before writing. TRawSendWatch keeps a job on the heap for callers that do not wait: it
 * ends the job when all lines are answered or the line has gone quiet, and Finish then reports the
 * rest as final.
 */
#include "workflow/RawSendJob.h"

#include "log/RichEditCtrl.h"
#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/SetJob.h"

#include <QCoreApplication>
#include <QTimer>

TRawSendJob::TRawSendJob(TTrx* ATrx) : FTrx(ATrx) {
    FLastRx.start();
    // The connection's context is FCtx, a member, so it is cut when the job is destroyed and the
    // lambda cannot run on a dead job.
    if (FTrx)
        QObject::connect(FTrx, &TTrx::received, &FCtx, [this](const TDevicePtr& ADev, const QString& AsText) {
            // FTargets is replaced on each send, so text from devices outside the current send is
            // ignored.
            if (!ADev || !FTargets.contains(ADev))
                return;
            // Text can arrive in pieces. Appending keeps the whole reply, so JudgeRawReplies can
            // split it into complete lines.
            FRx[ADev.get()] += AsText;
            // Every received piece restarts the quiet clock that Wait and the watch's timer
            // measure.
            FLastRx.restart();
            // Reported as not final, so only lines whose reply is complete go out now.
            if (FOnResult)
                Report(ADev, false);
        });
}

TRawSendJob::~TRawSendJob() = default;

void TRawSendJob::Send(const QList<TDevicePtr>& ATargets, const QString& AsText) {
    FTargets = ATargets;
    FCmds = RawCommandLines(AsText);
    FRx.clear();
    FReported.clear();
    // Restarted so the quiet period counts from this send and not from earlier traffic.
    FLastRx.restart();
    if (!FTrx)
        return;
    // SelectOnly marks exactly the targets, so the transport's send to the selected devices
    // reaches them. The selection stays changed afterwards.
    SelectOnly(FTrx->GetDevices(), ATargets);
    FTrx->SendStrToDevs(AsText);
}

void TRawSendJob::SendEach(const QList<TDevicePtr>& ATargets, const QString& AsText) {
    FTargets = ATargets;
    FCmds = RawCommandLines(AsText);
    FRx.clear();
    FReported.clear();
    FLastRx.restart();
    for (const TDevicePtr& dev : ATargets) {
        // A send may pause; the transport may go meanwhile.
        if (!FTrx)
            return;
        // A target no longer in the transport's list is skipped. It stays in FTargets, and with no
        // text received its Outcome is Timeout.
        if (FTrx->Devices().Contains(dev.get()))
            FTrx->SendStrToDev(dev, AsText);
    }
    // Restarted again because the writes may have paused; the quiet time counts from the last
    // write.
    FLastRx.restart();
}

// WaitUntil is capped at timeout plus quiet. Example: timeout 2000 and quiet 500, with every
// target answering at 300 ms; the wait ends at about 800 ms.
void TRawSendJob::Wait(int AiTimeoutMs, int AiQuietMs) {
    // Checks only that each target sent some text, not that every command line is answered.
    const auto allHeard = [this] {
        for (const TDevicePtr& d : FTargets)
            if (FRx.value(d.get()).isEmpty())
                return false;
        return true;
    };
    QElapsedTimer since;
    since.start();
    WaitUntil(
        [&] { return FLastRx.elapsed() >= AiQuietMs && (allHeard() || since.elapsed() >= AiTimeoutMs); },
        AiTimeoutMs + AiQuietMs);
}

QList<TCmdResult> TRawSendJob::Results(const TDevicePtr& ADev, bool AbFinal) const {
    // Recomputed from the whole buffer on each call, so results only grow as more text arrives.
    return JudgeRawReplies(FCmds, FRx.value(ADev.get()), AbFinal);
}

TOutcome TRawSendJob::Outcome(const TDevicePtr& ADev) const {
    // Timeout means no text at all. A device that answered only some lines gets those unanswered
    // lines timed out by the final results, and the first Fail decides.
    if (FRx.value(ADev.get()).isEmpty())
        return TOutcome::Timeout;
    for (const TCmdResult& r : Results(ADev, true))
        if (r.Outcome == TOutcome::Fail)
            return TOutcome::Fail;
    return TOutcome::Ok;
}

bool TRawSendJob::AllAnswered() const {
    for (const TDevicePtr& d : FTargets)
        if (Results(d, false).size() < FCmds.size())
            return false;
    return true;
}

void TRawSendJob::Report(const TDevicePtr& ADev, bool AbFinal) {
    const QList<TCmdResult> results = Results(ADev, AbFinal);
    // operator[] inserts 0 for a device's first report, so done counts the results already passed
    // on and is updated in place.
    int& done = FReported[ADev.get()];
    // With AbFinal the list can be longer than before, adding Timeout results for unanswered
    // lines; only the new tail is reported.
    while (done < results.size()) {
        const TCmdResult r = results[done++];
        FOnResult(ADev, r);
    }
}

void TRawSendJob::Finish() {
    if (!FOnResult)
        return;
    // Loops over a copy, so a callback that starts a new send and replaces FTargets cannot disturb
    // the loop.
    for (const TDevicePtr& d : QList<TDevicePtr>(FTargets))
        Report(d, true);
}

namespace {
// Keeps a watched send alive until its replies are in or overdue. Not a child of the
// transport: that may go during the send's pauses, while this is still on the stack.
class TRawSendWatch : public QObject {
public:
    TRawSendWatch(TTrx* ATrx, TCmdResultFn AOnResult, int AiQuietMs)
        : QObject(QCoreApplication::instance()), FJob(ATrx), FiQuietMs(AiQuietMs) {
        FJob.SetOnResult(std::move(AOnResult));
        FTimer.setSingleShot(true);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            const int quiet = FJob.msSinceLastRx();
            if (FJob.AllAnswered() || quiet >= FiQuietMs)
                End();
            else
                FTimer.start(FiQuietMs - quiet);
        });
        // Connected after the job's own handler, so the job has heard the text.
        connect(ATrx, &TTrx::received, this, [this] {
            if (FJob.AllAnswered())
                End();
        });
    }
    void Run(const QList<TDevicePtr>& ATargets, const QString& AsText) {
        // FbSending blocks End while SendEach is running, even if a write pause lets every reply
        // arrive.
        FbSending = true;
        FJob.SendEach(ATargets, AsText);
        FbSending = false;
        // The quiet time counts from the end of the sending, which may have paused.
        FTimer.start(FiQuietMs);
        // Catches the case where all replies came during the sending, when End was still blocked.
        if (FJob.AllAnswered())
            End();
    }

private:
    // Never while sending: the send is on the stack.
    void End() {
        if (FbEnded || FbSending)
            return;
        // End can be reached from both the timer and the received handler; FbEnded makes it act
        // once.
        FbEnded = true;
        FTimer.stop();
        // Finish reports each line not yet reported as final, so unanswered ones come out as
        // Timeout.
        FJob.Finish();
        deleteLater();
    }
    TRawSendJob FJob;
    QTimer FTimer;
    int FiQuietMs;
    bool FbSending = false;
    bool FbEnded = false;
};
} // namespace

void SendRawWatched(TTrx* ATrx, const QList<TDevicePtr>& ATargets, const QString& AsText,
                    TCmdResultFn AOnResult, int AiQuietMs) {
    // Returns without creating a watch, so AOnResult is never called.
    if (!ATrx || ATargets.isEmpty())
        return;
    (new TRawSendWatch(ATrx, std::move(AOnResult), AiQuietMs))->Run(ATargets, AsText);
}

void SendRawReported(TTrx* ATrx, const QList<TDevicePtr>& ATargets, const QString& AsText, TRawKind AKind,
                     TRichEditCtrl* ALog) {
    // Through the QPointer, a log widget that is destroyed before the replies come is skipped
    // rather than used.
    QPointer<TRichEditCtrl> log(ALog);
    SendRawWatched(ATrx, ATargets, AsText, [log, AKind](const TDevicePtr& ADev, const TCmdResult& AResult) {
        if (log && ADev)
            LogRawResult(log, *ADev, AResult, AKind);
    });
}
