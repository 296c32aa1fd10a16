/*
 * Helps with the upgrade of one module: finding the local address that shares the module's subnet,
 * finding that address's position among the local addresses, and running a single module through
 * the batch upgrade with a parallel limit of one.
 */
#include "workflow/UpgradeJob.h"

#include "util/ProFun.h"
#include "workflow/UpgradeBatch.h"

#include <QHostAddress>
#include <QNetworkInterface>

int LocalAddressIndex(const QString& AsLocalIp) {
    QStringList locals;
    GetLocalIpList(locals);
    // indexOf gives -1 when the address is absent, which callers read as "send on every address".
    return int(locals.indexOf(AsLocalIp));
}

QString LocalIpFor(const QString& AsDevIp) {
    const QHostAddress dev(AsDevIp);
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& ifc : ifaces) {
        for (const QNetworkAddressEntry& e : ifc.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback() &&
                dev.isInSubnet(e.ip(), e.prefixLength()))
                return e.ip().toString();
        }
    }
    return QString();
}

TUpgradeOutcome UpgradeDevice(const std::shared_ptr<TFwUpSvr>& ASvr, const TDevicePtr& ADev,
                              const QString& AsFile, const QString& AsLocalIp, bool AbNoCheckMac,
                              const std::function<void(const QString& AsCaption, bool AbError)>& AOnStep) {
    // A missing server or module yields the default outcome, NotStarted with an empty step.
    if (!ASvr || !ADev)
        return TUpgradeOutcome();
    std::function<void(int, const QString&, bool)> onStep;
    // The batch callback's index is dropped because there is only one module. The reference
    // capture holds because UpgradeDevices returns only after every module has ended.
    if (AOnStep)
        onStep = [&AOnStep](int, const QString& AsCaption, bool AbError) { AOnStep(AsCaption, AbError); };
    // value(0) falls back to the default outcome if the batch returns no entry.
    return UpgradeDevices(ASvr, {TUpgradeTarget{ADev, AsLocalIp}}, AsFile, AbNoCheckMac, 1, onStep).value(0);
}
