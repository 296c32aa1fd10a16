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

#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class TestUartTrx : public QObject {
    Q_OBJECT
private slots:
    // debugLogsHexThenText sets gbDebug, so it is reset before every test; each log control then
    // starts without debug output.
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
    void openWhatIsNoSerialPort_data();
    void openWhatIsNoSerialPort();
    void baudRateFromText_data();
    void baudRateFromText();
    void settingsFromTexts();
    void planSerialChange_data();
    void planSerialChange();
    void settingsChangedOnTheOpenPort_data();
    void settingsChangedOnTheOpenPort();
    void anotherPortNameReopens();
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
    // Pins the read interval: 250 ms up to 1200 baud, 20 ms from 20001 baud, and falling in
    // between. The pairs either side of 1200 and 20000 (1201 gives 251, 20000 gives 21) test both
    // edges of the middle range.
    QTest::addColumn<quint32>("baud");
    QTest::addColumn<quint32>("ms");
    const QList<QPair<quint32, quint32>> rows{{300, 250},  {1200, 250}, {1201, 251}, {2400, 236},
                                              {4800, 207}, {9600, 148}, {19200, 31}, {20000, 21},
                                              {20001, 20}, {38400, 20}, {115200, 20}};
    // Rows are named by their baud rate.
    for (const auto& r : rows)
        QTest::addRow("%u", r.first) << r.first << r.second;
}

void TestUartTrx::readIntervalForBaud() {
    QFETCH(quint32, baud);
    QFETCH(quint32, ms);
    QCOMPARE(ReadIntervalForBaud(baud), ms);
}

void TestUartTrx::nameLists() {
    // Each Fill function replaces l with the names in enum order and returns an index for the
    // given value. Out-of-range values give 0 for parity and stop bits but 3 for byte size, as
    // pinned here. The StrTo functions match exactly, case and underscore included, so "space" and
    // "7" give -1.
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
    // text goes through StrToFcType; cts says whether the port then has both CTS flow and RTS on.
    // Matching is exact, so lower-case "fc" falls to ftNone.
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
    // The settings reach Comm() through SetTrxParam without any port being opened, so the name
    // needs no real device.
    trx.SetTrxParam(&p);
    QCOMPARE(trx.Comm()->OutxCtsFlow(), cts);
    QCOMPARE(trx.Comm()->RtsEnabled(), cts);
    QCOMPARE(trx.Comm()->CommName(), QStringLiteral("ttyX9"));
}

void TestUartTrx::enumComPorts() {
    // An empty or unknown name gives -1. When the system lists ports, the last name maps to the
    // last index.
    QStringList l;
    QCOMPARE(EnumComPorts(l, QString()), -1);
    QCOMPARE(EnumComPorts(l, QStringLiteral("no-such-port")), -1);
    if (!l.isEmpty())
        QCOMPARE(EnumComPorts(l, l.last()), int(l.size()) - 1);
}

void TestUartTrx::singleSelectedDevice() {
    // The serial transport has exactly one device, selected from the start. Clearing the current
    // device or searching leaves it in place, the devices caption is the fixed resource hint, and
    // search replies add no device.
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
    // Opening a port that does not exist fails and leaves Whois empty. It logs the failure title
    // in colour 0xFF0000, with "No such port" on a later line.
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
    // fault is the kind of open failure, holder the process holding the port (0 for none), and
    // group the group owning the device file (empty when unknown). remedy is the text expected in
    // the third line.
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
    // A holder wins over the group: with pid 4242 the remedy names that process and its path even
    // though the group is known.
    QTest::newRow("held") << int(TSerialOpenFault::Permission) << qint64(4242) << QStringLiteral("dialout")
                          << QStringLiteral("in use by process 4242 (/usr/bin/minicom)");
}

void TestUartTrx::openFailureRemedy() {
    QFETCH(int, fault);
    QFETCH(qint64, holder);
    QFETCH(QString, group);
    QFETCH(QString, remedy);
    // The text has three lines separated by "\r\n": the port with "Open Failure ", the system's
    // reason, and the remedy chosen from fault, holder and group. A holder path is passed only
    // with a non-zero pid.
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
    // This process holds the simulator's pseudo-terminal open, and GetFileHolderPid must find our
    // own pid before the second open is tried.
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

// A file that is no terminal is named as such, not by the process that happens to hold it.
void TestUartTrx::openWhatIsNoSerialPort_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("/dev/null") << "null";
    QTest::newRow("regular file held open") << "file";
    QTest::newRow("folder") << "folder";
}

