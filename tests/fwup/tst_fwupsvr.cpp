/*
 * Tests a firmware-upgrade server that opens a UDP binding per local IPv4 address, filters and
 * logs BOOTP requests, sends mode-switch packets and serves TFTP reads through registered
 * observers. Each test gets a new server from init with its log routed into TFakeLogView, so
 * assertions search plain log text, polling through WaitLog. TFakeObserver stands in for the
 * upgrade procedure: it counts callbacks, can echo BOOTP replies and can grant reads. The module
 * side is played by raw sockets created through InModuleNs on the interface fb0, while TDevFwUp
 * drives the real procedure end to end.
 */
#include "FwUpNetns.h"
#include "fwup/DevFwUp.h"
#include "fwup/FwUpSvr.h"
#include "log/LogView.h"
#include "transport/UdpSvr.h"
#include "util/ProFun.h"

#include <QBuffer>
#include <QMutex>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Server address that the tests expect among the bindings; MAC is plain hex without separators,
// the only form the mode-switch rows accept (a colon form sends nothing).
const QString SVR = QStringLiteral("10.9.0.1");
const QString MAC = QStringLiteral("02A0B1C2D3E4");

// Keeps only the text of each log line; all() joins them with newlines so one contains() can
// search the whole log, and batching and scrolling do nothing.
class TFakeLogView : public ILogView {
public:
    QObject obj;
    QStringList lines;
    QObject* logObject() override { return &obj; }
    int lineCount() const override { return int(lines.size()); }
    void clearLines() override { lines.clear(); }
    void beginBatch() override {}
    void endBatch() override {}
    void appendLine(const TLogLine& l) override { lines << l.sText; }
    void requestScrollToEnd() override {}
    QString all() const { return lines.join(QLatin1Char('\n')); }
};

// Counters are atomic and lastBinding is read under lock, so the test thread can inspect them
// while the server calls in.
class TFakeObserver : public IObserver_FwUp {
public:
    QMutex lock;
    std::atomic<bool> enabled{true};
    std::atomic<int> bootps{0};
    std::atomic<int> reads{0};
    TIdSocketHandle lastBinding;
    QString devIp = QStringLiteral("10.9.0.2");
    bool grant = false;
    // When set, each BOOTP request is sent back as a reply through this subject on the binding it
    // arrived on.
    ISubject_FwUp* replyThrough = nullptr;

    void HandleBootpPkt(const TBootpPacket& p, const TIdSocketHandle& b) override {
        {
            QMutexLocker g(&lock);
            // The binding is stored before any reply so tests can check where the request arrived.
            lastBinding = b;
        }
        if (replyThrough) {
            TBootpPacket r = p;
            // Only the op byte changes to 2 (reply); the XID and the rest are copied, which
            // replyBroadcastFromArrivalAddress checks at bytes 4 to 7.
            r.ucOp = 2;
            replyThrough->RespondBootp(r.ArrByte(), TBootpPacket::SIZE, b.Index);
        }
        ++bootps;
    }
    void HandleTftpTransferComplete(bool, const TPeerInfo&) override {}
    // Only a granting observer sets g and supplies a read-only buffer; otherwise g and s stay as
    // they are, so an earlier observer's grant survives later ones.
    void HandleReadFile(const TPeerInfo&, bool& g, std::unique_ptr<QIODevice>& s) override {
        ++reads;
        if (grant) {
            auto b = std::make_unique<QBuffer>();
            b->setData("image");
            b->open(QIODevice::ReadOnly);
            s = std::move(b);
            g = true;
        }
    }
    void HandleTftpUdpRead(const QByteArray&, const TIdSocketHandle&) override {}
    void ParamInit(const QString&, const QString&, const QString&, const QString&, int) override {}
    bool StartUp(const QString&, const QString&, const QString&, const QString&, int) override {
        return true;
    }
    QString GetDevIp() override { return devIp; }
    // The server skips observers reporting false here when notifying reads
    // (notifySkipsDisabledAndPassesGrantOn), yet still finds them by device IP.
    bool GetbEnable() override { return enabled; }
    void SetbEnable(bool v) override { enabled = v; }
};

