#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// TFTP packets as the read-only server sees them: pure functions from bytes to decisions, so
// that every packet a peer can send is checked apart from sockets and threads.
namespace Tftp {
enum TOpcode : quint16 { RRQ = 1, WRQ = 2, DATA = 3, ACK = 4, ERROR = 5, OACK = 6 };
enum TErrCode : quint16 {
    ErrUndefined = 0,
    ErrFileNotFound = 1,
    ErrAccess = 2,
    ErrDiskFull = 3,
    ErrIllegalOp = 4,
    ErrUnknownTid = 5,
    ErrFileExists = 6,
    ErrNoUser = 7,
    ErrOption = 8
};
constexpr int MIN_BLKSIZE = 8;
constexpr int MAX_BLKSIZE = 65464;
constexpr int DEFAULT_BLKSIZE = 512;
// Blocks sent before waiting for an acknowledgement, when the client asks for it.
constexpr int MAX_WINDOWSIZE = 65535;
constexpr int DEFAULT_WINDOW_CAP = 64;

QByteArray MakeError(quint16 AiCode, const QByteArray& AsMsg);
QByteArray MakeAck(quint16 AiBlock);

// A datagram on a listening port.
struct TRequest {
    enum TKind { Read, Write, Illegal, Malformed, BadMode };
    TKind Kind = Illegal;
    QByteArray FileName;
    QByteArray Mode;
    QList<QPair<QByteArray, QByteArray>> Options; // name as sent, value
};
TRequest ParseRequest(const QByteArray& AData);

// What the server grants of a read request's options, and the OACK that says so (empty when
// no option is granted). AiTotal is the file size, -1 when unknown.
struct TGrant {
    int Blksize = DEFAULT_BLKSIZE;
    int TimeoutMs = 1000;
    bool FixedTimeout = false; // the client chose the timeout
    int WindowSize = 1;
    QByteArray Oack;
};
// AiWindowCap bounds a requested window size.
TGrant Negotiate(const TRequest& ARequest, qint64 AiTotal, int AiDefaultTimeoutMs,
                 int AiWindowCap = DEFAULT_WINDOW_CAP);

// A datagram from the peer of a running transfer.
struct TReply {
    enum TKind { Ignore, Ack, Error };
    TKind Kind = Ignore;
    quint16 Num = 0; // block acknowledged, or error code
    QString Message; // an error's text, control characters escaped
};
TReply ParseReply(const char* AData, qsizetype AiLen);
} // namespace Tftp