void TestUartTrx::openWhatIsNoSerialPort() {
    // /dev/null, a regular file this process holds open, and a folder are each refused with
    // resSerialNotAPort. No holder is named, even when one exists.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = QStringLiteral("/dev/null");
    QFile held;
    if (kind == QLatin1String("file")) {
        path = dir.filePath(QStringLiteral("notaport"));
        held.setFileName(path);
        QVERIFY(held.open(QIODevice::ReadWrite));
        // Proves the file does have a holder, so the missing holder line below is the code's
        // choice.
        QCOMPARE(GetFileHolderPid(path), QCoreApplication::applicationPid());
    } else if (kind == QLatin1String("folder")) {
        path = dir.path();
    }
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    TrOpenCom p;
    p.sComName = path;
    trx.SetTrxParam(&p);
    QVERIFY(!trx.SetIsActive(true));
    QVERIFY2(view.Find(GetResString(resSerialNotAPort).arg(path)) >= 0, qPrintable(view.Text()));
    QCOMPARE(view.Count(QStringLiteral("in use by process")), 0);
}

void TestUartTrx::baudRateFromText_data() {
    // Only plain decimal digits are read, with blanks around allowed, in the range 50..4000000;
    // anything else gives 0.
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("baud");
    QTest::newRow("listed") << "115200" << quint32(115200);
    QTest::newRow("blanks around") << " 9600 " << quint32(9600);
    QTest::newRow("not listed") << "43000" << quint32(43000);
    QTest::newRow("lowest") << "50" << quint32(50);
    QTest::newRow("highest") << "4000000" << quint32(4000000);
    QTest::newRow("letters") << "abc" << quint32(0);
    QTest::newRow("digits then letters") << "9600x" << quint32(0);
    QTest::newRow("empty") << "" << quint32(0);
    QTest::newRow("zero") << "0" << quint32(0);
    QTest::newRow("negative") << "-9600" << quint32(0);
    QTest::newRow("plus sign") << "+9600" << quint32(0);
    QTest::newRow("fraction") << "9600.5" << quint32(0);
    QTest::newRow("exponent") << "1e5" << quint32(0);
    QTest::newRow("below the lowest") << "49" << quint32(0);
    QTest::newRow("above the highest") << "4000001" << quint32(0);
    // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits; it must be refused, not
    // wrapped.
    QTest::newRow("beyond 32 bits") << "4294967297" << quint32(0);
    // Digits outside ASCII, as the row names them, are refused.
    QTest::newRow("full-width digits")
        << QString::fromUtf8("\xef\xbc\x99\xef\xbc\x96\xef\xbc\x90\xef\xbc\x90") << quint32(0);
}

void TestUartTrx::baudRateFromText() {
    QFETCH(QString, text);
    QFETCH(quint32, baud);
    QCOMPARE(BaudRateFromText(text), baud);
}

