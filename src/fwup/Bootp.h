#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>

// The 300-byte BOOTP message as it travels on the wire. Multi-byte fields hold their
// network-order bytes unchanged, so a received datagram is copied in and sent out as is;
// use the helpers below to read or write them as host values.
#pragma pack(push, 1)
struct TBootpPacket {
    quint8 ucOp;
    quint8 ucHType;
    quint8 ucHLen;
    quint8 ucHops;
    quint32 ulXID;
    quint16 usSecs;
    quint16 usFlags;
    quint32 ulCIAddr;
    quint32 ulYIAddr;
    quint32 ulSIAddr;
    quint32 ulGIAddr;
    quint8 pucCHAddr[16];
    char pcSName[64];
    char pcFile[128];
    quint8 bootpb1;
    quint8 bootpb2;
    quint8 bootpb3;
    quint8 bootpb4;
    quint8 bootpb5;
    quint8 bootpb6;
    quint32 NiAddr;
    quint8 PxeUseSet[54];

    // The whole record as one byte array (an overlay at offset 0).
    quint8* ArrByte() { return reinterpret_cast<quint8*>(this); }
    const quint8* ArrByte() const { return reinterpret_cast<const quint8*>(this); }

    TBootpPacket(); // all zero

    static constexpr int SIZE = 300;
    static constexpr quint8 BOOTREQUEST = 1;
    static constexpr quint8 BOOTREPLY = 2;

    // False (packet zeroed) unless ABytes is exactly SIZE bytes long.
    bool FromBytes(const QByteArray& ABytes);
    QByteArray ToBytes() const;
};
#pragma pack(pop)

static_assert(sizeof(TBootpPacket) == 300, "BOOTP record must be 300 bytes");
static_assert(offsetof(TBootpPacket, ulXID) == 4 && offsetof(TBootpPacket, usFlags) == 10 &&
                  offsetof(TBootpPacket, ulCIAddr) == 12 && offsetof(TBootpPacket, ulSIAddr) == 20 &&
                  offsetof(TBootpPacket, pucCHAddr) == 28 && offsetof(TBootpPacket, pcSName) == 44 &&
                  offsetof(TBootpPacket, pcFile) == 108 && offsetof(TBootpPacket, bootpb1) == 236 &&
                  offsetof(TBootpPacket, NiAddr) == 242 && offsetof(TBootpPacket, PxeUseSet) == 246,
              "BOOTP field offsets");

// A request from a bootloader the server answers: BOOTREQUEST over Ethernet (6-byte hardware
// address), not relayed, no flags.
bool IsBootpRequest(const TBootpPacket& APkt);

// Network-order field <-> host value.
quint16 BootpNet16(quint16 AField);
quint32 BootpNet32(quint32 AField);
quint16 BootpToNet16(quint16 AValue);
quint32 BootpToNet32(quint32 AValue);

// Dotted IPv4 text <-> address field (four bytes in network order). An invalid text gives 0.
quint32 BootpIpField(const QString& AsIp);
QString BootpFieldIp(quint32 AField);

// The 30-byte mode-switch datagram: six 0xAA bytes, then the 6-byte MAC four times.
// Empty when AMac is not 6 bytes long.
QByteArray MakeModeSwitchPkt(const QByteArray& AMac);
