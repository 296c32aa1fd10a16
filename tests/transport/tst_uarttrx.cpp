// Serial controller and transport: the settings routines, open/close/send logging, and
// query batches against a module simulated on a pseudo-terminal.
#include "TransportTestUtil.h"
#include "i18n/LanguageRes.h"
#include "settings/Public.h"
#include "transport/UartTrx.h"
#include "util/PortOwner.h"
#include "util/ProFun.h"

#include <QPointer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

class TestUartTrx : public QObject {
    Q_OBJECT
private slots:
    void init() { gbDebug = false; }
    void readIntervalForBaud_data();
    void readIntervalForBaud();
    void nameLists();
    void flowControlNames_data();
    void flowControlNames();
    void enumComPorts();
    void singleSelectedDevice();
    void openMissingPort();
    void openFailureRemedy_data();
    void openFailureRemedy();
    void openBusyPortNamesItsHolder();
    void closeNeverOpened();
    void sendFailures();
    void openPtyLogsSettings();
    void queryBatch_data();
    void queryBatch();
    void chunksEndAt1024Bytes();
    void debugLogsHexThenText();
    void destroyedDuringWritePause();
    void endlessStreamThenTerminalGone();
    void lostPortReportedOnce();
    void inputDuringAHandlerPauseDelivered();
    void pendingInputBoundedWhileAHandlerPauses_data();
    void pendingInputBoundedWhileAHandlerPauses();

private:
    bool OpenOnSim(TUartTrx& ATrx, TSimulator& ASim, quint32 ABaud = 115200);
    // Opens ATrx on a new pseudo-terminal and returns its other side (the module's), or -1.
    static int OpenOnOwnPty(TUartTrx& ATrx, quint32 ABaud);
};

void TestUartTrx::readIntervalForBaud_data() {
    QTest::addColumn<quint32>("baud");
    QTest::addColumn<quint32>("ms");
    const QList<QPair<quint32, quint32>> rows{{300, 250},  {1200, 250}, {1201, 251}, {2400, 236},
                                              {4800, 207}, {9600, 148}, {19200, 31}, {20000, 21},
                                              {20001, 20}, {38400, 20}, {115200, 20}};
    for (const auto& r : rows)
        QTest::addRow("%u", r.first) << r.first << r.second;
}

void TestUartTrx::readIntervalForBaud() {
    QFETCH(quint32, baud);
    QFETCH(quint32, ms);
    QCOMPARE(ReadIntervalForBaud(baud), ms);
}