// Texts that name no value leave the setting in force and are listed with the reason.
void TestUartTrx::settingsFromTexts() {
    TrOpenCom inForce;
    inForce.sComName = QStringLiteral("/dev/pts/7");
    inForce.BaudRate = 19200;
    inForce.Parity = TParity::Odd;
    QList<TSerialRefusal> refused;
    // Texts in order: port name, baud, parity, data bits, stop bits, flow. The name is trimmed,
    // and every value here is accepted, so refused stays empty.
    TrOpenCom c =
        SerialSettingsFromTexts({QStringLiteral(" ttyUSB1 "), QStringLiteral("57600"), QStringLiteral("Even"),
                                 QStringLiteral("_7"), QStringLiteral("_2"), QStringLiteral("FC")},
                                inForce, &refused);
    QVERIFY(refused.isEmpty());
    QCOMPARE(c.sComName, QStringLiteral("ttyUSB1"));
    QCOMPARE(c.BaudRate, 57600u);
    QCOMPARE(c.Parity, TParity::Even);
    QCOMPARE(c.ByteSize, TByteSize::_7);
    QCOMPARE(c.StopBits, TStopBits::_2);
    QCOMPARE(c.FcType, ftRtcCts);
    // A blank name keeps the name in force without being listed. "abc", "even" and "3" are refused
    // for baud, parity and stop bits, while "_8" and "NFC" are accepted.
    c = SerialSettingsFromTexts({QStringLiteral("  "), QStringLiteral("abc"), QStringLiteral("even"),
                                 QStringLiteral("_8"), QStringLiteral("3"), QStringLiteral("NFC")},
                                inForce, &refused);
    QCOMPARE(refused.size(), 3);
    QCOMPARE(refused[0].Setting, TSerialSetting::Baud);
    QCOMPARE(refused[0].sTyped, QStringLiteral("abc"));
    // The baud reason quotes the upper limit.
    QVERIFY(refused[0].sWhy.contains(QStringLiteral("4000000")));
    QCOMPARE(refused[1].Setting, TSerialSetting::Parity);
    QCOMPARE(refused[2].Setting, TSerialSetting::StopBits);
    // Refused or blank settings keep inForce's values.
    QCOMPARE(c.sComName, inForce.sComName);
    QCOMPARE(c.BaudRate, 19200u);
    QCOMPARE(c.Parity, TParity::Odd);
    QCOMPARE(c.ByteSize, TByteSize::_8);
}

void TestUartTrx::planSerialChange_data() {
    // was is ttyS1 at 9600 with defaults. changed lists what differs, baud before parity as the
    // third row pins. A new port name means reopen with an empty list, even though the baud
    // changed too.
    QTest::addColumn<QString>("port");
    QTest::addColumn<quint32>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("flow");
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<QList<int>>("changed");
    QTest::newRow("nothing") << "ttyS1" << 9600u << 0 << int(ftNone) << false << QList<int>{};
    QTest::newRow("baud") << "ttyS1" << 57600u << 0 << int(ftNone) << false
                          << QList<int>{int(TSerialSetting::Baud)};
    QTest::newRow("baud and parity, bar order")
        << "ttyS1" << 57600u << int(TParity::Even) << int(ftNone) << false
        << QList<int>{int(TSerialSetting::Baud), int(TSerialSetting::Parity)};
    QTest::newRow("flow") << "ttyS1" << 9600u << 0 << int(ftRtcCts) << false
                          << QList<int>{int(TSerialSetting::Flow)};
    QTest::newRow("another port takes everything with it")
        << "ttyS2" << 57600u << 0 << int(ftNone) << true << QList<int>{};
}

void TestUartTrx::planSerialChange() {
    QFETCH(QString, port);
    QFETCH(quint32, baud);
    QFETCH(int, parity);
    QFETCH(int, flow);
    QFETCH(bool, reopen);
    QFETCH(QList<int>, changed);
    TrOpenCom was;
    was.sComName = QStringLiteral("ttyS1");
    was.BaudRate = 9600;
    TrOpenCom wanted = was;
    wanted.sComName = port;
    wanted.BaudRate = baud;
    wanted.Parity = TParity(parity);
    wanted.FcType = TFcType(flow);
    const TSerialChange c = PlanSerialChange(was, wanted);
    QCOMPARE(c.bReopen, reopen);
    QList<int> got;
    for (TSerialSetting s : c.Changed)
        got << int(s);
    QCOMPARE(got, changed);
}

// A changed setting reaches the open port with one log line, or the terminal refuses it (a
// pseudo-terminal keeps 8 data bits without parity) and that is logged, the setting in force
// staying. Either way the log, the settings and the terminal's own state agree.
void TestUartTrx::settingsChangedOnTheOpenPort_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("baud") << "baud=57600";
    QTest::newRow("slow baud") << "baud=2400";
    QTest::newRow("stop bits") << "stop=_2";
    QTest::newRow("flow control") << "flow=FC";
    QTest::newRow("baud and stop bits") << "baud=38400 stop=_2";
    QTest::newRow("parity") << "parity=Even";
    QTest::newRow("odd parity") << "parity=Odd";
    QTest::newRow("data bits and baud") << "bits=_7 baud=57600";
}

