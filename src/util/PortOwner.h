#pragma once

#include <QString>

// Who holds a UDP port, for the "Port is occupied" messages.

// A process with a UDP socket bound to APort on any address (IPv4, or IPv6, which may hold
// the IPv4 port as well); 0 when there is none (or its owner cannot be seen), -1 when the
// socket table cannot be read.
qint64 GetUdpPortPid(quint16 APort);
// Executable of a process, at most 260 characters; empty when unknown.
QString GetProcessPath(qint64 APid);
// A process that has the file (a serial device) open, 0 when none can be seen.
qint64 GetFileHolderPid(const QString& APath);
