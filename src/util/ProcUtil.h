#pragma once

#include <QString>

// Owner of a local IPv4 UDP port, read from /proc: a process id, 0 when no socket is bound
// to the port, -1 when /proc/net/udp cannot be read. A socket whose owner cannot be seen
// (another user's process without privileges) counts as unowned.
int GetUdpPortPid(quint16 AiPort);

// Full path of a process's executable (at most 260 characters); empty when unknown.
QString GetProcessPath(int AiPid);
