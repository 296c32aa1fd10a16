// UDP server and transport on loopback addresses (no broadcast, no root needed): bindings,
// logging, the port checks, and query batches against simulated modules.
#include "TransportTestUtil.h"
#include "i18n/ModuleText.h"
#include "settings/Public.h"
#include "transport/UdpTrx.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QStringEncoder>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

TUdpSvr::TLocalIpSource Loopback(const QStringList& AIps) {
    return [AIps](QStringList& AList) {
        AList = AIps;
        return int(AIps.size());
    };
}

// Drops or restores CAP_NET_BIND_SERVICE in the effective set of this thread.
bool SetBindCapability(bool AbOn) {
    // Version 3 headers take two 32-bit data words, and pid 0 addresses the calling thread; the
    // bind capability lies in the first word, so only data[0] is changed.
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &hdr, data) != 0)
        return false;
    const unsigned bit = 1u << CAP_NET_BIND_SERVICE;
    // Masking with the permitted set keeps capset from being asked to raise a bit the thread may
    // not hold.
    if (AbOn)
        data[0].effective |= bit & data[0].permitted;
    else
        data[0].effective &= ~bit;
    // False if either syscall fails; the caller then skips rather than running as root with the
    // capability still in place.
    return syscall(SYS_capset, &hdr, data) == 0;
}

// Falls back to 1024 when the sysctl file cannot be opened; unparsable content yields 0, which
// makes every port count as unprivileged and the low-port test skip.
int UnprivilegedPortStart() {
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 1024;
}

// Polls for up to AiMs until AiExpected datagrams are in, then waits 20 ms more and takes any
// stragglers, so unexpected extra datagrams show up in the result; a timeout is not reported,
// callers compare the returned count.
QList<QNetworkDatagram> Drain(QUdpSocket& ASock, int AiExpected, int AiMs = 3000) {
    QList<QNetworkDatagram> got;
    (void)QTest::qWaitFor(
        [&] {
            while (ASock.hasPendingDatagrams())
                got << ASock.receiveDatagram();
            return got.size() >= AiExpected;
        },
        AiMs);
    QTest::qWait(20);
    while (ASock.hasPendingDatagrams())
        got << ASock.receiveDatagram();
    return got;
}

} // namespace

class TestUdpTrx : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function; a failing check in debugFlagAddsHexEntries returns before
    // that test clears the flag, and without this reset later logs would carry hex entries.
    void init() { gbDebug = false; }
    void textConversion();
    void moduleNamesDecoded_data();
    void moduleNamesDecoded();
    void bindingsRebuiltOnlyWhenOutdated();
    void sendThroughBindings_data();
    void sendThroughBindings();
    void inactiveServerSendsNothing();
    void sendErrorsAreLoggedAndLoopGoesOn();
    void receivedLineTypes_data();
    void receivedLineTypes();
    void debugFlagAddsHexEntries();
    void oversizedDatagramIsCut();
    void portOccupiedNamesProcess();
    void lowPortWithoutPrivilege();
    void trxParamAndCurrentDev();
    void queryBatch_data();
    void queryBatch();
    void replyFromOtherPortIsSearchReply();
    void garbageAndNonAscii();
    void destroyedDuringBatch();
    void registryStopsAtItsCap();
    void searchTargetsSplit();

private:
    // A transport bound on 127.0.0.1 with the simulated modules registered.
    bool Setup(TUdpTrx& ATrx, TSimulator& ASim, int AiModules, QList<TDevicePtr>* ADevs);
};

void TestUdpTrx::textConversion() {
    // Each non-ASCII character becomes one '?', whatever its UTF-8 length, so two such characters
    // give exactly two '?'.
    QCOMPARE(UdpStrToBytes(QString::fromUtf8("AT+N=\xc3\xa4\xe4\xb8\xad.\r")), QByteArray("AT+N=??.\r"));
    SetModuleTextLocale(1033);
    // A lone high byte that is not valid UTF-8 is read through the code page of the locale set
    // just above; ASCII bytes, including the 0x7f control byte, pass unchanged.
    QCOMPARE(UdpBytesToStr(QByteArray("\xb0"
                                      "A\x7f",
                                      3)),
             QString::fromUtf8("\xc2\xb0") + QStringLiteral("A\x7f"));
    // Empty input yields an empty string, not an error.
    QCOMPARE(UdpBytesToStr(QByteArray()), QString());
}