// The module side of BOOTP: 0.0.0.0:68 on the address-less interface fb0.
class TModuleSocket {
public:
    int fd = -1;
    explicit TModuleSocket(quint16 port = 68) {
        // Only the socket call runs in the module namespace; the socket keeps that namespace, so
        // the options and bind below apply to its fb0.
        InModuleNs([this] { fd = ::socket(AF_INET, SOCK_DGRAM, 0); });
        // SO_BINDTODEVICE is given length 4 so the terminating NUL of "fb0" is included.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "fb0", 4);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // 200 ms receive timeout: Recv with its default 15 tries waits about 3 s, with 2 tries
        // about 0.4 s.
        timeval tv{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~TModuleSocket() { ::close(fd); }
    void Broadcast(const QByteArray& d, quint16 port = 67) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = INADDR_BROADCAST;
        ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Returns the first datagram, or an empty array once every try has timed out; between tries
    // the thread's pending Qt events are processed.
    QByteArray Recv(int tries = 15) {
        char buf[2048];
        for (int i = 0; i < tries; ++i) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // A zero-length datagram also returns an empty array, which reads the same as a
            // timeout.
            if (n >= 0)
                return QByteArray(buf, int(n));
            QCoreApplication::processEvents();
        }
        return QByteArray();
    }
};

// Defaults build a request the server passes on; each parameter breaks exactly one filter rule in
// bootpRequestFilter_data.
QByteArray Request(int size = 300, quint8 op = 1, quint8 htype = 1, quint8 hlen = 6, quint8 hops = 0,
                   quint16 flags = 0) {
    TBootpPacket p;
    p.ucOp = op;
    p.ucHType = htype;
    p.ucHLen = hlen;
    p.ucHops = hops;
    // The broadcast flag 0x8000 alone is enough for the server to drop the request.
    p.usFlags = BootpToNet16(flags);
    // Fixed XID; it shows up as bytes 11 22 33 44 at offset 4 of the reply.
    p.ulXID = BootpToNet32(0x11223344);
    // The 12 hex digits of MAC become the 6 raw bytes of the client hardware address.
    std::memcpy(p.pucCHAddr, QByteArray::fromHex(MAC.toLatin1()).constData(), 6);
    // The firmware files written by later tests start with the same four bytes, and only the bytes
    // after them are transferred.
    std::memcpy(p.pcSName, "AB12", 4);
    QByteArray b = p.ToBytes();
    // Truncates or zero-pads to the wanted length: 300 bytes passes the filter, 299 and 548 do
    // not.
    b.resize(size);
    return b;
}

// Removes CAP_NET_BIND_SERVICE from this thread's effective set while alive.
class TNoBindCapability {
public:
    // Reads this thread's capability sets (pid 0), clears CAP_NET_BIND_SERVICE in the effective
    // word it lives in (index / 32 picks the word, index % 32 the bit) and applies that.
    TNoBindCapability() {
        hdr.version = _LINUX_CAPABILITY_VERSION_3;
        hdr.pid = 0;
        ::syscall(SYS_capget, &hdr, saved);
        // A copy is changed so saved keeps the original sets for the destructor to restore.
        __user_cap_data_struct d[2] = {saved[0], saved[1]};
        d[CAP_NET_BIND_SERVICE / 32].effective &= ~(1u << (CAP_NET_BIND_SERVICE % 32));
        // ok is false where capset is refused; the test then skips.
        ok = ::syscall(SYS_capset, &hdr, d) == 0;
    }
    ~TNoBindCapability() { ::syscall(SYS_capset, &hdr, saved); }
    bool ok = false;

private:
    __user_cap_header_struct hdr{};
    __user_cap_data_struct saved[2]{};
};

} // namespace

class TstFwUpSvr : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bindingsPerLocalAddress();
    void bootpRequestFilter_data();
    void bootpRequestFilter();
    void replyBroadcastFromArrivalAddress();
    void modeSwitch_data();
    void modeSwitch();
    void portOccupiedNamesProcess_data();
    void portOccupiedNamesProcess();
    void secondServerRefused();
    void withoutLogEveryPortIsFree();
    void permissionDeniedGivesRemedy();
    void observerRegistration();
    void notifySkipsDisabledAndPassesGrantOn();
    void ungrantedReadRequestRefusedAndLoggedTwice();
    void startAgainRestartsServer();
    void procedureOverRealSockets();
    void moduleAskingAgainCompletesOnce();
    void networkTextEscapedInLog();
    void highPorts();

private:
    // Polls up to 100 times at 20 ms (about 2 s) for the needle and returns the whole log either
    // way, so a failing assertion can print it.
    QString WaitLog(const QString& AsNeedle);
    TFakeLogView FView;
    std::shared_ptr<TFwUpSvr> FSvr;
    std::shared_ptr<TFakeObserver> FObs;
};

