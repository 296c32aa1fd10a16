/*
 * Builds and parses TFTP packets, with opcodes and numbers as big-endian 16-bit fields.
 * ParseRequest sorts a datagram from a listening port into a read request or a kind of refusal,
 * and Negotiate then decides which of its options to grant and builds the OACK listing them.
 * MakeAck and MakeError encode outgoing packets, and ParseReply classifies a peer's ACK or ERROR
 * during a transfer.
 */
#include "fwup/TftpPacket.h"

#include "util/ProFun.h"

#include <QtEndian>

namespace Tftp {
QByteArray MakeError(quint16 AiCode, const QByteArray& AsMsg) {
    QByteArray p(4, 0);
    qToBigEndian<quint16>(ERROR, p.data());
    qToBigEndian<quint16>(AiCode, p.data() + 2);
    p += AsMsg;
    p += '\0';
    return p;
}

QByteArray MakeAck(quint16 AiBlock) {
    QByteArray p(4, 0);
    qToBigEndian<quint16>(ACK, p.data());
    qToBigEndian<quint16>(AiBlock, p.data() + 2);
    return p;
}

TRequest ParseRequest(const QByteArray& AData) {
    TRequest r;
    if (AData.size() < 2)
        return r;
    const quint16 op = qFromBigEndian<quint16>(AData.constData());
    // A WRQ keeps Write and returns at the next check, and any other opcode stays Illegal.
    if (op == WRQ)
        r.Kind = TRequest::Write;
    if (op != RRQ)
        return r;
    // filename, mode, then option name/value pairs, each NUL-terminated
    QList<QByteArray> fields;
    qsizetype pos = 2;
    while (pos < AData.size()) {
        const qsizetype z = AData.indexOf('\0', pos);
        if (z < 0)
            break;
        fields << AData.mid(pos, z - pos);
        pos = z + 1;
    }
    // Trailing bytes without a final NUL leave pos short of the size. For example, opcode 1
    // followed by "file\0octet\0" splits into exactly "file" and "octet".
    if (fields.size() < 2 || fields[0].isEmpty() || pos != AData.size()) {
        r.Kind = TRequest::Malformed;
        return r;
    }
    r.FileName = fields[0];
    r.Mode = fields[1].toLower();
    if (r.Mode != "octet" && r.Mode != "netascii") {
        r.Kind = TRequest::BadMode;
        return r;
    }
    // An option name left without a value, which happens with an odd field count, is dropped.
    for (qsizetype i = 2; i + 1 < fields.size(); i += 2)
        r.Options.append({fields[i], fields[i + 1]});
    r.Kind = TRequest::Read;
    return r;
}

TGrant Negotiate(const TRequest& ARequest, qint64 AiTotal, int AiDefaultTimeoutMs, int AiWindowCap) {
    TGrant g;
    g.TimeoutMs = AiDefaultTimeoutMs;
    QByteArray oack(2, 0);
    qToBigEndian<quint16>(OACK, oack.data());
    // Names are echoed as the client sent them, and options whose value is not a number are not
    // granted.
    for (const auto& [sent, value] : ARequest.Options) {
        const QByteArray name = sent.toLower();
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok)
            continue;
        // A blksize below 8 is refused and a larger one is clamped: 70000 grants 65464.
        if (name == "blksize" && v >= MIN_BLKSIZE) {
            g.Blksize = int(qMin<qint64>(v, MAX_BLKSIZE));
            oack += sent + '\0' + QByteArray::number(g.Blksize) + '\0';
        } else if (name == "tsize" && AiTotal >= 0) {
            oack += sent + '\0' + QByteArray::number(AiTotal) + '\0';
        } else if (name == "timeout" && v >= 1 && v <= 255) {
            g.TimeoutMs = int(v) * 1000;
            g.FixedTimeout = true;
            oack += sent + '\0' + QByteArray::number(v) + '\0';
        } else if (name == "windowsize" && v >= 1 && v <= MAX_WINDOWSIZE) {
            // A request for 128 blocks under a cap of 64 grants 64, and a cap below 1 counts as 1.
            g.WindowSize = int(qMin<qint64>(v, qMax(1, AiWindowCap)));
            oack += sent + '\0' + QByteArray::number(g.WindowSize) + '\0';
        }
    }
    // If only the opcode was written, nothing was granted and Oack stays empty.
    if (oack.size() > 2)
        g.Oack = oack;
    return g;
}

TReply ParseReply(const char* AData, qsizetype AiLen) {
    TReply r;
    if (AiLen < 4)
        return r;
    const quint16 op = qFromBigEndian<quint16>(AData);
    r.Num = qFromBigEndian<quint16>(AData + 2);
    if (op == ERROR) {
        r.Kind = TReply::Error;
        r.Message =
            EscapeControls(QString::fromLatin1(AData + 4, qsizetype(qstrnlen(AData + 4, size_t(AiLen - 4)))));
    } else if (op == ACK) {
        r.Kind = TReply::Ack;
    }
    return r;
}
} // namespace Tftp
