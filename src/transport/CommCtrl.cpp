#include "transport/CommCtrl.h"

#include "i18n/LanguageRes.h"
#include "i18n/ModuleText.h"

#include "util/PortOwner.h"
#include "util/ProFun.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>

#include <utility>

namespace {
const char* const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kByteSizeNames[] = {"_5", "_6", "_7", "_8"};
const char* const kStopBitsNames[] = {"_1", "_1_5", "_2"};

template <size_t N>
int FillNames(QStringList& AList, const char* const (&ANames)[N], quint8 AValue, int ADefault) {
    AList.clear();
    for (const char* n : ANames)
        AList << QString::fromLatin1(n);
    return AValue < N ? int(AValue) : ADefault;
}

template <size_t N> int IndexOfName(const char* const (&ANames)[N], const QString& AsText) {
    for (size_t i = 0; i < N; ++i)
        if (AsText == QLatin1String(ANames[i]))
            return int(i);
    return -1;
}

template <size_t N> QString NameOf(const char* const (&ANames)[N], quint8 AValue) {
    return AValue < N ? QString::fromLatin1(ANames[AValue]) : QString();
}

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
    case TSerialOpenFault::NotFound:
        return text + QStringLiteral("\r\nNo such port: pick one from the list, or type the full name of a "
                                     "pseudo-terminal (/dev/pts/N)");
    case TSerialOpenFault::Permission:
        return text + QStringLiteral("\r\nNo permission: add the user to the group %1 (sudo usermod -aG %1 "
                                     "$USER), then log in again")
                          .arg(AsGroup.isEmpty() ? QStringLiteral("dialout") : AsGroup);
    case TSerialOpenFault::Other:
        break;
    }
    return text;
}

int EnumComPorts(QStringList& AList, const QString& AsCurrent) {
    AList.clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports)
        AList << p.portName();
    return AsCurrent.isEmpty() ? -1 : int(AList.indexOf(AsCurrent));
}

int FillParityList(QStringList& AList, quint8 AValue) {
    return FillNames(AList, kParityNames, AValue, 0);
}
int FillByteSizeList(QStringList& AList, quint8 AValue) {
    return FillNames(AList, kByteSizeNames, AValue, 3);
}
int FillStopBitsList(QStringList& AList, quint8 AValue) {
    return FillNames(AList, kStopBitsNames, AValue, 0);
}
int StrToParity(const QString& AsText) {
    return IndexOfName(kParityNames, AsText);
}
int StrToByteSize(const QString& AsText) {
    return IndexOfName(kByteSizeNames, AsText);
}
int StrToStopBits(const QString& AsText) {
    return IndexOfName(kStopBitsNames, AsText);
}
QString ParityToStr(TParity AValue) {
    return NameOf(kParityNames, quint8(AValue));
}
QString ByteSizeToStr(TByteSize AValue) {
    return NameOf(kByteSizeNames, quint8(AValue));
}
QString StopBitsToStr(TStopBits AValue) {
    return NameOf(kStopBitsNames, quint8(AValue));
}

TFcType StrToFcType(const QString& AsText) {
    if (AsText == QLatin1String("FC"))
        return ftRtcCts;
    if (AsText == QLatin1String("FCR"))
        return ftXonXoff;
    return ftNone;
}

quint32 ReadIntervalForBaud(quint32 ABaudRate) {
    if (ABaudRate > 20000)
        return 20;
    if (ABaudRate <= 1200)
        return 250;
    // 265 - 0.01223 x baud, rounded up, in integers to avoid binary fractions.
    const qint64 scaled = 26500000 - qint64(1223) * ABaudRate;
    return quint32((scaled + 99999) / 100000);
}

TCommCtrl::TCommCtrl(QObject* AOwner)
    : QObject(AOwner), FPort(new QSerialPort(this)), FSilence(new QTimer(this)) {
    // readyRead is not emitted again while a handler pauses inside it: without a limit the
    // port's own buffer would take a stream without bound. Full, it leaves the rest to the
    // terminal, which holds it back or drops it.
    FPort->setReadBufferSize(MAX_PENDING);
    FSilence->setSingleShot(true);
    FSilence->setTimerType(Qt::PreciseTimer);
    connect(FSilence, &QTimer::timeout, this, [this] { FlushChunks(true); });
    connect(FPort, &QSerialPort::readyRead, this, [this] { PortReadyRead(); });
    connect(FPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // A vanished device (USB adapter pulled) closes the port with a message. A terminal
        // whose other side closed fails every read instead, again and again: the same.
        if (FOpenStatus && (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)) {
            const QString reason = FPort->errorString();
            if (FLogCtrl)
                FLogCtrl->AddWarn(GetResString(resSerialPortLost).arg(FsCommName, reason));
            // Not a close the operator asked for: no success line.
            Shut();
            FbLost = true;
            emit lost(FsCommName, reason);
        }
    });
}

TCommCtrl::~TCommCtrl() {
    OnMyRcvData = nullptr;
    if (FPort->isOpen())
        FPort->close();
    delete FLogCtrl.data();
}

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

