#include "transport/Trx.h"

#include "model/ParseImpl.h"
#include "settings/Public.h"
#include "util/ProFun.h"

#include <QPointer>
#include <QTimer>

TTrx::TTrx(QObject* AOwner) : QObject(AOwner) {
    const QString word = QString::fromLatin1(DEFAULT_SEARCH_WORD).toLower();
    FIParseSearch = std::make_shared<TMultiOrderParse>(word);
    FIParseOrder = std::make_shared<TMultiOrderParse>(word);
}

TTrx::~TTrx() {
    FDevices.Clear();
}

void TTrx::DoSendStr(const TDevicePtr& ADev, const QString& AsStr) {
    Q_UNUSED(ADev);
    Q_UNUSED(AsStr);
}

void TTrx::SendStrToDev(const TDevicePtr& ADev, const QString& AsStr) {
    DoSendStr(ADev, AsStr);
}

void TTrx::SendOrderToDev(const TDevicePtr& ADev, const TOrderPtr& AOrder) {
    if (!AOrder)
        return;
    QPointer<TTrx> self(this);
    FbSendRefused = false;
    SendStrToDev(ADev, AOrder->sToSendText());
    if (self && !FbSendRefused)
        emit ordersSent(ADev, {AOrder});
}

// The batching rule: which orders of a list go out and how they are joined into
// transmissions. It hands out one transmission at a time, so the pauses between them are the
// sender's; an order is judged only when reached, after the pauses before it.
class TTrx::TBatcher {
public:
    TBatcher(TDevicePtr ADev, std::vector<TOrderPtr> AOrders, quint16 AiMaxSendCount, bool AbRegistered)
        : FDev(std::move(ADev)), FOrders(std::move(AOrders)), FiMax(AiMaxSendCount),
          FbRegistered(AbRegistered) {}

    const TDevicePtr& Dev() const { return FDev; }
    // Devices outside the registry (the serial one) cannot be dropped by a search.
    bool Registered() const { return FbRegistered; }
    bool Done() const { return FbDone; }
    void Stop() { FbDone = true; }

    // The next text to send and the orders it carries; false when the list is exhausted.
    bool Next(QString& AsText, QList<TOrderPtr>& AOrders) {
        QString pending;
        AOrders.clear();
        quint16 count = 0;
        while (!FbDone && FiPos < FOrders.size()) {
            const TOrderPtr& order = FOrders[FiPos++];
            // An order dropped from its list meanwhile is no longer part of the batch.
            if (!order || !order->Collection())
                continue;
            if (order->OrderClass() == TQueryOrder::Class()) {
                auto query = OrderCast<TQueryOrder>(order);
                if (query && !query->bExpand())
                    continue;
            }
            pending += order->sToSendText();
            order->setOrderStatus(osWaitResult);
            AOrders.append(order);
            ++count;
            if (count == FiMax) {
                AsText = pending;
                return true;
            }
        }
        FbDone = true;
        if (pending.isEmpty())
            return false;
        AsText = pending;
        return true;
    }

private:
    TDevicePtr FDev;
    std::vector<TOrderPtr> FOrders;
    size_t FiPos = 0;
    quint16 FiMax;
    bool FbRegistered;
    bool FbDone = false;
};

bool TTrx::StillValid(const TBatcher& ABatcher) const {
    return !ABatcher.Registered() || FDevices.Contains(ABatcher.Dev().get());
}

void TTrx::SendBatches(std::vector<TBatcher>& ABatchers, qint32 AiDelayMs, const TStopFlag& AStop) {
    QPointer<TTrx> self(this);
    const auto stopped = [&AStop] { return AStop && *AStop; };
    for (;;) {
        bool sent = false;
        QString text;
        QList<TOrderPtr> orders;
        for (TBatcher& b : ABatchers) {
            // A send may have paused and let someone end this sender.
            if (stopped())
                return;
            if (b.Done() || !b.Next(text, orders))
                continue;
            FbSendRefused = false;
            SendStrToDev(b.Dev(), text);
            // The send may have let this transport go, or a search drop the device.
            if (!self)
                return;
            if (FbSendRefused) {
                for (const TOrderPtr& o : orders)
                    o->setOrderStatus(osUnExecuted);
            } else {
                emit ordersSent(b.Dev(), orders);
                if (!self)
                    return;
            }
            if (StillValid(b))
                sent = true;
            else
                b.Stop();
        }
        if (!sent)
            return;
        Delay(AiDelayMs);
        if (!self)
            return;
        for (TBatcher& b : ABatchers)
            if (!b.Done() && !StillValid(b))
                b.Stop();
    }
}

void TTrx::SendOrdersToDev(const TDevicePtr& ADev, TOrders* AOrders, quint16 AiMaxSendCount,
                           qint32 AiDelayMs) {
    SendOrdersTogether({TrDevOrders{ADev, AOrders}}, AiMaxSendCount, AiDelayMs);
}

void TTrx::SendOrderSeqToDev(const TDevicePtr& ADev, std::vector<TOrderPtr> AOrders, quint16 AiMaxSendCount,
                             qint32 AiDelayMs, const TStopFlag& AStop) {
    std::vector<TBatcher> one;
    one.emplace_back(ADev, std::move(AOrders), AiMaxSendCount, ADev && FDevices.Contains(ADev.get()));
    SendBatches(one, AiDelayMs, AStop);
}

void TTrx::SendOrdersTogether(const std::vector<TrDevOrders>& ALists, quint16 AiMaxSendCount,
                              qint32 AiDelayMs, const TStopFlag& AStop) {
    std::vector<TBatcher> batchers;
    batchers.reserve(ALists.size());
    for (const TrDevOrders& l : ALists) {
        if (!l.pOrders)
            continue;
        // A list may be cleared or freed during a pause: work on the orders it holds now.
        batchers.emplace_back(l.Dev, std::vector<TOrderPtr>(l.pOrders->begin(), l.pOrders->end()),
                              AiMaxSendCount, l.Dev && FDevices.Contains(l.Dev.get()));
    }
    SendBatches(batchers, AiDelayMs, AStop);
}