void TestUartTrx::nameLists() {
    QStringList l;
    QCOMPARE(FillParityList(l, 255), 0);
    QCOMPARE(l, (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    QCOMPARE(FillParityList(l, 2), 2);
    QCOMPARE(FillByteSizeList(l, 255), 3);
    QCOMPARE(l, (QStringList{"_5", "_6", "_7", "_8"}));
    QCOMPARE(FillStopBitsList(l, 1), 1);
    QCOMPARE(l, (QStringList{"_1", "_1_5", "_2"}));
    QCOMPARE(FillStopBitsList(l, 3), 0);
    QCOMPARE(StrToParity(QStringLiteral("Space")), 4);
    QCOMPARE(StrToParity(QStringLiteral("space")), -1);
    QCOMPARE(StrToByteSize(QStringLiteral("_7")), 2);
    QCOMPARE(StrToByteSize(QStringLiteral("7")), -1);
    QCOMPARE(StrToStopBits(QStringLiteral("_1_5")), 1);
    QCOMPARE(ParityToStr(TParity::Mark), QStringLiteral("Mark"));
    QCOMPARE(ByteSizeToStr(TByteSize::_6), QStringLiteral("_6"));
    QCOMPARE(StopBitsToStr(TStopBits::_2), QStringLiteral("_2"));
}

void TestUartTrx::flowControlNames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("cts");
    QTest::newRow("FC") << "FC" << int(ftRtcCts) << true;
    QTest::newRow("FCR means none") << "FCR" << int(ftXonXoff) << false;
    QTest::newRow("NFC") << "NFC" << int(ftNone) << false;
    QTest::newRow("other") << "fc" << int(ftNone) << false;
}

void TestUartTrx::flowControlNames() {
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(bool, cts);
    QCOMPARE(int(StrToFcType(text)), type);
    TUartTrx trx;
    TrOpenCom p;
    p.sComName = QStringLiteral("ttyX9");
    p.FcType = StrToFcType(text);
    trx.SetTrxParam(&p);
    QCOMPARE(trx.Comm()->OutxCtsFlow(), cts);
    QCOMPARE(trx.Comm()->RtsEnabled(), cts);
    QCOMPARE(trx.Comm()->CommName(), QStringLiteral("ttyX9"));
}

void TestUartTrx::enumComPorts() {
    QStringList l;
    QCOMPARE(EnumComPorts(l, QString()), -1);
    QCOMPARE(EnumComPorts(l, QStringLiteral("no-such-port")), -1);
    if (!l.isEmpty())
        QCOMPARE(EnumComPorts(l, l.last()), int(l.size()) - 1);
}

void TestUartTrx::singleSelectedDevice() {
    TUartTrx trx;
    ISend* send = &trx;
    QCOMPARE(trx.Devices().Count(), 1);
    const TDevicePtr d = send->GetCurrentDev();
    QVERIFY(d && d->DbChecked());
    send->SetCurrentDev(nullptr);
    send->Search();
    QCOMPARE(send->GetCurrentDev(), d);
    QCOMPARE(send->GetDevsCaption(), GetResString(resUartEffectDevsHint));
    int newDevs = 0;
    send->RegisterOnNewDev([&](const TDevicePtr&) { ++newDevs; });
    trx.PerformParseSearch(QStringLiteral("10.0.0.7,02A0B1C2D3E4,M,V"), TrBinding{});
    QCOMPARE(newDevs, 0);
}

void TestUartTrx::openMissingPort() {
    TUartTrx trx;
    TRecordingView view;
    TRichEditCtrl* log = trx.CreatLogCtrl(&view);
    TrOpenCom p;
    p.sComName = QStringLiteral("/dev/no-such-tty");
    trx.SetTrxParam(&p);
    QVERIFY(!trx.SetIsActive(true));
    QVERIFY(!trx.GetIsActive());
    QCOMPARE(log->Whois, QString());
    const int w = view.Find(QStringLiteral("/dev/no-such-tty Open Failure "));
    QVERIFY2(w >= 0, qPrintable(view.Text()));
    QCOMPARE(view.lines[w].iColor, 0xFF0000);
    QVERIFY2(view.Find(QStringLiteral("No such port"), w) >= 0, qPrintable(view.Text()));
}

void TestUartTrx::openFailureRemedy_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<qint64>("holder");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("remedy");
    QTest::newRow("missing") << int(TSerialOpenFault::NotFound) << qint64(0) << QString()
                             << QStringLiteral("No such port");
    QTest::newRow("permission") << int(TSerialOpenFault::Permission) << qint64(0) << QStringLiteral("uucp")
                                << QStringLiteral(
                                       "add the user to the group uucp (sudo usermod -aG uucp $USER)");
    QTest::newRow("permission, group unknown")
        << int(TSerialOpenFault::Permission) << qint64(0) << QString() << QStringLiteral("group dialout");
    QTest::newRow("held") << int(TSerialOpenFault::Permission) << qint64(4242) << QStringLiteral("dialout")
                          << QStringLiteral("in use by process 4242 (/usr/bin/minicom)");
}

void TestUartTrx::openFailureRemedy() {
    QFETCH(int, fault);
    QFETCH(qint64, holder);
    QFETCH(QString, group);
    QFETCH(QString, remedy);
    const QString text = SerialOpenFailureText(
        QStringLiteral("/dev/ttyUSB0"), TSerialOpenFault(fault), QStringLiteral("the reason"), holder,
        holder ? QStringLiteral("/usr/bin/minicom") : QString(), group);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("/dev/ttyUSB0 Open Failure "));
    QCOMPARE(lines[1], QStringLiteral("the reason"));
    QVERIFY2(lines[2].contains(remedy), qPrintable(lines[2]));
}