void TstFwUpSvr::init() {
    FView.lines.clear();
    // A new server and observer per test keep bindings and registrations from leaking between
    // tests.
    FSvr = std::make_shared<TFwUpSvr>();
    // Attaching the log also turns on port checks: without it IsPortFree reports every port free.
    FSvr->CreatLogCtrl(&FView);
    FObs = std::make_shared<TFakeObserver>();
}

void TstFwUpSvr::cleanup() {
    // Dropping the server first, then processing events, lets events posted during its shutdown
    // run before the next init.
    FSvr.reset();
    QCoreApplication::processEvents();
}

QString TstFwUpSvr::WaitLog(const QString& AsNeedle) {
    for (int i = 0; i < 100 && !FView.all().contains(AsNeedle); ++i)
        QTest::qWait(20);
    return FView.all();
}

// One binding per local IPv4 address; the list is sorted because its order is not fixed.
void TstFwUpSvr::bindingsPerLocalAddress() {
    QVERIFY(FSvr->StartServer());
    QStringList ips = FSvr->IpList();
    std::sort(ips.begin(), ips.end());
    QCOMPARE(ips, (QStringList{SVR, QStringLiteral("10.9.2.1"), QStringLiteral("10.9.2.2")}));
    QVERIFY(FSvr->GetbServerActive());
    // GetUdpPortPid gives the owner of a UDP port and 0 when nothing holds it, as after
    // StopServer.
    QCOMPARE(GetUdpPortPid(67), QCoreApplication::applicationPid());
    QCOMPARE(GetProcessPath(GetUdpPortPid(69)), QCoreApplication::applicationFilePath());
    QVERIFY(!FSvr->IsIpChanged());
    FSvr->StopServer();
    QVERIFY(!FSvr->GetbServerActive());
    QCOMPARE(GetUdpPortPid(67), qint64(0));
    QVERIFY(FSvr->StartServer()); // addresses unchanged: no port check, bindings kept
    QVERIFY(FSvr->GetbServerActive());
}

void TstFwUpSvr::bootpRequestFilter_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("passedOn");
    // Only the first row has every field as the filter wants; each other row changes one.
    QTest::newRow("valid request") << Request() << true;
    QTest::newRow("broadcast flag 0x8000") << Request(300, 1, 1, 6, 0, 0x8000) << false;
    QTest::newRow("548 bytes") << Request(548) << false;
    QTest::newRow("299 bytes") << Request(299) << false;
    QTest::newRow("op 2") << Request(300, 2) << false;
    QTest::newRow("htype 6") << Request(300, 1, 6) << false;
    QTest::newRow("hlen 8") << Request(300, 1, 1, 8) << false;
    QTest::newRow("hops 1") << Request(300, 1, 1, 6, 1) << false;
}

void TstFwUpSvr::bootpRequestFilter() {
    QFETCH(QByteArray, request);
    QFETCH(bool, passedOn);
    QVERIFY(FSvr->StartServer());
    FSvr->RegisterObserver(FObs);
    TModuleSocket module;
    module.Broadcast(request);
    // Every received packet is logged with its binding, sender and first 12 bytes in hex, whether
    // or not it passes the filter.
    const QString log = WaitLog(QStringLiteral("[BOOTP] 10.9.0.1:67 <- 0.0.0.0:68"));
    QVERIFY2(log.contains(QStringLiteral("[BOOTP] 10.9.0.1:67 <- 0.0.0.0:68")), qPrintable(log));
    QVERIFY(log.contains(BytesToHexStr(request.left(12), QStringLiteral(" "))));
    // Extra time after the log line so a passed-on request has reached the observer.
    QTest::qWait(50);
    QCOMPARE(FObs->bootps.load(), passedOn ? 1 : 0);
    if (passedOn) {
        QMutexLocker g(&FObs->lock);
        QCOMPARE(FObs->lastBinding.IP, SVR);
        QCOMPARE(FObs->lastBinding.Port, quint16(67));
        QCOMPARE(FObs->lastBinding.PeerIP, QStringLiteral("0.0.0.0"));
        QCOMPARE(FObs->lastBinding.PeerPort, quint16(68));
        // Index is the position of the arrival address in IpList.
        QCOMPARE(FObs->lastBinding.Index, int(FSvr->IpList().indexOf(SVR)));
    }
}

