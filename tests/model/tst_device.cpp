/*
 * Tests the device registry and the devices it holds, without a window. Each test builds its own
 * TDevices, adds devices through AddEx (mostly through AddMac, which gives them one shared peer),
 * and then checks lookups, selection, captions or lifetime. Selection is read from each device's
 * checked flag. Lookups go by peer address and port, by MAC, or by both. Devices are held through
 * shared pointers, so the lifetime tests check that Clear drops only the registry's references: a
 * holder, even one on another thread, keeps its device usable.
 */
#include "model/Device.h"

#include <QtTest>

#include <thread>

namespace {

TrBinding Peer(const QString& AsPeerIP, quint16 AiPeerPort, int AiIndex = 0) {
    TrBinding b;
    b.sLocalIP = QStringLiteral("10.1.0.1");
    b.iLocalPort = 48899;
    b.sPeerIP = AsPeerIP;
    b.iPeerPort = AiPeerPort;
    b.iIndex = AiIndex;
    return b;
}

TDevicePtr AddMac(TDevices& ADevs, const QString& AsMac, bool AbChecked) {
    TDevicePtr d = ADevs.AddEx(QStringLiteral("10.1.0.7"), AsMac, QStringLiteral("M"), QStringLiteral("V1"),
                               Peer(QStringLiteral("10.1.0.7"), 48899));
    d->setDbChecked(AbChecked);
    return d;
}

} // namespace

class TestDevice : public QObject {
    Q_OBJECT
private slots:
    void newDevice();
    void addEx_data();
    void addEx();
    void addExNoDuplicateCheck();
    void binding();
    void selection();
    void devByPeer_data();
    void devByPeer();
    void devByMac();
    void sharedAddress();
    void devsRowCaption_data();
    void devsRowCaption();
    void devRowCaption();
    void rowNames();
    void clearedDeviceStaysValid();
    void probeOutlivesRegistry();
};

// A fresh device is unchecked, counts as answering pings, has empty texts and no orders, and
// belongs to the registry that made it; with one item, indexes 1 and -1 give null.
void TestDevice::newDevice() {
    TDevices devs;
    TDevicePtr d = devs.Add();
    QVERIFY(!d->DbChecked());
    QVERIFY(d->PingReply());
    QVERIFY(d->DsIp().isEmpty() && d->DsMac().isEmpty() && d->DsName().isEmpty() && d->DsVer().isEmpty());
    QVERIFY(d->BindIP().isEmpty() && d->BindPeerIP().isEmpty());
    QCOMPARE(d->Orders().Count(), 0);
    QCOMPARE(d->Orders().ItemClass(), TOrder::Class());
    QCOMPARE(d->Collection(), &devs);
    QVERIFY(devs.Contains(d.get()));
    QVERIFY(devs.GetItem(1) == nullptr);
    QVERIFY(devs.GetItem(-1) == nullptr);
}

// Rows with added false expect AddEx to refuse the device and leave the registry empty. A MAC must
// be exactly twelve hex digits of either case, with no separators. An IP must have four dotted
// decimal parts, each at most 255.
void TestDevice::addEx_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("added");
    QTest::newRow("good") << "192.168.0.7"
                          << "02A0B1C2D3E4" << true;
    QTest::newRow("lower-case mac") << "192.168.0.7"
                                    << "02a0b1c2d3e4" << true;
    QTest::newRow("short mac") << "192.168.0.7"
                               << "02A0B1C2D3" << false;
    QTest::newRow("long mac") << "192.168.0.7"
                              << "02A0B1C2D3E4F" << false;
    QTest::newRow("non-hex mac") << "192.168.0.7"
                                 << "02A0B1C2D3EG" << false;
    QTest::newRow("dashed mac") << "192.168.0.7"
                                << "02-A0-B1-C2-D3-E4" << false;
    QTest::newRow("empty mac") << "192.168.0.7"
                               << "" << false;
    QTest::newRow("ip 256") << "192.168.0.256"
                            << "02A0B1C2D3E4" << false;
    QTest::newRow("three parts") << "192.168.0"
                                 << "02A0B1C2D3E4" << false;
    QTest::newRow("empty part") << "192.168..7"
                                << "02A0B1C2D3E4" << false;
    QTest::newRow("five parts") << "1.2.3.4.5"
                                << "02A0B1C2D3E4" << false;
    QTest::newRow("letters") << "a.b.c.d"
                             << "02A0B1C2D3E4" << false;
    QTest::newRow("empty ip") << ""
                              << "02A0B1C2D3E4" << false;
}