void TestUartTrx::openBusyPortNamesItsHolder() {
    TSimulator sim;
    QString why;
    QVERIFY2(sim.Start({QStringLiteral("--pty")}, &why), qPrintable(why));
    const QString pty = sim.ReadyField(QStringLiteral("pty"));
    QSerialPort holder(pty);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    QCOMPARE(GetFileHolderPid(pty), QCoreApplication::applicationPid());
    // Whether a second open is refused depends on the driver and the rights; when it is,
    // the log names the holder.
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    TrOpenCom p;
    p.sComName = pty;
    trx.SetTrxParam(&p);
    if (trx.SetIsActive(true))
        QSKIP("the second open was allowed here");
    QVERIFY2(view.Find(QStringLiteral("in use by process %1").arg(QCoreApplication::applicationPid())) >= 0,
             qPrintable(view.Text()));
}

void TestUartTrx::closeNeverOpened() {
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    QVERIFY(trx.Comm()->Close());
    QVERIFY(trx.SetIsActive(false));
    QVERIFY(view.Find(QStringLiteral("Serial port ttyS0 closed")) >= 0);
}

void TestUartTrx::sendFailures() {
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    QVERIFY(!trx.Comm()->SendStr(QByteArray()));
    QVERIFY(!trx.Comm()->SendStr("AT\r"));
    QCOMPARE(view.Count(QStringLiteral("Send failure !")), 2);
    // A batch on a closed port leaves its orders unsent (no reply is due), without the write
    // pause.
    const TDevicePtr dev = trx.GetCurrentDev();
    dev->Orders().AddQuery(QStringLiteral("A"))->setBExpand(true);
    QSignalSpy sent(&trx, &TTrx::ordersSent);
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 0);
    QCOMPARE(dev->Orders().GetItem(0)->OrderStatus(), osUnExecuted);
    QCOMPARE(sent.count(), 0);
}

bool TestUartTrx::OpenOnSim(TUartTrx& ATrx, TSimulator& ASim, quint32 ABaud) {
    QString why;
    if (!ASim.Start({QStringLiteral("--pty")}, &why)) {
        qWarning("%s", qPrintable(why));
        return false;
    }
    TrOpenCom p;
    p.sComName = ASim.ReadyField(QStringLiteral("pty"));
    p.BaudRate = ABaud;
    ATrx.SetTrxParam(&p);
    return ATrx.SetIsActive(true);
}

int TestUartTrx::OpenOnOwnPty(TUartTrx& ATrx, quint32 ABaud) {
    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return -1;
    ::close(slave);
    TrOpenCom p;
    p.sComName = QString::fromLocal8Bit(name);
    p.BaudRate = ABaud;
    ATrx.SetTrxParam(&p);
    if (!ATrx.SetIsActive(true)) {
        ::close(master);
        return -1;
    }
    return master;
}

void TestUartTrx::openPtyLogsSettings() {
    TUartTrx trx;
    TRecordingView view;
    TRichEditCtrl* log = trx.CreatLogCtrl(&view);
    TSimulator sim;
    QVERIFY(OpenOnSim(trx, sim, 9600));
    QVERIFY(trx.GetIsActive());
    const QString pty = sim.ReadyField(QStringLiteral("pty"));
    QCOMPARE(log->Whois, pty);
    const int ok = view.Find(QStringLiteral("%1 (9600,None,_8,_1,148) Opend ").arg(pty));
    QVERIFY2(ok >= 0, qPrintable(view.Text()));
    QVERIFY(view.lines[ok - 1].sText.contains(QStringLiteral("[%1]").arg(pty)));
    // A pseudo-terminal has no modem control lines: said as a hint, the port stays open.
    QVERIFY2(view.Find(QStringLiteral("DTR line not switched off")) >= 0, qPrintable(view.Text()));
    QVERIFY(trx.SetIsActive(false));
    QVERIFY(view.Find(QStringLiteral("Serial port %1 closed").arg(pty)) >= 0);
    QCOMPARE(log->Whois, QString());
}

void TestUartTrx::queryBatch_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("whole replies") << "split=none";
    QTest::newRow("lines split over chunks") << "split=lines";
}

