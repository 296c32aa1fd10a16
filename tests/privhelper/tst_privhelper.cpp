// The privileged helper: its request rules over a table of requests, then the built helper
// itself over a socket pair, with a hostile environment, in a network namespace of its own
// (root only: binding ports below 1024 and sending frames is what it is for).
#include "TestSupport.h"
#include "fwup/PrivBind.h"
#include "fwup/UdpSocket.h"
#include "privhelper/LinkFrame.h"
#include "privhelper/PrivRequest.h"
#include "transport/LinkSend.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Allows raw request bytes to be a column of the data-driven rows.
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {
const std::uint32_t ANY = 0, LO = 0x7F000001, OWN = 0x0A4D0001, FOREIGN = 0x0A4D0002; // 10.77.0.1/.2
// The addresses CheckPrivRequest is told belong to this machine.
const std::vector<std::uint32_t> OWN_ADDRS{LO, OWN};
// Set in main once the namespace exists and lo carries OWN. Tests that make real sockets skip
// without it.
bool gPrivateNetns = false;
// A veth pair inside that namespace: frames leave by VETH_OUT and arrive at VETH_IN.
const char* const VETH_OUT = "atcfa";
const char* const VETH_IN = "atcfb";
const std::uint32_t FRAME_SRC = 0x0A4D0101, FRAME_DST = 0x0A4D0102; // 10.77.1.1 and .2
// Set only if the veth pair and its sysctls were also set up.
bool gVeth = false;

// Builds a frame request. The name is copied with at most PRIV_IFNAME_SIZE - 1 bytes, and the
// first six bytes decoded from the hex text AsMac become the MAC.
TrPrivFrame Frame(std::uint32_t AiIndex, const char* AsName, const char* AsMac, std::uint32_t ASrc,
                  std::uint32_t ADst, std::uint16_t APort, const std::vector<std::uint8_t>& APayload) {
    TrPrivFrame f;
    f.FiIfIndex = AiIndex;
    std::strncpy(f.FsIfName, AsName, PRIV_IFNAME_SIZE - 1);
    const QByteArray mac = QByteArray::fromHex(AsMac);
    std::memcpy(f.FMac, mac.constData(), 6);
    f.FiSrcAddr = ASrc;
    f.FiDstAddr = ADst;
    f.FiPort = APort;
    f.FPayload = APayload;
    return f;
}

// The payload bytes of a C string, without its NUL.
std::vector<std::uint8_t> Bytes(const char* AsText) {
    return std::vector<std::uint8_t>(AsText, AsText + std::strlen(AsText));
}

// Returns the interface's MAC as bare hex with the colons removed, the form Frame() decodes.
QString MacOf(const char* AsIface) {
    return QNetworkInterface::interfaceFromName(QString::fromLatin1(AsIface)).hardwareAddress().remove(':');
}

std::vector<std::uint8_t> Bind(std::vector<TrPrivBind> ABinds) {
    return EncodePrivBindRequest(ABinds);
}

// Holds the outcome of one helper run: whether a parseable reply arrived, the reply, the
// descriptors passed, and the exit code (-1 when the helper did not exit normally). The destructor
// closes every received descriptor, so tests never close them by hand.
struct THelperRun {
    bool bReplied = false;
    TrPrivReply reply;
    QList<int> fds;
    int iExit = -1;
    ~THelperRun() {
        for (int f : fds)
            ::close(f);
    }
};

// Runs the built helper over a socket pair with ARequest sent as one datagram, in an
// environment that would steer a careless program.
void RunHelper(const std::vector<std::uint8_t>& ARequest, THelperRun& AOut) {
    int sv[2];
    // SEQPACKET keeps message boundaries, so the request and the reply each travel as one
    // datagram. CLOEXEC keeps both ends out of the child, except where dup2 places one.
    QVERIFY(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], PRIV_CHANNEL_FD);
    const QByteArray path = QFile::encodeName(BuildDir() + QStringLiteral("/atconfig-privhelper"));
    // argv names descriptor 3 with --fd, while the file action places the child's end at
    // PRIV_CHANNEL_FD.
    char a0[] = "atconfig-privhelper", a1[] = "--fd", a2[] = "3";
    char* argv[] = {a0, a1, a2, nullptr};
    // These variables point loaders, plugins, locales, malloc checks, host aliases and the time
    // zone at /tmp. envp holds nothing else, not even PATH.
    char e0[] = "QT_PLUGIN_PATH=/tmp", e1[] = "PX_MODULE_PATH=/tmp", e2[] = "GCONV_PATH=/tmp",
         e3[] = "LOCPATH=/tmp", e4[] = "MALLOC_CHECK_=3", e5[] = "HOSTALIASES=/tmp/x", e6[] = "TZ=/tmp/x";
    char* envp[] = {e0, e1, e2, e3, e4, e5, e6, nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &fa, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    ::close(sv[1]);
    QCOMPARE(rc, 0);
    // An empty request is no datagram at all: the helper sees the peer go away.
    if (ARequest.empty())
        ::shutdown(sv[0], SHUT_WR);
    else
        QCOMPARE(::send(sv[0], ARequest.data(), ARequest.size(), 0), ssize_t(ARequest.size()));
    pollfd p{sv[0], POLLIN, 0};
    // Waits up to 15 seconds. On timeout nothing is read and bReplied stays false, but waitpid
    // below still waits for the helper to exit.
    if (::poll(&p, 1, 15000) == 1) {
        // The buffer has one byte more than a reply, so a longer reply shows up as n above
        // PRIV_REPLY_SIZE instead of being cut to fit.
        std::uint8_t buf[PRIV_REPLY_SIZE + 1];
        iovec iov{buf, sizeof buf};
        // Leaves room for SCM_RIGHTS carrying up to PRIV_MAX_BINDS descriptors, the most one
        // request may bind. MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec.
        alignas(cmsghdr) char control[CMSG_SPACE(PRIV_MAX_BINDS * sizeof(int))];
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(sv[0], &m, MSG_CMSG_CLOEXEC);
        for (cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&m) : nullptr; c; c = CMSG_NXTHDR(&m, c)) {
            // A control message's descriptor count is cmsg_len minus the header length, divided by
            // sizeof(int). memcpy avoids unaligned reads from CMSG_DATA.
            for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                AOut.fds << fd;
            }
        }
        AOut.bReplied = n > 0 && ParsePrivReply(buf, size_t(n), AOut.reply);
    }
    ::close(sv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A helper killed by a signal reads as -1, which no row expects.
    AOut.iExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks the kernel whether the descriptor is an IPv4 datagram socket bound to exactly this address
// and port.
void VerifyBound(int AFd, const QString& AsIp, quint16 APort) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    QVERIFY(::getsockname(AFd, reinterpret_cast<sockaddr*>(&a), &len) == 0);
    int type = 0;
    socklen_t tlen = sizeof type;
    QVERIFY(::getsockopt(AFd, SOL_SOCKET, SO_TYPE, &type, &tlen) == 0);
    QCOMPARE(type, int(SOCK_DGRAM));
    QCOMPARE(a.sin_family, sa_family_t(AF_INET));
    QCOMPARE(ntohs(a.sin_port), APort);
    char text[INET_ADDRSTRLEN];
    QCOMPARE(QString::fromLatin1(::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)), AsIp);
}
} // namespace