void TestDevice::addEx() {
    QFETCH(QString, ip);
    QFETCH(QString, mac);
    QFETCH(bool, added);
    TDevices devs;
    TDevicePtr d = devs.AddEx(ip, mac, QStringLiteral("Module"), QStringLiteral("V1.0"),
                              Peer(QStringLiteral("10.1.0.7"), 48899));
    QCOMPARE(bool(d), added);
    QCOMPARE(devs.Count(), added ? 1 : 0);
    if (!added)
        return;
    // Texts are stored as given, so a lower-case MAC stays lower case.
    QCOMPARE(d->DsIp(), ip);
    QCOMPARE(d->DsMac(), mac);
    QCOMPARE(d->DsName(), QStringLiteral("Module"));
    QCOMPARE(d->DsVer(), QStringLiteral("V1.0"));
}

// AddEx checks only the format: the same MAC added twice gives two separate devices.
void TestDevice::addExNoDuplicateCheck() {
    TDevices devs;
    AddMac(devs, QStringLiteral("02A0B1C2D3E4"), false);
    AddMac(devs, QStringLiteral("02A0B1C2D3E4"), false);
    QCOMPARE(devs.Count(), 2);
    QVERIFY(devs.GetItem(0) != devs.GetItem(1));
}

void TestDevice::binding() {
    TDevice d;
    const TrBinding b = Peer(QStringLiteral("10.1.0.9"), 50001, 3);
    // SetDBinding and Binding carry all five fields there and back unchanged.
    d.SetDBinding(b);
    QCOMPARE(d.BindIP(), QStringLiteral("10.1.0.1"));
    QCOMPARE(d.BindPort(), quint16(48899));
    QCOMPARE(d.BindPeerIP(), QStringLiteral("10.1.0.9"));
    QCOMPARE(d.BindPeerPort(), quint16(50001));
    QCOMPARE(d.BindIndex(), 3);
    const TrBinding back = d.Binding();
    QVERIFY(back.sLocalIP == b.sLocalIP && back.iLocalPort == b.iLocalPort && back.sPeerIP == b.sPeerIP &&
            back.iPeerPort == b.iPeerPort && back.iIndex == b.iIndex);
}

// SelectedCount and GetSelectedItem look only at checked devices, and an out-of-range index gives
// null.
void TestDevice::selection() {
    TDevices devs;
    QCOMPARE(devs.SelectedCount(), 0);
    QVERIFY(devs.GetSelectedItem(0) == nullptr);
    TDevicePtr a = AddMac(devs, QStringLiteral("000000000001"), false);
    TDevicePtr b = AddMac(devs, QStringLiteral("000000000002"), true);
    QCOMPARE(devs.SelectedCount(), 1);
    QCOMPARE(devs.GetSelectedItem(0), b);
    QVERIFY(devs.GetSelectedItem(1) == nullptr);
    QVERIFY(devs.GetSelectedItem(-1) == nullptr);
    TDevicePtr c = AddMac(devs, QStringLiteral("000000000003"), true);
    a->setDbChecked(true);
    QCOMPARE(devs.SelectedCount(), 3);
    // Order follows the registry, not the order of checking: a was checked last yet is item 0.
    QCOMPARE(devs.GetSelectedItem(0), a);
    QCOMPARE(devs.GetSelectedItem(1), b);
    QCOMPARE(devs.GetSelectedItem(2), c);
}

// found is the registry index expected, or -1 for none; of two equal peers the first added wins,
// so that row expects 0 rather than 1.
void TestDevice::devByPeer_data() {
    QTest::addColumn<QString>("peerIp");
    QTest::addColumn<int>("peerPort");
    QTest::addColumn<int>("found");
    QTest::newRow("first of two equal") << "10.1.0.7" << 48899 << 0;
    QTest::newRow("other port") << "10.1.0.7" << 50000 << 2;
    QTest::newRow("port differs") << "10.1.0.7" << 48898 << -1;
    QTest::newRow("address differs") << "10.1.0.70" << 48899 << -1;
    QTest::newRow("second address") << "10.1.0.8" << 48899 << 3;
    QTest::newRow("empty") << "" << 0 << -1;
}

void TestDevice::devByPeer() {
    QFETCH(QString, peerIp);
    QFETCH(int, peerPort);
    QFETCH(int, found);
    TDevices devs;
    const QString mac = QStringLiteral("02A0B1C2D3E4");
    devs.AddEx(QStringLiteral("10.1.0.7"), mac, {}, {}, Peer(QStringLiteral("10.1.0.7"), 48899));
    devs.AddEx(QStringLiteral("10.1.0.7"), mac, {}, {}, Peer(QStringLiteral("10.1.0.7"), 48899));
    devs.AddEx(QStringLiteral("10.1.0.7"), mac, {}, {}, Peer(QStringLiteral("10.1.0.7"), 50000));
    devs.AddEx(QStringLiteral("10.1.0.8"), mac, {}, {}, Peer(QStringLiteral("10.1.0.8"), 48899, 1));
    // The local side of the binding plays no part.
    TrBinding b = Peer(peerIp, quint16(peerPort), 7);
    b.sLocalIP = QStringLiteral("10.9.9.9");
    b.iLocalPort = 1;
    // Device 3 is found although its index is 1 and the query's is 7, so only peer address and
    // port are compared; the two-argument overload must return the same device.
    const TDevicePtr d = devs.GetDevByPeer(b);
    QCOMPARE(d, found < 0 ? TDevicePtr() : devs.GetItem(found));
    QCOMPARE(devs.GetDevByPeer(peerIp, quint16(peerPort)), d);
}

