#pragma once

#include "model/Device.h"
#include "workflow/Outcome.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class TTrx;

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
};
