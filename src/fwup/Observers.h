#pragma once

#include "fwup/Bootp.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ILogView;
class QIODevice;
class TRichEditCtrl;

// The TFTP peer of a request or transfer.
struct TPeerInfo {
    QString PeerIP;
    quint16 PeerPort = 0;
};

// One local address of the upgrade server as seen by a received datagram: the local end,
// the sender, and the binding's position (the same position names the same local address
// on all three endpoints and in the UDP transport).
struct TIdSocketHandle {
    QString IP;
    quint16 Port = 0;
    QString PeerIP;
    quint16 PeerPort = 0;
    int Index = -1;
};

// An upgrade procedure watching the server. The server calls the handlers on its network
// threads; implementations hand anything visible to their own thread.
class IObserver_FwUp {
public:
    virtual ~IObserver_FwUp() = default;
    virtual void HandleBootpPkt(const TBootpPacket& ABootpPkt, const TIdSocketHandle& ABinding) = 0;
    virtual void HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) = 0;
    // Grant by setting GrantAccess; AStream (ownership passes to the server) is served from its
    // current position. Granted without a stream: the file could not be opened.
    virtual void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                std::unique_ptr<QIODevice>& AStream) = 0;
    virtual void HandleTftpUdpRead(const QByteArray& AData, const TIdSocketHandle& ABinding) = 0;
    // Bytes of a granted transfer acknowledged so far (AiTotal -1 when unknown); about every
    // percent and at the end.
    virtual void HandleTftpProgress(const TPeerInfo& PeerInfo, qint64 AiDone, qint64 AiTotal) {
        Q_UNUSED(PeerInfo);
        Q_UNUSED(AiDone);
        Q_UNUSED(AiTotal);
    }
    virtual void ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                           const QString& AsSvrIp, int AiBindingIndex) = 0;
    virtual bool StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                         const QString& AsSvrIp, int AiBindingIndex) = 0;
    virtual QString GetDevIp() = 0;
    virtual bool GetbEnable() = 0;
    virtual void SetbEnable(bool Value) = 0;
};

using PIObserver_FwUp = std::shared_ptr<IObserver_FwUp>;

// The upgrade server as its observers and the main window see it. Shared ownership stands
// in for reference counting: the server ends with its last holder.
class ISubject_FwUp {
public:
    virtual ~ISubject_FwUp() = default;
    virtual void RegisterObserver(const PIObserver_FwUp& AIObserver) = 0;
    virtual void UnregisterObserver(const PIObserver_FwUp& AIObserver) = 0;
    virtual bool ObserverDevIpExists(const QString& AsIp) = 0;
    virtual void NotifyBootpPkt(const TBootpPacket& ABootpPkt, const TIdSocketHandle& ABinding) = 0;
    virtual void NotifyReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                std::unique_ptr<QIODevice>& AStream) = 0;
    virtual void NotifyTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) = 0;
    virtual void NotifyTftpProgress(const TPeerInfo& PeerInfo, qint64 AiDone, qint64 AiTotal) {
        Q_UNUSED(PeerInfo);
        Q_UNUSED(AiDone);
        Q_UNUSED(AiTotal);
    }
    // Ends a running transfer to AsPeerIp with an error to the module; the bytes it had
    // acknowledged by then, -1 when none ran. Not from the server's own threads.
    virtual qint64 CancelTransfer(const QString& AsPeerIp) {
        Q_UNUSED(AsPeerIp);
        return -1;
    }
    // A procedure gave up its module's transfer: AsText goes to the log as a warning.
    virtual void ReportGivenUp(const QString& AsPeerIp, const QString& AsText) {
        Q_UNUSED(AsPeerIp);
        Q_UNUSED(AsText);
    }
    virtual void TurnToUpMode(const QString& AsMac, const QString& AsDevIp, int AiBindingIndex) = 0;
    virtual void RespondBootp(const quint8* APBuf, int AiLen, int AiBindingIndex) = 0;
    virtual bool GetbServerActive() = 0;
    virtual void StopServer() = 0;
    virtual bool StartServer() = 0;
    virtual TRichEditCtrl* CreatLogCtrl(ILogView* ARichEdit) = 0;
    // The port a module's boot loader sends its BOOTP request from.
    virtual quint16 BootpClientPort() const { return 68; }
    // A boot loader has no address yet and sends from 0.0.0.0. Simulated modules on loopback
    // cannot; a server that serves only them takes their loopback address instead.
    virtual bool LoopbackBootLoaders() const { return false; }
};

using PISubject_FwUp = std::shared_ptr<ISubject_FwUp>;
