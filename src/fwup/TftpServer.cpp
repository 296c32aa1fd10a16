#include "fwup/TftpServer.h"

#include "fwup/UdpSocket.h"
#include "util/ProFun.h"

#include <QHostAddress>
#include <QIODevice>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int MAX_DATAGRAM = 65536 + 4;
// Datagrams read from one socket per turn of the loop: a sustained flood must not keep the
// worker from its stop flag, its timers and the other sockets.
constexpr int MAX_READS_PER_TURN = 64;

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString AddrText(const sockaddr_in& a) {
    return QHostAddress(ntohl(a.sin_addr.s_addr)).toString();
}

bool SameAddr(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

void SendTo(int fd, const QByteArray& pkt, const sockaddr_in& to) {
    ::sendto(fd, pkt.constData(), size_t(pkt.size()), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
}

} // namespace

struct TTftpServer::TTransfer {
    int fd = -1;
    sockaddr_in peer{};
    TPeerInfo info;
    QString fileName;
    std::unique_ptr<QIODevice> stream;
    int blksize = Tftp::DEFAULT_BLKSIZE;
    int window = 1;
    int timeoutMs = 1000;      // negotiated, or the default: bound of the retransmission wait
    bool fixedTimeout = false; // the client asked for its timeout: no adaptation
    int rtoMs = 1000;          // current retransmission wait
    qint64 srtt = -1, rttvar = 0;
    qint64 firstSent = 0; // first send of the oldest packet not yet acknowledged
    QByteArray oack;      // sent and not yet acknowledged, when not empty
    // Blocks count from 1 without wrapping; the wire carries their low 16 bits, which wrap
    // past 65535 to 0 as common clients expect.
    quint64 acked = 0;      // last block acknowledged
    quint64 sent = 0;       // highest block sent
    quint64 read = 0;       // highest block read from the stream
    quint64 finalBlock = 0; // the short block that ends the file, once read
    // Blocks acked + 1 .. read, each at (block % window): resent from here, read once.
    std::vector<QByteArray> ring;
    int retries = 0;
    int resent = 0; // retransmissions over the whole transfer
    qint64 deadline = 0;
    qint64 done = 0;
    qint64 total = -1;
    qint64 nextProgress = 0;
    bool ended = false;
};

TTftpServer::TTftpServer() = default;

TTftpServer::~TTftpServer() {
    Stop();
}

void TTftpServer::SetBindings(const QList<TListenAddr>& AAddrs) {
    std::lock_guard<std::mutex> g(FLock);
    FAddrs = AAddrs;
}

QList<TTftpServer::TListenAddr> TTftpServer::Bindings() const {
    std::lock_guard<std::mutex> g(FLock);
    return FAddrs;
}

bool TTftpServer::Start(QString* AsError, int* AiErrno) {
    if (FWorker.IsActive())
        return true;
    const QList<TListenAddr> addrs = Bindings();
    QList<TrUdpBind> binds;
    for (const TListenAddr& a : addrs)
        binds.append({a.IP, a.Port, 0});
    QList<int> fds;
    QString why;
    int err = 0, index = -1;
    if (!BindUdpSockets(binds, &fds, &why, &err, &index)) {
        if (AsError)
            *AsError = index >= 0
                           ? QStringLiteral("%1:%2: %3").arg(addrs[index].IP).arg(addrs[index].Port).arg(why)
                           : why;
        if (AiErrno)
            *AiErrno = err;
        return false;
    }
    FListenFds = fds;
    FWorker.Start([this] { Run(); });
    return true;
}

void TTftpServer::Stop() {
    FWorker.Stop();
}

qint64 TTftpServer::Cancel(const QString& AsPeerIp) {
    std::unique_lock<std::mutex> g(FCancelLock);
    if (!IsActive())
        return -1;
    const quint64 ticket = ++FiCancelTicket;
    FCancels.append({ticket, AsPeerIp});
    FWorker.Wake();
    // The worker stopping meanwhile serves the request on its way out, or never: then the
    // transfer ended with the server.
    if (!FCancelDone.wait_for(g, std::chrono::seconds(2), [&] { return FCancelled.contains(ticket); })) {
        FCancels.removeIf([ticket](const QPair<quint64, QString>& c) { return c.first == ticket; });
        return -1;
    }
    return FCancelled.take(ticket);
}

void TTftpServer::EndCancelled() {
    QList<QPair<quint64, QString>> cancels;
    {
        const std::lock_guard<std::mutex> g(FCancelLock);
        cancels.swap(FCancels);
    }
    QHash<quint64, qint64> done;
    for (const auto& c : std::as_const(cancels)) {
        qint64 bytes = -1;
        for (const auto& t : FTransfers) {
            if (t->ended || t->info.PeerIP != c.second)
                continue;
            bytes = qMax(bytes, t->done);
            SendTo(t->fd, Tftp::MakeError(Tftp::ErrUndefined, "Transfer cancelled"), t->peer);
            Abandon(*t, QStringLiteral("Transfer to %1:%2 cancelled after %3 bytes")
                            .arg(t->info.PeerIP)
                            .arg(t->info.PeerPort)
                            .arg(t->done));
        }
        done.insert(c.first, bytes);
    }
    if (done.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> g(FCancelLock);
        FCancelled.insert(done);
    }
    FCancelDone.notify_all();
}

void TTftpServer::Status(const QString& AsText) {
    if (OnStatus)
        OnStatus(AsText);
}

void TTftpServer::Run() {
    QByteArray buf(MAX_DATAGRAM, 0);
    std::vector<pollfd> pfds;
    while (!FWorker.StopRequested()) {
        pfds.clear();
        pfds.push_back({FWorker.WakeFd(), POLLIN, 0});
        for (int fd : FListenFds)
            pfds.push_back({fd, POLLIN, 0});
        for (const auto& t : FTransfers)
            pfds.push_back({t->fd, POLLIN, 0});
        qint64 wait = 500;
        const qint64 now = NowMs();
        for (const auto& t : FTransfers)
            wait = qMax<qint64>(0, qMin(wait, t->deadline - now));
        if (::poll(pfds.data(), nfds_t(pfds.size()), int(wait)) < 0 && errno != EINTR)
            break;
        if (FWorker.StopRequested())
            break;
        if (pfds[0].revents & POLLIN) {
            FWorker.DrainWake();
        }
        EndCancelled();
        for (int i = 0; i < FListenFds.size(); ++i) {
            if (!(pfds[1 + i].revents & POLLIN))
                continue;
            for (int reads = 0; reads < MAX_READS_PER_TURN && !FWorker.StopRequested(); ++reads) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = ::recvfrom(FListenFds[i], buf.data(), size_t(buf.size()), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &fl);
                if (n < 0)
                    break;
                HandleRequest(i, QByteArray(buf.constData(), int(n)), &from);
            }
        }
        const int base = 1 + int(FListenFds.size());
        // New transfers appended above have no poll entry yet.
        const int polled = int(pfds.size()) - base;
        for (int i = 0; i < polled && i < FTransfers.size(); ++i) {
            if (pfds[base + i].revents & (POLLIN | POLLERR))
                HandleTransferPacket(*FTransfers[i]);
        }
        const qint64 t2 = NowMs();
        for (const auto& t : FTransfers) {
            if (t->ended || t2 < t->deadline)
                continue;
            ++t->retries;
            if (t2 - t->firstSent >= qint64(FiMaxRetries + 1) * t->timeoutMs) {
                Finish(*t, false,
                       QStringLiteral("Transfer to %1:%2 given up: no acknowledgement of block %3")
                           .arg(t->info.PeerIP)
                           .arg(t->info.PeerPort)
                           .arg(t->oack.isEmpty() ? quint16(t->acked + 1) : 0));
                continue;
            }
            if (!t->fixedTimeout)
                t->rtoMs = qMin(t->rtoMs * 2, t->timeoutMs);
            if (!t->oack.isEmpty()) {
                SendTo(t->fd, t->oack, t->peer);
                ++t->resent;
                t->deadline = t2 + t->rtoMs;
            } else {
                // From the last acknowledged block: the client keeps no block past a gap.
                SendWindow(*t, false);
            }
        }
        for (int i = int(FTransfers.size()) - 1; i >= 0; --i) {
            if (FTransfers[i]->ended)
                FTransfers.removeAt(i);
        }
    }
    EndCancelled();
    for (const auto& t : FTransfers)
        Finish(*t, false,
               QStringLiteral("Transfer to %1:%2 stopped").arg(t->info.PeerIP).arg(t->info.PeerPort));
    FTransfers.clear();
    for (int fd : FListenFds)
        ::close(fd);
    FListenFds.clear();
    FWorker.Ended();
}

