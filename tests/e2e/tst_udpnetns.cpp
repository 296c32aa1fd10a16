// Run inside the tool namespace by test_udp_netns.sh, with the simulator playing modules in
// another namespace on two subnets. Environment:
//   MODSIM_CTL      control socket of the simulator
//   TOOL_IPS        the tool namespace's addresses, in interface order ("10.61.0.1,10.62.0.1")
//   MODULES         number of simulated modules
//   HOLDER_PID      (portOccupied only) process holding the search port here
//   BLOCKED_FROM, BLOCKED_TO  (sendErrorOnOneBinding only) a source/destination the routing refuses
#include "TransportTestUtil.h"
#include "settings/Public.h"
#include "transport/UdpTrx.h"

#include <QFileInfo>
#include <QSet>
#include <QtTest>

class TestUdpNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void searchFindsEveryModuleOnce();
    void secondSearchRebuildsNothing();
    void queryBatch_data();
    void queryBatch();
    void replyFromOtherSourcePort();
    void portOccupied();
    void sendErrorOnOneBinding();

private:
    // Starts one search and waits up to 10 s until at least FiModules devices are listed, then 300
    // ms more so that duplicate answers arriving late are counted; returns whether the full number
    // arrived in time. AView is unused.
    bool SearchAll(TUdpTrx& ATrx, TRecordingView& AView);
    QStringList FsToolIps;
    int FiModules = 0;
    TSimulator FSim;
    bool FbAttached = false;
};