void TestDevice::devByMac() {
    TDevices devs;
    TDevicePtr a = AddMac(devs, QStringLiteral("02A0B1C2D3E4"), false);
    AddMac(devs, QStringLiteral("02A0B1C2D3E4"), false);
    // GetDevByMac returns the first of two equal MACs and compares case-sensitively; an empty MAC
    // finds nothing.
    QCOMPARE(devs.GetDevByMac(QStringLiteral("02A0B1C2D3E4")), a);
    QVERIFY(devs.GetDevByMac(QStringLiteral("02a0b1c2d3e4")) == nullptr);
    QVERIFY(devs.GetDevByMac(QString()) == nullptr);
}

// Modules answering from one address and port share it; another port or address is not
// shared; the counts follow a rebinding and a clear.
void TestDevice::sharedAddress() {
    TDevices devs;
    const QString shared = QStringLiteral("192.168.1.50");
    const auto add = [&](const QString& AsMac, const QString& AsPeer, quint16 AiPort) {
        return devs.AddEx(AsPeer, AsMac, {}, {}, Peer(AsPeer, AiPort));
    };
    const TDevicePtr a = add(QStringLiteral("02A0B1C2D301"), shared, 48899);
    // With no other device at its address and port, a does not share; sharing needs at least two.
    QVERIFY(!devs.SharesAddress(*a));
    const TDevicePtr b = add(QStringLiteral("02a0b1c2d302"), shared, 48899);
    const TDevicePtr c = add(QStringLiteral("02A0B1C2D303"), shared, 48899);
    const TDevicePtr otherPort = add(QStringLiteral("02A0B1C2D304"), shared, 50000);
    const TDevicePtr alone = add(QStringLiteral("02A0B1C2D305"), QStringLiteral("192.168.1.51"), 48899);
    QCOMPARE(devs.PeerCount(shared, 48899), 3);
    QCOMPARE(devs.PeerCount(shared, 50000), 1);
    QCOMPARE(devs.PeerCount(QStringLiteral("192.168.1.52"), 48899), 0);
    QCOMPARE(devs.PeerCount(QString(), 0), 0);
    QVERIFY(devs.SharesAddress(*a) && devs.SharesAddress(*b) && devs.SharesAddress(*c));
    QVERIFY(!devs.SharesAddress(*otherPort) && !devs.SharesAddress(*alone));
    QCOMPARE(devs.DevsAtPeer(shared, 48899), (QList<TDevicePtr>{a, b, c}));
    // Unlike GetDevByMac, this lookup ignores MAC case: b was added lower case and is found by
    // upper case, c the other way round. The peer must match as well, as the next two lines show.
    QCOMPARE(devs.GetDevByPeerMac(Peer(shared, 48899), QStringLiteral("02A0B1C2D302")), b);
    QCOMPARE(devs.GetDevByPeerMac(Peer(shared, 48899), QStringLiteral("02a0b1c2d303")), c);
    QVERIFY(devs.GetDevByPeerMac(Peer(shared, 50000), QStringLiteral("02A0B1C2D302")) == nullptr);
    QVERIFY(devs.GetDevByPeerMac(Peer(shared, 48899), QStringLiteral("02A0B1C2D305")) == nullptr);
    // A device given another binding leaves the address it shared.
    c->SetDBinding(Peer(QStringLiteral("192.168.1.53"), 48899));
    // Counts follow the binding at once: the shared peer goes from 3 to 2 without re-adding c.
    QCOMPARE(devs.PeerCount(shared, 48899), 2);
    QCOMPARE(devs.PeerCount(QStringLiteral("192.168.1.53"), 48899), 1);
    b->SetDBinding(Peer(QStringLiteral("192.168.1.53"), 48899));
    // After both moves a is alone at the shared address, while b and c share 192.168.1.53.
    QVERIFY(!devs.SharesAddress(*a) && devs.SharesAddress(*b) && devs.SharesAddress(*c));
    // A cleared device shares nothing, and counts start again from nothing.
    devs.Clear();
    QVERIFY(!devs.SharesAddress(*b));
    QCOMPARE(devs.PeerCount(QStringLiteral("192.168.1.53"), 48899), 0);
    add(QStringLiteral("02A0B1C2D306"), shared, 48899);
    QCOMPARE(devs.PeerCount(shared, 48899), 1);
}