void TestUartTrx::settingsChangedOnTheOpenPort() {
    // Opens a fresh pseudo-terminal and applies the row's changes to the open port. It then reads
    // the terminal's attributes through a second descriptor and checks that transport, terminal
    // and log agree setting by setting.
    QFETCH(QString, change);
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    const int master = OpenOnOwnPty(trx, 115200);
    QVERIFY(master >= 0);
    // Closes the master side on every exit, failed checks included.
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    const QString port = trx.Comm()->CommName();
    const TrOpenCom was = trx.Comm()->Settings();
    TrOpenCom wanted = was;
    QList<TSerialSetting> changed;
    // Each "key=value" pair changes one field of wanted, and changed records the settings in row
    // order.
    for (const QString& kv : change.split(QLatin1Char(' '))) {
        const QString k = kv.section(QLatin1Char('='), 0, 0), v = kv.section(QLatin1Char('='), 1);
        if (k == QLatin1String("baud")) {
            wanted.BaudRate = v.toUInt();
            changed << TSerialSetting::Baud;
        } else if (k == QLatin1String("stop")) {
            wanted.StopBits = TStopBits(StrToStopBits(v));
            changed << TSerialSetting::StopBits;
        } else if (k == QLatin1String("flow")) {
            wanted.FcType = StrToFcType(v);
            changed << TSerialSetting::Flow;
        } else if (k == QLatin1String("parity")) {
            wanted.Parity = TParity(StrToParity(v));
            changed << TSerialSetting::Parity;
        } else if (k == QLatin1String("bits")) {
            wanted.ByteSize = TByteSize(StrToByteSize(v));
            changed << TSerialSetting::DataBits;
        }
    }
    // Only log lines from here on are searched, so lines from the opening cannot satisfy the
    // checks.
    const int before = view.lineCount();
    trx.SetTrxParam(&wanted);
    // A settings change on an open port keeps it open.
    QVERIFY(trx.GetIsActive());
    // What the terminal itself holds now.
    const int fd = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    QCOMPARE(::tcgetattr(fd, &t), 0);
    ::close(fd);
    // Only the rates these rows use are mapped; any other speed reads as 0 and matches nothing.
    const QMap<speed_t, quint32> rates{{B115200, 115200}, {B57600, 57600}, {B38400, 38400}, {B2400, 2400}};
    TrOpenCom held = was;
    held.BaudRate = rates.value(cfgetospeed(&t));
    // Parity comes from PARENB and PARODD; data bits from CSIZE, anything other than CS8 or CS7
    // counted as 6.
    held.Parity = !(t.c_cflag & PARENB) ? TParity::None : (t.c_cflag & PARODD) ? TParity::Odd : TParity::Even;
    held.ByteSize = (t.c_cflag & CSIZE) == CS8   ? TByteSize::_8
                    : (t.c_cflag & CSIZE) == CS7 ? TByteSize::_7
                                                 : TByteSize::_6;
    held.StopBits = (t.c_cflag & CSTOPB) ? TStopBits::_2 : TStopBits::_1;
    held.FcType = (t.c_cflag & CRTSCTS) ? ftRtcCts : ftNone;
    const TrOpenCom now = trx.Comm()->Settings();
    int set = 0, refused = 0;
    // For each changed setting the transport's view must equal the terminal's. If the terminal
    // took the wanted value, a "set to" line must appear. Otherwise the old value must still be
    // held and a "refused:" line must appear.
    for (TSerialSetting s : changed) {
        const QString label = SerialSettingLabel(s), value = SerialSettingText(wanted, s);
        QCOMPARE(SerialSettingText(now, s), SerialSettingText(held, s));
        if (SerialSettingText(held, s) == value) {
            ++set;
            QVERIFY2(view.Find(QStringLiteral("%1: %2 set to %3").arg(port, label, value), before) >= 0,
                     qPrintable(view.Text()));
        } else {
            ++refused;
            QCOMPARE(SerialSettingText(held, s), SerialSettingText(was, s));
            QVERIFY2(view.Find(QStringLiteral("%1: %2 refused: %3").arg(port, label, value), before) >= 0,
                     qPrintable(view.Text()));
        }
    }
    // The totals rule out extra lines, such as a refused setting also logged as set.
    QCOMPARE(view.Count(QStringLiteral(" set to ")), set);
    QCOMPARE(view.Count(QStringLiteral(" refused: ")), refused);
    // Chunks end after the silence of the rate in force.
    QCOMPARE(now.iReadIntervalTimeout, ReadIntervalForBaud(now.BaudRate));
}

