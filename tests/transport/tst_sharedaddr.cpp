// Modules that answer from one address, as the transport sees them: one socket on 127.0.0.2
// stands for all of them, and the frame sender is replaced by a recorder. In a network
// namespace of the test's own (root only), so that the search's broadcast goes nowhere.
#include "TransportTestUtil.h"
#include "transport/UdpTrx.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <sched.h>
#include <unistd.h>

namespace {
bool gPrivateNetns = false;
const QString WIRE = QStringLiteral("127.0.0.2");
const QString MAC_A = QStringLiteral("02AA00000001"), MAC_B = QStringLiteral("02AA00000002"),
              MAC_C = QStringLiteral("02AA00000003");

struct TSent {
    TrLinkDatagram To;
    QByteArray Payload;
    // What the other module's order looked like when this went out.
    TOrderStatus OtherStatus = osUnExecuted;
};

// The transport bound on 127.0.0.1, and the socket of the shared address on the same port.
struct TRig {
    TUdpTrx trx;
    TRecordingView view;
    QUdpSocket wire;
    quint16 port = 0;
    QList<TSent> sent;
    TrLinkOutcome answer{TLinkResult::Sent, QString()};
    std::function<TOrderStatus()> other;

    bool Open() {
        trx.CreatLogCtrl(&view);
        trx.UdpSvr()->SetLocalIpSource([](QStringList& AList) {
            AList = {QStringLiteral("127.0.0.1")};
            return 1;
        });
        // A fixed port: the modules answer from the port the program listens on.
        QUdpSocket probe;
        if (!probe.bind(QHostAddress(WIRE), 0))
            return false;
        port = probe.localPort();
        probe.close();
        TrUdpTrxParam p;
        p._sSearchWord = QStringLiteral("moduleseek");
        p._iSearchPort = p._iBindPort = port;
        trx.SetTrxParam(&p);
        trx.SetLinkSender([this](const TrLinkDatagram& ATo, const QByteArray& APayload) {
            sent.append({ATo, APayload, other ? other() : osUnExecuted});
            return answer;
        });
        // Before the socket of the shared address: a port held in this process would be taken
        // for another program's.
        trx.Search();
        return wire.bind(QHostAddress(WIRE), port,
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    }
    void Reply(const QByteArray& AData) {
        wire.writeDatagram(AData, QHostAddress(QStringLiteral("127.0.0.1")), port);
    }
    void Announce(const QString& AsMac) {
        Reply(QStringLiteral("%1,%2,Pump,V1").arg(WIRE, AsMac).toLatin1());
    }
    // The datagrams that reached the shared address itself (the search word aside).
    QList<QByteArray> Unicasts() {
        QList<QByteArray> out;
        while (wire.hasPendingDatagrams()) {
            const QByteArray d = wire.receiveDatagram().data();
            if (d != "moduleseek")
                out << d;
        }
        return out;
    }
    TDevicePtr Dev(const QString& AsMac) const {
        for (const TDevicePtr& d : trx.Devices())
            if (d->DsMac() == AsMac)
                return d;
        return nullptr;
    }
};

std::shared_ptr<TQueryOrder> Query(const TDevicePtr& ADev, const QString& AsWord) {
    auto q = ADev->Orders().AddQuery(AsWord);
    q->Params().Add();
    q->setBExpand(true);
    return q;
}
} // namespace

class TestSharedAddr : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyModuleListed();
    void eachAddressedAlone();
    void oneModuleAtATime();
    void withoutPrivilegeNothingSent();
};

void TestSharedAddr::initTestCase() {
    if (!gPrivateNetns)
        QSKIP("needs root and a network namespace of its own");
}

// A known sender's search reply with a new MAC is another module; a repeated MAC is not. One
// warning names the address and the MACs of a burst; a later module gets a new one.
void TestSharedAddr::everyModuleListed() {
    TRig rig;
    QVERIFY(rig.Open());
    rig.Announce(MAC_A);
    rig.Announce(MAC_B);
    rig.Announce(MAC_A);
    rig.Announce(MAC_B.toLower());
    // Not a search reply: four fields, but no MAC.
    rig.Reply(QStringLiteral("%1,02AA0000000Z,Pump,V1").arg(WIRE).toLatin1());
    QTRY_COMPARE(rig.trx.Devices().Count(), 2);
    QTest::qWait(50);
    QCOMPARE(rig.trx.Devices().Count(), 2);
    const TDevicePtr a = rig.Dev(MAC_A), b = rig.Dev(MAC_B);
    QVERIFY(a && b);
    QVERIFY(rig.trx.Devices().SharesAddress(*a) && rig.trx.Devices().SharesAddress(*b));
    const QString first =
        QStringLiteral("2 modules answer from the same address %1, MAC %2, %3").arg(WIRE, MAC_A, MAC_B);
    QTRY_COMPARE(rig.view.Count(first), 1);
    rig.Announce(MAC_C);
    QTRY_COMPARE(rig.view.Count(QStringLiteral("3 modules answer from the same address")), 1);
    QTest::qWait(250);
    QCOMPARE(rig.view.Count(QStringLiteral("modules answer from the same address")), 2);
    // A new search starts the registry afresh: one module is no shared address.
    rig.trx.Search();
    rig.Announce(MAC_C);
    QTRY_COMPARE(rig.trx.Devices().Count(), 1);
    QVERIFY(!rig.trx.Devices().SharesAddress(*rig.Dev(MAC_C)));
}

