#pragma once

#include "util/PrivHelperCall.h"

#include <QList>
#include <QString>

// One UDP socket the upgrade server wants: address, port, TUdpSocketOpt bits.
struct TrUdpBind {
    QString sIp;
    quint16 iPort = 0;
    int iOpts = 0;
};

// Asks the privileged helper for every socket of ABinds, all or none, in the same order. On
// failure *AsError says why (naming the group when the helper cannot be run), *AiErr holds the
// errno to report and *AiIndex the entry at fault when it is known (else -1).
bool PrivBindUdp(const QList<TrUdpBind>& ABinds, QList<int>* AFds, QString* AsError, int* AiErr,
                 int* AiIndex);