void TestUdpTrx::moduleNamesDecoded_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("expected");
    const QString chinese = QString::fromUtf8("测试模块");
    // The same name as UTF-8 and as GBK bytes must decode alike; the last row has a byte valid in
    // neither, which must become the replacement character rather than vanish.
    QTest::newRow("utf8") << chinese.toUtf8() << chinese;
    QTest::newRow("gbk") << QByteArray(QStringEncoder("GBK").encode(chinese)) << chinese;
    QTest::newRow("invalid") << QByteArray("Pump\xff")
                             << QStringLiteral("Pump") + QChar(QChar::ReplacementCharacter);
}

// A search reply's name as the device (list, grid, log) carries it, in the Chinese interface.
void TestUdpTrx::moduleNamesDecoded() {
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    // Restored at the end so later tests decode under the same locale as the rest of the file.
    SetModuleTextLocale(2052);
    TRecordingView view;
    TUdpTrx trx;
    trx.CreatLogCtrl(&view);
    TrBinding b;
    b.sLocalIP = QStringLiteral("127.0.0.1");
    b.iLocalPort = 48899;
    b.sPeerIP = QStringLiteral("127.0.0.9");
    b.iPeerPort = 48899;
    // Calls the read handler directly with a hand-built binding, bypassing sockets; the payload
    // has the comma-separated form IP, MAC, name, version that the registry turns into one device.
    trx.UdpSvrUDPRead(QByteArray("127.0.0.9,02A0B1C2D3E4,") + name + ",V1", b);
    QCOMPARE(trx.Devices().Count(), 1);
    QCOMPARE(trx.Devices().GetItem(0)->DsName(), expected);
    SetModuleTextLocale(1033);
}

void TestUdpTrx::bindingsRebuiltOnlyWhenOutdated() {
    TRecordingView view;
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1", "127.0.0.2"}));
    svr.CreatLogCtrl(&view);
    // One binding per address from the source, in source order, so Binding(1) belongs to the
    // second address.
    QVERIFY(svr.F5Bindings(0));
    QVERIFY(svr.Active());
    QCOMPARE(svr.BindingCount(), 2);
    QCOMPARE(svr.Binding(1).sLocalIP, QStringLiteral("127.0.0.2"));
    // The log shows a "Local IP:" header followed by one line per bound address.
    const int hint = view.Find(QStringLiteral("Local IP:"));
    QVERIFY(hint >= 0);
    QCOMPARE(view.lines[hint + 1].sText, QStringLiteral("127.0.0.1"));
    QCOMPARE(view.lines[hint + 2].sText, QStringLiteral("127.0.0.2"));
    // Kept to prove below that an unchanged refresh does not rebind.
    const quint16 port = svr.Binding(0).iLocalPort;

    // Unchanged addresses while active: nothing rebuilt, nothing logged.
    const int before = int(view.lines.size());
    // Same address list while active: success is reported, yet no line is logged and the port
    // stays.
    QVERIFY(svr.F5Bindings(0));
    QCOMPARE(int(view.lines.size()), before);
    QCOMPARE(svr.Binding(0).iLocalPort, port);

    // Deactivated: the next refresh rebuilds.
    svr.SetActive(false);
    QVERIFY(!svr.Active());
    QCOMPARE(svr.BindingCount(), 2);
    QVERIFY(svr.F5Bindings(0));
    QCOMPARE(view.Count(QStringLiteral("Local IP:")), 2);

    // No address at all: the bindings stay as they are.
    svr.SetLocalIpSource(Loopback({}));
    // An empty address list still reports success and leaves the old bindings in place.
    QVERIFY(svr.F5Bindings(0));
    QCOMPARE(svr.BindingCount(), 2);
}

void TestUdpTrx::sendThroughBindings_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("sources");
    // An index inside the range sends through that binding only; an index past the end or negative
    // sends through every binding.
    QTest::newRow("index 1") << 1 << QStringList{"127.0.0.2"};
    QTest::newRow("index 5 of 2: all") << 5 << QStringList{"127.0.0.1", "127.0.0.2"};
    QTest::newRow("index -1: all") << -1 << QStringList{"127.0.0.1", "127.0.0.2"};
}

