/*
 * Drives one serial port through QSerialPort. Open starts with settings every terminal accepts,
 * then applies the chosen ones one by one, logging each refusal as a hint. On an open port,
 * Reconfigure follows PlanSerialChange: it either reopens or changes settings in place, undoing
 * any the driver refuses. Received bytes collect in FRxBuf, capped at MAX_PENDING by dropping the
 * oldest; whole MAX_CHUNK pieces go to OnMyRcvData at once, and the remainder goes after
 * FReadInterval ms of silence. Sends and receipts are also written to the optional log control.
 */
#include "transport/CommCtrl.h"

#include "i18n/LanguageRes.h"
#include "i18n/ModuleText.h"

#include "util/PortOwner.h"
#include "util/ProFun.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
// None breaks out of the switch and returns NoParity after it, as does any value outside the enum.
QSerialPort::Parity ToQt(TParity p) {
    switch (p) {
    case TParity::None:
        break;
    case TParity::Odd:
        return QSerialPort::OddParity;
    case TParity::Even:
        return QSerialPort::EvenParity;
    case TParity::Mark:
        return QSerialPort::MarkParity;
    case TParity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

// Eight data bits, and any value outside the enum, give Data8.
QSerialPort::DataBits ToQt(TByteSize b) {
    switch (b) {
    case TByteSize::_5:
        return QSerialPort::Data5;
    case TByteSize::_6:
        return QSerialPort::Data6;
    case TByteSize::_7:
        return QSerialPort::Data7;
    case TByteSize::_8:
        break;
    }
    return QSerialPort::Data8;
}

// An existing file that is not a terminal: a regular file, a folder, /dev/null. Unknown (false)
// when a character device cannot be opened to ask.
bool IsNotATerminal(const QString& AsPath) {
    // A path that cannot be stat'ed answers false, so the caller does not call a missing device
    // "not a port".
    const QByteArray path = QFile::encodeName(AsPath);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    // Only character devices can be terminals, so anything else is settled without opening it.
    if (!S_ISCHR(st.st_mode))
        return true;
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the device from
    // becoming this process's controlling terminal.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return !tty;
}

// One stop bit, and any value outside the enum, give OneStop.
QSerialPort::StopBits ToQt(TStopBits s) {
    switch (s) {
    case TStopBits::_1:
        break;
    case TStopBits::_1_5:
        return QSerialPort::OneAndHalfStop;
    case TStopBits::_2:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}
} // namespace

// Builds the warning text: the port and Qt's reason first, then one explanation. A known holder
// process takes precedence over the fault kind. For example, pid 1234 with an empty path ends in
// "in use by process 1234 (?)".
QString SerialOpenFailureText(const QString& AsPort, TSerialOpenFault AFault, const QString& AsReason,
                              qint64 AiHolderPid, const QString& AsHolderPath, const QString& AsGroup) {
    QString text = AsPort + QStringLiteral(" Open Failure ");
    if (!AsReason.isEmpty())
        text += QStringLiteral("\r\n") + AsReason;
    if (AiHolderPid > 0)
        return text + QStringLiteral("\r\nThe port is in use by process %1 (%2)")
                          .arg(AiHolderPid)
                          .arg(AsHolderPath.isEmpty() ? QStringLiteral("?") : AsHolderPath);
    switch (AFault) {
    case TSerialOpenFault::NotSerial:
        return text + QStringLiteral("\r\n") + GetResString(resSerialNotAPort).arg(AsPort);
    case TSerialOpenFault::NotFound:
        return text + QStringLiteral("\r\nNo such port: pick one from the list, or type the full name of a "
                                     "pseudo-terminal (/dev/pts/N)");
    case TSerialOpenFault::Permission:
        // When the device's group is unknown, the hint names dialout.
        return text + QStringLiteral("\r\nNo permission: add the user to the group %1 (sudo usermod -aG %1 "
                                     "$USER), then log in again")
                          .arg(AsGroup.isEmpty() ? QStringLiteral("dialout") : AsGroup);
    case TSerialOpenFault::Other:
        break;
    }
    return text;
}

// Returns the index of AsCurrent in the fresh list, or -1 when AsCurrent is empty or not listed.
int EnumComPorts(QStringList& AList, const QString& AsCurrent) {
    AList.clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports)
        AList << p.portName();
    return AsCurrent.isEmpty() ? -1 : int(AList.indexOf(AsCurrent));
}

// The port and the timer are children of this object, so Qt deletes them with it.
TCommCtrl::TCommCtrl(QObject* AOwner)
    : QObject(AOwner), FPort(new QSerialPort(this)), FSilence(new QTimer(this)) {
    // readyRead is not emitted again while a handler pauses inside it: without a limit the
    // port's own buffer would take a stream without bound. Full, it leaves the rest to the
    // terminal, which holds it back or drops it.
    FPort->setReadBufferSize(MAX_PENDING);
    // Single shot: it fires once after FReadInterval ms without new data, and FlushChunks(true)
    // then hands out the partial chunk left in FRxBuf.
    FSilence->setSingleShot(true);
    FSilence->setTimerType(Qt::PreciseTimer);
    connect(FSilence, &QTimer::timeout, this, [this] { FlushChunks(true); });
    connect(FPort, &QSerialPort::readyRead, this, [this] { PortReadyRead(); });
    // The FOpenStatus test makes the loss handling run once. Shut clears it, so the repeated read
    // errors that follow are ignored.
    connect(FPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // A vanished device (USB adapter pulled) closes the port with a message. A terminal
        // whose other side closed fails every read instead, again and again: the same.
        if (FOpenStatus && (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)) {
            const QString reason = FPort->errorString();
            if (FLogCtrl)
                FLogCtrl->AddWarn(GetResString(resSerialPortLost).arg(FsCommName, reason));
            // Not a close the operator asked for: no success line.
            Shut();
            // Set after Shut, so the later Close skips its "closed" line and SendPbuf stops
            // warning on every failed send.
            FbLost = true;
            emit lost(FsCommName, reason);
        }
    });
}

