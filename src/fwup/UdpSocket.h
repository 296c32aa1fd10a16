#pragma once

#include <QString>

// Options of BindUdpSocket.
enum TUdpSocketOpt { usoReuse = 1, usoBroadcast = 2, usoPktInfo = 4 };

// A non-blocking IPv4 UDP socket bound to AsIp:AiPort; -1 with *AiErr set (errno) on failure.
int BindUdpSocket(const QString& AsIp, quint16 AiPort, int AOpts, int* AiErr);
