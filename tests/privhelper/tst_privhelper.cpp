// The privileged helper: its request rules over a table of requests, then the built helper
// itself over a socket pair, with a hostile environment, in a network namespace of its own
// (root only: binding ports below 1024 is what it is for).
#include "TestSupport.h"
#include "fwup/PrivBind.h"
#include "fwup/UdpSocket.h"
#include "privhelper/PrivRequest.h"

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

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {
const std::uint32_t ANY = 0, LO = 0x7F000001, OWN = 0x0A4D0001, FOREIGN = 0x0A4D0002; // 10.77.0.1/.2
const std::vector<std::uint32_t> OWN_ADDRS{LO, OWN};
bool gPrivateNetns = false;

std::vector<std::uint8_t> Bind(std::vector<TrPrivBind> ABinds) {
    return EncodePrivBindRequest(ABinds);
}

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
    QVERIFY(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], PRIV_CHANNEL_FD);
    const QByteArray path = QFile::encodeName(BuildDir() + QStringLiteral("/atconfig-privhelper"));
    char a0[] = "atconfig-privhelper", a1[] = "--fd", a2[] = "3";
    char* argv[] = {a0, a1, a2, nullptr};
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
    if (::poll(&p, 1, 15000) == 1) {
        std::uint8_t buf[PRIV_REPLY_SIZE + 1];
        iovec iov{buf, sizeof buf};
        alignas(cmsghdr) char control[CMSG_SPACE(PRIV_MAX_BINDS * sizeof(int))];
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(sv[0], &m, MSG_CMSG_CLOEXEC);
        for (cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&m) : nullptr; c; c = CMSG_NXTHDR(&m, c)) {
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
    AOut.iExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
};

void TstPrivHelper::requestRules_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("request");
    QTest::addColumn<int>("parsed");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("index");
    const std::uint8_t reuse = pboReuse | pboBroadcast | pboPktInfo;
    QTest::newRow("BOOTP on 0.0.0.0") << Bind({{ANY, 67, reuse}}) << int(psOk) << int(psOk) << 0;
    QTest::newRow("BOOTP, TFTP, mode switch on own addresses")
        << Bind({{OWN, 67, reuse}, {LO, 69, 0}, {OWN, 9, pboBroadcast}, {ANY, 67, reuse}}) << int(psOk)
        << int(psOk) << 0;
    QTest::newRow("most sockets at once")
        << Bind(std::vector<TrPrivBind>(PRIV_MAX_BINDS, {OWN, 69, 0})) << int(psOk) << int(psOk) << 0;
    QTest::newRow("TFTP on 0.0.0.0") << Bind({{ANY, 69, 0}}) << int(psOk) << int(psAddressRefused) << 0;
    QTest::newRow("mode switch on 0.0.0.0") << Bind({{ANY, 9, 0}}) << int(psOk) << int(psAddressRefused) << 0;
    QTest::newRow("foreign address, second entry")
        << Bind({{OWN, 67, 0}, {FOREIGN, 67, 0}}) << int(psOk) << int(psAddressRefused) << 1;
    QTest::newRow("broadcast address")
        << Bind({{0xFFFFFFFF, 67, 0}}) << int(psOk) << int(psAddressRefused) << 0;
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
    QTest::newRow("version 2") << raw({2, 1, 1, 10, 77, 0, 1, 0, 69, 0}) << int(psMalformed) << -1 << 0;
    QTest::newRow("unknown kind") << raw({1, 2, 1, 10, 77, 0, 1, 0, 69, 0}) << int(psUnknownKind) << -1 << 0;
    QTest::newRow("unknown option") << raw({1, 1, 1, 10, 77, 0, 1, 0, 69, 8}) << int(psMalformed) << -1 << 0;
    QTest::newRow("unknown option, second entry")
        << raw({1, 1, 2, 10, 77, 0, 1, 0, 69, 0, 10, 77, 0, 1, 0, 69, 16}) << int(psMalformed) << -1 << 0;
    QTest::newRow("truncated entry") << raw({1, 1, 1, 10, 77, 0, 1, 0, 69}) << int(psMalformed) << -1 << 0;
    QTest::newRow("count above its entries")
        << raw({1, 1, 2, 10, 77, 0, 1, 0, 69, 0}) << int(psMalformed) << -1 << 0;
    QTest::newRow("trailing byte") << raw({1, 1, 1, 10, 77, 0, 1, 0, 69, 0, 0}) << int(psMalformed) << -1
                                   << 0;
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
    if (parsed != psOk) {
        QVERIFY(req.FBinds.empty());
        return;
    }
    QCOMPARE(EncodePrivBindRequest(req.FBinds), request);
    std::size_t at = 99;
    QCOMPARE(int(CheckPrivRequest(req, OWN_ADDRS, &at)), checked);
    if (checked != psOk)
        QCOMPARE(int(at), index);
}

void TstPrivHelper::replyRoundTrip() {
    std::uint8_t buf[PRIV_REPLY_SIZE];
    EncodePrivReply({psBindFailed, EADDRINUSE, 3}, buf);
    TrPrivReply r;
    QVERIFY(ParsePrivReply(buf, sizeof buf, r));
    QCOMPARE(int(r.FStatus), int(psBindFailed));
    QCOMPARE(r.FiErrno, EADDRINUSE);
    QCOMPARE(int(r.FiIndex), 3);
    QVERIFY(!ParsePrivReply(buf, sizeof buf - 1, r));
    buf[1] = psSystem + 1;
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
    QCOMPARE(run.iExit, 1);
}

void TstPrivHelper::helperPassesBoundSockets() {
    if (!gPrivateNetns)
        QSKIP("needs root and a network namespace of its own");
    THelperRun run;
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
    QVERIFY(::getsockopt(run.fds[1], SOL_SOCKET, SO_BROADCAST, &bc, &len) == 0 && bc);
    // The port is taken: a second request fails in the bind and names the entry.
    THelperRun again;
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

int main(int argc, char* argv[]) {
    // Ports 9, 67 and 69 are bound only inside a namespace made here, gone with the process.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0)
        gPrivateNetns = std::system("ip link set lo up && ip addr add 10.77.0.1/32 dev lo") == 0;
    QCoreApplication app(argc, argv);
    TstPrivHelper tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_privhelper.moc"
