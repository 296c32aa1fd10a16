#pragma once

#include "model/Device.h"
#include "workflow/Outcome.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class TRichEditCtrl;
class TTrx;

// Counts over every tracked line sent to every target.
struct TImportSummary {
    int iSent = 0;
    int iOk = 0;
    int iFailed = 0;
    int iNoReply = 0;
};

// An import: the lines of a parameter file sent in chunks to the selected devices (over the
// serial transport: to the port), a pause between two chunks. With tracking, each line
// also becomes an order on every target's list, so its reply is matched and reported.
class TImportJob {
public:
    struct TLineResult {
        QString sLine;
        TOutcome Outcome;
        QString sReply;
    };

    explicit TImportJob(TTrx* ATrx);
    ~TImportJob();
    TImportJob(const TImportJob&) = delete;
    TImportJob& operator=(const TImportJob&) = delete;

    // ALines as an edit box holds them (empty lines go out as a bare line end). Marks
    // exactly ATargets as selected; with AbTrack the echo goes first and each non-empty
    // line gets its order.
    void Send(const QList<TDevicePtr>& ATargets, const QStringList& ALines, int AiMaxSendBufLen,
              qint32 AiDelayMs, bool AbTrack);
    // Until every target has as many replies as there were non-empty lines, AiMs at most.
    bool Wait(int AiMs);
    int RepliedDevices() const;
    // The replies of a device in arrival order, then the lines that got none (Timeout).
    QList<TLineResult> Results(const TDevicePtr& ADev) const;
    // Fewer replies than lines arrived from the device.
    bool Incomplete(const TDevicePtr& ADev) const;
    // Over Results of every target.
    TImportSummary Summary() const;
    // Hears each tracked line's result as its reply arrives.
    void SetOnResult(std::function<void(const TDevicePtr& ADev, const TLineResult& AResult)> AOnResult) {
        FOnResult = std::move(AOnResult);
    }
    const QList<TDevicePtr>& Targets() const { return FTargets; }

private:
    struct TPending {
        std::shared_ptr<TSaveOrder> Order;
        bool bReplied = false;
    };
    QPointer<TTrx> FTrx;
    QObject FCtx;
    QList<TDevicePtr> FTargets;
    int FiExpected = 0;
    QHash<TDevice*, QList<TLineResult>> FReplies;
    QHash<TDevice*, QList<TPending>> FSent;
    std::function<void(const TDevicePtr&, const TLineResult&)> FOnResult;
};

// How long an import in the window waits for replies after its last chunk or reply.
constexpr int IMPORT_NO_REPLY_MS = 3000;

// The window's import: the lines go out as TImportJob sends them (tracked, with the pauses
// between chunks); without waiting any longer, each refused line is logged on ALog as it
// arrives, and when all have answered or AiNoReplyMs passed without a reply, the lines
// without reply (per device) and the summary.
void ImportReported(TTrx* ATrx, const QList<TDevicePtr>& ATargets, const QStringList& ALines,
                    int AiMaxSendBufLen, qint32 AiDelayMs, TRichEditCtrl* ALog,
                    int AiNoReplyMs = IMPORT_NO_REPLY_MS);