void TstFwUpSvr::replyBroadcastFromArrivalAddress() {
    QVERIFY(FSvr->StartServer());
    FObs->replyThrough = FSvr.get();
    FSvr->RegisterObserver(FObs);
    TModuleSocket module;
    module.Broadcast(Request());
    QByteArray reply;
    // Skips datagrams that are not replies (op 2), up to 5 receive rounds.
    for (int i = 0; i < 5 && (reply.isEmpty() || reply[0] != 2); ++i)
        reply = module.Recv();
    QCOMPARE(reply.size(), 300);
    QCOMPARE(quint8(reply[0]), quint8(2));
    QCOMPARE(reply.mid(4, 4), QByteArray::fromHex("11223344"));
    const QString log = WaitLog(QStringLiteral("10.9.0.1:67 -> 255.255.255.255:68"));
    QVERIFY2(log.contains(QStringLiteral("10.9.0.1:67 -> 255.255.255.255:68")), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("10.9.2.1:67 -> 255.255.255.255:68")));
}

void TstFwUpSvr::modeSwitch_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<int>("index"); // -2: the binding of 10.9.2.1
    QTest::addColumn<bool>("all");
    QTest::newRow("one binding") << MAC << -2 << false;
    QTest::newRow("index -1: every binding") << MAC << -1 << true;
    QTest::newRow("index = count: every binding") << MAC << 3 << true;
    QTest::newRow("invalid MAC: nothing") << QStringLiteral("02:A0:B1:C2:D3:E4") << -1 << false;
}

void TstFwUpSvr::modeSwitch() {
    QFETCH(QString, mac);
    QFETCH(int, index);
    QFETCH(bool, all);
    QVERIFY(FSvr->StartServer());
    if (index == -2)
        index = int(FSvr->IpList().indexOf(QStringLiteral("10.9.2.1")));
    const QStringList senders = all          ? FSvr->IpList()
                                : index >= 0 ? QStringList{QStringLiteral("10.9.2.1")}
                                             : QStringList();
    // A module address outside the server's bindings, reachable in this namespace.
    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(QStringLiteral("127.0.0.2")), 9));
    FSvr->TurnToUpMode(mac, QStringLiteral("127.0.0.2"), index);
    QStringList from;
    // Collects datagrams until 300 ms pass without one.
    while (module.waitForReadyRead(300)) {
        while (module.hasPendingDatagrams()) {
            QByteArray d(int(module.pendingDatagramSize()), 0);
            QHostAddress a;
            quint16 p = 0;
            module.readDatagram(d.data(), d.size(), &a, &p);
            QCOMPARE(d, MakeModeSwitchPkt(QByteArray::fromHex(MAC.toLatin1())));
            QCOMPARE(p, quint16(9));
            from << a.toString();
        }
    }
    // Compared as ordered lists, so with every binding the sends must come in IpList order.
    QCOMPARE(from, senders);
    const QString log = FView.all();
    for (const QString& s : senders)
        QVERIFY(log.contains(QStringLiteral("%1:9 -> 127.0.0.2:9").arg(s)));
}

void TstFwUpSvr::portOccupiedNamesProcess_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("dualStack");
    QTest::newRow("IPv4 holder of 67") << 67 << false;
    // dnsmasq and tftpd hold their ports on one IPv6 socket that takes IPv4 too.
    QTest::newRow("dual-stack holder of 69") << 69 << true;
}

// The holder lives in this process, so the message must name this process's PID and executable
// path.
void TstFwUpSvr::portOccupiedNamesProcess() {
    QFETCH(int, port);
    QFETCH(bool, dualStack);
    QUdpSocket holder;
    if (dualStack) {
        // QHostAddress::Any gives a dual-stack socket where IPv6 exists; without it the row is
        // skipped.
        if (!holder.bind(QHostAddress::Any, quint16(port)))
            QSKIP("no IPv6 here");
    } else {
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, quint16(port)));
    }
    QVERIFY(!FSvr->StartServer());
    QVERIFY(!FSvr->GetbServerActive());
    // Each arg fills the lowest remaining number, so %1 gets the PID, %2 the path and %3 the port,
    // for example "Port: 67".
    const QString expected = QStringLiteral("Port is occupied\nPort: %3\nProcess ID: %1\nPath: %2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QCoreApplication::applicationFilePath())
                                 .arg(port);
    const QString log = WaitLog(expected);
    QVERIFY2(log.contains(expected), qPrintable(log));
    // Exactly one message, not one per binding or per port.
    QCOMPARE(log.count(QStringLiteral("Port is occupied")), 1);
}

