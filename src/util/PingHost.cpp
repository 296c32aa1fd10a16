/*
 * Sends one ICMP echo to an IPv4 address and waits for the matching reply, trying three ways of
 * probing in turn. PingHostEx first opens a datagram ICMP socket, then a raw one, and when neither
 * is allowed it runs the system ping program through PingProgram, which reports NoProbe with both
 * socket errors when ping cannot run either. The echo is built by hand with checksum and tagged
 * with a sequence number from gSeq. The reply is matched by sender address, type and sequence, and
 * on raw sockets by identifier too.
 */
#include "util/PingHost.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <atomic>

namespace {

// Internet checksum: big-endian 16-bit words are summed, an odd last byte is padded with a zero
// low byte, and carries are folded back until the sum fits 16 bits before it is inverted. The
// result is in host order, hence the htons where it is stored.
quint16 checksum(const unsigned char* p, size_t len) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += quint32(p[i]) << 8 | p[i + 1];
    if (len & 1)
        sum += quint32(p[len - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Closes the socket on every return path of PingHostEx.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Shared by all calls and threads, so echoes in flight at the same time carry different sequence
// numbers; it wraps after 65535.
std::atomic<quint16> gSeq{0};

} // namespace

QString PingRemedyText() {
    return QStringLiteral("Reachability cannot be probed: ICMP sockets are not permitted for this user and "
                          "the ping program is missing. Install iputils-ping, run as root, or allow "
                          "datagram ICMP with sysctl net.ipv4.ping_group_range=\"0 2147483647\".");
}

namespace {
// The system's ping holds its own capability; the program never does (it loads Qt plugins).
TPingOutcome PingProgram(const QString& AsIp, int AiTimeoutMs, const QString& AsSocketReason) {
    TPingOutcome out;
    QProcess p;
    p.setProgram(QStringLiteral("ping"));
    // -W takes whole seconds: the timeout is rounded up with a minimum of 1, so 500 ms gives 1 and
    // 1500 ms gives 2.
    p.setArguments({QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                    QString::number(qMax(1, (AiTimeoutMs + 999) / 1000)), QStringLiteral("-n"), AsIp});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted()) {
        out.sReason = QStringLiteral("%1; ping program: %2").arg(AsSocketReason, p.errorString());
        return out;
    }
    // Allows five seconds beyond the timeout for ping's own start and exit. A ping still running
    // then is killed and counted as no reply.
    if (!p.waitForFinished(AiTimeoutMs + 5000)) {
        p.kill();
        p.waitForFinished();
        out.result = TPingResult::NoReply;
        return out;
    }
    // ping: 0 a reply, 1 none, 2 or a crash: it could not probe.
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() <= 1) {
        out.result = p.exitCode() == 0 ? TPingResult::Reply : TPingResult::NoReply;
        return out;
    }
    // result keeps its default NoProbe here, as it does when ping could not be started.
    out.sReason = QStringLiteral("%1; ping program: exit status %2").arg(AsSocketReason).arg(p.exitCode());
    return out;
}
} // namespace

TPingOutcome PingHostEx(const QString& AsIp, int AiTimeoutMs) {
    TPingOutcome out;
    in_addr dst{};
    // Text that is not a dotted IPv4 address counts as no reply, not as NoProbe.
    if (::inet_pton(AF_INET, AsIp.toLatin1().constData(), &dst) != 1) {
        out.result = TPingResult::NoReply;
        return out;
    }
    Fd s;
    bool raw = false;
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd < 0) {
        const int dgramErr = errno;
        s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (s.fd < 0)
            return PingProgram(AsIp, AiTimeoutMs,
                               QStringLiteral("datagram ICMP: %1; raw ICMP: %2")
                                   .arg(QString::fromLocal8Bit(std::strerror(dgramErr)),
                                        QString::fromLocal8Bit(std::strerror(errno))));
        raw = true;
    }

    static const char payload[] = "Hello,World";
    const size_t payloadLen = sizeof(payload) - 1;
    unsigned char pkt[sizeof(icmphdr) + payloadLen];
    std::memset(pkt, 0, sizeof(pkt));
    auto* hdr = reinterpret_cast<icmphdr*>(pkt);
    // The identifier is checked only on raw sockets, where replies meant for other pings also
    // arrive. It mixes the process id with an address on this call's stack.
    const quint16 ident = quint16(::getpid() ^ reinterpret_cast<quintptr>(&s));
    const quint16 seq = ++gSeq;
    hdr->type = ICMP_ECHO;
    hdr->un.echo.id = htons(ident);
    hdr->un.echo.sequence = htons(seq);
    std::memcpy(pkt + sizeof(icmphdr), payload, payloadLen);
    // The checksum is taken while the checksum field is still zero from the memset, as the
    // protocol requires.
    hdr->checksum = htons(checksum(pkt, sizeof(pkt)));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = dst;
    if (::sendto(s.fd, pkt, sizeof(pkt), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
        out.result = TPingResult::NoReply;
        out.sReason = QString::fromLocal8Bit(std::strerror(errno));
        return out;
    }

    QElapsedTimer clock;
    clock.start();
    out.result = TPingResult::NoReply;
    unsigned char buf[1500];
    while (true) {
        // The time left is recomputed every round, so replies that do not match never stretch the
        // total wait beyond AiTimeoutMs.
        const qint64 left = AiTimeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd p{s.fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, int(left));
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n = ::recvfrom(s.fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Datagrams from other hosts are skipped; on a raw socket these include replies to other
        // pings.
        if (n <= 0 || from.sin_addr.s_addr != dst.s_addr)
            continue;
        size_t off = 0;
        if (raw) {
            if (size_t(n) < sizeof(iphdr))
                continue;
            // A raw socket delivers the IP header first. ihl counts 32-bit words, so 5 means 20
            // bytes to skip.
            off = size_t(reinterpret_cast<const iphdr*>(buf)->ihl) * 4;
        }
        if (size_t(n) < off + sizeof(icmphdr))
            continue;
        const auto* rep = reinterpret_cast<const icmphdr*>(buf + off);
        // The kernel rewrites the identifier of datagram ICMP sockets and filters by it itself.
        if (rep->type != ICMP_ECHOREPLY || ntohs(rep->un.echo.sequence) != seq)
            continue;
        if (raw && ntohs(rep->un.echo.id) != ident)
            continue;
        out.result = TPingResult::Reply;
        break;
    }
    return out;
}

bool PingHost(const QString& AsIp) {
    return PingHostEx(AsIp).result == TPingResult::Reply;
}
