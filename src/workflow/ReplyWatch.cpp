/*
 * Tracks which sent orders and raw texts still wait for a reply, and reports the silent ones.
 * Watch and WatchText append entries with a due time to FDue. Arm keeps a single-shot timer set
 * for the earliest entry, and the timer runs Check. Check moves overdue orders into FHeld by
 * device and emits noReply once none of that device's orders is still due; it emits noReplyText
 * for silent raw texts. Heard clears a device's raw texts and emits lateText after such a report,
 * and TakeLate spots replies to orders already reported. Devices and orders are held weakly, and
 * entries whose object is gone are dropped.
 */
#include "workflow/ReplyWatch.h"

#include "transport/Trx.h"

#include <QPointer>

#include <algorithm>

TReplyWatch::TReplyWatch(QObject* AOwner) : QObject(AOwner) {
    // FClock is the common base for every iDue value.
    FClock.start();
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
}

void TReplyWatch::Attach(TTrx* ATrx) {
    if (!ATrx)
        return;
    connect(ATrx, &TTrx::ordersSent, this, &TReplyWatch::Watch);
    connect(ATrx, &TTrx::received, this, [this](const TDevicePtr& ADev, const QString&) { Heard(ADev); });
}

void TReplyWatch::Watch(const TDevicePtr& ADev, const QList<TOrderPtr>& AOrders) {
    // All orders in one call share one due time. While FiTimeoutMs is unchanged, each due time is
    // now plus the same timeout, so appending keeps FDue in due order; Arm and Check only look at
    // its front.
    const qint64 due = FClock.elapsed() + FiTimeoutMs;
    for (const TOrderPtr& o : AOrders) {
        // A reply may have come during the write pause; a resent order is due afresh.
        if (!o || Answered(*o))
            continue;
        // A resent order is taken out of FOverdue, so its reply is no longer counted as late.
        FOverdue.remove(o.get());
        FDue.append(TDue{ADev, o, false, QString(), due});
    }
    // An active timer is already set for an entry that is due no later, so it is left running.
    if (!FTimer.isActive())
        Arm();
}

void TReplyWatch::WatchText(const TDevicePtr& ADev, const QString& AsText) {
    if (!ADev)
        return;
    // Clears the device's silence mark, so text arriving now answers this new send and does not
    // emit lateText.
    FSilentDevs.remove(ADev.get());
    FDue.append(TDue{ADev, {}, true, AsText, FClock.elapsed() + FiTimeoutMs});
    if (!FTimer.isActive())
        Arm();
}

void TReplyWatch::Heard(const TDevicePtr& ADev) {
    for (auto it = FDue.begin(); it != FDue.end();)
        it = it->bText && it->Dev.lock() == ADev ? FDue.erase(it) : std::next(it);
    const auto it = FSilentDevs.find(ADev.get());
    // The lock check rejects a different device that now sits at the address of one that is gone.
    if (it == FSilentDevs.end() || it->lock() != ADev)
        return;
    FSilentDevs.erase(it);
    emit lateText(ADev);
}

void TReplyWatch::Arm() {
    if (FDue.isEmpty())
        return;
    // Clamped at 0, so an entry already overdue fires on the next pass of the event loop.
    FTimer.start(int(std::max<qint64>(0, FDue.first().iDue - FClock.elapsed())));
}

bool TReplyWatch::StillDue(const TDevice* ADev) const {
    for (const TDue& d : FDue) {
        // Raw-text entries never hold back a device's order report.
        if (d.bText || d.Dev.lock().get() != ADev)
            continue;
        const TOrderPtr order = d.Order.lock();
        if (order && order->Collection() && !Answered(*order))
            return true;
    }
    return false;
}

