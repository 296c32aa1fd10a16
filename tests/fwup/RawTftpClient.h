#pragma once

#include "fwup/TftpPacket.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>

// The address the upgrade tests serve from (see FwUpNetns.h).
inline const QString SVR = QStringLiteral("10.9.0.1");

// A bare TFTP client for what curl and atftp cannot be made to do.
struct TRawClient {
    QUdpSocket sock;
    QHostAddress tidAddr;
    quint16 tidPort = 0;

    TRawClient() { sock.bind(QHostAddress(SVR), 0); }
    void SendRrq(const QByteArray& name, const QList<QByteArray>& opts = {}) {
        QByteArray p(2, 0);
        qToBigEndian<quint16>(1, p.data());
        p += name + '\0' + "octet" + '\0';
        for (const QByteArray& o : opts)
            p += o + '\0';
        sock.writeDatagram(p, QHostAddress(SVR), 69);
    }
    // Next datagram within ms, or empty; remembers the server's transfer port.
    QByteArray Recv(int ms = 3000) {
        if (!sock.hasPendingDatagrams() && !sock.waitForReadyRead(ms))
            return QByteArray();
        QByteArray d(int(sock.pendingDatagramSize()), 0);
        sock.readDatagram(d.data(), d.size(), &tidAddr, &tidPort);
        return d;
    }
    void Ack(quint16 block) { sock.writeDatagram(Tftp::MakeAck(block), tidAddr, tidPort); }
    static quint16 Op(const QByteArray& d) {
        return d.size() >= 2 ? qFromBigEndian<quint16>(d.constData()) : 0;
    }
    static quint16 Num(const QByteArray& d) {
        return d.size() >= 4 ? qFromBigEndian<quint16>(d.constData() + 2) : 0;
    }
};