// The handler is dropped before the port closes. FLogCtrl is owned here, and data() is null if it
// is already gone, so the delete is harmless then.
TCommCtrl::~TCommCtrl() {
    OnMyRcvData = nullptr;
    if (FPort->isOpen())
        FPort->close();
    delete FLogCtrl.data();
}

// Replaces and deletes any earlier log control. If the port is already open, Whois is set at once
// so that later lines name it.
TRichEditCtrl* TCommCtrl::CreatLogCtrl(ILogView* ARichEdit) {
    delete FLogCtrl.data();
    FLogCtrl = new TRichEditCtrl(ARichEdit, QString());
    FLogCtrl->HeadFilter = HeadBit(htLineType) | HeadBit(htWhois) | HeadBit(htTime);
    FLogCtrl->MsgFontSize = 12;
    FLogCtrl->DataHexAscType = haAsc;
    if (FOpenStatus)
        FLogCtrl->Whois = FsCommName;
    return FLogCtrl;
}

// Logs AsWhat with a reason: the refusal SetOnPort found by reading back termios when there is
// one, else Qt's error string. Both are then cleared, so the next hint does not repeat them.
void TCommCtrl::Hint(const QString& AsWhat) {
    const QString why = FsRefusal.isEmpty() ? FPort->errorString() : FsRefusal;
    if (FLogCtrl)
        FLogCtrl->AddHint(QStringLiteral("%1: %2 (%3)").arg(FsCommName, AsWhat, why));
    FPort->clearError();
    FsRefusal.clear();
}