class TstPrivHelper : public QObject {
    Q_OBJECT
private slots:
    void requestRules_data();
    void requestRules();
    void replyRoundTrip();
    void helperRefuses_data();
    void helperRefuses();
    void helperPassesBoundSockets();
    void programAsksHelper();
    void frameRules_data();
    void frameRules();
    void packetChecksums();
    void helperRefusesFrames_data();
    void helperRefusesFrames();
    void framesReachOnlyTheirMac();
};

void TstPrivHelper::requestRules_data() {
    // parsed is ParsePrivRequest's status and checked is CheckPrivRequest's. index is the entry
    // the check names on refusal, and -1 marks rows that never reach the check.
    QTest::addColumn<std::vector<std::uint8_t>>("request");
    QTest::addColumn<int>("parsed");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("index");
    const std::uint8_t reuse = pboReuse | pboBroadcast | pboPktInfo;
    QTest::newRow("BOOTP on 0.0.0.0") << Bind({{ANY, 67, reuse}}) << int(psOk) << int(psOk) << 0;
    QTest::newRow("BOOTP, TFTP, mode switch on own addresses")
        << Bind({{OWN, 67, reuse}, {LO, 69, 0}, {OWN, 9, pboBroadcast}, {ANY, 67, reuse}}) << int(psOk)
        << int(psOk) << 0;
    // PRIV_MAX_BINDS identical entries pass both steps, so duplicates are not refused.
    QTest::newRow("most sockets at once")
        << Bind(std::vector<TrPrivBind>(PRIV_MAX_BINDS, {OWN, 69, 0})) << int(psOk) << int(psOk) << 0;
    QTest::newRow("TFTP on 0.0.0.0") << Bind({{ANY, 69, 0}}) << int(psOk) << int(psAddressRefused) << 0;
    QTest::newRow("mode switch on 0.0.0.0") << Bind({{ANY, 9, 0}}) << int(psOk) << int(psAddressRefused) << 0;
    QTest::newRow("foreign address, second entry")
        << Bind({{OWN, 67, 0}, {FOREIGN, 67, 0}}) << int(psOk) << int(psAddressRefused) << 1;
    QTest::newRow("broadcast address")
        << Bind({{0xFFFFFFFF, 67, 0}}) << int(psOk) << int(psAddressRefused) << 0;
    // Every port in this list is refused in the second entry, so the index points past an accepted
    // first entry.
    for (std::uint16_t port : {0, 22, 68, 80, 443, 1023, 6767, 65535})
        QTest::addRow("port %d", port)
            << Bind({{OWN, 69, 0}, {OWN, port, 0}}) << int(psOk) << int(psPortRefused) << 1;
    auto raw = [](std::initializer_list<int> b) {
        std::vector<std::uint8_t> v;
        for (int x : b)
            v.push_back(std::uint8_t(x));
        return v;
    };
    QTest::newRow("empty") << std::vector<std::uint8_t>() << int(psMalformed) << -1 << 0;
    QTest::newRow("version only") << raw({1}) << int(psMalformed) << -1 << 0;
    QTest::newRow("no count") << raw({1, 1}) << int(psMalformed) << -1 << 0;
    QTest::newRow("count zero") << raw({1, 1, 0}) << int(psMalformed) << -1 << 0;
    // A wrong version is malformed, while an unknown kind byte gets its own status.
    QTest::newRow("version 2") << raw({2, 1, 1, 10, 77, 0, 1, 0, 69, 0}) << int(psMalformed) << -1 << 0;
    QTest::newRow("unknown kind") << raw({1, 3, 1, 10, 77, 0, 1, 0, 69, 0}) << int(psUnknownKind) << -1 << 0;
    // Option bits 8 and 16 are refused, whether they sit in the first entry or a later one.
    QTest::newRow("unknown option") << raw({1, 1, 1, 10, 77, 0, 1, 0, 69, 8}) << int(psMalformed) << -1 << 0;
    QTest::newRow("unknown option, second entry")
        << raw({1, 1, 2, 10, 77, 0, 1, 0, 69, 0, 10, 77, 0, 1, 0, 69, 16}) << int(psMalformed) << -1 << 0;
    QTest::newRow("truncated entry") << raw({1, 1, 1, 10, 77, 0, 1, 0, 69}) << int(psMalformed) << -1 << 0;
    QTest::newRow("count above its entries")
        << raw({1, 1, 2, 10, 77, 0, 1, 0, 69, 0}) << int(psMalformed) << -1 << 0;
    QTest::newRow("trailing byte") << raw({1, 1, 1, 10, 77, 0, 1, 0, 69, 0, 0}) << int(psMalformed) << -1
                                   << 0;
    // One entry over PRIV_MAX_BINDS is malformed, and so is a maximal request with one extra byte.
    std::vector<std::uint8_t> many = Bind(std::vector<TrPrivBind>(PRIV_MAX_BINDS + 1, {OWN, 69, 0}));
    QTest::newRow("too many entries") << many << int(psMalformed) << -1 << 0;
    many = Bind(std::vector<TrPrivBind>(PRIV_MAX_BINDS, {OWN, 69, 0}));
    many.push_back(0);
    QTest::newRow("oversized") << many << int(psMalformed) << -1 << 0;
}

