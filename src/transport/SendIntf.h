#pragma once

#include "model/Device.h"
#include "model/Order.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;
class ILogView;
class TRichEditCtrl;

// Transport events. One handler per event; an empty handler is never called. Devices and
// orders come as shared pointers, so a handler may keep them across a pause.
using TNewDevEvent = std::function<void(const TDevicePtr& ADev)>;
using TRcvQueryEvent =
    std::function<void(const TDevicePtr& ADev, const std::shared_ptr<TQueryOrder>& AOrder)>;
using TRcvSaveEvent = std::function<void(const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder)>;

// What the main window sees of its one current transport (UDP or serial).
//
// The object behind it is a QObject owned by the main window; the interface cannot delete
// it (protected destructor), so dropping an ISend pointer never ends a transport. Holders
// that may outlive it track AsQObject() with a QPointer.
//
// Every Send... call may pause with a nested event loop; the transport, the registry and
// the order lists may change or go away meanwhile. The transport re-checks its state after
// each pause and stops quietly when its own object or the device is gone.
class ISend {
public:
    virtual TDevicePtr GetCurrentDev() = 0;
    virtual void SetCurrentDev(const TDevicePtr& ADev) = 0;
    virtual TDevices* GetDevices() = 0;
    virtual QString GetDevsCaption() = 0;
    // ApParam points to a TrUdpTrxParam (UDP) or a TrOpenCom (serial); nullptr is ignored.
    virtual void SetTrxParam(const void* ApParam) = 0;
    virtual bool GetIsActive() = 0;
    // True when the resulting state equals AbActive.
    virtual bool SetIsActive(bool AbActive) = 0;
    virtual void Search() = 0;
    // The transport's traffic log on ARichEdit; owned by the transport, replaced by the next
    // call.
    virtual TRichEditCtrl* CreatLogCtrl(ILogView* ARichEdit) = 0;

    virtual void SendStrToDev(const TDevicePtr& ADev, const QString& AsStr) = 0;
    virtual void SendStrToDevs(const QString& AsStr) = 0;
    virtual void SendOrderToDev(const TDevicePtr& ADev, const TOrderPtr& AOrder) = 0;
    virtual void SendOrdersToDev(const TDevicePtr& ADev, TOrders* AOrders, quint16 AiMaxSendCount,
                                 qint32 AiDelayMs) = 0;
    virtual void SendOrderToDevs(const TOrderPtr& AOrder) = 0;
    virtual void SendOrdersToDevs(TOrders* AOrders, quint16 AiMaxSendCount, qint32 AiDelayMs) = 0;
    virtual void RegisterOnNewDev(TNewDevEvent ANewDev) = 0;
    virtual void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) = 0;
    virtual void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) = 0;

    virtual QObject* AsQObject() = 0;

protected:
    ISend() = default;
    virtual ~ISend() = default;
    ISend(const ISend&) = delete;
    ISend& operator=(const ISend&) = delete;
};
