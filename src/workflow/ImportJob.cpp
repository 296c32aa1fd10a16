/*
 * Sends the lines of an import in chunks to chosen devices and, when tracking, matches each
 * device's replies back to its lines so results can be reported per device. Send builds one
 * pending order per non-empty line for every target before any chunk goes out, so replies arriving
 * during the pauses already find their entry. The transport's rcvSave signal fills FReplies and
 * calls the optional result callback. TImportWatch wraps a tracked job for the window: it logs
 * refused lines as they come, ends once every target answered or replies stop for the quiet time,
 * then logs the missing replies and the summary and deletes itself.
 */
#include "workflow/ImportJob.h"

#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "model/ParamFile.h"
#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/RawReplies.h"
#include "workflow/SetJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// The order that matches the reply to one line: a set order for "AT+CMD=..." lines,
// otherwise a set-kind order carrying the line as it stands (its reply is judged by the
// same "+OK" rule).
std::shared_ptr<TSaveOrder> LineOrder(TOrders& AOrders, const QString& AsLine) {
    // Example: "AT+BAUD=9600" gives eq 7, command word "BAUD" (mid(3, 4)) and value "9600"; eq > 3
    // demands a non-empty word, so "AT+=1" falls through to the raw-text order.
    const qsizetype eq = AsLine.indexOf(QLatin1Char('='));
    if (AsLine.startsWith(QLatin1String("AT+")) && eq > 3)
        return AOrders.AddSave(AsLine.mid(3, eq - 3), AsLine.mid(eq + 1));
    // A raw line is sent as written plus a carriage return, the character LineOf chops off again.
    auto o = OrderCast<TSaveOrder>(AOrders.AddEx(TSaveOrder::Class()));
    o->setSToSendText(AsLine + QLatin1Char('\r'));
    return o;
}

// Drops the last character of the sent text, turning a raw order's text back into the line as the
// user wrote it.
QString LineOf(const TOrder& AOrder) {
    QString s = AOrder.sToSendText();
    s.chop(1);
    return s;
}

} // namespace

// FCtx is the connection's context, so the connection goes with the job and the handler never runs
// on a destroyed job.
TImportJob::TImportJob(TTrx* ATrx) : FTrx(ATrx) {
    if (FTrx)
        QObject::connect(FTrx, &TTrx::rcvSave, &FCtx,
                         [this](const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder) {
                             // The matcher hands a reply to the first order of that text,
                             // which may be an older one: match ours by text.
                             const auto it = FSent.find(ADev.get());
                             // Replies from devices outside the last tracked Send are ignored.
                             if (it == FSent.end())
                                 return;
                             // Takes the first unreplied entry with that text, so two identical
                             // lines to one device are matched in arrival order.
                             for (TPending& p : *it)
                                 if (!p.bReplied && p.Order->sToSendText() == AOrder->sToSendText()) {
                                     p.bReplied = true;
                                     // The outcome comes from the status of the order the matcher
                                     // handed over, the line text from ours.
                                     const TLineResult r{LineOf(*p.Order), OutcomeOf(AOrder->OrderStatus()),
                                                         AOrder->sNewRcv()};
                                     FReplies[ADev.get()].append(r);
                                     if (FOnResult)
                                         FOnResult(ADev, r);
                                     return;
                                 }
                         });
}

TImportJob::~TImportJob() = default;

void TImportJob::Send(const QList<TDevicePtr>& ATargets, const QStringList& ALines, int AiMaxSendBufLen,
                      qint32 AiDelayMs, bool AbTrack) {
    // Earlier results are dropped first; with FiExpected 0 an untracked Send counts every target
    // as fully replied.
    FTargets = ATargets;
    FReplies.clear();
    FSent.clear();
    FiExpected = 0;
    if (!FTrx || ALines.isEmpty())
        return;
    if (AbTrack) {
        // Example: lines {"AT+A=1", "", "AT+B=2"} give 3 - 1 = 2 expected replies per device.
        FiExpected = int(ALines.size() - ALines.count(QString()));
        for (const TDevicePtr& dev : ATargets) {
            QList<TPending>& sent = FSent[dev.get()];
            for (const QString& line : ALines)
                if (!line.isEmpty())
                    sent << TPending{LineOrder(dev->Orders(), line), false};
        }
        // FTrx is a QPointer that turns null once the transport is destroyed, hence the checks
        // before each use.
        for (const TDevicePtr& dev : ATargets) {
            if (!FTrx)
                return;
            if (!dev->bEchoSent())
                SendEchoOn(FTrx, dev);
        }
    }
    if (!FTrx)
        return;
    // The selection is what limits SendStrToDevs to exactly these targets.
    SelectOnly(FTrx->GetDevices(), ATargets);
    const QStringList chunks = ImportChunks(ALines, AiMaxSendBufLen);
    for (int i = 0; i < chunks.size(); ++i) {
        if (i > 0)
            Delay(AiDelayMs);
        if (!FTrx)
            return;
        FTrx->SendStrToDevs(chunks[i]);
    }
}

// A device counts as done once its replies reach FiExpected.
int TImportJob::RepliedDevices() const {
    int done = 0;
    for (const TDevicePtr& d : FTargets)
        if (FReplies.value(d.get()).size() >= FiExpected)
            ++done;
    return done;
}