void TestUdpTrx::sendThroughBindings() {
    QFETCH(int, index);
    QFETCH(QStringList, sources);
    QUdpSocket rx;
    // Both bindings send to this one receiver, so each datagram's sender address identifies the
    // binding that sent it.
    QVERIFY(rx.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    TRecordingView view;
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1", "127.0.0.2"}));
    svr.CreatLogCtrl(&view);
    QVERIFY(svr.F5Bindings(0));
    svr.SendStrTo(QStringLiteral("127.0.0.1"), rx.localPort(), QStringLiteral("hello"), index);
    const auto got = Drain(rx, int(sources.size()));
    QStringList from;
    for (const auto& d : got) {
        from << d.senderAddress().toString();
        QCOMPARE(d.data(), QByteArray("hello"));
    }
    // Arrival order between bindings is not fixed, hence the sort before comparing.
    from.sort();
    QCOMPARE(from, sources);
    for (const QString& src : sources) {
        // Maps a source address back to its binding, relying on bindings following the source
        // list's order.
        const int b = src == QLatin1String("127.0.0.1") ? 0 : 1;
        // Tag format is "[local:port -> peer:port]"; its line also carries the direction and ASCII
        // markers, and the sent text follows on the next line.
        const QString tag = QStringLiteral("[%1:%2 -> 127.0.0.1:%3]")
                                .arg(src)
                                .arg(svr.Binding(b).iLocalPort)
                                .arg(rx.localPort());
        const int h = view.Find(tag);
        QVERIFY2(h >= 0, qPrintable(view.Text()));
        QVERIFY(view.lines[h].sText.contains(QLatin1String("[Tx ->]")));
        QVERIFY(view.lines[h].sText.contains(QLatin1String("[Asc]")));
        QCOMPARE(view.lines[h + 1].sText, QStringLiteral("hello"));
    }
}

void TestUdpTrx::inactiveServerSendsNothing() {
    QUdpSocket rx;
    QVERIFY(rx.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    TRecordingView view;
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1"}));
    QVERIFY(svr.F5Bindings(0));
    // The log is attached only after F5Bindings so the binding messages stay out of the view,
    // letting the empty view below prove that the send logged nothing.
    svr.CreatLogCtrl(&view);
    svr.SetActive(false);
    svr.SendStrTo(QStringLiteral("127.0.0.1"), rx.localPort(), QStringLiteral("x"), -1);
    QVERIFY(Drain(rx, 1, 200).isEmpty());
    QVERIFY(view.lines.isEmpty());
}

void TestUdpTrx::sendErrorsAreLoggedAndLoopGoesOn() {
    TRecordingView view;
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1", "127.0.0.2"}));
    svr.CreatLogCtrl(&view);
    QVERIFY(svr.F5Bindings(0));
    // Too large for one datagram: every binding fails, each one says so.
    svr.SendBufTo(QStringLiteral("127.0.0.1"), 9, QByteArray(70000, 'x'), -1);
    // Two failures for two bindings show that one failure does not stop the loop, and the server
    // stays active afterwards.
    QCOMPARE(view.Count(QStringLiteral("Send failed")), 2);
    QVERIFY(view.Find(QStringLiteral("127.0.0.2:")) >= 0);
    QVERIFY(svr.Active());
}

void TestUdpTrx::receivedLineTypes_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("color");
    QTest::addColumn<bool>("bold");
    // A payload starting with "ERR" is shown as an error in bold, the "+ERR" form as an ordinary
    // reply, and even an empty datagram is delivered and logged in the reply style.
    QTest::newRow("ERR is an error") << QByteArray("ERR=-1") << 0xFF0000 << true;
    QTest::newRow("+ERR is a reply") << QByteArray("+ERR=-1") << 0x008000 << false;
    QTest::newRow("empty datagram") << QByteArray() << 0x008000 << false;
}

void TestUdpTrx::receivedLineTypes() {
    QFETCH(QByteArray, payload);
    QFETCH(int, color);
    QFETCH(bool, bold);
    TRecordingView view;
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1"}));
    svr.CreatLogCtrl(&view);
    QVERIFY(svr.F5Bindings(0));
    QList<QByteArray> reads;
    svr.OnUDPRead = [&](const QByteArray& AData, const TrBinding& ABinding) {
        reads << AData;
        // The handler gets the binding the datagram came in on, with the peer IP filled from the
        // sender.
        QCOMPARE(ABinding.iIndex, 0);
        QCOMPARE(ABinding.sPeerIP, QStringLiteral("127.0.0.1"));
    };
    QUdpSocket tx;
    // Bound explicitly so its port is known for the expected log tag.
    QVERIFY(tx.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    tx.writeDatagram(payload, QHostAddress(QStringLiteral("127.0.0.1")), svr.Binding(0).iLocalPort);
    QTRY_COMPARE(reads.size(), 1);
    QCOMPARE(reads[0], payload);
    const QString tag =
        QStringLiteral("[127.0.0.1:%1 <- 127.0.0.1:%2]").arg(svr.Binding(0).iLocalPort).arg(tx.localPort());
    const int h = view.Find(tag);
    QVERIFY2(h >= 0, qPrintable(view.Text()));
    // The payload line follows the header and carries the colour and bold flag; for the empty row
    // its text is empty.
    QCOMPARE(view.lines[h + 1].sText, QString::fromLatin1(payload));
    QCOMPARE(view.lines[h + 1].iColor, color);
    QCOMPARE(view.lines[h + 1].bBold, bold);
}

void TestUdpTrx::debugFlagAddsHexEntries() {
    TRecordingView view;
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1"}));
    svr.CreatLogCtrl(&view);
    QVERIFY(svr.F5Bindings(0));
    int reads = 0;
    svr.OnUDPRead = [&](const QByteArray&, const TrBinding&) { ++reads; };
    gbDebug = true;
    // Sent to the server's own port, so one send produces both a Tx and an Rx pair in the log.
    svr.SendStrTo(QStringLiteral("127.0.0.1"), svr.Binding(0).iLocalPort, QStringLiteral("AB"), 0);
    QTRY_COMPARE(reads, 1);
    gbDebug = false;
    // Sent: text entry, then hex entry; received: the same pair.
    const int tx = view.Find(QStringLiteral("[Tx ->]"));
    QVERIFY(tx >= 0);
    QCOMPARE(view.lines[tx + 1].sText, QStringLiteral("AB"));
    QVERIFY(view.lines[tx + 2].sText.contains(QLatin1String("[Hex]")));
    // Each byte appears as two hex digits plus a trailing space, so "AB" gives "41 42 ".
    QCOMPARE(view.lines[tx + 3].sText, QStringLiteral("41 42 "));
    const int rx = view.Find(QStringLiteral("[Rx <-]"));
    QVERIFY(rx > tx);
    QCOMPARE(view.lines[rx + 1].sText, QStringLiteral("AB"));
    // Two lines after the Rx header sits the hex header, so the hex text is three lines down, as
    // on the sending side.
    QCOMPARE(view.lines[rx + 3].sText, QStringLiteral("41 42 "));
}

void TestUdpTrx::oversizedDatagramIsCut() {
    // No log view here: reading works without one.
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1"}));
    QVERIFY(svr.F5Bindings(0));
    QList<int> sizes;
    svr.OnUDPRead = [&](const QByteArray& AData, const TrBinding&) { sizes << int(AData.size()); };
    QUdpSocket tx;
    tx.writeDatagram(QByteArray(20000, 'A'), QHostAddress(QStringLiteral("127.0.0.1")),
                     svr.Binding(0).iLocalPort);
    tx.writeDatagram(QByteArray("next"), QHostAddress(QStringLiteral("127.0.0.1")),
                     svr.Binding(0).iLocalPort);
    // The oversized datagram arrives cut to RECEIVE_BUFFER bytes and the next one keeps its own 4
    // bytes, so the cut neither merges nor drops datagrams.
    QTRY_COMPARE(sizes, (QList<int>{TUdpSvr::RECEIVE_BUFFER, 4}));
}

void TestUdpTrx::portOccupiedNamesProcess() {
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = holder.localPort();
    // The holder socket belongs to this process, so the port lookup must return this process's
    // pid.
    QCOMPARE(GetUdpPortPid(port), qint64(::getpid()));
    TRecordingView view;
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1"}));
    svr.CreatLogCtrl(&view);
    // A taken port makes F5Bindings fail, leaves the server inactive and keeps no binding at all.
    QVERIFY(!svr.F5Bindings(port));
    QVERIFY(!svr.Active());
    QCOMPARE(svr.BindingCount(), 0);
    // The warning line is followed by three detail lines: port, process ID and executable path.
    const int w = view.Find(QStringLiteral("Port is occupied"));
    QVERIFY2(w >= 0, qPrintable(view.Text()));
    QCOMPARE(view.lines[w].iColor, 0xFF0000);
    QCOMPARE(view.lines[w + 1].sText, QStringLiteral("Port: %1").arg(port));
    QCOMPARE(view.lines[w + 2].sText, QStringLiteral("Process ID: %1").arg(::getpid()));
    QCOMPARE(view.lines[w + 3].sText, QStringLiteral("Path: %1").arg(GetProcessPath(::getpid())));
    QVERIFY(GetProcessPath(::getpid()).endsWith(QLatin1String("/tst_udptrx")));
}

void TestUdpTrx::lowPortWithoutPrivilege() {
    const quint16 port = 999;
    // Skips where the kernel's unprivileged floor is 999 or lower, since the bind would then
    // succeed.
    if (UnprivilegedPortStart() <= port)
        QSKIP("every port is unprivileged here");
    if (GetUdpPortPid(port) != 0)
        QSKIP("port 999 is in use here");
    const bool root = ::geteuid() == 0;
    // As root the bind would succeed, so the capability is dropped first.
    if (root && !SetBindCapability(false))
        QSKIP("cannot drop CAP_NET_BIND_SERVICE");
    TRecordingView view;
    TUdpSvr svr;
    svr.SetLocalIpSource(Loopback({"127.0.0.1"}));
    svr.CreatLogCtrl(&view);
    const bool ok = svr.F5Bindings(port);
    // Restored right after the bind attempt, before any check that could end the test early.
    if (root)
        SetBindCapability(true);
    QVERIFY(!ok);
    QVERIFY(!svr.Active());
    QVERIFY2(view.Find(QStringLiteral("Permission denied for UDP port 999")) >= 0, qPrintable(view.Text()));
    // The remedy is root or another port, never a capability on a program that loads plugins.
    QVERIFY(view.Find(QStringLiteral("1024 or above")) >= 0);
    QCOMPARE(view.Find(QStringLiteral("setcap")), -1);
    QCOMPARE(view.Find(QStringLiteral("Port is occupied")), -1);
}

void TestUdpTrx::trxParamAndCurrentDev() {
    TUdpTrx trx;
    // Defaults: the search word is the default word in upper case and the search port is 48899.
    QCOMPARE(trx.sSearchWord(), QString::fromLatin1(DEFAULT_SEARCH_WORD).toUpper());
    QCOMPARE(trx.iSearchPort(), quint16(48899));
    // A null parameter leaves the defaults untouched.
    trx.SetTrxParam(nullptr);
    QCOMPARE(trx.iSearchPort(), quint16(48899));
    TrUdpTrxParam p{QStringLiteral("findme"), 40000, 40000, {}};
    ISend* send = &trx;
    send->SetTrxParam(&p);
    QCOMPARE(trx.sSearchWord(), QStringLiteral("findme"));
    QCOMPARE(trx.iSearchPort(), quint16(40000));
    // Setting parameters does not activate the transport.
    QVERIFY(!send->GetIsActive());

    // No current device until one is set.
    QVERIFY(!send->GetCurrentDev());
    const TDevicePtr d = trx.Devices().AddEx(QStringLiteral("10.0.0.7"), QStringLiteral("02AA00000001"), "M",
                                             "V", TrBinding{});
    send->SetCurrentDev(d);
    QCOMPARE(send->GetCurrentDev(), d);
    trx.Devices().Clear();
    // Clearing the registry also clears the current device, so it never refers to a removed
    // device.
    QVERIFY(!send->GetCurrentDev());
}

// Fails when the simulator cannot start (its reason goes to the warning log) or when binding
// fails; otherwise waits up to 5 s until the registry holds exactly AiModules devices, so a
// duplicate registration would also time out.
bool TestUdpTrx::Setup(TUdpTrx& ATrx, TSimulator& ASim, int AiModules, QList<TDevicePtr>* ADevs) {
    QString why;
    if (!ASim.Start({QStringLiteral("--loopback-ports"), QString::number(AiModules)}, &why)) {
        qWarning("%s", qPrintable(why));
        return false;
    }
    ATrx.UdpSvr()->SetLocalIpSource(Loopback({"127.0.0.1"}));
    if (!ATrx.UdpSvr()->F5Bindings(0))
        return false;
    // The new-device callback fills ADevs only when a list is passed.
    ATrx.RegisterOnNewDev([ADevs](const TDevicePtr& ADev) {
        if (ADevs)
            *ADevs << ADev;
    });
    // Loopback has no broadcast: the modules announce themselves to the binding instead.
    ASim.Cmd(QStringLiteral("announce udp 127.0.0.1 %1").arg(ATrx.UdpSvr()->Binding(0).iLocalPort));
    return QTest::qWaitFor([&] { return ATrx.Devices().Count() == AiModules; }, 5000);
}

void TestUdpTrx::queryBatch_data() {
    QTest::addColumn<QString>("fault");
    // Each row is handed to the simulator's UDP fault command: whole replies, reply lines split
    // over several datagrams, or replies delayed by 150 ms.
    QTest::newRow("whole replies") << "split=none";
    QTest::newRow("lines split over datagrams") << "split=lines";
    QTest::newRow("late replies") << "delay=150";
}

void TestUdpTrx::queryBatch() {
    QFETCH(QString, fault);
    TUdpTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    TSimulator sim;
    QList<TDevicePtr> devs;
    QVERIFY(Setup(trx, sim, 3, &devs));
    QCOMPARE(devs.size(), 3);
    // Only module #1 gets heartbeat 77; the others keep the 30 expected below.
    QCOMPARE(sim.Cmd(QStringLiteral("set #1 HBTIME 77")), QStringLiteral("OK 1"));
    QVERIFY(sim.Cmd(QStringLiteral("fault udp ") + fault).startsWith(QLatin1String("OK")));

    int events = 0;
    trx.RegisterOnRcvQuery([&](const TDevicePtr&, const std::shared_ptr<TQueryOrder>&) { ++events; });
    for (const TDevicePtr& dev : devs) {
        // Per device: LANCFG with four parameters, HBTIME and the unknown NOSUCH with one each,
        // all expanded, and AT+E=ON sent before the batch.
        dev->setDbChecked(true);
        auto lan = dev->Orders().AddQuery(QStringLiteral("LANCFG"));
        for (int i = 0; i < 4; ++i)
            lan->Params().Add();
        dev->Orders().AddQuery(QStringLiteral("HBTIME"))->Params().Add();
        dev->Orders().AddQuery(QStringLiteral("NOSUCH"))->Params().Add();
        for (const TOrderPtr& o : dev->Orders())
            OrderCast<TQueryOrder>(o)->setBExpand(true);
        trx.SendStrToDev(dev, QStringLiteral("AT+E=ON\r"));
    }
    ISend* send = &trx;
    for (const TDevicePtr& dev : devs)
        send->SendOrdersToDev(dev, &dev->Orders(), 1, 10);
    // Settled once no order of any device still waits for a result.
    auto settled = [&] {
        for (const TDevicePtr& dev : devs)
            for (const TOrderPtr& o : dev->Orders())
                if (o->OrderStatus() == osWaitResult)
                    return false;
        return true;
    };
    QVERIFY2(QTest::qWaitFor(settled, 5000), qPrintable(view.Text().right(2000)));
    // Three devices times three queries gives 9 events, so the query callback fires for the
    // failing NOSUCH query too.
    QCOMPARE(events, 9);
    for (int i = 0; i < devs.size(); ++i) {
        const TOrders& o = devs[i]->Orders();
        auto lan = OrderCast<TQueryOrder>(o.GetItem(0));
        QVERIFY2(lan->OrderStatus() == osSuccess, qPrintable(view.Text().right(3000)));
        // The second LANCFG parameter is compared with the address the simulator reports.
        QCOMPARE(lan->Params().GetItem(1)->sParamQueried(), QStringLiteral("192.168.0.7"));
        auto hb = OrderCast<TQueryOrder>(o.GetItem(1));
        QCOMPARE(hb->OrderStatus(), osSuccess);
        // Index 1 is module #1, the one set to 77 above.
        QCOMPARE(hb->Params().GetParamsValue(0), i == 1 ? QStringLiteral("77") : QStringLiteral("30"));
        QCOMPARE(o.GetItem(2)->OrderStatus(), osFailure);
    }
}

void TestUdpTrx::replyFromOtherPortIsSearchReply() {
    TUdpTrx trx;
    TSimulator sim;
    QList<TDevicePtr> devs;
    QVERIFY(Setup(trx, sim, 1, &devs));
    const TDevicePtr dev = devs[0];
    auto q = dev->Orders().AddQuery(QStringLiteral("HBTIME"));
    q->Params().Add();
    q->setBExpand(true);
    trx.SendStrToDev(dev, QStringLiteral("AT+E=ON\r"));
    QTest::qWait(50);
    // Answers now leave from another port: they are not this device's replies.
    const quint16 other = quint16(dev->BindPeerPort() == 40999 ? 40998 : 40999);
    QVERIFY(sim.Cmd(QStringLiteral("fault #0 other_port=%1").arg(other)).startsWith(QLatin1String("OK")));
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 10);
    // The simulator has answered at least three times, yet the query still waits and no device is
    // added: replies from another port are matched to no device.
    QTRY_VERIFY(sim.Stat(QStringLiteral("udp_tx")) >= 3);
    QTest::qWait(100);
    QCOMPARE(q->OrderStatus(), osWaitResult);
    QCOMPARE(trx.Devices().Count(), 1);
    // A search reply from that other port registers the module a second time.
    QVERIFY(
        sim.Cmd(QStringLiteral("fault #0 search_other_port=%1").arg(other)).startsWith(QLatin1String("OK")));
    sim.Cmd(QStringLiteral("announce #0 127.0.0.1 %1").arg(trx.UdpSvr()->Binding(0).iLocalPort));
    QTRY_COMPARE(trx.Devices().Count(), 2);
    QCOMPARE(trx.Devices().GetItem(1)->BindPeerPort(), other);
    QCOMPARE(trx.Devices().GetItem(1)->DsMac(), dev->DsMac());
}

void TestUdpTrx::garbageAndNonAscii() {
    TUdpTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    TSimulator sim;
    QList<TDevicePtr> devs;
    QVERIFY(Setup(trx, sim, 2, &devs));
    const quint16 port = trx.UdpSvr()->Binding(0).iLocalPort;
    sim.Cmd(QStringLiteral("garbage udp 127.0.0.1 %1 25").arg(port));
    // The threshold counts the two announcements plus fifty further received entries; garbage must
    // neither add nor drop a device.
    QTRY_VERIFY(view.Count(QStringLiteral("[Rx <-]")) >= 2 + 50);
    QCOMPARE(trx.Devices().Count(), 2);

    // Out: characters above 127 become '?'. In: bytes that are not UTF-8 are read in the
    // language's code page (windows-1252 for English).
    SetModuleTextLocale(1033);
    const TDevicePtr dev = devs[0];
    trx.SendStrToDev(dev, QString::fromUtf8("AT+DEVNAME=\xc3\x84\xe4\xb8\xad\r"));
    // Compared with the simulator's hex record of the last datagram it received.
    QTRY_VERIFY(sim.Cmd(QStringLiteral("last #0")).endsWith(QLatin1String("41542B4445564E414D453D3F3F0D")));
    // The module's stored name holds a non-ASCII character, which the query must read back
    // unchanged.
    sim.Cmd(QString::fromUtf8("set #0 DEVNAME x\xc2\xb0y"));
    auto q = dev->Orders().AddQuery(QStringLiteral("DEVNAME"));
    q->Params().Add();
    q->setBExpand(true);
    trx.SendStrToDev(dev, QStringLiteral("AT+E=ON\r"));
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 10);
    QTRY_COMPARE(q->OrderStatus(), osSuccess);
    QCOMPARE(q->Params().GetParamsValue(0), QString::fromUtf8("x\xc2\xb0y"));
}