void TestUdpNetns::initTestCase() {
    const QString ctl = qEnvironmentVariable("MODSIM_CTL");
    // TOOL_IPS is split in interface order; a binding's index points into this list.
    FsToolIps = qEnvironmentVariable("TOOL_IPS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    FiModules = qEnvironmentVariableIntValue("MODULES");
    if (ctl.isEmpty() || FsToolIps.isEmpty())
        QSKIP("run by test_udp_netns.sh");
    QString why;
    FbAttached = FSim.Attach(ctl, &why);
    QVERIFY2(FbAttached, qPrintable(why));
}

bool TestUdpNetns::SearchAll(TUdpTrx& ATrx, TRecordingView& AView) {
    Q_UNUSED(AView);
    ATrx.Search();
    // The condition is >= so that extra duplicate devices end the wait too, and the exact-count
    // checks that follow catch them.
    const bool all = QTest::qWaitFor([&] { return ATrx.Devices().Count() >= FiModules; }, 10000);
    // Late duplicates would show up now.
    QTest::qWait(300);
    return all;
}

// A search on a fresh transport must list each simulated module exactly once and report each as
// new exactly once.
void TestUdpNetns::searchFindsEveryModuleOnce() {
    if (qEnvironmentVariableIsSet("HOLDER_PID") || qEnvironmentVariableIsSet("BLOCKED_FROM"))
        QSKIP("other run");
    FSim.Cmd(QStringLiteral("reset"));
    TUdpTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    int newDevs = 0;
    trx.RegisterOnNewDev([&](const TDevicePtr&) { ++newDevs; });
    QVERIFY2(SearchAll(trx, view),
             qPrintable(QStringLiteral("%1 of %2 found").arg(trx.Devices().Count()).arg(FiModules)));
    QCOMPARE(trx.Devices().Count(), FiModules);
    QCOMPARE(newDevs, FiModules);

    // Two subnets: two bindings, one broadcast from each, tagged with its own address.
    QCOMPARE(trx.UdpSvr()->BindingCount(), int(FsToolIps.size()));
    const int hint = view.Find(QStringLiteral("Local IP:"));
    QVERIFY(hint >= 0);
    for (int i = 0; i < FsToolIps.size(); ++i) {
        QCOMPARE(view.lines[hint + 1 + i].sText, FsToolIps[i]);
        QCOMPARE(view.Count(QStringLiteral("[%1:48899 -> 255.255.255.255:48899]").arg(FsToolIps[i])), 1);
    }
    // The simulator counts one search per binding; the trailing space in "searches=%1 " keeps,
    // say, 2 from matching 20.
    QCOMPARE(FSim.Cmd(QStringLiteral("stats")).contains(QStringLiteral("searches=%1 ").arg(FsToolIps.size())),
             true);

    // Every module once, registered on the binding of its own subnet.
    QSet<QString> macs;
    for (const TDevicePtr& d : trx.Devices()) {
        macs.insert(d->DsMac());
        QCOMPARE(d->BindPeerIP(), d->DsIp());
        QCOMPARE(d->BindPeerPort(), quint16(48899));
        const QString local = FsToolIps.value(d->BindIndex());
        QCOMPARE(d->BindIP(), local);
        QCOMPARE(d->DsIp().section('.', 0, 1), local.section('.', 0, 1));
    }
    // Distinct MACs equal to the module count means no module was listed twice under another
    // entry.
    QCOMPARE(int(macs.size()), FiModules);
}

void TestUdpNetns::secondSearchRebuildsNothing() {
    if (qEnvironmentVariableIsSet("HOLDER_PID") || qEnvironmentVariableIsSet("BLOCKED_FROM"))
        QSKIP("other run");
    TUdpTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    QVERIFY(SearchAll(trx, view));
    const TDevicePtr first = trx.Devices().GetItem(0);
    trx.SetCurrentDev(first);
    QVERIFY(SearchAll(trx, view));
    QCOMPARE(trx.Devices().Count(), FiModules);
    // A second search on the same transport logs no new "Local IP:" block but broadcasts again,
    // giving 2 broadcasts per tool address in total.
    QCOMPARE(view.Count(QStringLiteral("Local IP:")), 1);
    QCOMPARE(view.Count(QStringLiteral("-> 255.255.255.255:48899]")), 2 * int(FsToolIps.size()));
    // The earlier registry is gone with its devices: none of them is handed out any more.
    QVERIFY(!first->Collection());
    QVERIFY(!trx.GetCurrentDev());
}

void TestUdpNetns::queryBatch_data() {
    QTest::addColumn<QString>("fault");
    // Each row is the argument of the simulator's "fault udp" command: replies sent whole, or
    // their lines split across datagrams.
    QTest::newRow("whole replies") << "split=none";
    QTest::newRow("lines split over datagrams") << "split=lines";
}

void TestUdpNetns::queryBatch() {
    if (qEnvironmentVariableIsSet("HOLDER_PID") || qEnvironmentVariableIsSet("BLOCKED_FROM"))
        QSKIP("other run");
    QFETCH(QString, fault);
    FSim.Cmd(QStringLiteral("reset"));
    TUdpTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    QVERIFY(SearchAll(trx, view));
    QVERIFY(FSim.Cmd(QStringLiteral("fault udp ") + fault).startsWith(QLatin1String("OK")));
    // Every tenth module, on both subnets.
    QList<TDevicePtr> picked;
    // Devices at indices 0, 10, 20 and so on are picked.
    for (int i = 0; i < trx.Devices().Count(); i += 10)
        picked << trx.Devices().GetItem(i);
    for (const TDevicePtr& d : picked) {
        d->setDbChecked(true);
        FSim.Cmd(QStringLiteral("set %1 HBTIME %2").arg(d->DsIp()).arg(d->DsIp().section('.', 3)));
        // Order 0 is LANCFG with four parameters and order 1 is HBTIME with one; the expand loop
        // runs before AddSave, so every order it casts is a query order.
        auto lan = d->Orders().AddQuery(QStringLiteral("LANCFG"));
        for (int k = 0; k < 4; ++k)
            lan->Params().Add();
        d->Orders().AddQuery(QStringLiteral("HBTIME"))->Params().Add();
        for (const TOrderPtr& o : d->Orders())
            OrderCast<TQueryOrder>(o)->setBExpand(true);
        d->Orders().AddSave(QStringLiteral("RUNMODE"), QStringLiteral("CMD"));
    }
    trx.SendStrToDevs(QStringLiteral("AT+E=ON\r"));
    for (const TDevicePtr& d : picked)
        trx.SendOrdersToDev(d, &d->Orders(), 1, 5);
    // Done when every order of every picked device has reached osSuccess; on a timeout the last
    // 3000 characters of the log are printed.
    auto settled = [&] {
        for (const TDevicePtr& d : picked)
            for (const TOrderPtr& o : d->Orders())
                if (o->OrderStatus() != osSuccess)
                    return false;
        return true;
    };
    QVERIFY2(QTest::qWaitFor(settled, 8000), qPrintable(view.Text().right(3000)));
    for (const TDevicePtr& d : picked) {
        auto hb = OrderCast<TQueryOrder>(d->Orders().GetItem(1));
        QCOMPARE(hb->Params().GetParamsValue(0), d->DsIp().section('.', 3));
        QCOMPARE(OrderCast<TQueryOrder>(d->Orders().GetItem(0))->Params().GetItem(3)->sParamQueried(),
                 QStringLiteral("192.168.0.1"));
        QCOMPARE(FSim.Cmd(QStringLiteral("get %1 RUNMODE").arg(d->DsIp())), QStringLiteral("OK CMD"));
    }
}

void TestUdpNetns::replyFromOtherSourcePort() {
    if (qEnvironmentVariableIsSet("HOLDER_PID") || qEnvironmentVariableIsSet("BLOCKED_FROM"))
        QSKIP("other run");
    FSim.Cmd(QStringLiteral("reset"));
    TUdpTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    QVERIFY(SearchAll(trx, view));
    const TDevicePtr d = trx.Devices().GetItem(3);
    // The module at index 3 answers the next search from port 48900 instead of 48899.
    FSim.Cmd(QStringLiteral("fault %1 search_other_port=48900").arg(d->DsIp()));
    // Its answer to the next search comes from another port: a second entry, not the same.
    QVERIFY(SearchAll(trx, view));
    // The device count stays at FiModules, and the entry found by MAC now carries peer port 48900.
    QCOMPARE(trx.Devices().Count(), FiModules);
    const TDevicePtr again = trx.Devices().GetDevByMac(d->DsMac());
    QVERIFY(again);
    QCOMPARE(again->BindPeerPort(), quint16(48900));
}

void TestUdpNetns::portOccupied() {
    const qint64 holder = qEnvironmentVariableIntValue("HOLDER_PID");
    if (!holder)
        QSKIP("needs a process holding the port (HOLDER_PID)");
    TUdpTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    trx.Search();
    // With the search port held by another process, the transport is not active and has no
    // bindings.
    QVERIFY(!trx.GetIsActive());
    QCOMPARE(trx.UdpSvr()->BindingCount(), 0);
    const int w = view.Find(QStringLiteral("Port is occupied"));
    QVERIFY2(w >= 0, qPrintable(view.Text()));
    // The three lines after "Port is occupied" give the port, the holder's PID and its executable
    // path, compared with the /proc/<pid>/exe link as read inside this namespace.
    QCOMPARE(view.lines[w + 1].sText, QStringLiteral("Port: 48899"));
    QCOMPARE(view.lines[w + 2].sText, QStringLiteral("Process ID: %1").arg(holder));
    // The link as the tool reads it. In a chroot the holder's own mount namespace (ip netns
    // exec) gives a path from outside the chroot, which does not resolve here.
    QCOMPARE(view.lines[w + 3].sText,
             QStringLiteral("Path: %1")
                 .arg(QFileInfo(QStringLiteral("/proc/%1/exe").arg(holder)).symLinkTarget()));
    QVERIFY(view.lines[w + 3].sText.contains(QLatin1String("python3")));
    // No datagram may have been sent after the failed bind.
    QCOMPARE(view.Count(QStringLiteral("[Tx ->]")), 0);
}

void TestUdpNetns::sendErrorOnOneBinding() {
    const QString from = qEnvironmentVariable("BLOCKED_FROM");
    const QString to = qEnvironmentVariable("BLOCKED_TO");
    if (from.isEmpty())
        QSKIP("needs a refused route (BLOCKED_FROM, BLOCKED_TO)");
    FSim.Cmd(QStringLiteral("reset"));
    TUdpTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    QVERIFY(SearchAll(trx, view));
    // Before the test send, the simulator's "last" reply for the destination starts with "OK 0 ".
    QVERIFY(FSim.Cmd(QStringLiteral("last %1").arg(to)).startsWith(QLatin1String("OK 0 ")));
    // Through every binding: the refused one says why, the next one still sends.
    trx.UdpSvr()->SendStrTo(to, 48899, QStringLiteral("AT+HBTIME\r"), -1);
    const int w = view.Find(QStringLiteral("[%1:48899 -> %2:48899]").arg(from, to));
    QVERIFY2(w >= 0, qPrintable(view.Text().right(2000)));
    // The refused binding logs a red (0xFF0000) "Send failed: " line right after its send header.
    QVERIFY(view.lines[w + 1].sText.startsWith(QLatin1String("Send failed: ")));
    QCOMPARE(view.lines[w + 1].iColor, 0xFF0000);
    // QTRY_VERIFY polls until the simulator reports "OK 1 ", so the datagram from the other
    // binding arrived, and that binding's send header must appear after the refused one in the
    // log.
    QTRY_VERIFY(FSim.Cmd(QStringLiteral("last %1").arg(to)).startsWith(QLatin1String("OK 1 ")));
    QVERIFY(view.Find(QStringLiteral("[%1:48899 -> %2:48899]").arg(FsToolIps.value(1), to)) > w);
}

QTEST_GUILESS_MAIN(TestUdpNetns)
#include "tst_udpnetns.moc"
