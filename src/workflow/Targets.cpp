#include "workflow/Targets.h"

#include "transport/UdpTrx.h"
#include "util/ProFun.h"

#include <QSet>

QList<TDevicePtr> FoundDevices(const TDevices& ADevs) {
    QList<TDevicePtr> out;
    QSet<QString> macs;
    for (const TDevicePtr& d : ADevs) {
        const QString mac = d->DsMac().toUpper();
        if (macs.contains(mac))
            continue;
        macs.insert(mac);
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
    const auto byIp = [AUdp](const QString& AsIp) -> TDevicePtr {
        for (const TDevicePtr& d : FoundDevices(AUdp->Devices()))
            if (d->DsIp() == AsIp || d->BindPeerIP() == AsIp)
                return d;
        return nullptr;
    };
    const auto byMac = [AUdp](const QString& AsMac) -> TDevicePtr {
        for (const TDevicePtr& d : FoundDevices(AUdp->Devices()))
            if (d->DsMac().toUpper() == AsMac)
                return d;
        return nullptr;
    };
    std::function<bool()> stop;
    if (!ASpec.bAll)
        stop = [&] {
            for (const QString& ip : ASpec.Ips)
                if (!byIp(ip))
                    return false;
            for (const QString& mac : ASpec.Macs)
                if (!byMac(mac))
                    return false;
            return true;
        };
    out.bSearchStarted = SearchAndListen(AUdp, AiWaitMs, stop);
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
    for (const QString& ip : ASpec.Ips)
        add(byIp(ip), false, ip);
    for (const QString& mac : ASpec.Macs)
        add(byMac(mac), true, mac);
    return out;
}