void TestUdpTrx::destroyedDuringBatch() {
    // Heap-allocated so the timer can delete it; the QPointer turns null when that happens.
    auto* trx = new TUdpTrx;
    QPointer<TUdpTrx> guard(trx);
    TSimulator sim;
    QList<TDevicePtr> devs;
    QVERIFY(Setup(*trx, sim, 2, &devs));
    for (const TDevicePtr& dev : devs) {
        dev->setDbChecked(true);
        for (const char* w : {"LANCFG", "COMCFG", "HBTIME", "LINKA"})
            dev->Orders().AddQuery(QLatin1String(w))->setBExpand(true);
    }
    trx->SendStrToDevs(QStringLiteral("AT+E=ON\r"));
    // Replies keep arriving while the transport goes away in the middle of the batch.
    QTimer::singleShot(70, [trx] { delete trx; });
    trx->SendOrdersToDevs(&devs[0]->Orders(), 1, 40);
    // A null guard after the call proves the deletion happened during the batch and the call still
    // returned.
    QVERIFY(!guard);
    // Late replies are given time to arrive; the devices, kept alive by devs, must have been
    // detached from the destroyed registry.
    QTest::qWait(100);
    QVERIFY(!devs[0]->Collection());
}

void TestUdpTrx::registryStopsAtItsCap() {
    TRecordingView view;
    TUdpTrx trx;
    trx.CreatLogCtrl(&view);
    TrBinding b;
    b.sLocalIP = QStringLiteral("10.0.0.1");
    b.iLocalPort = 48899;
    b.sPeerIP = QStringLiteral("10.9.0.1");
    b.iIndex = 0;
    int listed = 0;
    trx.RegisterOnNewDev([&](const TDevicePtr&) { ++listed; });
    // Forged replies, each from another sender port.
    for (int i = 0; i < TUdpTrx::MAX_DEVICES + 50; ++i) {
        b.iPeerPort = quint16(1000 + i);
        // "02" plus i as ten upper-case hex digits, e.g. i = 26 gives "02000000001A".
        const QString mac = QStringLiteral("02%1").arg(i, 10, 16, QLatin1Char('0')).toUpper();
        trx.UdpSvrUDPRead(QStringLiteral("10.9.0.1,%1,X,1").arg(mac).toLatin1(), b);
    }
    QCOMPARE(trx.Devices().Count(), TUdpTrx::MAX_DEVICES);
    QCOMPARE(listed, TUdpTrx::MAX_DEVICES);
    // The notice about the cap is logged once, not once per ignored reply.
    QCOMPARE(view.Count(QStringLiteral("further search replies are ignored")), 1);
    // A registered device is still served.
    b.iPeerPort = 1000;
    // Port 1000 is the first registered device; its ordinary reply is still accepted and adds no
    // device.
    trx.UdpSvrUDPRead(QByteArray("\r\n+OK\r\n"), b);
    QCOMPARE(trx.Devices().Count(), TUdpTrx::MAX_DEVICES);
}

void TestUdpTrx::searchTargetsSplit() {
    QStringList bad;
    // Commas, semicolons and whitespace separate targets; tokens that are not four-part addresses
    // go to the bad list in input order.
    QCOMPARE(SplitSearchTargets(QStringLiteral(" 10.20.0.255, 192.168.5.7;10.0.0.1  host 1.2.3"), &bad),
             (QStringList{"10.20.0.255", "192.168.5.7", "10.0.0.1"}));
    QCOMPARE(bad, (QStringList{"host", "1.2.3"}));
    // A null string gives an empty list, and the bad-list argument may be left out.
    QVERIFY(SplitSearchTargets(QString()).isEmpty());
}

QTEST_GUILESS_MAIN(TestUdpTrx)
#include "tst_udptrx.moc"