void TstPrivHelper::requestRules() {
    QFETCH(std::vector<std::uint8_t>, request);
    QFETCH(int, parsed);
    QFETCH(int, checked);
    QFETCH(int, index);
    TrPrivRequest req;
    QCOMPARE(int(ParsePrivRequest(request.data(), request.size(), req)), parsed);
    // A failed parse must leave no entries behind.
    if (parsed != psOk) {
        QVERIFY(req.FBinds.empty());
        return;
    }
    // A parsed request must encode back to the same bytes, so the parser and the encoder agree on
    // the layout.
    QCOMPARE(EncodePrivBindRequest(req.FBinds), request);
    // 99 matches no row's index, so a refusal that leaves the index unset is caught.
    std::size_t at = 99;
    QCOMPARE(int(CheckPrivRequest(req, OWN_ADDRS, &at)), checked);
    if (checked != psOk)
        QCOMPARE(int(at), index);
}

void TstPrivHelper::replyRoundTrip() {
    std::uint8_t buf[PRIV_REPLY_SIZE];
    // Status, errno and entry index travel in the fixed-size reply. A reply one byte short is
    // refused, and so is a status byte one past psSendFailed.
    EncodePrivReply({psBindFailed, EADDRINUSE, 3}, buf);
    TrPrivReply r;
    QVERIFY(ParsePrivReply(buf, sizeof buf, r));
    QCOMPARE(int(r.FStatus), int(psBindFailed));
    QCOMPARE(r.FiErrno, EADDRINUSE);
    QCOMPARE(int(r.FiIndex), 3);
    QVERIFY(!ParsePrivReply(buf, sizeof buf - 1, r));
    buf[1] = psSendFailed + 1;
    QVERIFY(!ParsePrivReply(buf, sizeof buf, r));
}