// Nothing goes to the shared address through the socket: each datagram is a frame to its
// module's MAC, and what comes back belongs to the module addressed last. A reply while no
// module is addressed belongs to none.
void TestSharedAddr::eachAddressedAlone() {
    TRig rig;
    QVERIFY(rig.Open());
    rig.Announce(MAC_A);
    rig.Announce(MAC_B);
    QTRY_COMPARE(rig.trx.Devices().Count(), 2);
    const TDevicePtr a = rig.Dev(MAC_A), b = rig.Dev(MAC_B);
    const auto qa = Query(a, QStringLiteral("LINKA")), qb = Query(b, QStringLiteral("LINKA"));
    qa->setOrderStatus(osWaitResult);
    rig.Reply("AT+LINKA\r\r\n+OK=unowned\r\n");
    QTest::qWait(100);
    QCOMPARE(qa->OrderStatus(), osWaitResult);
    qa->setOrderStatus(osUnExecuted);

    rig.trx.SendOrderToDev(b, qb);
    QCOMPARE(rig.sent.size(), 1);
    QCOMPARE(rig.sent[0].To.sMac, MAC_B);
    QCOMPARE(rig.sent[0].To.sPeerIp, WIRE);
    QCOMPARE(rig.sent[0].To.sLocalIp, QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.sent[0].To.iPort, rig.port);
    QCOMPARE(rig.sent[0].Payload, QByteArray("AT+LINKA\r"));
    QVERIFY(rig.view.Find(QStringLiteral("AT+LINKA")) >= 0);
    qb->setOrderStatus(osWaitResult);
    rig.Reply("AT+LINKA\r\r\n+OK=bee\r\n");
    QTRY_COMPARE(qb->OrderStatus(), osSuccess);
    QCOMPARE(qb->Params().GetParamsValue(PARAM_VALUE_QUERIED), QStringLiteral("bee"));

    qa->setOrderStatus(osWaitResult);
    rig.trx.SendOrderToDev(a, qa);
    QCOMPARE(rig.sent.size(), 2);
    QCOMPARE(rig.sent[1].To.sMac, MAC_A);
    rig.Reply("AT+LINKA\r\r\n+OK=ay\r\n");
    QTRY_COMPARE(qa->OrderStatus(), osSuccess);
    QCOMPARE(qa->Params().GetParamsValue(PARAM_VALUE_QUERIED), QStringLiteral("ay"));
    QCOMPARE(qb->Params().GetParamsValue(PARAM_VALUE_QUERIED), QStringLiteral("bee"));
    QTest::qWait(50);
    QVERIFY(rig.Unicasts().isEmpty());
}

// While one module's reply is due, a send to another module of the address waits for it.
void TestSharedAddr::oneModuleAtATime() {
    TRig rig;
    QVERIFY(rig.Open());
    rig.Announce(MAC_A);
    rig.Announce(MAC_B);
    QTRY_COMPARE(rig.trx.Devices().Count(), 2);
    const TDevicePtr a = rig.Dev(MAC_A), b = rig.Dev(MAC_B);
    const auto qa = Query(a, QStringLiteral("HBTIME")), qb = Query(b, QStringLiteral("HBTIME"));
    rig.other = [qa] { return qa->OrderStatus(); };
    qa->setOrderStatus(osWaitResult);
    rig.trx.SendOrderToDev(a, qa);
    QTimer::singleShot(200, &rig.wire, [&rig] { rig.Reply("AT+HBTIME\r\r\n+OK=30\r\n"); });
    QElapsedTimer clock;
    clock.start();
    qb->setOrderStatus(osWaitResult);
    rig.trx.SendOrderToDev(b, qb);
    QCOMPARE(rig.sent.size(), 2);
    QCOMPARE(rig.sent[1].To.sMac, MAC_B);
    // A's reply had arrived (and was A's) before B was addressed.
    QCOMPARE(rig.sent[1].OtherStatus, osSuccess);
    QCOMPARE(qb->OrderStatus(), osWaitResult);
    // A module that never answers holds its address for a while, not for ever.
    rig.other = nullptr;
    qb->setOrderStatus(osWaitResult);
    rig.trx.SendOrderToDev(a, qa);
    QCOMPARE(rig.sent.size(), 3);
    QCOMPARE(rig.sent[2].To.sMac, MAC_A);
}

// Neither root nor a helper: nothing goes out, one warning names the remedy, the orders stay
// unsent and the transport says why.
void TestSharedAddr::withoutPrivilegeNothingSent() {
    TRig rig;
    QVERIFY(rig.Open());
    rig.Announce(MAC_A);
    rig.Announce(MAC_B);
    QTRY_COMPARE(rig.trx.Devices().Count(), 2);
    const QString remedy = QStringLiteral("join the group, as a test says");
    rig.answer = {TLinkResult::NoPrivilege, remedy};
    const TDevicePtr a = rig.Dev(MAC_A);
    const auto qa = Query(a, QStringLiteral("HBTIME"));
    const auto qa2 = Query(a, QStringLiteral("RUNMODE"));
    rig.trx.SendOrdersToDev(a, &a->Orders(), 1, 1);
    QCOMPARE(rig.sent.size(), 2);
    QCOMPARE(qa->OrderStatus(), osUnExecuted);
    QCOMPARE(qa2->OrderStatus(), osUnExecuted);
    QVERIFY(rig.trx.LinkPrivilegeMissing());
    QCOMPARE(rig.view.Count(remedy), 1);
    QVERIFY(rig.view.Find(QStringLiteral("Not sent to %1 (MAC %2").arg(WIRE, MAC_A)) >= 0);
    QVERIFY(rig.Unicasts().isEmpty());
    rig.trx.Search();
    QVERIFY(!rig.trx.LinkPrivilegeMissing());
}

int main(int argc, char* argv[]) {
    // The search broadcasts: only inside a namespace made here, gone with the process.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0)
        gPrivateNetns = std::system("ip link set lo up") == 0;
    QCoreApplication app(argc, argv);
    TestSharedAddr tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_sharedaddr.moc"