// A second server (the window's and a command-line upgrade) must not share the ports: both
// would answer. The port check before binding runs only when the addresses changed, so the
// bind itself has to refuse.
void TstFwUpSvr::secondServerRefused() {
    // Start then stop first, so the next start sees unchanged addresses and skips the port check.
    QVERIFY(FSvr->StartServer());
    FSvr->StopServer();
    TFakeLogView otherView;
    auto other = std::make_shared<TFwUpSvr>();
    other->CreatLogCtrl(&otherView);
    QVERIFY(other->StartServer());
    QVERIFY(!FSvr->StartServer()); // addresses unchanged: straight to the bind
    QVERIFY(!FSvr->GetbServerActive());
    // The failure names port 9, the mode-switch port, as the first bind the server is refused.
    const QString expected =
        QStringLiteral("Port is occupied\nPort: 9\nProcess ID: %1").arg(QCoreApplication::applicationPid());
    const QString log = WaitLog(expected);
    QVERIFY2(log.contains(expected), qPrintable(log));
    other->StopServer();
    QVERIFY(FSvr->StartServer());
    QVERIFY(FSvr->GetbServerActive());
}

// The same occupied port: reported free without a log control, occupied with one.
void TstFwUpSvr::withoutLogEveryPortIsFree() {
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, 67));
    TFwUpSvr bare;
    QVERIFY(bare.IsPortFree(67));
    QVERIFY(!FSvr->IsPortFree(67));
}

// With the bind capability dropped, startup must fail with the permission message and the
// "atconfig" group remedy, not the occupied-port report.
void TstFwUpSvr::permissionDeniedGivesRemedy() {
    TNoBindCapability drop;
    if (!drop.ok)
        QSKIP("cannot drop CAP_NET_BIND_SERVICE here");
    QVERIFY(!FSvr->StartServer());
    // Root binds itself: without the capability it is told the remedy, the helper is not asked.
    const QString log = WaitLog(QStringLiteral("group \"atconfig\""));
    QVERIFY2(log.contains(QStringLiteral("no permission to use UDP port 9")), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("helper refused")));
    QVERIFY(!log.contains(QStringLiteral("Port is occupied")));
}

// Registering the same observer twice keeps one entry; a disabled observer still counts for
// ObserverDevIpExists, and unregistering the last observer stops the server.
void TstFwUpSvr::observerRegistration() {
    QVERIFY(FSvr->StartServer());
    FSvr->RegisterObserver(FObs);
    FSvr->RegisterObserver(FObs);
    QCOMPARE(FSvr->ObserverCount(), 1);
    FObs->SetbEnable(false);
    QVERIFY(FSvr->ObserverDevIpExists(QStringLiteral("10.9.0.2")));
    QVERIFY(!FSvr->ObserverDevIpExists(QStringLiteral("10.9.0.20")));
    FSvr->UnregisterObserver(FObs);
    QVERIFY(!FSvr->ObserverDevIpExists(QStringLiteral("10.9.0.2")));
    QVERIFY(!FSvr->GetbServerActive());
}

// No server start is needed: NotifyReadFile only walks the observers. Granting is called, disabled
// is skipped, and passive is still called but leaves the grant and stream alone.
void TstFwUpSvr::notifySkipsDisabledAndPassesGrantOn() {
    auto granting = std::make_shared<TFakeObserver>();
    granting->grant = true;
    auto disabled = std::make_shared<TFakeObserver>();
    disabled->enabled = false;
    auto passive = std::make_shared<TFakeObserver>();
    FSvr->RegisterObserver(granting);
    FSvr->RegisterObserver(disabled);
    FSvr->RegisterObserver(passive);
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    FSvr->NotifyReadFile(TPeerInfo{SVR, 1000}, grant, stream);
    QVERIFY(grant);
    QVERIFY(stream);
    QCOMPARE(granting->reads.load(), 1);
    QCOMPARE(disabled->reads.load(), 0);
    QCOMPARE(passive->reads.load(), 1);
}