void TReplyWatch::Check() {
    const qint64 now = FClock.elapsed();
    QList<std::pair<TDevicePtr, QStringList>> silentTexts;
    // Takes every entry due by now from the front, relying on FDue being in due order.
    while (!FDue.isEmpty() && FDue.first().iDue <= now) {
        const TDue d = FDue.takeFirst();
        const TOrderPtr order = d.Order.lock();
        const TDevicePtr dev = d.Dev.lock();
        if (d.bText) {
            if (!dev)
                continue;
            // A device is marked silent by address, with a weak pointer, so Heard can emit
            // lateText once for it.
            FSilentDevs.insert(dev.get(), dev);
            auto it = std::find_if(silentTexts.begin(), silentTexts.end(),
                                   [&](const auto& p) { return p.first == dev; });
            if (it == silentTexts.end())
                silentTexts.append({dev, {d.sText}});
            else
                it->second.append(d.sText);
            continue;
        }
        // An order dropped from its list (a new query) is nobody's concern any more.
        if (!order || !order->Collection() || Answered(*order))
            continue;
        // Overdue orders are gathered by device in FHeld rather than reported one at a time.
        auto it =
            std::find_if(FHeld.begin(), FHeld.end(), [&](const THeld& h) { return h.Dev.lock() == dev; });
        if (it == FHeld.end())
            FHeld.append(THeld{dev, {order}});
        else
            it->Orders.append(order);
    }
    // One report a module: held while more of its orders are still due.
    QList<std::pair<TDevicePtr, QList<TOrderPtr>>> silent;
    for (auto it = FHeld.begin(); it != FHeld.end();) {
        const TDevicePtr dev = it->Dev.lock();
        // Held while a later order of the same device is still due. Example: orders due at 3000
        // and 3400 ms give one report at 3400 ms, with both orders if neither was answered.
        if (dev && StillDue(dev.get())) {
            ++it;
            continue;
        }
        QList<TOrderPtr> orders;
        for (const std::weak_ptr<TOrder>& w : it->Orders)
            if (const TOrderPtr o = w.lock(); o && o->Collection() && !Answered(*o)) {
                orders.append(o);
                FOverdue.insert(o.get(), o);
            }
        it = FHeld.erase(it);
        if (!orders.isEmpty())
            silent.append({dev, orders});
    }
    for (auto it = FOverdue.begin(); it != FOverdue.end();)
        it = it->expired() ? FOverdue.erase(it) : std::next(it);
    for (auto it = FSilentDevs.begin(); it != FSilentDevs.end();)
        it = it->expired() ? FSilentDevs.erase(it) : std::next(it);
    // Re-armed before the signals are emitted, since a slot may delete the watch, after which
    // nothing here may touch it.
    Arm();
    // self turns null if a slot deletes the watch, and the remaining emissions stop.
    QPointer<TReplyWatch> self(this);
    for (const auto& [dev, orders] : silent) {
        emit noReply(dev, orders);
        if (!self)
            return;
    }
    for (const auto& [dev, texts] : silentTexts) {
        emit noReplyText(dev, texts);
        if (!self)
            return;
    }
}

bool TReplyWatch::TakeLate(const TOrder* AOrder) {
    const auto it = FOverdue.find(AOrder);
    // An entry at the same address for another order does not match. Erasing the entry makes the
    // answer true only once.
    if (it == FOverdue.end() || it->lock().get() != AOrder)
        return false;
    FOverdue.erase(it);
    return true;
}

QList<TOrderPtr> TReplyWatch::TakePending(const TDevicePtr& ADev) {
    // Gathers the device's orders from FHeld and FDue, skipping answered, dropped and duplicate
    // orders. The gathered entries are removed, so no noReply follows; its raw-text entries stay.
    QList<TOrderPtr> out;
    const auto keep = [&out](const TOrderPtr& AOrder) {
        if (AOrder && AOrder->Collection() && !Answered(*AOrder) && !out.contains(AOrder))
            out.append(AOrder);
    };
    for (auto it = FHeld.begin(); it != FHeld.end();) {
        if (it->Dev.lock() != ADev) {
            ++it;
            continue;
        }
        for (const std::weak_ptr<TOrder>& w : it->Orders)
            keep(w.lock());
        it = FHeld.erase(it);
    }
    for (auto it = FDue.begin(); it != FDue.end();) {
        if (it->bText || it->Dev.lock() != ADev) {
            ++it;
            continue;
        }
        keep(it->Order.lock());
        it = FDue.erase(it);
    }
    return out;
}

void TReplyWatch::Clear() {
    // Drops everything without emitting, so nothing pending at this point is ever reported.
    FDue.clear();
    FHeld.clear();
    FOverdue.clear();
    FSilentDevs.clear();
    FTimer.stop();
}
