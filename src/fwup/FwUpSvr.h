#pragma once

#include "fwup/Observers.h"
#include "fwup/TftpServer.h"
#include "fwup/UdpEndpoint.h"
#include "log/RichEditCtrl.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <memory>

// The upgrade server: mode-switch datagrams (port 9), BOOTP (port 67) and TFTP (port 69),
// each with one binding per local IPv4 address in the same order. It decides nothing about
// which module to upgrade: every BOOTP and TFTP read request goes to the observers.
class TFwUpSvr : public ISubject_FwUp {
public:
    static constexpr quint16 BOOTP_CLIENT_PORT = 68;

    // AbLoopbackOnly: binds 127.0.0.1 instead of the host's addresses, for simulated modules
    // on loopback (see LoopbackBootLoaders).
    explicit TFwUpSvr(quint16 AiPort9 = 9, quint16 AiPort67 = 67, quint16 AiPort69 = 69,
                      quint16 AiBootpClientPort = BOOTP_CLIENT_PORT, bool AbLoopbackOnly = false);
    ~TFwUpSvr() override;

    // ISubject_FwUp
    void RegisterObserver(const PIObserver_FwUp& AIObserver) override;
    void UnregisterObserver(const PIObserver_FwUp& AIObserver) override;
    bool ObserverDevIpExists(const QString& AsIp) override;
    void NotifyBootpPkt(const TBootpPacket& ABootpPkt, const TIdSocketHandle& ABinding) override;
    void NotifyReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                        std::unique_ptr<QIODevice>& AStream) override;
    void NotifyTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) override;
    void NotifyTftpProgress(const TPeerInfo& PeerInfo, qint64 AiDone, qint64 AiTotal) override;
    qint64 CancelTransfer(const QString& AsPeerIp) override;
    void ReportGivenUp(const QString& AsPeerIp, const QString& AsText) override;
    void TurnToUpMode(const QString& AsMac, const QString& AsDevIp, int AiBindingIndex) override;
    void RespondBootp(const quint8* APBuf, int AiLen, int AiBindingIndex) override;
    bool GetbServerActive() override;
    void StopServer() override;
    bool StartServer() override;
    TRichEditCtrl* CreatLogCtrl(ILogView* ARichEdit) override;
    quint16 BootpClientPort() const override { return FiBootpClientPort; }
    bool LoopbackBootLoaders() const override { return FbLoopbackOnly; }

    TRichEditCtrl* LogCtrl() const;
    QStringList IpList() const;
    quint16 iBootpClientPort() const { return FiBootpClientPort; }
    int ObserverCount() const;

    bool IsIpChanged();
    bool IsPortFree(quint16 AiPort);
    void DoLog(const QString& AsMsg, TeLineType ALineType, const QString& AsWhois, THexAscType AHat);
    void SendBufTo(TUdpEndpoint& AServer, const QString& AIP, quint16 APort, const QByteArray& ABuffer,
                   int AiBindingIndex);

    // Progress of every transfer (bytes acknowledged, total or -1), on the TFTP thread.
    void SetProgressHook(std::function<void(const TPeerInfo&, qint64, qint64)> AHook);
    TTftpServer& Tftp() { return *IdTrivialFTPServer69; }

private:
    void BindingSendBufTo(TUdpEndpoint& AServer, int AiIndex, const QString& AIP, quint16 APort,
                          const QByteArray& ABuffer);
    void BindingBroadcast(TUdpEndpoint& AServer, int AiIndex, quint16 APort, const QByteArray& ABuffer);
    void LogRx(const QByteArray& AData, const TIdSocketHandle& ABinding);
    bool Activate(const QString& AsWhat, quint16 AiPort, const std::function<bool(QString*, int*)>& AOpen);
    QList<PIObserver_FwUp> Snapshot() const;

    void IdUDPServer9UDPRead(const QByteArray& AData, const TIdSocketHandle& ABinding);
    void IdUDPServer67UDPRead(const QByteArray& AData, const TIdSocketHandle& ABinding);
    void IdTrivialFTPServer69UDPRead(const QByteArray& AData, const TIdSocketHandle& ABinding);
    void IdTrivialFTPServer69ReadFile(const QString& FileName, const TPeerInfo& PeerInfo, bool& GrantAccess,
                                      std::unique_ptr<QIODevice>& AStream);
    void IdTrivialFTPServer69TransferComplete(bool Success, const TPeerInfo& PeerInfo);
    void IdTrivialFTPServer69Status(const QString& AsStatus);

    quint16 FiBootpClientPort;
    const bool FbLoopbackOnly;
    std::unique_ptr<TUdpEndpoint> IdUDPServer9;
    std::unique_ptr<TUdpEndpoint> IdUDPServer67;
    std::unique_ptr<TTftpServer> IdTrivialFTPServer69;
    quint16 FiPort69;
    mutable QMutex FLogLock;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    QStringList FIpLst;
    mutable QMutex FObsLock;
    // Held weakly: a procedure holds the server, so a strong list would keep both alive.
    QList<std::weak_ptr<IObserver_FwUp>> FObservers;
    std::function<void(const TPeerInfo&, qint64, qint64)> FProgressHook;
};
