#pragma once

#include "log/RichEditCtrl.h"
#include "transport/SerialSettings.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QSerialPort;
class QTimer;

// Why a port did not open and what to do about it, for the log: the system's reason, then
// the process holding the port, or the group a user must join, when that is the cause.
enum class TSerialOpenFault { NotFound, Permission, NotSerial, Other };
QString SerialOpenFailureText(const QString& AsPort, TSerialOpenFault AFault, const QString& AsReason,
                              qint64 AiHolderPid, const QString& AsHolderPath, const QString& AsGroup);

// Fills AList with the serial ports present (pseudo-terminals are never listed) and returns
// the position of AsCurrent in it, -1 when it is empty or absent.
int EnumComPorts(QStringList& AList, const QString& AsCurrent);

// A serial port with fixed settings (no DTR, no software flow control, no parity checks),
// open/close with log messages, logged writes, and received bytes delivered on the owning
// thread in chunks that end after the read interval of silence or at 1,024 bytes.
class TCommCtrl : public QObject {
    Q_OBJECT
public:
    using TReceiveDataEvent = std::function<void(QObject* Sender, const QByteArray& ABuffer)>;
    static constexpr int MAX_CHUNK = 1024;
    // Received bytes held while a handler pauses, in the port's buffer and again in ours; beyond
    // it the oldest are dropped with a warning (about 11 s of a stream at 921,600 baud).
    static constexpr int MAX_PENDING = 1024 * 1024;

    explicit TCommCtrl(QObject* AOwner = nullptr);
    ~TCommCtrl() override;

    bool OpenStatus() const { return FOpenStatus; }
    // The port failed or vanished while open, and has not been opened or closed since.
    bool Lost() const { return FbLost; }
    TRichEditCtrl* LogCtrl() const { return FLogCtrl; }
    TReceiveDataEvent OnMyRcvData;

    // Owned by the controller; the previous one is deleted. Holders keep it in a QPointer.
    TRichEditCtrl* CreatLogCtrl(ILogView* ARichEdit);

    bool Open();
    bool Close();
    // True when the bytes were queued for sending (false when closed or empty).
    bool SendPbuf(const char* pDataToWrite, int dwSizeofDataToWrite);
    bool SendStr(const QByteArray& psSendStr);

    // The settings in force: stored, and on an open port set.
    TrOpenCom Settings() const;
    // Takes AWanted. On an open port each changed line setting is set and logged, or refused
    // by the driver, logged and kept as it was; another port name closes this port and opens
    // that one.
    void Reconfigure(const TrOpenCom& AWanted);

    QString CommName() const { return FsCommName; }
    void setCommName(const QString& v) { FsCommName = v; }
    quint32 BaudRate() const { return FBaudRate; }
    void setBaudRate(quint32 v);
    TParity Parity() const { return FParity; }
    void setParity(TParity v);
    TByteSize ByteSize() const { return FByteSize; }
    void setByteSize(TByteSize v);
    TStopBits StopBits() const { return FStopBits; }
    void setStopBits(TStopBits v);
    bool OutxCtsFlow() const { return FbOutxCtsFlow; }
    void setOutxCtsFlow(bool v);
    bool RtsEnabled() const { return FbRts; }
    void setRtsEnabled(bool v);
    quint32 ReadIntervalTimeout() const { return FReadInterval; }
    // Received and not yet delivered, in the port's buffer and ours.
    qint64 PendingBytes() const;
    void setReadIntervalTimeout(quint32 v);

signals:
    // The open port failed or vanished (a read error, the other side of a terminal closed):
    // one warning is logged and the port is closed.
    void lost(const QString& AsPort, const QString& AsReason);

protected:
    // One received chunk: logged, then handed to OnMyRcvData.
    virtual void DoRcvData(const QByteArray& ABuffer);

private:
    void LogData(const QByteArray& ABytes, bool AbTx);
    void ApplyLineSettings();
    // Sets one setting on the open port; false, with the reason in FsRefusal, when the driver
    // refuses it or the terminal does not hold it afterwards.
    bool SetOnPort(TSerialSetting AWhich);
    bool TakenByTerminal(TSerialSetting AWhich) const;
    void ApplyControlLines();
    QString OpenFailureText() const;
    void Hint(const QString& AsWhat);
    void Shut();
    void PortReadyRead();
    void FlushChunks(bool AbAll);

    QSerialPort* FPort;
    QTimer* FSilence;
    bool FOpenStatus = false;
    bool FbLost = false;
    QPointer<TRichEditCtrl> FLogCtrl;
    QString FsCommName = QStringLiteral("ttyS0");
    quint32 FBaudRate = 9600;
    TParity FParity = TParity::None;
    TByteSize FByteSize = TByteSize::_8;
    TStopBits FStopBits = TStopBits::_1;
    bool FbOutxCtsFlow = false;
    bool FbRts = false;
    TFcType FFcType = ftNone; // as asked; only hardware flow control reaches the port
    quint32 FReadInterval = 20;
    QString FsRefusal;
    QByteArray FRxBuf;
    bool FbDelivering = false;
    qint64 FiDropped = 0; // of the current overflow, reported once it ends
};
