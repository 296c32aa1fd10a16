#pragma once

#include "model/Parse.h"
#include "transport/SendIntf.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// One device's order list for TTrx::SendOrdersTogether.
struct TrDevOrders {
    TDevicePtr Dev;
    TOrders* pOrders = nullptr;
};

// Shared between a batch sender and whoever may end it: set to true, the sender sends nothing
// more (it looks at it before each transmission, so also after each pause).
using TStopFlag = std::shared_ptr<bool>;

// Common base of the transports: owns the device registry and the two reply parsers, keeps
// the event handlers, batches orders and turns received text into results and new devices.
// Descendants add the medium (DoSendStr, receiving, configuration, search).
class TTrx : public QObject, public ISend {
    Q_OBJECT
public:
    explicit TTrx(QObject* AOwner = nullptr);
    ~TTrx() override;

    TDevices& Devices() { return FDevices; }
    const TDevices& Devices() const { return FDevices; }

    void SendStrToDev(const TDevicePtr& ADev, const QString& AsStr) override;
    void SendOrderToDev(const TDevicePtr& ADev, const TOrderPtr& AOrder) override;
    // The batch sender: included orders go out AiMaxSendCount at a time (0: all in one
    // text), each batch followed by a pause of AiDelayMs. Query orders whose row is hidden
    // (bExpand false) are skipped. Orders appended during the pauses are not sent.
    void SendOrdersToDev(const TDevicePtr& ADev, TOrders* AOrders, quint16 AiMaxSendCount,
                         qint32 AiDelayMs) override;
    void SendStrToDevs(const QString& AsStr) override;
    void SendOrderToDevs(const TOrderPtr& AOrder) override;
    void SendOrdersToDevs(TOrders* AOrders, quint16 AiMaxSendCount, qint32 AiDelayMs) override;
    // Several devices' lists side by side: in each round every device still valid gets its
    // next transmission (the texts SendOrdersToDev would send it), then all share one pause
    // of AiDelayMs. Each device sees the spacing it would see alone, and many devices take
    // about as long as one. A device dropped from the registry drops out; a destroyed
    // transport ends it all.
    void SendOrdersTogether(const std::vector<TrDevOrders>& ALists, quint16 AiMaxSendCount, qint32 AiDelayMs,
                            const TStopFlag& AStop = {});
    // The given orders of one device, batched and paced like a whole list (query orders
    // included only while bExpand).
    void SendOrderSeqToDev(const TDevicePtr& ADev, std::vector<TOrderPtr> AOrders, quint16 AiMaxSendCount,
                           qint32 AiDelayMs, const TStopFlag& AStop = {});
    void RegisterOnNewDev(TNewDevEvent ANewDev) override;
    void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) override;
    void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) override;

    QObject* AsQObject() override { return this; }

    // Text received from a known device: matched orders get their status and values, then
    // one event each, in reply-line order. A line cut across receptions is matched once it
    // is whole; an unterminated tail is matched anyway after TAIL_WAIT_MS of silence.
    void PerformParseOrder(const TDevicePtr& ADev, const QString& AsRcv);
    static constexpr int TAIL_WAIT_MS = 300;
    // A datagram from an unknown sender: registers the device if it is a valid search reply.
    void PerformParseSearch(const QString& AsRcv, const TrBinding& ABinding);

signals:
    // Every listener hears every event, beside the one registered handler of each kind; a
    // listener may pause, and the transport may be gone when it returns.
    void newDev(const TDevicePtr& ADev);
    void rcvQuery(const TDevicePtr& ADev, const std::shared_ptr<TQueryOrder>& AOrder);
    void rcvSave(const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder);
    // Text from a known device, as received, before it is matched to orders.
    void received(const TDevicePtr& ADev, const QString& AsText);
    // Orders whose text has just been handed to the medium (its write pause over): their
    // replies are due from now on.
    void ordersSent(const TDevicePtr& ADev, const QList<TOrderPtr>& AOrders);

protected:
    // Puts one text on the medium towards one device (none for the serial transport).
    virtual void DoSendStr(const TDevicePtr& ADev, const QString& AsStr);

    TDevices FDevices;
    // Set by DoSendStr when the medium refused the text (a closed port): its orders stay
    // unsent.
    bool FbSendRefused = false;
    TNewDevEvent OnNewDev;
    TRcvQueryEvent OnRcvQuery;
    TRcvSaveEvent OnRcvSave;
    IParseOrderPtr FIParseOrder;
    IParseSearchPtr FIParseSearch;

private:
    class TBatcher;
    // The one batch sender behind all the others.
    void SendBatches(std::vector<TBatcher>& ABatchers, qint32 AiDelayMs, const TStopFlag& AStop);
    void MatchReplies(const TDevicePtr& ADev, const QString& AsText);
    void FlushTail(TDevice* AKey);
    bool StillValid(const TBatcher& ABatcher) const;
    std::vector<TDevicePtr> SelectedDevs() const;

    // Per device: text after its last complete line, waiting for the rest.
    struct TTail {
        std::weak_ptr<TDevice> Dev;
        QString sText;
        quint64 iSerial = 0;
    };
    QHash<TDevice*, TTail> FTails;
    quint64 FiTailSerial = 0;
};
