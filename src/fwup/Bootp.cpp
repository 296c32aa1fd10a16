/*
 * Converts the 300-byte BOOTP record to and from datagram bytes, translates its network-order
 * fields, builds the 30-byte mode-switch datagram and tells whether a packet is a plain bootloader
 * request. The record is copied whole in both directions, so its fields keep wire byte order and
 * only the helper functions swap them.
 */
#include "fwup/Bootp.h"

#include <QHostAddress>
#include <QtEndian>

#include <cstring>

TBootpPacket::TBootpPacket() {
    std::memset(ArrByte(), 0, SIZE);
}

bool TBootpPacket::FromBytes(const QByteArray& ABytes) {
    // Zeroing comes first, so a datagram of the wrong size leaves an all-zero packet, not the
    // previous contents.
    std::memset(ArrByte(), 0, SIZE);
    if (ABytes.size() != SIZE)
        return false;
    std::memcpy(ArrByte(), ABytes.constData(), SIZE);
    return true;
}

QByteArray TBootpPacket::ToBytes() const {
    return QByteArray(reinterpret_cast<const char*>(ArrByte()), SIZE);
}

quint16 BootpNet16(quint16 AField) {
    return qFromBigEndian(AField);
}
quint32 BootpNet32(quint32 AField) {
    return qFromBigEndian(AField);
}
quint16 BootpToNet16(quint16 AValue) {
    return qToBigEndian(AValue);
}
quint32 BootpToNet32(quint32 AValue) {
    return qToBigEndian(AValue);
}

quint32 BootpIpField(const QString& AsIp) {
    bool ok = false;
    const quint32 v = QHostAddress(AsIp).toIPv4Address(&ok);
    return ok ? qToBigEndian(v) : 0;
}

QString BootpFieldIp(quint32 AField) {
    return QHostAddress(qFromBigEndian(AField)).toString();
}

QByteArray MakeModeSwitchPkt(const QByteArray& AMac) {
    if (AMac.size() != 6)
        return QByteArray();
    // 6 bytes of 0xAA plus four 6-byte copies of the MAC make 30 bytes.
    QByteArray pkt(6, char(0xAA));
    for (int i = 0; i < 4; ++i)
        pkt += AMac;
    return pkt;
}

bool IsBootpRequest(const TBootpPacket& APkt) {
    return APkt.ucOp == TBootpPacket::BOOTREQUEST && APkt.ucHType == 1 && APkt.ucHLen == 6 &&
           APkt.ucHops == 0 && APkt.usFlags == 0;
}