std::vector<TDevicePtr> TTrx::SelectedDevs() const {
    std::vector<TDevicePtr> devs;
    for (const TDevicePtr& dev : FDevices)
        if (dev->DbChecked())
            devs.push_back(dev);
    return devs;
}

void TTrx::SendStrToDevs(const QString& AsStr) {
    QPointer<TTrx> self(this);
    for (const TDevicePtr& dev : SelectedDevs()) {
        if (!self)
            return;
        if (FDevices.Contains(dev.get()))
            SendStrToDev(dev, AsStr);
    }
}

void TTrx::SendOrderToDevs(const TOrderPtr& AOrder) {
    if (AOrder)
        SendStrToDevs(AOrder->sToSendText());
}

void TTrx::SendOrdersToDevs(TOrders* AOrders, quint16 AiMaxSendCount, qint32 AiDelayMs) {
    if (!AOrders)
        return;
    const std::vector<TOrderPtr> orders(AOrders->begin(), AOrders->end());
    QPointer<TTrx> self(this);
    for (const TDevicePtr& dev : SelectedDevs()) {
        if (!self)
            return;
        if (!FDevices.Contains(dev.get()))
            continue;
        std::vector<TBatcher> one;
        one.emplace_back(dev, orders, AiMaxSendCount, true);
        SendBatches(one, AiDelayMs, {});
    }
}

void TTrx::RegisterOnNewDev(TNewDevEvent ANewDev) {
    OnNewDev = std::move(ANewDev);
}

void TTrx::RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) {
    OnRcvQuery = std::move(ARcvQuery);
}

void TTrx::RegisterOnRcvSave(TRcvSaveEvent ARcvSave) {
    OnRcvSave = std::move(ARcvSave);
}

void TTrx::PerformParseOrder(const TDevicePtr& ADev, const QString& AsRcv) {
    if (!ADev)
        return;
    QPointer<TTrx> self(this);
    emit received(ADev, AsRcv);
    if (!self)
        return;
    // Modules cut replies anywhere (datagrams, serial reads): a part of a line would be taken
    // for the reply and the rest for the next, so only whole lines are matched.
    TTail& tail = FTails[ADev.get()];
    if (tail.Dev.lock() != ADev)
        tail = TTail{ADev, QString(), 0};
    const QString text = tail.sText + AsRcv;
    const qsizetype end = text.lastIndexOf(QLatin1String("\r\n"));
    tail.sText = text.mid(end < 0 ? 0 : end + 2);
    const quint64 serial = tail.iSerial = ++FiTailSerial;
    TDevice* key = ADev.get();
    if (tail.sText.isEmpty())
        FTails.remove(key);
    else
        QTimer::singleShot(TAIL_WAIT_MS, this, [this, key, serial] {
            const auto it = FTails.constFind(key);
            if (it != FTails.constEnd() && it->iSerial == serial)
                FlushTail(key);
        });
    if (end >= 0)
        MatchReplies(ADev, text.left(end + 2));
}

void TTrx::FlushTail(TDevice* AKey) {
    const TTail tail = FTails.take(AKey);
    // A device a search has dropped meanwhile hears the rest of its line as a new device:
    // half a line must not become its reply.
    const TDevicePtr dev = tail.Dev.lock();
    if (dev && (FDevices.Contains(dev.get()) || dev == GetCurrentDev()))
        MatchReplies(dev, tail.sText);
}

void TTrx::MatchReplies(const TDevicePtr& ADev, const QString& AsText) {
    const IParseOrderPtr parser = FIParseOrder;
    if (!parser)
        return;
    QPointer<TTrx> self(this);
    const QList<TOrderPtr> answered = parser->GetArrOrder(&ADev->Orders(), AsText);
    for (const TOrderPtr& order : answered) {
        if (auto query = OrderCast<TQueryOrder>(order)) {
            parser->GetQueryOrder(query.get(), &query->Params(), query->sNewRcv());
            if (OnRcvQuery) {
                const TRcvQueryEvent handler = OnRcvQuery;
                handler(ADev, query);
            }
            // A handler may have paused and let the transport be destroyed.
            if (self)
                emit rcvQuery(ADev, query);
        } else if (auto save = OrderCast<TSaveOrder>(order)) {
            parser->GetSaveOrder(save.get(), save->sNewRcv());
            // What the module accepted is what it holds now: later edits of one field of
            // the command keep these values in its other fields.
            if (save->OrderStatus() == osSuccess)
                if (const auto read = ADev->Orders().FindQueryCmd(save->sCmdWord());
                    read && read->OrderStatus() == osSuccess)
                    read->Params().setSParamsQueried(save->sParams());
            if (OnRcvSave) {
                const TRcvSaveEvent handler = OnRcvSave;
                handler(ADev, save);
            }
            if (self)
                emit rcvSave(ADev, save);
        }
        if (!self)
            return;
    }
}

void TTrx::PerformParseSearch(const QString& AsRcv, const TrBinding& ABinding) {
    const IParseSearchPtr parser = FIParseSearch;
    if (!parser)
        return;
    const TDevicePtr dev = parser->AddNewDev(&FDevices, AsRcv, ABinding);
    if (!dev)
        return;
    QPointer<TTrx> self(this);
    if (OnNewDev) {
        const TNewDevEvent handler = OnNewDev;
        handler(dev);
    }
    if (self)
        emit newDev(dev);
}