void TstPrivHelper::helperRefuses_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("port 80") << Bind({{LO, 80, 0}}) << int(psPortRefused);
    QTest::newRow("port 68") << Bind({{ANY, 68, 0}}) << int(psPortRefused);
    QTest::newRow("TFTP on 0.0.0.0") << Bind({{ANY, 69, 0}}) << int(psAddressRefused);
    QTest::newRow("not this machine's") << Bind({{LO, 67, 0}, {0x0A4E0001, 67, 0}}) << int(psAddressRefused);
    QTest::newRow("truncated") << std::vector<std::uint8_t>{1, 1, 1, 127, 0, 0} << int(psMalformed);
    std::vector<std::uint8_t> big = Bind(std::vector<TrPrivBind>(PRIV_MAX_BINDS, {LO, 69, 0}));
    // Appends 4096 zero bytes to a maximal request.
    big.resize(big.size() + 4096, 0);
    QTest::newRow("oversized") << big << int(psMalformed);
    QTest::newRow("peer gone without a request") << std::vector<std::uint8_t>() << int(psMalformed);
}

// Refusals need no privilege: no socket is made.
void TstPrivHelper::helperRefuses() {
    QFETCH(std::vector<std::uint8_t>, request);
    QFETCH(int, status);
    THelperRun run;
    RunHelper(request, run);
    QVERIFY(run.bReplied);
    QCOMPARE(int(run.reply.FStatus), status);
    QVERIFY(run.fds.isEmpty());
    // Exit code 1 goes with a refusal; helperPassesBoundSockets expects 0 on success.
    QCOMPARE(run.iExit, 1);
}

void TstPrivHelper::helperPassesBoundSockets() {
    if (!gPrivateNetns)
        QSKIP("needs root and a network namespace of its own");
    THelperRun run;
    // Descriptors come back in request order, which the checks by position below rely on.
    RunHelper(Bind({{ANY, 67, pboReuse}, {OWN, 67, pboReuse | pboBroadcast}, {OWN, 69, 0}, {LO, 9, 0}}), run);
    QVERIFY(run.bReplied);
    QCOMPARE(int(run.reply.FStatus), int(psOk));
    QCOMPARE(run.iExit, 0);
    QCOMPARE(run.fds.size(), 4);
    VerifyBound(run.fds[0], QStringLiteral("0.0.0.0"), 67);
    VerifyBound(run.fds[1], QStringLiteral("10.77.0.1"), 67);
    VerifyBound(run.fds[2], QStringLiteral("10.77.0.1"), 69);
    VerifyBound(run.fds[3], QStringLiteral("127.0.0.1"), 9);
    int bc = 0;
    socklen_t len = sizeof bc;
    // Only the second entry asked for broadcast, and SO_BROADCAST must be on for it.
    QVERIFY(::getsockopt(run.fds[1], SOL_SOCKET, SO_BROADCAST, &bc, &len) == 0 && bc);
    // The port is taken: a second request fails in the bind and names the entry.
    THelperRun again;
    // Entry 0 on LO:69 is free, but entry 1 on OWN:69 is still held by run.fds[2], since run lives
    // to the end of the function. The reply names index 1, and no descriptor comes back, not even
    // the one for entry 0.
    RunHelper(Bind({{LO, 69, 0}, {OWN, 69, 0}}), again);
    QCOMPARE(int(again.reply.FStatus), int(psBindFailed));
    QCOMPARE(again.reply.FiErrno, EADDRINUSE);
    QCOMPARE(int(again.reply.FiIndex), 1);
    QVERIFY(again.fds.isEmpty());
}