void TstFwUpSvr::ungrantedReadRequestRefusedAndLoggedTwice() {
    QVERIFY(FSvr->StartServer());
    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress(SVR), 0));
    // TFTP read request: opcode 1, file name, NUL, mode "octet", NUL.
    QByteArray rrq = QByteArray::fromHex("0001") + "fw.bin" + '\0' + "octet" + '\0';
    client.writeDatagram(rrq, QHostAddress(SVR), 69);
    QVERIFY(client.waitForReadyRead(3000));
    QByteArray e(int(client.pendingDatagramSize()), 0);
    client.readDatagram(e.data(), e.size());
    // Opcode 5 is a TFTP error and error code 2 means access violation, sent because no observer
    // granted the read.
    QCOMPARE(e.left(4), QByteArray::fromHex("00050002"));
    const QString peer = QStringLiteral("%1:%2").arg(SVR).arg(client.localPort());
    const QString log = WaitLog(QStringLiteral("Request file"));
    QVERIFY2(log.contains(QStringLiteral("[BOOTP] 10.9.0.1:69 <- %1").arg(peer)), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("%1 Request file fw.bin").arg(peer)));
}

void TstFwUpSvr::startAgainRestartsServer() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("AB12image");
    f.close();
    auto proc = TDevFwUp::Create(FSvr);
    // Arguments: image path, MAC, device address, server address and binding index -1.
    proc->ParamInit(file, MAC, QStringLiteral("10.9.0.2"), SVR, -1);
    QVERIFY(proc->cxButtonStartUpClick());
    QVERIFY(FSvr->GetbServerActive());
    QCOMPARE(FSvr->ObserverCount(), 1);
    QVERIFY(WaitLog(QStringLiteral("-> 10.9.0.2:9")).contains(QStringLiteral("10.9.0.1:9 -> 10.9.0.2:9")));
    proc->SetbEnable(false); // the procedure ended
    FView.lines.clear();
    QVERIFY(proc->cxButtonStartUpClick()); // unregisters (server stops), starts, registers
    QVERIFY(FSvr->GetbServerActive());
    QCOMPARE(FSvr->ObserverCount(), 1);
    QVERIFY(WaitLog(QStringLiteral("-> 10.9.0.2:9")).contains(QStringLiteral("10.9.0.1:9 -> 10.9.0.2:9")));
    FSvr->UnregisterObserver(proc);
    QVERIFY(!FSvr->GetbServerActive());
}

// The whole procedure against the real server, the module played from its own namespace.
void TstFwUpSvr::procedureOverRealSockets() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    QByteArray content("AB12");
    // 3000 bytes follow the four-byte prefix, so the transfer is 5 blocks of 512 and a last block
    // of 440.
    for (int i = 0; i < 3000; ++i)
        content += char(i * 7);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    auto proc = TDevFwUp::Create(FSvr);
    QStringList captions;
    QList<bool> ended;
    connect(proc.get(), &TDevFwUp::StepCaptionChanged, this,
            [&](int, const QString& c, bool) { captions << c; });
    connect(proc.get(), &TDevFwUp::ProcedureEnded, this, [&](bool ok, int, const QString&) { ended << ok; });
    proc->ParamInit(file, MAC, QStringLiteral("10.9.0.2"), SVR, -1);
    // MAC checking stays on; Request carries the same MAC in its hardware address.
    proc->setBNoChkMac(false);
    QVERIFY(proc->cxButtonStartUpClick());

    TModuleSocket module;
    {
        // A request from port 6868 is logged but gets no reply on port 68; the block closes this
        // socket before the real request.
        TModuleSocket otherPort(6868);
        otherPort.Broadcast(Request());
        QVERIFY(WaitLog(QStringLiteral("<- 0.0.0.0:6868")).contains(QStringLiteral("<- 0.0.0.0:6868")));
        QVERIFY(module.Recv(2).isEmpty());
    }
    module.Broadcast(Request());
    const QByteArray reply = module.Recv();
    QCOMPARE(reply.size(), 300);
    TBootpPacket r;
    QVERIFY(r.FromBytes(reply));
    QCOMPARE(r.ucOp, quint8(2));
    QCOMPARE(BootpFieldIp(r.ulCIAddr), QStringLiteral("10.9.0.2"));
    QCOMPARE(BootpFieldIp(r.ulYIAddr), QStringLiteral("10.9.0.2"));
    QCOMPARE(BootpFieldIp(r.ulSIAddr), SVR);

    // The module takes its address and fetches the image.
    int fd = -1;
    InModuleNs([&] {
        QVERIFY(std::system("ip addr add 10.9.0.2/24 dev fb0") == 0);
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    });
    sockaddr_in me{};
    me.sin_family = AF_INET;
    ::inet_pton(AF_INET, "10.9.0.2", &me.sin_addr);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in svr{};
    svr.sin_family = AF_INET;
    svr.sin_port = htons(69);
    ::inet_pton(AF_INET, "10.9.0.1", &svr.sin_addr);
    const QByteArray rrq = QByteArray::fromHex("0001") + "module.bin" + '\0' + "octet" + '\0';
    ::sendto(fd, rrq.constData(), size_t(rrq.size()), 0, reinterpret_cast<sockaddr*>(&svr), sizeof svr);
    QByteArray got;
    // Each DATA block is acked with its own block number to the address it came from; a payload
    // shorter than 512 ends the transfer.
    for (;;) {
        char buf[600];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        QVERIFY(n >= 4);
        QCOMPARE(qFromBigEndian<quint16>(buf), quint16(3));
        got += QByteArray(buf + 4, int(n - 4));
        const QByteArray ack = QByteArray::fromHex("0004") + QByteArray(buf + 2, 2);
        ::sendto(fd, ack.constData(), 4, 0, reinterpret_cast<sockaddr*>(&from), fl);
        if (n - 4 < 512)
            break;
    }
    ::close(fd);
    // The address is flushed again so later tests start with fb0 address-less.
    InModuleNs([] { QVERIFY(std::system("ip addr flush dev fb0") == 0); });
    QCOMPARE(got, content.mid(4));
    // The procedure reports its end asynchronously, so the list is polled until it holds one
    // success.
    QTRY_COMPARE(ended, QList<bool>{true});
    QVERIFY(captions.contains(QStringLiteral("1. Enter upgrade state(success)")));
    QVERIFY(captions.contains(QStringLiteral("3. Transfer the file(Please wait patiently...)")));
    QCOMPARE(captions.last(), QStringLiteral("3. Transfer the file(success)"));
    QVERIFY(!proc->GetbEnable());
    FSvr->UnregisterObserver(proc);
}