// The caption lists one selected MAC alone, or the first and last selected joined by "..",
// whatever lies between. With nothing selected there are no brackets, and one space precedes the
// trailing text.
void TestDevice::devsRowCaption_data() {
    QTest::addColumn<int>("devices");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("caption");
    const QString effect =
        QStringLiteral(",Operation effect all selected devices.please reboot after operate");
    QTest::newRow("none") << 2 << QList<int>{} << "Devices Selected number : 0 " + effect;
    QTest::newRow("one") << 2 << QList<int>{1} << "Devices Selected number : 1  [ 000000000002 ]" + effect;
    QTest::newRow("two") << 3 << QList<int>{0, 2}
                         << "Devices Selected number : 2  [ 000000000001 .. 000000000003 ]" + effect;
    QTest::newRow("three of four") << 4 << QList<int>{0, 2, 3}
                                   << "Devices Selected number : 3  [ 000000000001 .. 000000000004 ]" +
                                          effect;
    QTest::newRow("empty registry") << 0 << QList<int>{} << "Devices Selected number : 0 " + effect;
}

void TestDevice::devsRowCaption() {
    QFETCH(int, devices);
    QFETCH(QList<int>, selected);
    QFETCH(QString, caption);
    TDevices devs;
    for (int i = 0; i < devices; ++i)
        AddMac(devs, QStringLiteral("%1").arg(i + 1, 12, 10, QLatin1Char('0')), selected.contains(i));
    QCOMPARE(TDevices::GetDevsRowCaption(devs), caption);
}

void TestDevice::devRowCaption() {
    QCOMPARE(TDevice::GetDevRowCaption(QString()), QStringLiteral("Params request from the device : "));
    QCOMPARE(TDevice::GetDevRowCaption(QStringLiteral("02A0B1C2D3E4")),
             QStringLiteral("Params request from the device[ 02A0B1C2D3E4 ] : "));
}

void TestDevice::rowNames() {
    // The row name does not depend on the MAC, even an empty one.
    QCOMPARE(TDevice::GetDevRowName(QStringLiteral("02A0B1C2D3E4")), QStringLiteral("cxGrid_Dev_Dev"));
    QCOMPARE(TDevice::GetDevRowName(QString()), QStringLiteral("cxGrid_Dev_Dev"));
    TDevices devs;
    QCOMPARE(TDevices::GetDevsRowName(&devs), QStringLiteral("cxGrid_Devs_SelectedCount"));
}

// The registry is scoped so that it is destroyed before the last checks; only held keeps a strong
// reference.
void TestDevice::clearedDeviceStaysValid() {
    TDevicePtr held;
    std::weak_ptr<TDevice> other;
    {
        TDevices devs;
        held = AddMac(devs, QStringLiteral("02A0B1C2D3E4"), true);
        other = AddMac(devs, QStringLiteral("02A0B1C2D3E5"), true);
        held->Orders().AddQuery(QStringLiteral("DEMO"));
        devs.Clear();
        QCOMPARE(devs.Count(), 0);
        QCOMPARE(devs.SelectedCount(), 0);
        // Clear empties the registry and its peer index; other, held only weakly, expires at once.
        QVERIFY(!devs.Contains(held.get()));
        QVERIFY(other.expired());
        QVERIFY(devs.GetDevByPeer(Peer(QStringLiteral("10.1.0.7"), 48899)) == nullptr);
    }
    // Once the registry is gone, the surviving device reports no collection but keeps its MAC and
    // queued order.
    QVERIFY(held->Collection() == nullptr);
    QCOMPARE(held->DsMac(), QStringLiteral("02A0B1C2D3E4"));
    QCOMPARE(held->Orders().Count(), 1);
}

// A probe on another thread writes PingReply of a device the registry dropped meanwhile.
void TestDevice::probeOutlivesRegistry() {
    TDevices devs;
    std::weak_ptr<TDevice> watch;
    std::atomic<bool> release{false};
    std::thread probe;
    {
        TDevicePtr d = AddMac(devs, QStringLiteral("02A0B1C2D3E4"), false);
        watch = d;
        // The thread takes its own copy of the pointer and spins until released. The device is
        // therefore alive when Clear runs, and its reset drops the last reference on the probe
        // thread.
        probe = std::thread([dev = d, &release]() mutable {
            while (!release.load())
                std::this_thread::yield();
            dev->setPingReply(false);
            dev.reset();
        });
    }
    devs.Clear();
    QVERIFY(!watch.expired()); // the probe still holds it
    release.store(true);
    probe.join();
    // After the join, nothing holds the device any more.
    QVERIFY(watch.expired());
}

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