// Another port name on an open port: the old one is closed, the new one opened, both logged,
// and what is sent then reaches the new one. A name that cannot be opened leaves it closed.
void TestUartTrx::anotherPortNameReopens() {
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    const int first = OpenOnOwnPty(trx, 115200);
    QVERIFY(first >= 0);
    const QString firstName = trx.Comm()->CommName();
    // A second pseudo-terminal whose slave side is closed at once; the transport opens it by name.
    int second = -1, slave = -1;
    char name[128] = {};
    QVERIFY(::openpty(&second, &slave, name, nullptr, nullptr) == 0);
    ::close(slave);
    const auto closeBoth = qScopeGuard([first, second] {
        ::close(first);
        ::close(second);
    });
    // Non-blocking reads return at once, so the polling loop keeps turning the event loop and the
    // check on first cannot hang.
    for (int fd : {first, second})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    TrOpenCom wanted = trx.Comm()->Settings();
    wanted.sComName = QString::fromLocal8Bit(name);
    wanted.BaudRate = 57600;
    trx.SetTrxParam(&wanted);
    QVERIFY(trx.GetIsActive());
    const int closed = view.Find(QStringLiteral("Serial port %1 closed").arg(firstName));
    QVERIFY2(closed >= 0, qPrintable(view.Text()));
    // The open line lists baud, parity, data bits, stop bits and read interval; 57600 gives 20 ms
    // by the readIntervalForBaud table.
    QVERIFY2(view.Find(QStringLiteral("%1 (57600,None,_8,_1,20) Opend ").arg(wanted.sComName), closed) >= 0,
             qPrintable(view.Text()));
    QVERIFY(trx.Comm()->SendStr("AT+X\r"));
    QByteArray got;
    // The lambda runs on every poll, adding what has arrived until "AT+X" is seen.
    QTRY_VERIFY([&] {
        char buf[64];
        const ssize_t n = ::read(second, buf, sizeof buf);
        if (n > 0)
            got += QByteArray(buf, int(n));
        return got.contains("AT+X");
    }());
    char buf[64];
    // Nothing reached the old port after the switch.
    QVERIFY(::read(first, buf, sizeof buf) <= 0);
    // A name that cannot be opened: the previous port is closed and logged, the failure logged,
    // and the transport left inactive.
    wanted.sComName = QStringLiteral("/dev/no-such-tty");
    trx.SetTrxParam(&wanted);
    QVERIFY(!trx.GetIsActive());
    QVERIFY(view.Find(QStringLiteral("Serial port %1 closed").arg(QString::fromLocal8Bit(name))) >= 0);
    QVERIFY(view.Find(QStringLiteral("/dev/no-such-tty Open Failure ")) >= 0);
}

void TestUartTrx::closeNeverOpened() {
    // Closing a port never opened succeeds through both Close and SetIsActive(false), and the
    // close is logged under the default name ttyS0.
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
    // On a never-opened port every send fails, the empty one included, each with its own "Send
    // failure !" line.
    QVERIFY(!trx.Comm()->SendStr(QByteArray()));
    QVERIFY(!trx.Comm()->SendStr("AT\r"));
    QCOMPARE(view.Count(QStringLiteral("Send failure !")), 2);
    // A batch on a closed port leaves its orders unsent (no reply is due), without the write
    // pause.
    const TDevicePtr dev = trx.GetCurrentDev();
    // setBExpand(true) makes the query one the batch sender sends.
    dev->Orders().AddQuery(QStringLiteral("A"))->setBExpand(true);
    // Counts ordersSent, which must not fire when nothing could be written.
    QSignalSpy sent(&trx, &TTrx::ordersSent);
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 0);
    QCOMPARE(dev->Orders().GetItem(0)->OrderStatus(), osUnExecuted);
    QCOMPARE(sent.count(), 0);
}