bool TImportJob::Wait(int AiMs) {
    return WaitUntil([this] { return RepliedDevices() == FTargets.size(); }, AiMs);
}

// Example: three tracked lines with two replies give the two replies in arrival order, then one
// Timeout entry.
QList<TImportJob::TLineResult> TImportJob::Results(const TDevicePtr& ADev) const {
    QList<TLineResult> out = FReplies.value(ADev.get());
    for (const TPending& p : FSent.value(ADev.get()))
        if (!p.bReplied)
            out.append(TLineResult{LineOf(*p.Order), TOutcome::Timeout, QString()});
    return out;
}

bool TImportJob::Incomplete(const TDevicePtr& ADev) const {
    return FReplies.value(ADev.get()).size() < FiExpected;
}

// iSent counts per line and target, so two lines to three devices give 6; every outcome besides Ok
// and Fail counts as no reply.
TImportSummary TImportJob::Summary() const {
    TImportSummary s;
    for (const TDevicePtr& d : FTargets)
        for (const TLineResult& r : Results(d)) {
            ++s.iSent;
            if (r.Outcome == TOutcome::Ok)
                ++s.iOk;
            else if (r.Outcome == TOutcome::Fail)
                ++s.iFailed;
            else
                ++s.iNoReply;
        }
    return s;
}

namespace {
// Keeps a window import alive until its replies are in or overdue; not a child of the
// transport, which may go while the chunks are being sent.
class TImportWatch : public QObject {
public:
    // Parented to the application rather than the transport, so it outlives both; End deletes it.
    TImportWatch(TTrx* ATrx, TRichEditCtrl* ALog, int AiNoReplyMs)
        : QObject(QCoreApplication::instance()), FJob(ATrx), FLog(ALog), FiNoReplyMs(AiNoReplyMs) {
        FQuiet.start();
        // Each reply restarts the quiet clock; while Send is still running, End is not queued, and
        // Run checks completion afterwards.
        FJob.SetOnResult([this](const TDevicePtr& ADev, const TImportJob::TLineResult& AResult) {
            FQuiet.restart();
            if (FLog && ADev)
                LogRawResult(FLog, *ADev, TCmdResult{AResult.sLine, AResult.Outcome, AResult.sReply},
                             TRawKind::Import);
            if (!FbSending && FJob.RepliedDevices() == FJob.Targets().size())
                QTimer::singleShot(0, this, [this] { End(); });
        });
        FTimer.setSingleShot(true);
        // The timer rearms for the rest of the quiet time: with 3000 ms and a reply 1200 ms before
        // firing, it restarts for 1800 ms.
        connect(&FTimer, &QTimer::timeout, this, [this] {
            const int quiet = int(FQuiet.elapsed());
            if (quiet >= FiNoReplyMs)
                End();
            else
                FTimer.start(FiNoReplyMs - quiet);
        });
    }
    void Run(const QList<TDevicePtr>& ATargets, const QStringList& ALines, int AiMaxSendBufLen,
             qint32 AiDelayMs) {
        // FbSending keeps replies that arrive during the pauses between chunks from ending the
        // watch before all chunks went out.
        FbSending = true;
        FJob.Send(ATargets, ALines, AiMaxSendBufLen, AiDelayMs, true);
        FbSending = false;
        // The quiet time counts from the last chunk.
        FQuiet.restart();
        if (FJob.RepliedDevices() == FJob.Targets().size())
            End();
        else
            FTimer.start(FiNoReplyMs);
    }

private:
    // FbEnded makes a second End, from the timer or a queued call, do nothing.
    void End() {
        if (FbEnded)
            return;
        FbEnded = true;
        FTimer.stop();
        if (FLog)
            for (const TDevicePtr& d : FJob.Targets()) {
                int silent = 0;
                // Lines that are neither Ok nor Fail are the Timeout entries Results adds for
                // unanswered lines.
                for (const TImportJob::TLineResult& r : FJob.Results(d))
                    if (r.Outcome != TOutcome::Ok && r.Outcome != TOutcome::Fail)
                        ++silent;
                if (silent > 0)
                    FLog->AddWarn(GetResString(resImportNoReply).arg(d->DsMac()).arg(silent));
            }
        LogImportSummary(FLog, FJob.Summary());
        deleteLater();
    }
    TImportJob FJob;
    QPointer<TRichEditCtrl> FLog;
    int FiNoReplyMs;
    QElapsedTimer FQuiet;
    QTimer FTimer;
    bool FbSending = false;
    bool FbEnded = false;
};
} // namespace

void ImportReported(TTrx* ATrx, const QList<TDevicePtr>& ATargets, const QStringList& ALines,
                    int AiMaxSendBufLen, qint32 AiDelayMs, TRichEditCtrl* ALog, int AiNoReplyMs) {
    // With nothing to send no watch is made, so no summary is logged either.
    if (!ATrx || ATargets.isEmpty() || ALines.isEmpty())
        return;
    (new TImportWatch(ATrx, ALog, AiNoReplyMs))->Run(ATargets, ALines, AiMaxSendBufLen, AiDelayMs);
}