// The program's side: the helper beside it, all sockets or none, refusals in words.
void TstPrivHelper::programAsksHelper() {
    if (!gPrivateNetns)
        QSKIP("needs root and a network namespace of its own");
    QList<int> fds;
    QString why;
    int err = 0, index = -2;
    QVERIFY2(PrivBindUdp({{QStringLiteral("0.0.0.0"), 67, usoReuse}, {QStringLiteral("10.77.0.1"), 69, 0}},
                         &fds, &why, &err, &index),
             qPrintable(why));
    QCOMPARE(fds.size(), 2);
    VerifyBound(fds[0], QStringLiteral("0.0.0.0"), 67);
    VerifyBound(fds[1], QStringLiteral("10.77.0.1"), 69);
    for (int f : fds)
        ::close(f);
    fds.clear();
    QVERIFY(!PrivBindUdp({{QStringLiteral("127.0.0.1"), 69, 0}, {QStringLiteral("10.77.0.2"), 69, 0}}, &fds,
                         &why, &err, &index));
    QVERIFY(fds.isEmpty());
    QCOMPARE(err, EACCES);
    QCOMPARE(index, 1);
    QVERIFY2(why.contains(QStringLiteral("address refused")), qPrintable(why));
}

// Frame requests: the form of each field (parsing), then the rules against one interface
// (eth7, index 7, 10.77.0.1/24).
void TstPrivHelper::frameRules_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("request");
    QTest::addColumn<int>("parsed");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("field");
    const char* mac = "02AA0A4D0002";
    const std::vector<std::uint8_t> at = Bytes("AT+E=ON\rAT+IPCFG\r");
    const auto req = [&](TrPrivFrame AFrame) { return EncodePrivFrameRequest(AFrame); };
    // ok() builds a valid frame on interface 7, eth7, from OWN to port 48899 with an AT payload.
    // Each row changes one thing.
    const auto ok = [&](std::uint32_t ADst = FOREIGN, std::uint16_t APort = 48899) {
        return Frame(7, "eth7", mac, OWN, ADst, APort, at);
    };
    QTest::newRow("query to a module") << req(ok()) << int(psOk) << int(psOk) << 0;
    QTest::newRow("module outside the subnet") << req(ok(0xC0A80132)) << int(psOk) << int(psOk) << 0;
    QTest::newRow("lowest module port") << req(ok(FOREIGN, 1024)) << int(psOk) << int(psOk) << 0;
    auto full = ok();
    full.FPayload.assign(PRIV_MAX_PAYLOAD, 'A');
    QTest::newRow("one full datagram") << req(full) << int(psOk) << int(psOk) << 0;
    auto f = ok();
    f.FiIfIndex = 8;
    QTest::newRow("index of another interface")
        << req(f) << int(psOk) << int(psInterfaceRefused) << int(pffInterface);
    // All-ones and all-zero MACs and one with the group bit of its first byte set are refused at
    // pffMac.
    for (const char* m : {"FFFFFFFFFFFF", "01005E000001", "000000000000"}) {
        f = ok();
        const QByteArray b = QByteArray::fromHex(m);
        std::memcpy(f.FMac, b.constData(), 6);
        QTest::addRow("MAC %s", m) << req(f) << int(psOk) << int(psAddressRefused) << int(pffMac);
    }
    f = ok();
    f.FiSrcAddr = FOREIGN;
    QTest::newRow("source not the interface's")
        << req(f) << int(psOk) << int(psAddressRefused) << int(pffSource);
    f.FiSrcAddr = LO;
    QTest::newRow("source on another interface")
        << req(f) << int(psOk) << int(psAddressRefused) << int(pffSource);
    // The zero address, all-ones, loopback, the interface's own address, the broadcast given to
    // the interface below and two high addresses are all refused at pffDestination.
    for (std::uint32_t dst : {0u, 0x0A4D00FFu, 0xFFFFFFFFu, 0x7F000001u, 0xE0000001u, 0xF0000001u, OWN})
        QTest::addRow("destination %08x", dst)
            << req(ok(dst)) << int(psOk) << int(psAddressRefused) << int(pffDestination);
    // Ports below 1024 are refused at pffPort.
    for (std::uint16_t port : {0, 53, 67, 1023})
        QTest::addRow("port %d", port)
            << req(ok(FOREIGN, port)) << int(psOk) << int(psPortRefused) << int(pffPort);
    // Form faults, found by the parser.
    f = ok();
    // The payload must be 7-bit, non-empty and at most PRIV_MAX_PAYLOAD bytes; the next rows break
    // each of these rules in turn.
    f.FPayload.push_back(0x80);
    QTest::newRow("byte above 7 bits") << req(f) << int(psMalformed) << -1 << 0;
    f.FPayload.assign(PRIV_MAX_PAYLOAD + 1, 'A');
    QTest::newRow("longer than a datagram") << req(f) << int(psMalformed) << -1 << 0;
    f.FPayload.clear();
    QTest::newRow("no payload") << req(f) << int(psMalformed) << -1 << 0;
    f = ok();
    f.FiIfIndex = 0;
    QTest::newRow("index 0") << req(f) << int(psMalformed) << -1 << 0;
    // An empty name, or one with a slash, a space or a tab, fails parsing.
    for (const char* name : {"", "../eth7", "eth 7", "eth7\t"})
        QTest::addRow("name \"%s\"", name)
            << req(Frame(7, name, mac, OWN, FOREIGN, 48899, at)) << int(psMalformed) << -1 << 0;
    std::vector<std::uint8_t> r = req(ok());
    // The name field starts after the 2+4 head bytes; offset 15 into it overwrites the end the
    // check expects to find as NUL.
    r[2 + 4 + 15] = 'x'; // no terminating NUL
    QTest::newRow("name without its end") << r << int(psMalformed) << -1 << 0;
    r = req(ok());
    // "eth7" fills name bytes 0 to 3 with its NUL at 4, so byte 6 lies past the end of the name.
    r[2 + 4 + 6] = 'x'; // a byte after the NUL of "eth7"
    QTest::newRow("name with a tail") << r << int(psMalformed) << -1 << 0;
    r = req(ok());
    // Cut to PRIV_FRAME_HEAD bytes, the request has no payload left.
    r.resize(PRIV_FRAME_HEAD);
    QTest::newRow("head only") << r << int(psMalformed) << -1 << 0;
}

