#pragma once

#include "fwup/PrivBind.h"

#include <QList>
#include <QString>

// Options of BindUdpSocket.
enum TUdpSocketOpt { usoReuse = 1, usoBroadcast = 2, usoPktInfo = 4 };

// A non-blocking IPv4 UDP socket bound to AsIp:AiPort; -1 with *AiErr set (errno) on failure.
int BindUdpSocket(const QString& AsIp, quint16 AiPort, int AOpts, int* AiErr);

// Every socket of ABinds or none, in the same order. A bind refused for lack of permission
// by a program that is not root is asked of the privileged helper (PrivBindUdp) instead.
// On failure *AsError and *AiErr say why and *AiIndex names the entry at fault (-1: none).
bool BindUdpSockets(const QList<TrUdpBind>& ABinds, QList<int>* AFds, QString* AsError, int* AiErr,
                    int* AiIndex);