void TCommCtrl::Hint(const QString& AsWhat) {
    if (FLogCtrl)
        FLogCtrl->AddHint(QStringLiteral("%1: %2 (%3)").arg(FsCommName, AsWhat, FPort->errorString()));
    FPort->clearError();
}

void TCommCtrl::ApplyLineSettings() {
    // Pseudo-terminals and some adapters refuse some settings: the port stays usable.
    if (!FPort->setBaudRate(qint32(FBaudRate)))
        Hint(QStringLiteral("baud rate %1 not set").arg(FBaudRate));
    if (!FPort->setDataBits(ToQt(FByteSize)))
        Hint(QStringLiteral("data bits %1 not set").arg(ByteSizeToStr(FByteSize)));
    if (!FPort->setParity(ToQt(FParity)))
        Hint(QStringLiteral("parity %1 not set").arg(ParityToStr(FParity)));
    if (!FPort->setStopBits(ToQt(FStopBits)))
        Hint(QStringLiteral("stop bits %1 not set").arg(StopBitsToStr(FStopBits)));
    if (!FPort->setFlowControl(FbOutxCtsFlow ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl))
        Hint(QStringLiteral("CTS flow control not set"));
}

void TCommCtrl::ApplyControlLines() {
    if (!FPort->setDataTerminalReady(false))
        Hint(QStringLiteral("DTR line not switched off"));
    // Under hardware flow control the driver owns RTS.
    if (!FbOutxCtsFlow && !FPort->setRequestToSend(FbRts))
        Hint(QStringLiteral("RTS line not switched %1")
                 .arg(FbRts ? QStringLiteral("on") : QStringLiteral("off")));
}

QString TCommCtrl::OpenFailureText() const {
    TSerialOpenFault fault = TSerialOpenFault::Other;
    if (FPort->error() == QSerialPort::DeviceNotFoundError)
        fault = TSerialOpenFault::NotFound;
    else if (FPort->error() == QSerialPort::PermissionError)
        fault = TSerialOpenFault::Permission;
    // QSerialPort takes a bare name as one below /dev.
    const QString path =
        FsCommName.contains(QLatin1Char('/')) ? FsCommName : QStringLiteral("/dev/") + FsCommName;
    const qint64 holder = fault == TSerialOpenFault::NotFound ? 0 : GetFileHolderPid(path);
    return SerialOpenFailureText(FsCommName, fault, FPort->errorString(), holder, GetProcessPath(holder),
                                 QFileInfo(path).group());
}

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

bool TCommCtrl::Close() {
    Shut();
    // A lost port was closed when it was reported.
    if (FLogCtrl && !std::exchange(FbLost, false))
        FLogCtrl->AddOk(QStringLiteral("Serial port %1 closed").arg(FsCommName));
    return true;
}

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

void TCommCtrl::setBaudRate(quint32 v) {
    if (v == FBaudRate)
        return;
    FBaudRate = v;
    if (FOpenStatus)
        ApplyLineSettings();
}

void TCommCtrl::setByteSize(TByteSize v) {
    if (v == FByteSize)
        return;
    FByteSize = v;
    if (FOpenStatus)
        ApplyLineSettings();
}

void TCommCtrl::setStopBits(TStopBits v) {
    if (v == FStopBits)
        return;
    FStopBits = v;
    if (FOpenStatus)
        ApplyLineSettings();
}

void TCommCtrl::setOutxCtsFlow(bool v) {
    if (v == FbOutxCtsFlow)
        return;
    FbOutxCtsFlow = v;
    if (FOpenStatus) {
        ApplyLineSettings();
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

void TCommCtrl::setReadIntervalTimeout(quint32 v) {
    FReadInterval = v;
}

qint64 TCommCtrl::PendingBytes() const {
    return FRxBuf.size() + FPort->bytesAvailable();
}

void TCommCtrl::PortReadyRead() {
    FRxBuf += FPort->readAll();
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
    if (!FRxBuf.isEmpty())
        FSilence->start(int(FReadInterval));
}

void TCommCtrl::FlushChunks(bool AbAll) {
    // A handler pausing in a nested event loop must not see a later chunk before it is done
    // with this one: deliveries never nest.
    if (FbDelivering)
        return;
    FbDelivering = true;
    QPointer<TCommCtrl> self(this);
    while (!FRxBuf.isEmpty() && (AbAll || FRxBuf.size() >= MAX_CHUNK)) {
        const QByteArray chunk = FRxBuf.left(MAX_CHUNK);
        FRxBuf.remove(0, chunk.size());
        DoRcvData(chunk);
        if (!self)
            return;
    }
    FbDelivering = false;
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

void TCommCtrl::DoRcvData(const QByteArray& ABuffer) {
    if (ABuffer.isEmpty())
        return;
    LogData(ABuffer, false);
    if (OnMyRcvData) {
        const TReceiveDataEvent handler = OnMyRcvData;
        handler(this, ABuffer);
    }
}