// Applies one member setting to the open port; Port needs nothing here. A setting the driver
// accepted is still read back, because a terminal may accept it and ignore it. Either failure
// leaves its reason in FsRefusal for Hint or Reconfigure.
bool TCommCtrl::SetOnPort(TSerialSetting AWhich) {
    FsRefusal.clear();
    bool ok = true;
    switch (AWhich) {
    case TSerialSetting::Port:
        break;
    case TSerialSetting::Baud:
        ok = FPort->setBaudRate(qint32(FBaudRate));
        break;
    case TSerialSetting::Parity:
        ok = FPort->setParity(ToQt(FParity));
        break;
    case TSerialSetting::DataBits:
        ok = FPort->setDataBits(ToQt(FByteSize));
        break;
    case TSerialSetting::StopBits:
        ok = FPort->setStopBits(ToQt(FStopBits));
        break;
    case TSerialSetting::Flow:
        ok = FPort->setFlowControl(FbOutxCtsFlow ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
        break;
    }
    if (!ok) {
        FsRefusal = FPort->errorString();
    } else if (!TakenByTerminal(AWhich)) {
        // A pseudo-terminal drops parity and character size without an error.
        FsRefusal = GetResString(resSerialNotTaken);
        ok = false;
    }
    // Qt's error is cleared here because its text, when needed, was already copied into FsRefusal.
    FPort->clearError();
    return ok;
}

// Compares the termios flags for AWhich with the members. It answers false only when the terminal
// plainly holds something else.
bool TCommCtrl::TakenByTerminal(TSerialSetting AWhich) const {
    termios t{};
    if (FPort->handle() < 0 || ::tcgetattr(int(FPort->handle()), &t) != 0)
        return true; // nothing to ask: trust the driver's answer
    switch (AWhich) {
    case TSerialSetting::Port:
    case TSerialSetting::Baud: // custom rates cannot be read back the same way
        return true;
    case TSerialSetting::Parity: {
        // Uses Linux sticky parity: mark is PARENB|CMSPAR|PARODD and space is PARENB|CMSPAR. For
        // example, Even wants PARENB set with PARODD and CMSPAR both clear.
        const tcflag_t want = FParity == TParity::None   ? 0
                              : FParity == TParity::Odd  ? (PARENB | PARODD)
                              : FParity == TParity::Even ? PARENB
                              : FParity == TParity::Mark ? (PARENB | CMSPAR | PARODD)
                                                         : (PARENB | CMSPAR);
        return (t.c_cflag & (PARENB | PARODD | CMSPAR)) == want;
    }
    case TSerialSetting::DataBits: {
        // The table is indexed by int(FByteSize), so it lines up with TByteSize only while _5, _6,
        // _7 and _8 are 0 to 3.
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        return (t.c_cflag & CSIZE) == sizes[int(FByteSize)];
    }
    case TSerialSetting::StopBits:
        // Both 1.5 and 2 stop bits set CSTOPB, so either matches when the bit is on.
        return bool(t.c_cflag & CSTOPB) == (FStopBits != TStopBits::_1);
    case TSerialSetting::Flow:
        break;
    }
    // Flow is checked here after the switch: CRTSCTS must be on exactly when CTS flow is wanted.
    return bool(t.c_cflag & CRTSCTS) == FbOutxCtsFlow;
}

// Each setting is set and checked on its own, so one refusal does not keep the later ones from
// being tried.
void TCommCtrl::ApplyLineSettings() {
    // Pseudo-terminals and some adapters refuse some settings: the port stays usable.
    if (!SetOnPort(TSerialSetting::Baud))
        Hint(QStringLiteral("baud rate %1 not set").arg(FBaudRate));
    if (!SetOnPort(TSerialSetting::DataBits))
        Hint(QStringLiteral("data bits %1 not set").arg(ByteSizeToStr(FByteSize)));
    if (!SetOnPort(TSerialSetting::Parity))
        Hint(QStringLiteral("parity %1 not set").arg(ParityToStr(FParity)));
    if (!SetOnPort(TSerialSetting::StopBits))
        Hint(QStringLiteral("stop bits %1 not set").arg(StopBitsToStr(FStopBits)));
    if (!SetOnPort(TSerialSetting::Flow))
        Hint(QStringLiteral("CTS flow control not set"));
}

// DTR is always driven off. RTS follows FbRts only when flow control is off.
void TCommCtrl::ApplyControlLines() {
    if (!FPort->setDataTerminalReady(false))
        Hint(QStringLiteral("DTR line not switched off"));
    // Under hardware flow control the driver owns RTS.
    if (!FbOutxCtsFlow && !FPort->setRequestToSend(FbRts))
        Hint(QStringLiteral("RTS line not switched %1")
                 .arg(FbRts ? QStringLiteral("on") : QStringLiteral("off")));
}

// Classifies an open failure. Qt's not-found comes first, then a path that is not a terminal, then
// Qt's permission error; anything else is Other.
QString TCommCtrl::OpenFailureText() const {
    // QSerialPort takes a bare name as one below /dev.
    const QString path =
        FsCommName.contains(QLatin1Char('/')) ? FsCommName : QStringLiteral("/dev/") + FsCommName;
    TSerialOpenFault fault = TSerialOpenFault::Other;
    if (FPort->error() == QSerialPort::DeviceNotFoundError)
        fault = TSerialOpenFault::NotFound;
    else if (IsNotATerminal(path))
        fault = TSerialOpenFault::NotSerial; // before the holder: any shell holds /dev/null
    else if (FPort->error() == QSerialPort::PermissionError)
        fault = TSerialOpenFault::Permission;
    // The holder is looked up only for Permission and Other. For a missing path or a non-terminal,
    // any holder would be misleading.
    const qint64 holder = fault == TSerialOpenFault::NotFound || fault == TSerialOpenFault::NotSerial
                              ? 0
                              : GetFileHolderPid(path);
    return SerialOpenFailureText(FsCommName, fault, FPort->errorString(), holder, GetProcessPath(holder),
                                 QFileInfo(path).group());
}

// Resets the receive state and reopens the port. It returns whether the port opened, which is true
// even when some line settings were refused and only hinted.
bool TCommCtrl::Open() {
    if (FPort->isOpen())
        FPort->close();
    FSilence->stop();
    FRxBuf.clear();
    FiDropped = 0;
    FReadInterval = ReadIntervalForBaud(FBaudRate);
    FPort->setPortName(FsCommName);
    // Open with settings every terminal accepts, then apply ours one by one, so that a
    // refused one is reported instead of failing the open.
    FPort->setBaudRate(9600);
    FPort->setDataBits(QSerialPort::Data8);
    FPort->setParity(QSerialPort::NoParity);
    FPort->setStopBits(QSerialPort::OneStop);
    FPort->setFlowControl(QSerialPort::NoFlowControl);
    FOpenStatus = FPort->open(QIODevice::ReadWrite);
    // A fresh open clears an earlier loss, so its own close is logged normally.
    FbLost = false;
    if (FLogCtrl)
        FLogCtrl->Whois = FOpenStatus ? FsCommName : QString();
    if (FOpenStatus) {
        ApplyLineSettings();
        ApplyControlLines();
    }
    if (FLogCtrl) {
        if (FOpenStatus)
            FLogCtrl->AddOk(QStringLiteral("%1 (%2,%3,%4,%5,%6) Opend ")
                                .arg(FsCommName)
                                .arg(FBaudRate)
                                .arg(ParityToStr(FParity), ByteSizeToStr(FByteSize), StopBitsToStr(FStopBits))
                                .arg(FReadInterval));
        else
            FLogCtrl->AddWarn(OpenFailureText());
    }
    FPort->clearError();
    return FOpenStatus;
}

// Closes without a log line. Bytes buffered but not yet delivered are discarded, together with the
// drop count.
void TCommCtrl::Shut() {
    FSilence->stop();
    FRxBuf.clear();
    FiDropped = 0;
    if (FPort->isOpen())
        FPort->close();
    FPort->clearError();
    FOpenStatus = false;
    if (FLogCtrl)
        FLogCtrl->Whois = QString();
}

// std::exchange reads FbLost and resets it in one step, so only the first Close after a loss skips
// the "closed" line. It always returns true.
bool TCommCtrl::Close() {
    Shut();
    // A lost port was closed when it was reported.
    if (FLogCtrl && !std::exchange(FbLost, false))
        FLogCtrl->AddOk(QStringLiteral("Serial port %1 closed").arg(FsCommName));
    return true;
}

// haUnknow logs both forms. For example, the bytes "AT\r" give "41 54 0D" and then the text form.
void TCommCtrl::LogData(const QByteArray& ABytes, bool AbTx) {
    if (!FLogCtrl)
        return;
    const THexAscType how = FLogCtrl->DataHexAscType;
    auto add = [&](const QString& AsText, THexAscType AHat) {
        if (AbTx)
            FLogCtrl->AddTx(AsText, AHat);
        else
            FLogCtrl->AddRxOk(AsText, AHat);
    };
    if (how == haHex || how == haUnknow)
        add(BufToHexStr(reinterpret_cast<const unsigned char*>(ABytes.constData()), int(ABytes.size()),
                        QStringLiteral(" ")),
            haHex);
    if (how == haAsc || how == haUnknow)
        add(ModuleBytesToStr(ABytes), haAsc);
}

bool TCommCtrl::SendPbuf(const char* pDataToWrite, int dwSizeofDataToWrite) {
    // A short write counts as a failure, as does a closed port, a null buffer or a size of zero or
    // less. Only full writes are logged.
    bool ok = false;
    if (FOpenStatus && FPort->isOpen() && pDataToWrite && dwSizeofDataToWrite > 0)
        ok = FPort->write(pDataToWrite, dwSizeofDataToWrite) == dwSizeofDataToWrite;
    if (!ok) {
        // A lost port was reported once; what its senders still try is summed up by them.
        if (FLogCtrl && !FbLost)
            FLogCtrl->AddWarn(QStringLiteral("Send failure !"));
        return false;
    }
    LogData(QByteArray(pDataToWrite, dwSizeofDataToWrite), true);
    return true;
}

bool TCommCtrl::SendStr(const QByteArray& psSendStr) {
    return SendPbuf(psSendStr.constData(), int(psSendStr.size()));
}

// The setters ignore an unchanged value and store a new one. On an open port each applies only its
// own setting and hints if refused; a closed port picks the value up at the next Open.
void TCommCtrl::setBaudRate(quint32 v) {
    if (v == FBaudRate)
        return;
    FBaudRate = v;
    FReadInterval = ReadIntervalForBaud(v);
    if (FOpenStatus && !SetOnPort(TSerialSetting::Baud))
        Hint(QStringLiteral("baud rate %1 not set").arg(FBaudRate));
}

void TCommCtrl::setParity(TParity v) {
    if (v == FParity)
        return;
    FParity = v;
    if (FOpenStatus && !SetOnPort(TSerialSetting::Parity))
        Hint(QStringLiteral("parity %1 not set").arg(ParityToStr(FParity)));
}

void TCommCtrl::setByteSize(TByteSize v) {
    if (v == FByteSize)
        return;
    FByteSize = v;
    if (FOpenStatus && !SetOnPort(TSerialSetting::DataBits))
        Hint(QStringLiteral("data bits %1 not set").arg(ByteSizeToStr(FByteSize)));
}

void TCommCtrl::setStopBits(TStopBits v) {
    if (v == FStopBits)
        return;
    FStopBits = v;
    if (FOpenStatus && !SetOnPort(TSerialSetting::StopBits))
        Hint(QStringLiteral("stop bits %1 not set").arg(StopBitsToStr(FStopBits)));
}

void TCommCtrl::setOutxCtsFlow(bool v) {
    // FFcType is set before the equality check. So even an unchanged value turns a software flow
    // type into ftNone, or keeps ftRtcCts.
    FFcType = v ? ftRtcCts : ftNone;
    if (v == FbOutxCtsFlow)
        return;
    FbOutxCtsFlow = v;
    if (FOpenStatus) {
        if (!SetOnPort(TSerialSetting::Flow))
            Hint(QStringLiteral("CTS flow control not set"));
        // Switching flow mode changes who drives RTS, so the control lines are applied again.
        ApplyControlLines();
    }
}

void TCommCtrl::setRtsEnabled(bool v) {
    if (v == FbRts)
        return;
    FbRts = v;
    if (FOpenStatus)
        ApplyControlLines();
}

// A snapshot of the members. FcType is kept as given, so it can name software flow even though the
// port runs with none.
TrOpenCom TCommCtrl::Settings() const {
    TrOpenCom c;
    c.sComName = FsCommName;
    c.BaudRate = FBaudRate;
    c.Parity = FParity;
    c.ByteSize = FByteSize;
    c.StopBits = FStopBits;
    c.FcType = FFcType;
    c.iReadIntervalTimeout = FReadInterval;
    return c;
}

// A closed port, or a change that needs a reopen, stores everything and reopens if the port was
// open. Otherwise each changed setting is applied in place, one at a time.
void TCommCtrl::Reconfigure(const TrOpenCom& AWanted) {
    const TrOpenCom was = Settings();
    const TSerialChange change = PlanSerialChange(was, AWanted);
    const auto store = [this](const TrOpenCom& c) {
        FsCommName = c.sComName;
        FBaudRate = c.BaudRate;
        FParity = c.Parity;
        FByteSize = c.ByteSize;
        FStopBits = c.StopBits;
        FFcType = c.FcType;
        // Software flow control is offered by name only: it means no flow control.
        FbOutxCtsFlow = c.FcType == ftRtcCts;
        // RTS is switched on exactly when hardware flow is chosen, a case in which
        // ApplyControlLines leaves RTS to the driver.
        FbRts = FbOutxCtsFlow;
        FReadInterval = ReadIntervalForBaud(c.BaudRate);
    };
    if (!FOpenStatus || change.bReopen) {
        const bool reopen = FOpenStatus;
        if (reopen)
            Close();
        store(AWanted);
        if (reopen)
            Open();
        return;
    }
    for (TSerialSetting s : change.Changed) {
        // Each step starts from the current members, so accepted earlier steps stay and refused
        // ones stay undone.
        TrOpenCom next = Settings();
        switch (s) {
        case TSerialSetting::Port:
            break;
        case TSerialSetting::Baud:
            next.BaudRate = AWanted.BaudRate;
            break;
        case TSerialSetting::Parity:
            next.Parity = AWanted.Parity;
            break;
        case TSerialSetting::DataBits:
            next.ByteSize = AWanted.ByteSize;
            break;
        case TSerialSetting::StopBits:
            next.StopBits = AWanted.StopBits;
            break;
        case TSerialSetting::Flow:
            next.FcType = AWanted.FcType;
            break;
        }
        const TrOpenCom before = Settings();
        store(next);
        const bool ok = SetOnPort(s);
        if (ok && s == TSerialSetting::Flow)
            ApplyControlLines();
        if (ok) {
            if (FLogCtrl)
                FLogCtrl->AddOk(GetResString(resSerialSettingSet)
                                    .arg(FsCommName, SerialSettingLabel(s), SerialSettingText(next, s)));
            continue;
        }
        // The driver keeps what it had: so do we.
        const QString why = FsRefusal;
        // Both the members and the port go back to the earlier value, and the warning names the
        // wanted value, the reason and the value kept.
        store(before);
        SetOnPort(s);
        FsRefusal.clear();
        if (FLogCtrl)
            FLogCtrl->AddWarn(GetResString(resSerialSettingRefused)
                                  .arg(FsCommName, SerialSettingLabel(s), SerialSettingText(next, s), why,
                                       SerialSettingText(before, s)));
    }
}

// This holds only until the next baud change or Open, which both recompute it from the baud rate.
void TCommCtrl::setReadIntervalTimeout(quint32 v) {
    FReadInterval = v;
}

// Counts bytes buffered here plus those Qt has received but not yet read.
qint64 TCommCtrl::PendingBytes() const {
    return FRxBuf.size() + FPort->bytesAvailable();
}

void TCommCtrl::PortReadyRead() {
    FRxBuf += FPort->readAll();
    // Drops the oldest bytes beyond MAX_PENDING. For example, 100 bytes over the cap removes the
    // first 100 and adds 100 to FiDropped. The warning appears only at the first drop of a run.
    if (FRxBuf.size() > MAX_PENDING) {
        const qsizetype excess = FRxBuf.size() - MAX_PENDING;
        if (FiDropped == 0 && FLogCtrl)
            FLogCtrl->AddWarn(
                QStringLiteral("%1: input arrives faster than it is handled, dropping the oldest bytes")
                    .arg(FsCommName));
        FRxBuf.remove(0, excess);
        FiDropped += excess;
    }
    FlushChunks(false);
    // The silence timer restarts on every arrival, so a partial chunk waits until the line has
    // been quiet for FReadInterval ms.
    if (!FRxBuf.isEmpty())
        FSilence->start(int(FReadInterval));
}

// AbAll comes from the silence timer and hands out everything. Otherwise only whole MAX_CHUNK
// pieces leave.
void TCommCtrl::FlushChunks(bool AbAll) {
    // A handler pausing in a nested event loop must not see a later chunk before it is done
    // with this one: deliveries never nest.
    if (FbDelivering)
        return;
    FbDelivering = true;
    QPointer<TCommCtrl> self(this);
    // Without AbAll, 2.5 chunks' worth of bytes yields two deliveries now, and the last half chunk
    // waits for the timer.
    while (!FRxBuf.isEmpty() && (AbAll || FRxBuf.size() >= MAX_CHUNK)) {
        const QByteArray chunk = FRxBuf.left(MAX_CHUNK);
        FRxBuf.remove(0, chunk.size());
        DoRcvData(chunk);
        // A handler may delete this object; the QPointer notices, and nothing more is touched.
        if (!self)
            return;
    }
    FbDelivering = false;
    // The drop total is reported once the backlog is under one chunk, and the count then starts
    // again from zero.
    if (FiDropped > 0 && FRxBuf.size() < MAX_CHUNK) {
        if (FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("%1: %2 received bytes dropped").arg(FsCommName).arg(FiDropped));
        FiDropped = 0;
    }
    if (!FRxBuf.isEmpty() && !FSilence->isActive())
        FSilence->start(int(FReadInterval));
    // What arrived while a handler paused inside readyRead got no signal of its own.
    if (FPort->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &TCommCtrl::PortReadyRead, Qt::QueuedConnection);
}

// The handler is copied first, so a handler that replaces OnMyRcvData during the call does not
// change the one running.
void TCommCtrl::DoRcvData(const QByteArray& ABuffer) {
    if (ABuffer.isEmpty())
        return;
    LogData(ABuffer, false);
    if (OnMyRcvData) {
        const TReceiveDataEvent handler = OnMyRcvData;
        handler(this, ABuffer);
    }
}
