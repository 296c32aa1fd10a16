#pragma once

#include "model/Device.h"
#include "workflow/Outcome.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>

class TTrx;

// A set: one set order carrying all values of a command appended to each device's order
// list and sent to each device, in the given order. Replies come through the transport's
// set-reply event; callers that need the results wait for them here.
class TSetJob {
public:
    struct TResult {
        TDevicePtr Dev;
        std::shared_ptr<TSaveOrder> Order;
        TOutcome Outcome;
        QString sReply;
    };

    explicit TSetJob(TTrx* ATrx) : FTrx(ATrx) {}

    // With AbEchoFirst a device that has not had the echo command from this program gets it
    // first: without the echo its reply cannot be matched (it may never have been queried).
    void Send(const QList<TDevicePtr>& ADevs, const QString& AsCmdWord, const QString& AsValues,
              bool AbEchoFirst);
    // Each device with a value text of its own.
    void Send(const QList<QPair<TDevicePtr, QString>>& ATargets, const QString& AsCmdWord, bool AbEchoFirst);
    // Until every sent order has its reply, AiMs at most; true when all have.
    bool Wait(int AiMs);
    QList<TResult> Results() const;

private:
    struct TSent {
        TDevicePtr Dev;
        std::shared_ptr<TSaveOrder> Order;
        bool bSent = false;
    };
    QPointer<TTrx> FTrx;
    QList<TSent> FSent;
};

// The value text that sets field AiField of a command to AsValue on ADev and keeps the
// device's own other fields, as last read from it (or accepted by it since). Null when the
// command has other fields and this device's have not been read: another module's values
// must never stand in for them.
QString EditedValueText(const TDevice& ADev, const QString& AsCmdWord, int AiField, const QString& AsValue);
// The same for several fields (by position from 0) at once.
QString EditedValuesText(const TDevice& ADev, const QString& AsCmdWord, const QMap<int, QString>& AFields);

// The echo command to one device, remembered on the device.
void SendEchoOn(TTrx* ATrx, const TDevicePtr& ADev);

// The devices marked as selected, in registration order: where a grid edit goes.
QList<TDevicePtr> SelectedDevices(const TDevices* ADevs);
// Marks exactly ATargets as selected, so the transport's sends "to all selected" reach them.
void SelectOnly(TDevices* ADevs, const QList<TDevicePtr>& ATargets);