void TTftpServer::HandleRequest(int AiListen, const QByteArray& AData, const void* APeer) {
    const sockaddr_in& peer = *static_cast<const sockaddr_in*>(APeer);
    const int lfd = FListenFds[AiListen];
    const TListenAddr la = Bindings().value(AiListen);
    TPeerInfo info{AddrText(peer), ntohs(peer.sin_port)};
    if (OnUDPRead)
        OnUDPRead(AData, TIdSocketHandle{la.IP, la.Port, info.PeerIP, info.PeerPort, AiListen});
    const Tftp::TRequest req = Tftp::ParseRequest(AData);
    switch (req.Kind) {
    case Tftp::TRequest::Read:
        break;
    case Tftp::TRequest::Write:
        SendTo(lfd, Tftp::MakeError(Tftp::ErrAccess, "Access violation: files are not accepted"), peer);
        Status(QStringLiteral("Write request from %1:%2 refused").arg(info.PeerIP).arg(info.PeerPort));
        return;
    case Tftp::TRequest::Illegal:
        if (AData.size() >= 2)
            SendTo(lfd, Tftp::MakeError(Tftp::ErrIllegalOp, "Illegal TFTP operation"), peer);
        return;
    case Tftp::TRequest::Malformed:
        SendTo(lfd, Tftp::MakeError(Tftp::ErrIllegalOp, "Malformed read request"), peer);
        Status(QStringLiteral("Malformed read request from %1:%2").arg(info.PeerIP).arg(info.PeerPort));
        return;
    case Tftp::TRequest::BadMode:
        SendTo(lfd, Tftp::MakeError(Tftp::ErrIllegalOp, "Unsupported transfer mode"), peer);
        return;
    }
    const QString fileName = QString::fromLatin1(req.FileName);
    // For status lines: a name with line breaks must not forge log lines.
    const QString shownName = EscapeControls(fileName);
    // A client that resends its request before our first packet arrives must not get a
    // second transfer: it would refuse that one's packets and so fail it.
    for (const auto& t : FTransfers) {
        if (!t->ended && SameAddr(t->peer, peer))
            return;
    }
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    if (OnReadFile)
        OnReadFile(fileName, info, grant, stream);
    if (!grant) {
        SendTo(lfd, Tftp::MakeError(Tftp::ErrAccess, "Access violation"), peer);
        Status(QStringLiteral("Read request from %1:%2 for %3 not granted")
                   .arg(info.PeerIP)
                   .arg(info.PeerPort)
                   .arg(shownName));
        return;
    }
    if (!stream || !stream->isReadable()) {
        SendTo(lfd, Tftp::MakeError(Tftp::ErrFileNotFound, "File not found"), peer);
        Status(QStringLiteral("Read request from %1:%2: the file cannot be opened")
                   .arg(info.PeerIP)
                   .arg(info.PeerPort));
        return;
    }
    auto t = std::make_shared<TTransfer>();
    t->peer = peer;
    t->info = info;
    t->fileName = fileName;
    t->stream = std::move(stream);
    t->timeoutMs = FiDefaultTimeoutMs;
    if (!t->stream->isSequential())
        t->total = t->stream->size() - t->stream->pos();
    int err = 0;
    t->fd = BindUdpSocket(la.IP, 0, 0, &err);
    ++FiTransfers;
    if (t->fd < 0) {
        SendTo(lfd, Tftp::MakeError(Tftp::ErrUndefined, "No transfer socket"), peer);
        Finish(*t, false,
               QStringLiteral("No transfer socket for %1:%2: %3")
                   .arg(info.PeerIP)
                   .arg(info.PeerPort)
                   .arg(QString::fromLocal8Bit(strerror(err))));
        return;
    }
    const Tftp::TGrant granted = Tftp::Negotiate(req, t->total, FiDefaultTimeoutMs, FiWindowCap);
    t->blksize = granted.Blksize;
    t->window = granted.WindowSize;
    t->ring.resize(size_t(t->window));
    if (t->window > 1) {
        // A whole window leaves in one burst: room for it in the send buffer.
        const int room = qMin(t->window * (t->blksize + 64), 8 << 20);
        ::setsockopt(t->fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    }
    t->timeoutMs = granted.TimeoutMs;
    t->fixedTimeout = granted.FixedTimeout;
    t->rtoMs = t->timeoutMs;
    // A bootloader that asks again from a new port has given up the transfer it had: end
    // that one without a completion, so only this one reports (the old one would fail after
    // its retries and report a failure for a module that is being flashed).
    for (const auto& old : FTransfers) {
        if (FbOnePerAddress && !old->ended && old->peer.sin_addr.s_addr == peer.sin_addr.s_addr)
            Abandon(*old, QStringLiteral("Transfer to %1:%2 replaced by a new request from port %3")
                              .arg(old->info.PeerIP)
                              .arg(old->info.PeerPort)
                              .arg(info.PeerPort));
    }
    FTransfers << t;
    Status(QStringLiteral("Sending %1 to %2:%3 (%4 bytes, block size %5%6)")
               .arg(shownName, info.PeerIP)
               .arg(info.PeerPort)
               .arg(t->total)
               .arg(t->blksize)
               .arg(t->window > 1 ? QStringLiteral(", window %1").arg(t->window) : QString()));
    if (!granted.Oack.isEmpty()) {
        t->oack = granted.Oack;
        SendTo(t->fd, granted.Oack, t->peer);
        t->retries = 0;
        t->firstSent = NowMs();
        t->deadline = t->firstSent + t->rtoMs;
    } else {
        SendWindow(*t, true);
    }
}

bool TTftpServer::ReadBlock(TTransfer& T, quint64 AiBlock) {
    QByteArray& pkt = T.ring[size_t(AiBlock % quint64(T.window))]; // reused: no allocation per block
    pkt.resize(4 + T.blksize);
    const qint64 n = T.stream->read(pkt.data() + 4, T.blksize);
    if (n < 0) {
        SendTo(T.fd, Tftp::MakeError(Tftp::ErrUndefined, "Read error"), T.peer);
        Finish(T, false,
               QStringLiteral("Reading the file for %1:%2 failed").arg(T.info.PeerIP).arg(T.info.PeerPort));
        return false;
    }
    pkt.truncate(4 + int(n));
    qToBigEndian<quint16>(Tftp::DATA, pkt.data());
    qToBigEndian<quint16>(quint16(AiBlock), pkt.data() + 2);
    T.read = AiBlock;
    if (n < T.blksize)
        T.finalBlock = AiBlock;
    return true;
}

// Sends the window after the last acknowledged block: blocks sent before are sent again, new
// ones are read. AbFresh: the window starts after progress (not a retransmission).
void TTftpServer::SendWindow(TTransfer& T, bool AbFresh) {
    for (quint64 b = T.acked + 1; b <= T.acked + quint64(T.window); ++b) {
        if (b > T.read && (T.finalBlock || !ReadBlock(T, b)))
            break;
        if (b <= T.sent)
            ++T.resent;
        SendTo(T.fd, T.ring[size_t(b % quint64(T.window))], T.peer);
        T.sent = qMax(T.sent, b);
        if (b == T.finalBlock)
            break;
    }
    if (T.ended)
        return;
    const qint64 now = NowMs();
    if (AbFresh) {
        T.retries = 0;
        T.firstSent = now;
    }
    T.deadline = now + T.rtoMs;
}

bool TTftpServer::Acknowledged(TTransfer& T, quint16 AiNum) {
    quint64 ahead = 0;
    if (!T.oack.isEmpty()) {
        if (AiNum != 0)
            return false;
    } else {
        // Only an acknowledgement of a block sent and not yet acknowledged moves on: a
        // duplicate or a stale one must not trigger more sends (Sorcerer's Apprentice).
        ahead = quint16(AiNum - quint16(T.acked));
        if (ahead == 0 || ahead > T.sent - T.acked)
            return false;
    }
    if (!T.fixedTimeout && T.retries == 0) {
        // Smoothed round trip of windows sent once (Karn), as TCP does: a lost packet on a
        // fast link is then resent after milliseconds instead of a whole second.
        const qint64 rtt = NowMs() - T.firstSent;
        if (T.srtt < 0) {
            T.srtt = rtt;
            T.rttvar = rtt / 2;
        } else {
            T.rttvar = (3 * T.rttvar + qAbs(T.srtt - rtt)) / 4;
            T.srtt = (7 * T.srtt + rtt) / 8;
        }
        T.rtoMs = int(qBound(qint64(FiMinTimeoutMs), T.srtt + 4 * T.rttvar, qint64(T.timeoutMs)));
    }
    T.oack.clear();
    for (quint64 b = T.acked + 1; b <= T.acked + ahead; ++b)
        T.done += T.ring[size_t(b % quint64(T.window))].size() - 4;
    T.acked += ahead;
    const bool complete = T.finalBlock && T.acked == T.finalBlock;
    if (OnProgress && ahead && (T.done >= T.nextProgress || complete)) {
        OnProgress(T.info, T.done, T.total);
        T.nextProgress = T.done + qMax<qint64>(65536, T.total / 100);
    }
    if (complete) {
        Finish(T, true,
               QStringLiteral("Sent %1 bytes to %2:%3 (%4 packets resent)")
                   .arg(T.done)
                   .arg(T.info.PeerIP)
                   .arg(T.info.PeerPort)
                   .arg(T.resent));
        return true;
    }
    SendWindow(T, true);
    return true;
}

void TTftpServer::HandleTransferPacket(TTransfer& T) {
    char buf[1024];
    for (int reads = 0; reads < MAX_READS_PER_TURN && !T.ended && !FWorker.StopRequested(); ++reads) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n =
            ::recvfrom(T.fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0)
            return;
        if (!SameAddr(from, T.peer)) {
            SendTo(T.fd, Tftp::MakeError(Tftp::ErrUnknownTid, "Unknown transfer ID"), from);
            Status(QStringLiteral("Packet from unknown transfer ID %1:%2 refused")
                       .arg(AddrText(from))
                       .arg(ntohs(from.sin_port)));
            continue;
        }
        const Tftp::TReply reply = Tftp::ParseReply(buf, n);
        if (reply.Kind == Tftp::TReply::Error) {
            Finish(T, false,
                   QStringLiteral("%1:%2 ended the transfer: error %3 %4")
                       .arg(T.info.PeerIP)
                       .arg(T.info.PeerPort)
                       .arg(reply.Num)
                       .arg(reply.Message));
            return;
        }
        if (reply.Kind != Tftp::TReply::Ack)
            continue;
        // Back to poll after progress: it reports at once when more is queued, which saves a
        // failing recvfrom per block on the usual lock-step path.
        if (Acknowledged(T, reply.Num))
            return;
    }
}

void TTftpServer::Abandon(TTransfer& T, const QString& AsStatus) {
    if (T.ended)
        return;
    T.ended = true;
    if (T.fd >= 0)
        ::close(T.fd);
    T.fd = -1;
    T.stream.reset();
    --FiTransfers;
    if (!AsStatus.isEmpty())
        Status(AsStatus);
}

void TTftpServer::Finish(TTransfer& T, bool AbSuccess, const QString& AsStatus) {
    if (T.ended)
        return;
    // The bytes acknowledged before a failure, whatever the last progress step said.
    if (!AbSuccess && OnProgress)
        OnProgress(T.info, T.done, T.total);
    Abandon(T, AsStatus);
    if (OnTransferComplete)
        OnTransferComplete(AbSuccess, T.info);
}