void TstPrivHelper::frameRules() {
    QFETCH(std::vector<std::uint8_t>, request);
    QFETCH(int, parsed);
    QFETCH(int, checked);
    QFETCH(int, field);
    TrPrivRequest req;
    QCOMPARE(int(ParsePrivRequest(request.data(), request.size(), req)), parsed);
    if (parsed != psOk) {
        QVERIFY(req.FFrame.FPayload.empty());
        return;
    }
    QCOMPARE(int(req.FKind), int(pkSendFrame));
    QCOMPARE(EncodePrivFrameRequest(req.FFrame), request);
    TrPrivIface iface;
    // The interface matches the rows: eth7 at index 7, up and Ethernet, with OWN and one broadcast
    // address.
    iface.bFound = iface.bUp = iface.bEthernet = true;
    iface.FiIndex = 7;
    iface.FAddrs = {OWN};
    iface.FBroadcasts = {0x0A4D00FF};
    std::size_t at = 99;
    QCOMPARE(int(CheckPrivFrame(req.FFrame, iface, &at)), checked);
    if (checked != psOk)
        QCOMPARE(int(at), field);
    // The same frame on an interface that is down, not Ethernet or not found.
    for (auto off : {&TrPrivIface::bUp, &TrPrivIface::bEthernet, &TrPrivIface::bFound}) {
        TrPrivIface bad = iface;
        bad.*off = false;
        QCOMPARE(int(CheckPrivFrame(req.FFrame, bad, &at)), int(psInterfaceRefused));
    }
}

