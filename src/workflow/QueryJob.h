#pragma once

#include "model/Device.h"
#include "transport/Trx.h"
#include "workflow/Outcome.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <vector>

class TDmDatabase;

// The query of one or several devices: each order list rebuilt from the catalogue, the
// module's echo switched on, the asked queries sent in paced batches (several devices side
// by side), and for callers that wait, the wait for the replies. The transport may go away
// during any pause; the job then stops quietly.
class TQueryJob {
public:
    TQueryJob(TTrx* ATrx, TDmDatabase* ADb);

    // The catalogue's spelling of each asked word (compared ignoring case); words the
    // catalogue lacks go to AUnknown.
    static QStringList CatalogueWords(TDmDatabase* ADb, const QStringList& AAsked, QStringList& AUnknown);

    // Rebuilds each device's order list (earlier set orders go with it): one query order per
    // catalogue command, asked (bExpand) when AOnly is empty or names its word. A caller may
    // change bExpand before Send (the window asks the visible rows only).
    void Prepare(const QList<TDevicePtr>& ADevs, const QStringList& AOnly = {});
    // Each device becomes the current one and gets the echo command; then the asked queries
    // go out AiMaxSendCount per transmission, AiDelayMs apart.
    void Send(quint16 AiMaxSendCount, qint32 AiDelayMs);
    // Until no asked query is still waiting for its reply, AiMs at most, or until the
    // transport is gone; true when none is waiting.
    bool Wait(int AiMs);

    // Ends Send where it stands (from a handler that runs during one of its pauses): the
    // batches not yet sent are not sent.
    void Stop() { *FStop = true; }
    TStopFlag StopFlag() const { return FStop; }

    const QList<TDevicePtr>& Devices() const { return FDevs; }
    // The asked queries of a device as Send found them, in list order.
    std::vector<std::shared_ptr<TQueryOrder>> Asked(const TDevicePtr& ADev) const;
    // The worst outcome among a device's asked queries (Ok when none was asked).
    TOutcome DeviceOutcome(const TDevicePtr& ADev) const;
    // Devices whose every asked query has been answered.
    int AnsweredDevices() const;

private:
    QPointer<TTrx> FTrx;
    TDmDatabase* FDb;
    QList<TDevicePtr> FDevs;
    std::vector<std::vector<std::shared_ptr<TQueryOrder>>> FAsked;
    TStopFlag FStop = std::make_shared<bool>(false);
};
