#pragma once

#include "model/Device.h"

#include <QList>
#include <QStringList>

#include <functional>

class TUdpTrx;

// Which modules a job is for, as a script names them.
struct TTargetSpec {
    bool bAll = false;
    QStringList Ips;  // module or peer address
    QStringList Macs; // upper case
};

// A named module that did not answer the search.
struct TMissingTarget {
    bool bByMac = false;
    QString sKey;
};

struct TTargets {
    QList<TDevicePtr> Devs;
    QList<TMissingTarget> Missing;
    bool bSearchStarted = true;
};

// Each module once, in the order the replies arrived: a module heard on several addresses
// counts once (same MAC and IP); modules sharing a MAC at different IPs stay apart.
QList<TDevicePtr> FoundDevices(const TDevices& ADevs);

// Broadcasts the search and listens AiWaitMs, or less once AStop says enough. False when
// the search could not start (no local address, the port cannot be bound).
bool SearchAndListen(TUdpTrx* AUdp, int AiWaitMs, const std::function<bool()>& AStop = nullptr);

// Searches until every named module has answered (or AiWaitMs passed), listens LATE_REPLY_MS
// more, and picks them, each once, in the order named (a MAC names every module that reports
// it, an address every module at it); with bAll every module that answered.
TTargets ResolveTargets(TUdpTrx* AUdp, const TTargetSpec& ASpec, int AiWaitMs);
constexpr int LATE_REPLY_MS = 250;