void TestUartTrx::queryBatch() {
    QFETCH(QString, fault);
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    TSimulator sim;
    QVERIFY(OpenOnSim(trx, sim));
    QVERIFY(sim.Cmd(QStringLiteral("fault serial ") + fault).startsWith(QLatin1String("OK")));
    sim.Cmd(QStringLiteral("set serial DEVNAME SIM-7,x"));
    const TDevicePtr dev = trx.GetCurrentDev();
    auto com = dev->Orders().AddQuery(QStringLiteral("COMCFG"));
    for (int i = 0; i < 4; ++i)
        com->Params().Add();
    auto name = dev->Orders().AddQuery(QStringLiteral("DEVNAME"));
    name->Params().Add();
    name->Params().Add();
    dev->Orders().AddQuery(QStringLiteral("NOSUCH"));
    for (const TOrderPtr& o : dev->Orders())
        OrderCast<TQueryOrder>(o)->setBExpand(true);
    auto save = dev->Orders().AddSave(QStringLiteral("HBTIME"), QStringLiteral("45"));
    QStringList events;
    trx.RegisterOnRcvQuery(
        [&](const TDevicePtr&, const std::shared_ptr<TQueryOrder>& AOrder) { events << AOrder->sCmdWord(); });
    trx.RegisterOnRcvSave(
        [&](const TDevicePtr&, const std::shared_ptr<TSaveOrder>& AOrder) { events << AOrder->sCmdWord(); });
    // The serial transport takes no device: the config-mode texts go out this way.
    trx.SendStrToDev(nullptr, QStringLiteral("AT+E=ON\r"));
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 20);
    QTRY_VERIFY_WITH_TIMEOUT(save->OrderStatus() != osWaitResult, 5000);
    QVERIFY2(com->OrderStatus() == osSuccess, qPrintable(view.Text()));
    QCOMPARE(com->Params().GetParamsValue(0), QStringLiteral("115200,8,1,NONE"));
    QCOMPARE(name->OrderStatus(), osSuccess);
    QCOMPARE(name->Params().GetParamsValue(0), QStringLiteral("SIM-7,x"));
    QCOMPARE(dev->Orders().GetItem(2)->OrderStatus(), osFailure);
    QCOMPARE(save->OrderStatus(), osSuccess);
    QCOMPARE(sim.Cmd(QStringLiteral("get serial HBTIME")), QStringLiteral("OK 45"));
    QCOMPARE(events, (QStringList{"COMCFG", "DEVNAME", "NOSUCH", "HBTIME"}));
}

void TestUartTrx::chunksEndAt1024Bytes() {
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    TSimulator sim;
    QVERIFY(OpenOnSim(trx, sim));
    QList<int> chunks;
    trx.Comm()->OnMyRcvData = [&](QObject*, const QByteArray& ABuf) { chunks << int(ABuf.size()); };
    const QString big(1500, QLatin1Char('v'));
    sim.Cmd(QStringLiteral("set serial DEVNAME ") + big);
    trx.SendStrToDev(nullptr, QStringLiteral("AT+DEVNAME\r"));
    // "\r\n+OK=" + 1500 + "\r\n" = 1,508 bytes: one burst, cut at 1,024 bytes, the rest after the silence.
    QTRY_COMPARE(chunks.value(0) + chunks.value(1), 1508);
    QCOMPARE(chunks.size(), 2);
    QCOMPARE(chunks[0], TCommCtrl::MAX_CHUNK);
}

void TestUartTrx::debugLogsHexThenText() {
    gbDebug = true;
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    gbDebug = false; // read only when the log is made
    TSimulator sim;
    QVERIFY(OpenOnSim(trx, sim));
    trx.SendStrToDev(nullptr, QStringLiteral("AT\r"));
    QTRY_VERIFY(view.Find(QStringLiteral("[Rx <-]")) >= 0);
    const int tx = view.Find(QStringLiteral("[Tx ->]"));
    QCOMPARE(view.lines[tx + 1].sText, QStringLiteral("41 54 0D "));
    QVERIFY(view.lines[tx + 2].sText.startsWith(QLatin1String(">[Tx ->]")));
    QCOMPARE(view.lines[tx + 3].sText, QStringLiteral("AT"));
    const int rx = view.Find(QStringLiteral("[Rx <-]"));
    QCOMPARE(view.lines[rx + 1].sText, QStringLiteral("0D 0A 2B 4F 4B 0D 0A "));
}

