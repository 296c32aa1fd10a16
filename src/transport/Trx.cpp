#include "transport/Trx.h"

#include "model/ParseImpl.h"
#include "settings/Public.h"
#include "util/ProFun.h"

#include <QPointer>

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
    if (AOrder)
        SendStrToDev(ADev, AOrder->sToSendText());
}

void TTrx::SendOrdersToDev(const TDevicePtr& ADev, TOrders* AOrders, quint16 AiMaxSendCount,
                           qint32 AiDelayMs) {
    if (!AOrders)
        return;
    // The list may be cleared or freed during a pause: work on the orders it holds now.
    const std::vector<TOrderPtr> orders(AOrders->begin(), AOrders->end());
    SendOrderList(ADev, orders, AiMaxSendCount, AiDelayMs);
}

void TTrx::SendOrderList(const TDevicePtr& ADev, const std::vector<TOrderPtr>& AOrders,
                         quint16 AiMaxSendCount, qint32 AiDelayMs) {
    QPointer<TTrx> self(this);
    // After a pause: this transport may be gone, or a search may have dropped the device.
    const bool registered = ADev && FDevices.Contains(ADev.get());
    auto stillValid = [&]() { return self && (!registered || FDevices.Contains(ADev.get())); };

    QString pending;
    quint16 count = 0;
    auto flush = [&]() -> bool {
        const QString text = pending;
        pending.clear();
        count = 0;
        SendStrToDev(ADev, text);
        if (!stillValid())
            return false;
        Delay(AiDelayMs);
        return stillValid();
    };

    for (const TOrderPtr& order : AOrders) {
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
        ++count;
        if (count == AiMaxSendCount && !flush())
            return;
    }
    if (!pending.isEmpty())
        flush();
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
        if (FDevices.Contains(dev.get()))
            SendOrderList(dev, orders, AiMaxSendCount, AiDelayMs);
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
    const IParseOrderPtr parser = FIParseOrder;
    if (!parser)
        return;
    QPointer<TTrx> self(this);
    const QList<TOrderPtr> answered = parser->GetArrOrder(&ADev->Orders(), AsRcv);
    for (const TOrderPtr& order : answered) {
        if (auto query = OrderCast<TQueryOrder>(order)) {
            parser->GetQueryOrder(query.get(), &query->Params(), query->sNewRcv());
            if (OnRcvQuery) {
                const TRcvQueryEvent handler = OnRcvQuery;
                handler(ADev, query);
            }
        } else if (auto save = OrderCast<TSaveOrder>(order)) {
            parser->GetSaveOrder(save.get(), save->sNewRcv());
            if (OnRcvSave) {
                const TRcvSaveEvent handler = OnRcvSave;
                handler(ADev, save);
            }
        }
        // A handler may have paused and let the transport be destroyed.
        if (!self)
            return;
    }
}

void TTrx::PerformParseSearch(const QString& AsRcv, const TrBinding& ABinding) {
    const IParseSearchPtr parser = FIParseSearch;
    if (!parser)
        return;
    const TDevicePtr dev = parser->AddNewDev(&FDevices, AsRcv, ABinding);
    if (dev && OnNewDev) {
        const TNewDevEvent handler = OnNewDev;
        handler(dev);
    }
}
