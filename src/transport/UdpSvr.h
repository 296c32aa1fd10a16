#pragma once

#include "log/RichEditCtrl.h"
#include "model/Device.h"
#include "util/PortOwner.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QUdpSocket;

// Code units above 127 go out as '?'; received bytes are decoded by ModuleBytesToStr.
QByteArray UdpStrToBytes(const QString& AsText);
QString UdpBytesToStr(const QByteArray& ABytes);

// Linux reports no ICMP port-unreachable on unconnected UDP sockets: succeeds exactly when
// the socket is open.
bool DisableUdpConnReset(QUdpSocket* ASocket);

// One UDP socket per local IPv4 address, all on the same port with broadcast enabled, and
// (on a fixed port) one more on 0.0.0.0: Linux hands datagrams sent to 255.255.255.255 only
// to that one, and a module outside the host's subnets answers that way. Such a datagram
// counts as arrived on the binding of the interface it came in on.
// Everything runs on the thread that owns the server (the user-interface thread).
class TUdpSvr : public QObject {
    Q_OBJECT
public:
    // A datagram and the binding it arrived on (its peer fields are the sender).
    using TUDPReadEvent = std::function<void(const QByteArray& AData, const TrBinding& ABinding)>;
    using TLocalIpSource = std::function<int(QStringList& AList)>;

    static constexpr int RECEIVE_BUFFER = 8192;
    // Datagrams handed to DoUDPRead by every server of the process, for load figures.
    static quint64 ReceivedTotal();

    explicit TUdpSvr(QObject* AOwner = nullptr);
    ~TUdpSvr() override;

    TRichEditCtrl* LogCtrl() const { return FLogCtrl; }
    // Owned by the server; the previous one is deleted. Holders keep it in a QPointer.
    TRichEditCtrl* CreatLogCtrl(ILogView* ARichEdit);

    // Rebuilds the bindings when the host's addresses or the port changed, or the server is
    // inactive, and activates the server. False when the port is taken or binding failed.
    bool F5Bindings(quint16 AiPort);
    void SearchDev(const QString& AsKey, quint16 AiPort);
    void SendStrTo(const QString& AIP, quint16 APort, const QString& AsStr, int AiBindingIndex);
    // Through the binding AiBindingIndex, or through every binding when it is out of range.
    void SendBufTo(const QString& AIP, quint16 APort, const QByteArray& ABuffer, int AiBindingIndex);

    bool Active() const { return FbActive; }
    // Opens the sockets of the binding list, or closes them (the list stays). False when a
    // socket could not be bound.
    bool SetActive(bool AbActive);

    int BindingCount() const { return int(FBindings.size()); }
    // The 0.0.0.0 socket is open.
    bool ReceivesBroadcast() const { return !FAnySocket.isNull(); }
    // Local address and port of a binding with the sender of its last datagram.
    TrBinding Binding(int AIndex) const;

    TUDPReadEvent OnUDPRead;

    // Where the local addresses come from (GetLocalIpList unless a test says otherwise).
    void SetLocalIpSource(TLocalIpSource ASource) { FLocalIpSource = std::move(ASource); }
    // Without it no socket on 0.0.0.0 is opened (from the next activation on).
    void SetReceiveBroadcast(bool AbReceive) { FbReceiveBroadcast = AbReceive; }

protected:
    void BindingSendBufTo(int AIndex, const QString& AIP, quint16 APort, const QByteArray& ABuffer);
    void DoLog(const QString& AsMsg, TeLineType ALineType, const QString& AsWhois, THexAscType AHat);
    virtual void DoUDPRead(const QByteArray& AData, const TrBinding& ABinding);
    virtual void DoOnUDPException(const QString& AsMessage);

private:
    struct TBindingRec {
        QString sIP;
        quint16 iPort = 0; // as asked for; 0 lets the system choose
        QPointer<QUdpSocket> socket;
        QString sPeerIP;
        quint16 iPeerPort = 0;
    };

    void ClearBindings();
    bool OpenBinding(TBindingRec& ARec);
    void CloseBinding(TBindingRec& ARec);
    void SocketReadyRead(QUdpSocket* ASocket);
    void OpenAnySocket(quint16 AiPort);
    void CloseAnySocket();
    void AnySocketReadyRead();
    bool IsOwnBinding(const QString& AsIp, quint16 AiPort) const;
    void SocketError(QUdpSocket* ASocket);
    int IndexOfSocket(const QUdpSocket* ASocket) const;
    quint16 BoundPort(const TBindingRec& ARec) const;

    QPointer<TRichEditCtrl> FLogCtrl;
    std::vector<TBindingRec> FBindings;
    QPointer<QUdpSocket> FAnySocket;
    QHash<int, int> FIfToBinding; // arriving interface -> binding
    bool FbActive = false;
    bool FbSending = false;
    bool FbReceiveBroadcast = true;
    TLocalIpSource FLocalIpSource;
};
