#pragma once

#include "model/Device.h"

#include <QString>

#include <functional>
#include <memory>

class TFwUpSvr;

// How the upgrade of one module ended.
enum class TUpgradeResult {
    Ok,
    ServerDown,     // the upgrade server could not start (ports 67, 69, 9)
    NotStarted,     // the procedure refused to start (entries, file, the module's IP busy)
    TagMismatch,    // the module's tag differs from the file's
    TransferFailed, // the TFTP transfer failed
    Timeout,        // the module did not ask in time
};

struct TUpgradeOutcome {
    TUpgradeResult Result = TUpgradeResult::NotStarted;
    QString sStep; // the caption of the failed step, for the log
};

// Position of AsLocalIp among the local addresses; -1 when it is none of them (the mode
// switch then goes out on every address).
int LocalAddressIndex(const QString& AsLocalIp);
// The local address on the module's subnet, or empty.
QString LocalIpFor(const QString& AsDevIp);

// The upgrade procedure of one module on the shared server, from the mode switch to the end
// of the transfer (the procedure's own waits bound the time). AOnStep hears every step
// caption as it changes.
TUpgradeOutcome UpgradeDevice(const std::shared_ptr<TFwUpSvr>& ASvr, const TDevicePtr& ADev,
                              const QString& AsFile, const QString& AsLocalIp, bool AbNoCheckMac,
                              const std::function<void(const QString& AsCaption, bool AbError)>& AOnStep);