// The checksums of the packet around a payload, summed here the long way: every 16-bit word of
// a correct header (pseudo header for UDP) adds up to 0xFFFF.
void TstPrivHelper::packetChecksums() {
    for (const char* text : {"AT+E=ON\r", "AT+IPCFG=STATIC,10.80.0.11,255.255.255.0,10.80.0.1\r", "x"}) {
        const std::vector<std::uint8_t> payload = Bytes(text);
        const std::vector<std::uint8_t> p = BuildUdpPacket(0xC0A80107, 0xC0A80132, 48899, 48899, payload);
        // 28 header bytes: 20 for IPv4 without options and 8 for UDP.
        QCOMPARE(p.size(), 28 + payload.size());
        const auto word = [&p](size_t i) { return quint32(p[i] << 8 | p[i + 1]); };
        const auto fold = [](quint32 s) {
            // Folds the carries back into the low 16 bits, which gives the ones'-complement sum.
            while (s >> 16)
                s = (s & 0xFFFF) + (s >> 16);
            return s;
        };
        quint32 ip = 0;
        for (size_t i = 0; i < 20; i += 2)
            ip += word(i);
        QCOMPARE(fold(ip), quint32(0xFFFF));
        // 0x45 means version 4 with a five-word header; byte 9 is protocol 17, UDP.
        QCOMPARE(p[0], std::uint8_t(0x45));
        QCOMPARE(word(2), quint32(p.size()));
        QCOMPARE(p[9], std::uint8_t(17));
        // The addresses sit at bytes 12 and 16, the ports at 20 and 22, and the UDP length at 24.
        QCOMPARE(word(12) << 16 | word(14), quint32(0xC0A80107));
        QCOMPARE(word(16) << 16 | word(18), quint32(0xC0A80132));
        QCOMPARE(word(20), quint32(48899));
        QCOMPARE(word(22), quint32(48899));
        QCOMPARE(word(24), quint32(p.size() - 20));
        // The pseudo header adds both addresses as 16-bit halves, the protocol and the UDP length
        // to the UDP bytes.
        quint32 udp = 0xC0A8 + 0x0107 + 0xC0A8 + 0x0132 + 17 + quint32(p.size() - 20);
        std::vector<std::uint8_t> padded(p.begin() + 20, p.end());
        // An odd length gets a zero byte for the sum only: "x" makes 9 UDP bytes, summed as 10.
        if (padded.size() & 1)
            padded.push_back(0);
        for (size_t i = 0; i < padded.size(); i += 2)
            udp += quint32(padded[i] << 8 | padded[i + 1]);
        QCOMPARE(fold(udp), quint32(0xFFFF));
        QVERIFY(std::equal(payload.begin(), payload.end(), p.begin() + 28));
    }
}

// Frame requests the helper refuses before it would need its privilege.
void TstPrivHelper::helperRefusesFrames_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("field");
    const std::vector<std::uint8_t> at = Bytes("AT\r");
    // Index 999 and an unused name match no interface; the refusal names pffInterface.
    QTest::newRow("no such interface")
        << EncodePrivFrameRequest(Frame(999, "atcnone0", "02AA0A4D0002", LO, FOREIGN, 48899, at))
        << int(psInterfaceRefused) << int(pffInterface);
    // lo exists but is not Ethernet, so it is refused at the interface too.
    QTest::newRow("loopback is no Ethernet")
        << EncodePrivFrameRequest(Frame(1, "lo", "02AA0A4D0002", LO, FOREIGN, 48899, at))
        << int(psInterfaceRefused) << int(pffInterface);
    std::vector<std::uint8_t> r =
        EncodePrivFrameRequest(Frame(1, "lo", "02AA0A4D0002", LO, FOREIGN, 48899, at));
    // The last byte of the request is the last payload byte. Setting it above 0x7F makes the
    // request malformed, with index 0.
    r.back() = 0xC8;
    QTest::newRow("8-bit payload") << r << int(psMalformed) << 0;
}

void TstPrivHelper::helperRefusesFrames() {
    QFETCH(std::vector<std::uint8_t>, request);
    QFETCH(int, status);
    QFETCH(int, field);
    THelperRun run;
    RunHelper(request, run);
    QVERIFY(run.bReplied);
    QCOMPARE(int(run.reply.FStatus), status);
    QCOMPARE(int(run.reply.FiIndex), field);
    QVERIFY(run.fds.isEmpty());
    QCOMPARE(run.iExit, 1);
}