void TestUartTrx::destroyedDuringWritePause() {
    auto* trx = new TUartTrx;
    QPointer<TUartTrx> guard(trx);
    TSimulator sim;
    QVERIFY(OpenOnSim(*trx, sim));
    const TDevicePtr dev = trx->GetCurrentDev();
    for (const char* w : {"LANCFG", "COMCFG", "HBTIME"})
        dev->Orders().AddQuery(QLatin1String(w))->setBExpand(true);
    trx->SendStrToDev(nullptr, QStringLiteral("AT+E=ON\r"));
    QTimer::singleShot(100, [trx] { delete trx; });
    trx->SendOrdersToDevs(&dev->Orders(), 1, 10);
    QVERIFY(!guard);
    QVERIFY(dev->Orders().GetItem(0)->OrderStatus() != osUnExecuted);
    QCOMPARE(dev->Orders().GetItem(1)->OrderStatus(), osUnExecuted);
}

// A module that sends without pause at 921,600 baud while a query runs, then vanishes (the
// terminal's other side closes): the event loop keeps turning, what is kept stays in
// proportion to what arrived, and the port closes with a warning.
void TestUartTrx::endlessStreamThenTerminalGone() {
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    const int master = OpenOnOwnPty(trx, 921600);
    QVERIFY(master >= 0);
    std::atomic<bool> streaming{true};
    std::atomic<qint64> written{0};
    std::thread module([&] {
        // 92,160 bytes per second: 921,600 baud with 10 bits a byte.
        const QByteArray burst = QByteArray("+OK=stream,") + QByteArray(910, 'x') + "\r\n";
        while (streaming) {
            const ssize_t n = ::write(master, burst.constData(), size_t(burst.size()));
            if (n > 0)
                written += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const TDevicePtr dev = trx.GetCurrentDev();
    auto q = dev->Orders().AddQuery(QStringLiteral("COMCFG"));
    q->Params().Add();
    q->setBExpand(true);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 20);
    QTest::qWait(1500);
    QVERIFY2(ticks > 50, qPrintable(QString::number(ticks))); // not frozen by the stream
    QVERIFY(trx.GetIsActive());
    streaming = false;
    module.join();
    ::close(master); // the module is gone mid-query
    QTRY_VERIFY_WITH_TIMEOUT(!trx.GetIsActive(), 5000);
    QVERIFY2(view.Count(QStringLiteral("[Warn]")) >= 1, qPrintable(view.Text().right(2000)));
    qint64 kept = 0;
    for (const TLogLine& l : view.lines)
        kept += l.sText.size();
    QVERIFY(written > 50000);
    QVERIFY2(kept < 3 * written + 100000, qPrintable(QStringLiteral("%1 of %2").arg(kept).arg(written)));
    // Sending on the closed port is refused with a message, not a crash.
    trx.SendStrToDev(nullptr, QStringLiteral("AT\r"));
}

// The other side of the terminal closes: one warning with the port and the system's reason,
// the port closed without a success line, later sends refused quietly and left unsent.
void TestUartTrx::lostPortReportedOnce() {
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    const int master = OpenOnOwnPty(trx, 115200);
    QVERIFY(master >= 0);
    const QString port = trx.Comm()->CommName();
    QSignalSpy lost(trx.Comm(), &TCommCtrl::lost);
    ::close(master);
    QTRY_VERIFY_WITH_TIMEOUT(!trx.GetIsActive(), 5000);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost[0][0].toString(), port);
    QVERIFY(!lost[0][1].toString().isEmpty());
    QVERIFY(trx.Comm()->Lost());
    const int warn = view.Find(GetResString(resSerialPortLost).arg(port, lost[0][1].toString()));
    QVERIFY2(warn >= 0, qPrintable(view.Text()));
    const TDevicePtr dev = trx.GetCurrentDev();
    for (const char* w : {"A", "B", "C"})
        dev->Orders().AddQuery(QString::fromLatin1(w))->setBExpand(true);
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 0);
    for (const TOrderPtr& o : dev->Orders())
        QCOMPARE(o->OrderStatus(), osUnExecuted);
    QCOMPARE(view.Count(QStringLiteral("Send failure !")), 0);
    QCOMPARE(view.Count(QStringLiteral("[Warn]")), 1);
    QVERIFY(trx.SetIsActive(false));
    QCOMPARE(view.Count(QStringLiteral("Serial port %1 closed").arg(port)), 0);
    QCOMPARE(lost.count(), 1);
}