namespace {
// A TFTP client in the module's namespace on the module's address.
struct TModuleTftp {
    int fd = -1;
    // Overwritten by each Data call with the sender, so Ack goes to the port the server sends
    // from.
    sockaddr_in tid{};
    TModuleTftp() {
        InModuleNs([this] { fd = ::socket(AF_INET, SOCK_DGRAM, 0); });
        sockaddr_in me{};
        me.sin_family = AF_INET;
        ::inet_pton(AF_INET, "10.9.0.2", &me.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~TModuleTftp() { ::close(fd); }
    void Rrq(const QByteArray& AName) {
        sockaddr_in svr{};
        svr.sin_family = AF_INET;
        svr.sin_port = htons(69);
        ::inet_pton(AF_INET, "10.9.0.1", &svr.sin_addr);
        const QByteArray rrq = QByteArray::fromHex("0001") + AName + '\0' + "octet" + '\0';
        ::sendto(fd, rrq.constData(), size_t(rrq.size()), 0, reinterpret_cast<sockaddr*>(&svr), sizeof svr);
    }
    // The next DATA payload, or a null array.
    QByteArray Data() {
        char buf[600];
        socklen_t fl = sizeof tid;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&tid), &fl);
        // A timeout, a short packet or any opcode other than DATA returns a null array.
        if (n < 4 || qFromBigEndian<quint16>(buf) != 3)
            return QByteArray();
        // Kept so Ack repeats the block number of the last DATA packet.
        lastBlock = QByteArray(buf + 2, 2);
        return QByteArray(buf + 4, int(n - 4));
    }
    void Ack() {
        const QByteArray ack = QByteArray::fromHex("0004") + lastBlock;
        ::sendto(fd, ack.constData(), 4, 0, reinterpret_cast<sockaddr*>(&tid), sizeof tid);
    }
    QByteArray lastBlock;
};

// Returns the path even when the file could not be opened.
QString WriteFirmware(const QTemporaryDir& ADir, const QByteArray& AContent) {
    const QString file = ADir.filePath(QStringLiteral("fw.bin"));
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(AContent);
    return file;
}
} // namespace