bool TestUartTrx::OpenOnSim(TUartTrx& ATrx, TSimulator& ASim, quint32 ABaud) {
    // Starts the simulator with its pseudo-terminal and opens ATrx on the terminal named in the
    // simulator's ready output. Returns false if either step fails, warning with the simulator's
    // reason.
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
    // openpty makes both ends; the slave end is closed at once and reopened by the transport by
    // name. The caller owns the returned master and must close it; on a failed open it is closed
    // here.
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
    // At 9600 baud the open line shows read interval 148, and the line before it carries the port
    // in brackets. Whois names the open port and is cleared on close.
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
    // fault goes to the simulator as "fault serial <value>": replies come whole, or with their
    // lines split across chunks.
    QTest::addColumn<QString>("fault");
    QTest::newRow("whole replies") << "split=none";
    QTest::newRow("lines split over chunks") << "split=lines";
}

void TestUartTrx::queryBatch() {
    // Three expanded queries and one save on the single device. COMCFG and DEVNAME are answered by
    // the simulator, NOSUCH fails, and HBTIME=45 is stored in the simulator, with one event per
    // order in send order.
    QFETCH(QString, fault);
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    TSimulator sim;
    QVERIFY(OpenOnSim(trx, sim));
    QVERIFY(sim.Cmd(QStringLiteral("fault serial ") + fault).startsWith(QLatin1String("OK")));
    // The stored name contains a comma, yet it comes back whole as the first parameter.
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
    // The save is last in the list, so the test waits, up to 5 s, for it to leave osWaitResult.
    QTRY_VERIFY_WITH_TIMEOUT(save->OrderStatus() != osWaitResult, 5000);
    QVERIFY2(com->OrderStatus() == osSuccess, qPrintable(view.Text()));
    QCOMPARE(com->Params().GetParamsValue(0), QStringLiteral("115200,8,1,NONE"));
    QCOMPARE(name->OrderStatus(), osSuccess);
    QCOMPARE(name->Params().GetParamsValue(0), QStringLiteral("SIM-7,x"));
    // Index 2 is NOSUCH, which the simulator answers with an error.
    QCOMPARE(dev->Orders().GetItem(2)->OrderStatus(), osFailure);
    QCOMPARE(save->OrderStatus(), osSuccess);
    // Reads the stored value back from the simulator's side.
    QCOMPARE(sim.Cmd(QStringLiteral("get serial HBTIME")), QStringLiteral("OK 45"));
    QCOMPARE(events, (QStringList{"COMCFG", "DEVNAME", "NOSUCH", "HBTIME"}));
}

void TestUartTrx::chunksEndAt1024Bytes() {
    // The simulator answers with a 1500-letter name in one burst. The receiver cuts it at
    // MAX_CHUNK and hands over the rest after the silence, so exactly two chunks arrive.
    TUartTrx trx;
    TRecordingView view;
    trx.CreatLogCtrl(&view);
    TSimulator sim;
    QVERIFY(OpenOnSim(trx, sim));
    QList<int> chunks;
    // Replaces the receive callback, so only chunk sizes are seen and nothing is parsed.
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
    // gbDebug is read when the log control is made, so setting it around CreatLogCtrl is enough.
    // Each direction gets a header line and a hex dump; Tx then adds a ">"-headed line with the
    // text, without its "\r".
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
    // Hex dump of the three bytes of "AT\r", each followed by a space.
    QCOMPARE(view.lines[tx + 1].sText, QStringLiteral("41 54 0D "));
    QVERIFY(view.lines[tx + 2].sText.startsWith(QLatin1String(">[Tx ->]")));
    QCOMPARE(view.lines[tx + 3].sText, QStringLiteral("AT"));
    const int rx = view.Find(QStringLiteral("[Rx <-]"));
    // The reply's bytes in hex, on the line after the [Rx <-] header.
    QCOMPARE(view.lines[rx + 1].sText, QStringLiteral("0D 0A 2B 4F 4B 0D 0A "));
}