// Bytes that arrive while a handler pauses, the module silent afterwards: delivered after the
// pause, not left waiting for more input. A full chunk is handed over from inside the port's
// readyRead, which is not emitted again meanwhile.
void TestUartTrx::inputDuringAHandlerPauseDelivered() {
    TUartTrx trx;
    const int master = OpenOnOwnPty(trx, 115200);
    QVERIFY(master >= 0);
    QByteArray got;
    trx.Comm()->OnMyRcvData = [&](QObject*, const QByteArray& ABuf) {
        const bool first = got.isEmpty();
        got += ABuf;
        if (first)
            Delay(300);
    };
    const QByteArray full(TCommCtrl::MAX_CHUNK, 'f');
    const QByteArray late("\r\n+OK=late\r\n");
    QTimer::singleShot(
        100, [&] { QCOMPARE(::write(master, late.constData(), size_t(late.size())), ssize_t(late.size())); });
    QCOMPARE(::write(master, full.constData(), size_t(full.size())), ssize_t(full.size()));
    QTRY_COMPARE(got, full + late);
    ::close(master);
}

// A handler that pauses (as a reply handler may, in a nested event loop) while the module
// streams as fast as the terminal carries: what waits is held within its budget. The first
// chunk is full (handed over inside readyRead, which then stays quiet) or short (handed over
// after the silence, and readyRead keeps coming: our buffer drops its oldest bytes).
void TestUartTrx::pendingInputBoundedWhileAHandlerPauses_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("paused inside readyRead") << TCommCtrl::MAX_CHUNK << false;
    QTest::newRow("paused after the silence") << 10 << true;
}

void TestUartTrx::pendingInputBoundedWhileAHandlerPauses() {
    QFETCH(int, first);
    QFETCH(bool, dropped);
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    const int master = OpenOnOwnPty(trx, 921600);
    QVERIFY(master >= 0);
    TCommCtrl* comm = trx.Comm();
    qint64 peak = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = qMax(peak, comm->PendingBytes()); });
    sample.start(5);
    int chunks = 0;
    std::atomic<bool> paused{false};
    comm->OnMyRcvData = [&](QObject*, const QByteArray& ABuf) {
        QVERIFY(ABuf.size() <= TCommCtrl::MAX_CHUNK);
        ++chunks;
        if (!paused) {
            paused = true;
            Delay(2000);
        }
    };
    std::atomic<bool> streaming{true};
    std::atomic<qint64> written{0};
    const QByteArray head(first, 'h');
    QCOMPARE(::write(master, head.constData(), size_t(head.size())), ssize_t(head.size()));
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The stream starts once the handler pauses.
    std::thread module([&] {
        const QByteArray block(4096, 'z');
        while (streaming && !paused)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (streaming) {
            const ssize_t n = ::write(master, block.constData(), size_t(block.size()));
            if (n > 0)
                written += n;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    QTRY_VERIFY2_WITH_TIMEOUT(paused && written > 3 * TCommCtrl::MAX_PENDING,
                              qPrintable(QStringLiteral("%1 written, %2 chunks, %3 waiting")
                                             .arg(qint64(written))
                                             .arg(chunks)
                                             .arg(comm->PendingBytes())),
                              10000);
    streaming = false;
    module.join();
    ::close(master);
    qInfo("%lld bytes streamed, largest amount waiting %lld bytes, %d chunks", qint64(written), qint64(peak),
          chunks);
    QVERIFY2(peak <= 2 * TCommCtrl::MAX_PENDING, qPrintable(QString::number(peak)));
    QVERIFY(peak >= TCommCtrl::MAX_PENDING / 2); // the pause did hold input back
    QTRY_VERIFY_WITH_TIMEOUT(!trx.GetIsActive(), 5000);
    QCOMPARE(view.Text().contains(QStringLiteral("dropping the oldest bytes")), dropped);
    QCOMPARE(view.Text().contains(QStringLiteral("received bytes dropped")), dropped);
}

QTEST_GUILESS_MAIN(TestUartTrx)
#include "tst_uarttrx.moc"