// A frame to the MAC of the other end of a veth pair arrives there as an ordinary datagram
// (the kernel checks both checksums); to another MAC it arrives nowhere. Through the helper
// and through the program's own send as root.
void TstPrivHelper::framesReachOnlyTheirMac() {
    if (!gVeth)
        QSKIP("needs root and a network namespace of its own");
    QUdpSocket rx;
    // Bound on the receiving end's address; a datagram arrives here only when the frame carried
    // this end's MAC.
    QVERIFY(rx.bind(QHostAddress(QStringLiteral("10.77.1.2")), 48899));
    const QByteArray mac = MacOf(VETH_IN).toLatin1();
    // The request names the sending end by both index and name.
    const int index = QNetworkInterface::interfaceIndexFromName(QString::fromLatin1(VETH_OUT));
    const auto expect = [&rx](const QByteArray& AData) {
        QVERIFY(rx.waitForReadyRead(3000));
        const QNetworkDatagram d = rx.receiveDatagram();
        QCOMPARE(d.data(), AData);
        QCOMPARE(d.senderAddress(), QHostAddress(QStringLiteral("10.77.1.1")));
        QCOMPARE(d.senderPort(), 48899);
    };
    THelperRun run;
    RunHelper(EncodePrivFrameRequest(Frame(std::uint32_t(index), VETH_OUT, mac.constData(), FRAME_SRC,
                                           FRAME_DST, 48899, Bytes("AT+E=ON\r"))),
              run);
    QCOMPARE(int(run.reply.FStatus), int(psOk));
    QCOMPARE(run.iExit, 0);
    expect("AT+E=ON\r");
    THelperRun other;
    // The same kind of frame goes to a MAC on neither end. The helper still reports psOk, since
    // sending does not depend on who receives.
    RunHelper(EncodePrivFrameRequest(Frame(std::uint32_t(index), VETH_OUT, "02AA0A4D0099", FRAME_SRC,
                                           FRAME_DST, 48899, Bytes("AT+WRONG\r"))),
              other);
    QCOMPARE(int(other.reply.FStatus), int(psOk));
    // The program sends through LinkSendUdp itself, using the receiving end's MAC.
    const TrLinkOutcome own = LinkSendUdp(
        {QStringLiteral("10.77.1.1"), QStringLiteral("10.77.1.2"), 48899, QString::fromLatin1(mac)},
        QByteArray("AT+IPCFG\r"));
    QCOMPARE(int(own.Result), int(TLinkResult::Sent));
    // The frame to the other MAC, sent first, never arrives.
    expect("AT+IPCFG\r");
    // Port 80 is below 1024, so the program's own send refuses it, with a reason that names the
    // port.
    const TrLinkOutcome refused =
        LinkSendUdp({QStringLiteral("10.77.1.1"), QStringLiteral("10.77.1.2"), 80, QString::fromLatin1(mac)},
                    QByteArray("GET /\r"));
    QCOMPARE(int(refused.Result), int(TLinkResult::Refused));
    QVERIFY2(refused.sWhy.contains(QStringLiteral("port")), qPrintable(refused.sWhy));
    // The final 200 ms wait shows that nothing else arrived, neither the refused send nor the
    // frame to the other MAC.
    QVERIFY(!rx.waitForReadyRead(200));
}

int main(int argc, char* argv[]) {
    // Ports 9, 67 and 69 are bound and frames sent only inside a namespace made here, gone with
    // the process.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0) {
        gPrivateNetns = std::system("ip link set lo up && ip addr add 10.77.0.1/32 dev lo") == 0;
        // Both ends hold an address of this namespace: the receiving end must accept a local source.
        gVeth = gPrivateNetns &&
                std::system(
                    "ip link add atcfa type veth peer name atcfb && ip addr add 10.77.1.1/24 dev atcfa && "
                    "ip addr add 10.77.1.2/24 dev atcfb && ip link set atcfa up && ip link set atcfb up && "
                    "echo 1 >/proc/sys/net/ipv4/conf/atcfb/accept_local && "
                    "echo 0 >/proc/sys/net/ipv4/conf/atcfb/rp_filter && "
                    "echo 0 >/proc/sys/net/ipv4/conf/all/rp_filter") == 0;
    }
    // The namespace is entered before QCoreApplication exists, so the whole process, and every
    // helper it spawns, runs inside it.
    QCoreApplication app(argc, argv);
    TstPrivHelper tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_privhelper.moc"
