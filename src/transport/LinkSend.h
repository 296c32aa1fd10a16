#pragma once

#include <QByteArray>
#include <QString>

// One datagram for one of several modules that answer from the same address: an IPv4/UDP
// datagram in an Ethernet frame to the module's MAC, on the interface of the local address
// that heard it, past the neighbour cache (which would pick any one of them).
struct TrLinkDatagram {
    QString sLocalIp;  // own source address: the binding's
    QString sPeerIp;   // the shared address
    quint16 iPort = 0; // the module's port, also the source port (the bindings listen on it)
    QString sMac;      // the module's MAC, 12 hexadecimal digits
};

enum class TLinkResult {
    Sent,
    NoPrivilege, // neither root nor a helper that may send: sWhy names the remedy
    Refused,     // the datagram or its addresses were refused
};

struct TrLinkOutcome {
    TLinkResult Result = TLinkResult::Refused;
    QString sWhy;
};

// Sends APayload: itself when the program runs as root, otherwise through the privileged
// helper. Nothing is sent on any refusal.
TrLinkOutcome LinkSendUdp(const TrLinkDatagram& ADatagram, const QByteArray& APayload);