void TestUartTrx::destroyedDuringWritePause() {
    // Three queries, one per batch; the transport is deleted 100 ms in, while the sender waits
    // after the first. guard is already null when SendOrdersToDevs returns, the first order has
    // left osUnExecuted, and the second was never sent.
    auto* trx = new TUartTrx;
    QPointer<TUartTrx> guard(trx);
    TSimulator sim;
    QVERIFY(OpenOnSim(*trx, sim));
    const TDevicePtr dev = trx->GetCurrentDev();
    for (const char* w : {"LANCFG", "COMCFG", "HBTIME"})
        dev->Orders().AddQuery(QLatin1String(w))->setBExpand(true);
    // The config-mode text goes first, as in queryBatch.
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
    // Ticks every 10 ms, about 150 in 1.5 s if the loop runs freely; more than 50 shows the stream
    // does not starve it.
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 20);
    QTest::qWait(1500);
    QVERIFY2(ticks > 50, qPrintable(QString::number(ticks))); // not frozen by the stream
    QVERIFY(trx.GetIsActive());
    streaming = false;
    module.join();
    ::close(master); // the module is gone mid-query
    // With the module side gone, the port must close within 5 s and log a warning.
    QTRY_VERIFY_WITH_TIMEOUT(!trx.GetIsActive(), 5000);
    QVERIFY2(view.Count(QStringLiteral("[Warn]")) >= 1, qPrintable(view.Text().right(2000)));
    qint64 kept = 0;
    for (const TLogLine& l : view.lines)
        kept += l.sText.size();
    // Confirms the stream really ran; the log may hold at most three characters per byte written
    // plus a fixed margin.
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
    // lost carries the port name and the system's reason for the loss.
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
    // Sends after the loss are refused quietly: every order stays osUnExecuted, no send failure is
    // logged, and the warning count stays 1.
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 0);
    for (const TOrderPtr& o : dev->Orders())
        QCOMPARE(o->OrderStatus(), osUnExecuted);
    QCOMPARE(view.Count(QStringLiteral("Send failure !")), 0);
    QCOMPARE(view.Count(QStringLiteral("[Warn]")), 1);
    // Deactivating a lost port succeeds but logs no "closed" line, and lost is not raised again.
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
    // Only the first delivery pauses, for 300 ms; the late bytes are written 100 ms in, inside
    // that pause.
    trx.Comm()->OnMyRcvData = [&](QObject*, const QByteArray& ABuf) {
        const bool first = got.isEmpty();
        got += ABuf;
        if (first)
            Delay(300);
    };
    // Exactly MAX_CHUNK bytes, so the first chunk is full and is handed over from inside
    // readyRead.
    const QByteArray full(TCommCtrl::MAX_CHUNK, 'f');
    const QByteArray late("\r\n+OK=late\r\n");
    QTimer::singleShot(
        100, [&] { QCOMPARE(::write(master, late.constData(), size_t(late.size())), ssize_t(late.size())); });
    QCOMPARE(::write(master, full.constData(), size_t(full.size())), ssize_t(full.size()));
    // got must be the full chunk followed by the late bytes, with nothing lost or repeated.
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
    // Samples the waiting input every 5 ms to find the peak.
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = qMax(peak, comm->PendingBytes()); });
    sample.start(5);
    int chunks = 0;
    std::atomic<bool> paused{false};
    // Each chunk must stay within MAX_CHUNK; the first one pauses the handler for 2 s, during
    // which the stream runs.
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
    // Sets the size of the first chunk as the row asks; it is written before the master is made
    // non-blocking.
    const QByteArray head(first, 'h');
    QCOMPARE(::write(master, head.constData(), size_t(head.size())), ssize_t(head.size()));
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The stream starts once the handler pauses.
    std::thread module([&] {
        // Writes 4096-byte blocks as fast as the terminal takes them, and sleeps 200 µs when a
        // write is refused, so streaming can still be ended.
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
    // Waits, up to 10 s, until the handler has paused and more than 3 × MAX_PENDING bytes were
    // written.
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
    // Input held back stays within twice MAX_PENDING, however much was written.
    QVERIFY2(peak <= 2 * TCommCtrl::MAX_PENDING, qPrintable(QString::number(peak)));
    QVERIFY(peak >= TCommCtrl::MAX_PENDING / 2); // the pause did hold input back
    // Closing the master ends the port.
    QTRY_VERIFY_WITH_TIMEOUT(!trx.GetIsActive(), 5000);
    // Only the short-first-chunk row drops bytes, and then both messages appear.
    QCOMPARE(view.Text().contains(QStringLiteral("dropping the oldest bytes")), dropped);
    QCOMPARE(view.Text().contains(QStringLiteral("received bytes dropped")), dropped);
}

QTEST_GUILESS_MAIN(TestUartTrx)
#include "tst_uarttrx.moc"
