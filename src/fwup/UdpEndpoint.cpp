#include "fwup/UdpEndpoint.h"

#include "fwup/UdpSocket.h"
#include "util/ProFun.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Only an endpoint with the 0.0.0.0 socket beside the per-address ones needs address reuse
// (they share the port). Anywhere else it would let a second server bind the same ports
// silently, and both would answer.
int SocketOpts(bool share) {
    return (share ? usoReuse : 0) | usoBroadcast | usoPktInfo;
}
} // namespace

// Nothing is bound here; the port and the broadcast choice are fixed for the object's life, and
// only the binding list can change.
TUdpEndpoint::TUdpEndpoint(quint16 AiPort, bool AbReceiveBroadcast)
    : FiPort(AiPort), FbReceiveBroadcast(AbReceiveBroadcast) {}

TUdpEndpoint::~TUdpEndpoint() {
    // Only asks the worker to stop; the sockets are closed by Run itself when its loop ends.
    Close();
}

void TUdpEndpoint::SetBindings(const QStringList& AIps) {
    // A running endpoint is not affected: Run works on the copy it took at start.
    std::lock_guard<std::mutex> g(FLock);
    FIps = AIps;
}

QStringList TUdpEndpoint::Bindings() const {
    std::lock_guard<std::mutex> g(FLock);
    return FIps;
}

int TUdpEndpoint::BindingCount() const {
    std::lock_guard<std::mutex> g(FLock);
    return int(FIps.size());
}

// When the worker is already active, this returns true at once without rebinding, so new bindings
// need a Close first. The position of an address in the bind list is its binding index everywhere
// else (SendTo, TIdSocketHandle::Index).
bool TUdpEndpoint::Open(QString* AsError, int* AiErrno) {
    if (FWorker.IsActive())
        return true;
    const QStringList ips = Bindings();
    QList<TrUdpBind> binds;
    for (const QString& ip : ips)
        binds.append({ip, FiPort, SocketOpts(FbReceiveBroadcast)});
    if (FbReceiveBroadcast)
        binds.append({QStringLiteral("0.0.0.0"), FiPort, SocketOpts(true)});
    QList<int> fds;
    QString why;
    int err = 0, index = -1;
    // All or none: on failure no descriptor is left open.
    if (!BindUdpSockets(binds, &fds, &why, &err, &index)) {
        if (AsError)
            *AsError = index >= 0 ? QStringLiteral("%1:%2: %3").arg(binds[index].sIp).arg(FiPort).arg(why)
                                  : QStringLiteral("port %1: %2").arg(FiPort).arg(why);
        if (AiErrno)
            *AiErrno = err;
        return false;
    }
    const int anyFd = FbReceiveBroadcast ? fds.takeLast() : -1;
    // Maps an interface index to a binding index; Run uses it to give a broadcast the binding of
    // the interface it came in on.
    const QHash<int, int> ifMap = InterfaceBindingMap(ips);
    {
        // Published before Start, so Run's snapshot sees the new descriptors.
        std::lock_guard<std::mutex> g(FLock);
        FFds = fds;
        FiAnyFd = anyFd;
        FIfToBinding = ifMap;
    }
    FWorker.Start([this] { Run(); });
    return true;
}

void TUdpEndpoint::Close() {
    FWorker.Stop();
}

bool TUdpEndpoint::SendTo(int AiIndex, const QString& AIP, quint16 APort, const QByteArray& ABuffer,
                          QString* AsError) {
    std::lock_guard<std::mutex> g(FLock);
    if (!FWorker.IsActive() || AiIndex < 0 || AiIndex >= FFds.size()) {
        if (AsError)
            *AsError = QStringLiteral("not open");
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(APort);
    if (::inet_pton(AF_INET, AIP.toLatin1().constData(), &to.sin_addr) != 1) {
        if (AsError)
            *AsError = QStringLiteral("invalid address %1").arg(AIP);
        return false;
    }
    const ssize_t n = ::sendto(FFds[AiIndex], ABuffer.constData(), size_t(ABuffer.size()), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n != ABuffer.size()) {
        if (AsError)
            *AsError = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return true;
}

void TUdpEndpoint::Run() {
    QList<int> fds;
    QStringList ips;
    int anyFd;
    QHash<int, int> ifMap;
    {
        std::lock_guard<std::mutex> g(FLock);
        fds = FFds;
        ips = FIps;
        anyFd = FiAnyFd;
        ifMap = FIfToBinding;
    }
    QList<pollfd> pfds;
    pfds.append({FWorker.WakeFd(), POLLIN, 0});
    for (int fd : fds)
        pfds.append({fd, POLLIN, 0});
    if (anyFd >= 0)
        pfds.append({anyFd, POLLIN, 0});
    // 65536 bytes holds any IPv4 UDP payload, so a datagram is never cut.
    QByteArray buf(65536, 0);
    while (!FWorker.StopRequested()) {
        // The 500 ms timeout makes the stop flag be checked at least twice a second. A signal
        // interruption is retried, and any other poll error ends the loop and closes the sockets.
        if (::poll(pfds.data(), nfds_t(pfds.size()), 500) < 0 && errno != EINTR)
            break;
        if (FWorker.StopRequested())
            break;
        for (int i = 1; i < pfds.size(); ++i) {
            if (!(pfds[i].revents & POLLIN))
                continue;
            const bool isAny = anyFd >= 0 && i == pfds.size() - 1;
            // Bounded per turn: under a sustained flood the stop flag is still seen.
            for (int reads = 0; reads < 64 && !FWorker.StopRequested(); ++reads) {
                sockaddr_in from{};
                char ctrl[256];
                iovec iov{buf.data(), size_t(buf.size())};
                msghdr msg{};
                msg.msg_name = &from;
                msg.msg_namelen = sizeof from;
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = ctrl;
                msg.msg_controllen = sizeof ctrl;
                // Non-blocking read: a negative result (nothing left) ends the draining of this
                // socket and moves on to the next.
                const ssize_t n = ::recvmsg(pfds[i].fd, &msg, MSG_DONTWAIT);
                if (n < 0)
                    break;
                int index = i - 1;
                if (isAny) {
                    index = -1;
                    // The last IP_PKTINFO message wins; an interface without a binding leaves
                    // index -1, which is reported as address 0.0.0.0.
                    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                            in_pktinfo pi;
                            std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
                            index = ifMap.value(pi.ipi_ifindex, -1);
                        }
                    }
                }
                TIdSocketHandle b;
                b.Index = index;
                b.IP = index >= 0 ? ips[index] : QStringLiteral("0.0.0.0");
                b.Port = FiPort;
                // QHostAddress takes the address in host byte order, hence ntohl.
                b.PeerIP = QHostAddress(ntohl(from.sin_addr.s_addr)).toString();
                b.PeerPort = ntohs(from.sin_port);
                // Runs on the worker thread with a copy of the n received bytes, as buf is reused
                // for the next read.
                if (OnRead)
                    OnRead(QByteArray(buf.constData(), int(n)), b);
            }
        }
    }
    // Under the lock so that SendTo sees either the open descriptors or an empty list, never
    // closed ones; Ended is signalled only after everything is closed.
    std::lock_guard<std::mutex> g(FLock);
    for (int fd : FFds)
        ::close(fd);
    FFds.clear();
    if (FiAnyFd >= 0)
        ::close(FiAnyFd);
    FiAnyFd = -1;
    FWorker.Ended();
}
