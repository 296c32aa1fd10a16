/*
 * A UDP relay that runs on a thread of its own: Start binds the listening socket and hands it to
 * Run, which loops until Stop sets FbStop. Every received datagram goes through post, which may
 * drop it or delay it, and is queued by due time. After each poll the loop sends whatever has come
 * due. Each client address is forwarded through its own back socket. Each server source port that
 * answers gets a front socket, through which replies return to the client.
 */
#include "UdpRelay.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <queue>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A steady clock, so due times do not move when the wall clock changes.
qint64 NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

sockaddr_in Addr(const QString& AsIp, quint16 AiPort) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(AiPort);
    ::inet_pton(AF_INET, AsIp.toLatin1().constData(), &a.sin_addr);
    return a;
}

int Bound(const sockaddr_in& AAddr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // 4 << 20 is 4 MiB for both buffers; the setsockopt results are not checked.
    const int big = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    // Port 0 binds any free port, as used for back sockets and for the front fallback.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&AAddr), sizeof AAddr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint64 Key(const sockaddr_in& a) {
    // The address is placed above the 16-bit port, both in network order, so each IPv4 endpoint
    // gives its own key.
    return (quint64(a.sin_addr.s_addr) << 16) | a.sin_port;
}

struct TPending {
    qint64 due;
    quint64 seq;
    int fd;
    sockaddr_in to;
    QByteArray data;
    // Ordering by due time, then by seq, turns std::greater into a min-heap where datagrams due in
    // the same microsecond leave in posting order.
    bool operator>(const TPending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

} // namespace

TUdpRelay::TUdpRelay(const TConfig& AConfig) : FConfig(AConfig) {}

TUdpRelay::~TUdpRelay() {
    Stop();
}

bool TUdpRelay::Start(QString* AsError) {
    const int fd = Bound(Addr(FConfig.ListenIp, FConfig.ListenPort));
    if (fd < 0) {
        *AsError = QStringLiteral("relay cannot bind %1:%2").arg(FConfig.ListenIp).arg(FConfig.ListenPort);
        return false;
    }
    FbStop = false;
    // The thread takes over the listening socket and closes it when Run ends.
    FThread = std::thread([this, fd] { Run(fd); });
    return true;
}

void TUdpRelay::Stop() {
    // Run checks the flag once per round, and each ppoll waits at most 50 ms, so the join returns
    // soon after.
    FbStop = true;
    if (FThread.joinable())
        FThread.join();
}

void TUdpRelay::Run(int AiListenFd) {
    // A front socket faces the client, a back socket the server.
    struct TFront {
        sockaddr_in client;
        int back;
        quint16 serverPort;
    };
    struct TBack {
        sockaddr_in client;
        std::map<quint16, int> fronts; // server port -> front socket
    };
    // fronts and backs are keyed by socket; backOfClient maps a client endpoint to its back
    // socket, with 0 meaning none yet.
    std::map<int, TFront> fronts;
    std::map<int, TBack> backs;
    std::map<quint64, int> backOfClient;
    std::priority_queue<TPending, std::vector<TPending>, std::greater<TPending>> queue;
    std::mt19937 rnd(FConfig.Seed);
    std::uniform_real_distribution<double> chance(0, 1);
    quint64 seq = 0;
    int passed[2] = {0, 0};
    auto post = [&](const TImpair& AImp, int AiFd, const sockaddr_in& ATo, const QByteArray& AData) {
        qint64 due = NowUs() + AImp.DelayUs;
        // passed[1] counts datagrams toward the client and passed[0] those toward the server. With
        // Spare 2, the first two of a direction get only the delay, and from the third on they may
        // be lost or reordered.
        if (passed[&AImp == &FConfig.ToClient]++ >= AImp.Spare) {
            if (chance(rnd) < AImp.Loss)
                return;
            if (chance(rnd) < AImp.Reorder)
                due += AImp.DelayUs + 2000;
        }
        queue.push({due, seq++, AiFd, ATo, AData});
    };
    const sockaddr_in server = Addr(FConfig.ServerIp, FConfig.ServerPort);
    // 64 KiB plus slack holds any UDP payload, so recvfrom never truncates.
    QByteArray buf(65536 + 64, 0);
    std::vector<pollfd> pfds;
    while (!FbStop) {
        pfds.clear();
        pfds.push_back({AiListenFd, POLLIN, 0});
        for (const auto& f : fronts)
            pfds.push_back({f.first, POLLIN, 0});
        for (const auto& b : backs)
            pfds.push_back({b.first, POLLIN, 0});
        qint64 waitUs = 50000;
        // The wait runs until the earliest due datagram, clamped to 0 when it is overdue and to 50
        // ms at most.
        if (!queue.empty())
            waitUs = qBound<qint64>(0, queue.top().due - NowUs(), waitUs);
        const timespec ts{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        ::ppoll(pfds.data(), nfds_t(pfds.size()), &ts, nullptr);
        for (const pollfd& p : pfds) {
            if (!(p.revents & POLLIN))
                continue;
            // At most 256 reads per socket per round, so a busy socket cannot hold back due sends;
            // a negative n means the socket is drained.
            for (int reads = 0; reads < 256; ++reads) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = ::recvfrom(p.fd, buf.data(), size_t(buf.size()), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &fl);
                if (n < 0)
                    break;
                const QByteArray data(buf.constData(), int(n));
                if (p.fd == AiListenFd) {
                    // operator[] creates a 0 entry for an unseen client, which then gets a back
                    // socket on a free port.
                    int& back = backOfClient[Key(from)];
                    if (back == 0) {
                        back = Bound(Addr(FConfig.ListenIp, 0));
                        backs[back] = TBack{from, {}};
                    }
                    post(FConfig.ToServer, back, server, data);
                } else if (auto f = fronts.find(p.fd); f != fronts.end()) {
                    sockaddr_in to = server;
                    to.sin_port = htons(f->second.serverPort);
                    post(FConfig.ToServer, f->second.back, to, data);
                } else if (auto b = backs.find(p.fd); b != backs.end()) {
                    // The reply's source port selects the front. It is bound to the same port
                    // number when free, so the client sees the server's transfer port unchanged;
                    // otherwise any free port is used.
                    const quint16 port = ntohs(from.sin_port);
                    int& front = b->second.fronts[port];
                    if (front == 0) {
                        front = Bound(Addr(FConfig.ListenIp, port));
                        if (front < 0)
                            front = Bound(Addr(FConfig.ListenIp, 0));
                        fronts[front] = TFront{b->second.client, p.fd, port};
                    }
                    post(FConfig.ToClient, front, b->second.client, data);
                }
            }
        }
        const qint64 now = NowUs();
        // Sends everything due by now; a failed sendto is not retried, so it acts as a drop.
        while (!queue.empty() && queue.top().due <= now) {
            const TPending& d = queue.top();
            ::sendto(d.fd, d.data.constData(), size_t(d.data.size()), MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
            queue.pop();
        }
    }
    ::close(AiListenFd);
    // Datagrams still queued at Stop are discarded with the sockets.
    for (const auto& f : fronts)
        ::close(f.first);
    for (const auto& b : backs)
        ::close(b.first);
}
