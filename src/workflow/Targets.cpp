#include "workflow/Targets.h"

#include "transport/UdpTrx.h"
#include "util/ProFun.h"

#include <QSet>

QList<TDevicePtr> FoundDevices(const TDevices& ADevs) {
    QList<TDevicePtr> out;
    QSet<QString> seen;
    for (const TDevicePtr& d : ADevs) {
        // Two modules may carry one MAC (cloned firmware); each still reports its own IP.
        const QString key = d->DsMac().toUpper() + QLatin1Char('/') + d->DsIp();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << d;
    }
    return out;
}

bool SearchAndListen(TUdpTrx* AUdp, int AiWaitMs, const std::function<bool()>& AStop) {
    if (!AUdp)
        return false;
    AUdp->Search();
    if (!AUdp->GetIsActive())
        return false;
    if (AStop)
        WaitUntil(AStop, AiWaitMs);
    else
        Delay(AiWaitMs);
    return true;
}

TTargets ResolveTargets(TUdpTrx* AUdp, const TTargetSpec& ASpec, int AiWaitMs) {
    TTargets out;
    if (!AUdp) {
        out.bSearchStarted = false;
        return out;
    }
    // Every module at the address: several answer from one address until each has its own.
    const auto byIp = [AUdp](const QString& AsIp) {
        QList<TDevicePtr> out;
        for (const TDevicePtr& d : FoundDevices(AUdp->Devices()))
            if (d->DsIp() == AsIp || d->BindPeerIP() == AsIp)
                out << d;
        return out;
    };
    // Every module that reports the MAC.
    const auto byMac = [AUdp](const QString& AsMac) {
        QList<TDevicePtr> out;
        for (const TDevicePtr& d : FoundDevices(AUdp->Devices()))
            if (d->DsMac().toUpper() == AsMac)
                out << d;
        return out;
    };
    std::function<bool()> stop;
    if (!ASpec.bAll)
        stop = [&] {
            for (const QString& ip : ASpec.Ips)
                if (byIp(ip).isEmpty())
                    return false;
            for (const QString& mac : ASpec.Macs)
                if (byMac(mac).isEmpty())
                    return false;
            return true;
        };
    out.bSearchStarted = SearchAndListen(AUdp, AiWaitMs, stop);
    // Modules at the address of one just found answer within the same moment: without them
    // the address would not be known as shared, and a datagram there would reach any of them.
    if (out.bSearchStarted && stop && stop())
        Delay(LATE_REPLY_MS);
    if (ASpec.bAll) {
        out.Devs = FoundDevices(AUdp->Devices());
        return out;
    }
    const auto add = [&out](const TDevicePtr& ADev, bool AbByMac, const QString& AsKey) {
        if (!ADev)
            out.Missing.append(TMissingTarget{AbByMac, AsKey});
        else if (!out.Devs.contains(ADev))
            out.Devs << ADev;
    };
    for (const QString& ip : ASpec.Ips) {
        const QList<TDevicePtr> devs = byIp(ip);
        if (devs.isEmpty())
            add(nullptr, false, ip);
        for (const TDevicePtr& d : devs)
            add(d, false, ip);
    }
    for (const QString& mac : ASpec.Macs) {
        const QList<TDevicePtr> devs = byMac(mac);
        if (devs.isEmpty())
            add(nullptr, true, mac);
        for (const TDevicePtr& d : devs)
            add(d, true, mac);
    }
    return out;
}