// A bootloader that asks again from a new port while its first transfer runs: the first
// transfer ends unreported, so the procedure hears one completion, the successful one.
void TstFwUpSvr::moduleAskingAgainCompletesOnce() {
    // Short timeout and 2 retries make the abandoned first transfer give up within about 450 ms.
    QTemporaryDir dir;
    QByteArray content("AB12");
    // 2000 bytes follow the prefix: 3 full blocks of 512 and a last block of 464.
    for (int i = 0; i < 2000; ++i)
        content += char(i * 13);
    const QString file = WriteFirmware(dir, content);
    FSvr->Tftp().SetDefaultTimeoutMs(150);
    FSvr->Tftp().SetMaxRetries(2);
    auto proc = TDevFwUp::Create(FSvr);
    QStringList captions;
    QList<bool> ended;
    connect(proc.get(), &TDevFwUp::StepCaptionChanged, this,
            [&](int, const QString& c, bool) { captions << c; });
    connect(proc.get(), &TDevFwUp::ProcedureEnded, this, [&](bool ok, int, const QString&) { ended << ok; });
    proc->ParamInit(file, MAC, QStringLiteral("10.9.0.2"), SVR, -1);
    QVERIFY(proc->cxButtonStartUpClick());
    InModuleNs([] { QVERIFY(std::system("ip addr add 10.9.0.2/24 dev fb0") == 0); });
    QByteArray got;
    {
        TModuleTftp first;
        first.Rrq("module.bin");
        // The first client reads one block and never acks, so its transfer can only end by retries
        // or replacement.
        QCOMPARE(first.Data().size(), 512); // then silence from this port
        TModuleTftp second;
        second.Rrq("module.bin");
        for (;;) {
            const QByteArray d = second.Data();
            QVERIFY(!d.isNull());
            got += d;
            second.Ack();
            if (d.size() < 512)
                break;
        }
        // Well past the first transfer's retries (3 x 150 ms): it must not report.
        QTest::qWait(1000);
    }
    InModuleNs([] { QVERIFY(std::system("ip addr flush dev fb0") == 0); });
    QCOMPARE(got, content.mid(4));
    QTRY_COMPARE(ended, QList<bool>{true});
    QCOMPARE(captions.last(), QStringLiteral("3. Transfer the file(success)"));
    QVERIFY(!captions.contains(QStringLiteral("3. Transfer the file(failure)")));
    const QString log = FView.all();
    QCOMPARE(log.count(QStringLiteral("firmware upgrade success")), 1);
    QVERIFY(!log.contains(QStringLiteral("firmware upgrade failure")));
    // The log must say the first transfer was replaced, and only one success may be reported.
    QVERIFY2(log.contains(QStringLiteral("replaced by a new request")), qPrintable(log));
    FSvr->UnregisterObserver(proc);
}

// A file name with line breaks cannot forge log lines.
void TstFwUpSvr::networkTextEscapedInLog() {
    QVERIFY(FSvr->StartServer());
    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress(SVR), 0));
    const QByteArray rrq =
        QByteArray::fromHex("0001") + "fw.bin\r\n[W] forged\x1b[31m" + '\0' + "octet" + '\0';
    client.writeDatagram(rrq, QHostAddress(SVR), 69);
    QVERIFY(client.waitForReadyRead(3000));
    const QString log = WaitLog(QStringLiteral("not granted"));
    QVERIFY2(log.contains(QStringLiteral("Request file fw.bin\\x0d\\x0a[W] forged\\x1b[31m")),
             qPrintable(log));
    // No stored log line may hold a raw line break.
    for (const QString& line : FView.lines)
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));
}

void TstFwUpSvr::highPorts() {
    // Non-default ports: mode-switch packets must leave from 10009, and BOOTP is served on 10067
    // to clients on 10068.
    auto svr = std::make_shared<TFwUpSvr>(10009, 10067, 10069, 10068);
    svr->CreatLogCtrl(&FView);
    QVERIFY(svr->StartServer());
    FObs->replyThrough = svr.get();
    svr->RegisterObserver(FObs);
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress(QStringLiteral("127.0.0.2")), 10009));
    // Index 0 sends from the first binding only; one datagram is enough to check the source port.
    svr->TurnToUpMode(MAC, QStringLiteral("127.0.0.2"), 0);
    QVERIFY(target.waitForReadyRead(3000));
    QHostAddress from;
    quint16 fromPort = 0;
    QByteArray d(int(target.pendingDatagramSize()), 0);
    target.readDatagram(d.data(), d.size(), &from, &fromPort);
    QCOMPARE(fromPort, quint16(10009));
    TModuleSocket module(10068);
    module.Broadcast(Request(), 10067);
    const QByteArray reply = module.Recv();
    QCOMPARE(reply.size(), 300);
    // The binding handed to the observer reports the custom server and client ports.
    QCOMPARE(FObs->lastBinding.Port, quint16(10067));
    QCOMPARE(FObs->lastBinding.PeerPort, quint16(10068));
    svr->UnregisterObserver(FObs);
}

FWUP_NETNS_TEST_MAIN(TstFwUpSvr)
#include "tst_fwupsvr.moc"
