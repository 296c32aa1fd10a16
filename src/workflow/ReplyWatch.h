#pragma once

#include "model/Device.h"
#include "model/Order.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

class TTrx;

// Replies due from the orders a transport sent: an order still unanswered AiTimeoutMs after
// it went out is reported once, in one report a device that comes when none of its orders
// is due any more; a reply to a reported order is late. Raw texts (the send box, macros) have no
// order: any text from their device answers them. The front end decides what to show.
class TReplyWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 3000;

    explicit TReplyWatch(QObject* AOwner = nullptr);

    int TimeoutMs() const { return FiTimeoutMs; }
    void setTimeoutMs(int AiMs) { FiTimeoutMs = AiMs > 0 ? AiMs : DEFAULT_TIMEOUT_MS; }
    // Watches every order the transport sends from now on.
    void Attach(TTrx* ATrx);
    void Watch(const TDevicePtr& ADev, const QList<TOrderPtr>& AOrders);
    void WatchText(const TDevicePtr& ADev, const QString& AsText);
    // Text received from the device (Attach connects it).
    void Heard(const TDevicePtr& ADev);
    // True once for an order reported without reply.
    bool TakeLate(const TOrder* AOrder);
    // The device's watched orders still unanswered, no longer watched (its medium is gone).
    QList<TOrderPtr> TakePending(const TDevicePtr& ADev);
    void Clear();

    static bool Answered(const TOrder& AOrder) {
        return AOrder.OrderStatus() == osSuccess || AOrder.OrderStatus() == osFailure;
    }

signals:
    void noReply(const TDevicePtr& ADev, const QList<TOrderPtr>& AOrders);
    void noReplyText(const TDevicePtr& ADev, const QStringList& ATexts);
    // The first text from a device after its raw texts were reported without reply.
    void lateText(const TDevicePtr& ADev);

private:
    struct TDue {
        std::weak_ptr<TDevice> Dev;
        std::weak_ptr<TOrder> Order;
        bool bText = false; // a raw text, no order
        QString sText;
        qint64 iDue = 0;
    };
    struct THeld {
        std::weak_ptr<TDevice> Dev;
        QList<std::weak_ptr<TOrder>> Orders;
    };
    void Check();
    void Arm();
    bool StillDue(const TDevice* ADev) const;

    int FiTimeoutMs = DEFAULT_TIMEOUT_MS;
    QList<TDue> FDue;   // in due order
    QList<THeld> FHeld; // overdue, until the module has nothing more due
    QHash<const TOrder*, std::weak_ptr<TOrder>> FOverdue;
    QHash<const TDevice*, std::weak_ptr<TDevice>> FSilentDevs; // raw text without reply
    QElapsedTimer FClock;
    QTimer FTimer;
};
