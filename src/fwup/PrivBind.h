#pragma once

#include <QList>
#include <QString>

// One UDP socket the upgrade server wants: address, port, TUdpSocketOpt bits.
struct TrUdpBind {
    QString sIp;
    quint16 iPort = 0;
    int iOpts = 0;
};

// The privileged helper beside the program (atconfig-privhelper). A program with a file
// capability would run any local user's Qt plugin with it, so ports below 1024 come from there.
QString PrivHelperPath();

// The group whose members may run the installed helper.
QString PrivHelperGroup();

// Asks the helper for every socket of ABinds, all or none, in the same order. On failure
// *AsError says why (naming the group when the helper cannot be run), *AiErr holds the
// errno to report and *AiIndex the entry at fault when it is known (else -1).
bool PrivBindUdp(const QList<TrUdpBind>& ABinds, QList<int>* AFds, QString* AsError, int* AiErr,
                 int* AiIndex);
