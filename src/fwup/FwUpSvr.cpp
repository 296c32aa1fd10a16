/*
 * Runs the firmware-upgrade server on three UDP endpoints (mode switch, BOOTP, TFTP) and passes
 * every received BOOTP request and TFTP event to the registered observers, which decide what to
 * send back. Received data enters through the endpoint callbacks wired in the constructor. It is
 * logged and then handed to the Notify methods, which walk a snapshot of the live observers, so no
 * lock is held while an observer runs. Outgoing datagrams go through SendBufTo or RespondBootp,
 * which use one binding chosen by index, or every binding when the index is out of range.
 * StartServer refreshes the local address list through IsIpChanged, rebinding all three endpoints
 * in the same order, and then opens them one after another. The log writer is shared by the
 * network threads under FLogLock.
 */
#include "fwup/FwUpSvr.h"

#include "fwup/PrivBind.h"

#include "i18n/LanguageRes.h"
#include "settings/IniFwUp.h"
#include "util/PortOwner.h"
#include "util/ProFun.h"

#include <QCoreApplication>
#include <QIODevice>

#include <cerrno>

namespace {
// BOOTP replies go to the limited broadcast address because the requesting boot loader has no
// address yet; each binding sends the reply out from its own local address.
const QString BROADCAST_IP = QStringLiteral("255.255.255.255");
}

// Only creates and wires the endpoints; nothing is bound or opened until StartServer runs
// IsIpChanged and Activate.
TFwUpSvr::TFwUpSvr(quint16 AiPort9, quint16 AiPort67, quint16 AiPort69, quint16 AiBootpClientPort,
                   bool AbLoopbackOnly)
    : FiBootpClientPort(AiBootpClientPort), FbLoopbackOnly(AbLoopbackOnly),
      IdUDPServer9(std::make_unique<TUdpEndpoint>(AiPort9, false)),
      IdUDPServer67(std::make_unique<TUdpEndpoint>(AiPort67, true)),
      IdTrivialFTPServer69(std::make_unique<TTftpServer>()), FiPort69(AiPort69) {
    IdUDPServer9->OnRead = [this](const QByteArray& d, const TIdSocketHandle& b) {
        IdUDPServer9UDPRead(d, b);
    };
    IdUDPServer67->OnRead = [this](const QByteArray& d, const TIdSocketHandle& b) {
        IdUDPServer67UDPRead(d, b);
    };
    TTftpServer& t = *IdTrivialFTPServer69;
    // A module is known by its address (the procedures match on it).
    t.SetOneTransferPerAddress(true);
    t.OnUDPRead = [this](const QByteArray& d, const TIdSocketHandle& b) {
        IdTrivialFTPServer69UDPRead(d, b);
    };
    t.OnReadFile = [this](const QString& f, const TPeerInfo& p, bool& g, std::unique_ptr<QIODevice>& s) {
        IdTrivialFTPServer69ReadFile(f, p, g, s);
    };
    t.OnTransferComplete = [this](bool ok, const TPeerInfo& p) {
        IdTrivialFTPServer69TransferComplete(ok, p);
    };
    t.OnStatus = [this](const QString& s) { IdTrivialFTPServer69Status(s); };
    // The optional hook sees progress first, then the enabled observers; both run on the TFTP
    // thread.
    t.OnProgress = [this](const TPeerInfo& p, qint64 done, qint64 total) {
        if (FProgressHook)
            FProgressHook(p, done, total);
        NotifyTftpProgress(p, done, total);
    };
}

// Closes all three endpoints while every member is still alive, since each endpoint callback
// captures this.
TFwUpSvr::~TFwUpSvr() {
    StopServer();
}

// ---- observers ----

void TFwUpSvr::RegisterObserver(const PIObserver_FwUp& AIObserver) {
    if (!AIObserver)
        return;
    QMutexLocker g(&FObsLock);
    // A second registration of the same observer is ignored; expired entries never match because
    // lock() returns null for them.
    for (const auto& w : FObservers) {
        if (w.lock() == AIObserver)
            return;
    }
    FObservers.append(AIObserver);
}

void TFwUpSvr::UnregisterObserver(const PIObserver_FwUp& AIObserver) {
    bool empty;
    {
        QMutexLocker g(&FObsLock);
        // Removal also prunes every expired observer, so the list can become empty even when
        // AIObserver was never registered.
        FObservers.removeIf([&](const std::weak_ptr<IObserver_FwUp>& w) {
            const PIObserver_FwUp o = w.lock();
            return !o || o == AIObserver;
        });
        empty = FObservers.isEmpty();
    }
    // When the last observer goes, the server stops. This runs after the lock is released, so
    // closing the endpoints never waits while FObsLock is held.
    if (empty)
        StopServer();
}

qint64 TFwUpSvr::CancelTransfer(const QString& AsPeerIp) {
    return IdTrivialFTPServer69->Cancel(AsPeerIp);
}

void TFwUpSvr::ReportGivenUp(const QString& AsPeerIp, const QString& AsText) {
    DoLog(AsText, ltWarn, AsPeerIp, haUnknow);
}

// Counts only observers still alive; expired weak entries are skipped by Snapshot.
int TFwUpSvr::ObserverCount() const {
    return int(Snapshot().size());
}

// Takes strong references under the lock and returns them, so each observer stays alive through a
// notification and the lock is free while handlers run.
QList<PIObserver_FwUp> TFwUpSvr::Snapshot() const {
    QMutexLocker g(&FObsLock);
    QList<PIObserver_FwUp> live;
    for (const auto& w : FObservers) {
        if (PIObserver_FwUp o = w.lock())
            live << o;
    }
    return live;
}

bool TFwUpSvr::ObserverDevIpExists(const QString& AsIp) {
    // Disabled observers count too; the exact IP string is compared.
    for (const PIObserver_FwUp& o : Snapshot()) {
        if (o->GetDevIp() == AsIp)
            return true;
    }
    return false;
}

void TFwUpSvr::NotifyBootpPkt(const TBootpPacket& ABootpPkt, const TIdSocketHandle& ABinding) {
    for (const PIObserver_FwUp& o : Snapshot()) {
        if (o->GetbEnable())
            o->HandleBootpPkt(ABootpPkt, ABinding);
    }
}

// Every enabled observer gets the same GrantAccess and AStream in turn, so a later observer sees,
// and can overwrite, what an earlier one set.
void TFwUpSvr::NotifyReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                              std::unique_ptr<QIODevice>& AStream) {
    for (const PIObserver_FwUp& o : Snapshot()) {
        if (o->GetbEnable())
            o->HandleReadFile(PeerInfo, GrantAccess, AStream);
    }
}

void TFwUpSvr::NotifyTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    for (const PIObserver_FwUp& o : Snapshot()) {
        if (o->GetbEnable())
            o->HandleTftpTransferComplete(Success, PeerInfo);
    }
}

void TFwUpSvr::NotifyTftpProgress(const TPeerInfo& PeerInfo, qint64 AiDone, qint64 AiTotal) {
    for (const PIObserver_FwUp& o : Snapshot()) {
        if (o->GetbEnable())
            o->HandleTftpProgress(PeerInfo, AiDone, AiTotal);
    }
}

// ---- sending ----

void TFwUpSvr::TurnToUpMode(const QString& AsMac, const QString& AsDevIp, int AiBindingIndex) {
    // A malformed MAC drops the request silently; nothing is logged.
    if (!IsMacStr(AsMac))
        return;
    // The mode-switch datagram goes to the device's own address, on the same port number the local
    // endpoint listens on.
    SendBufTo(*IdUDPServer9, AsDevIp, IdUDPServer9->Port(), MakeModeSwitchPkt(HexStrToBytes(AsMac)),
              AiBindingIndex);
}

void TFwUpSvr::RespondBootp(const quint8* APBuf, int AiLen, int AiBindingIndex) {
    if (!APBuf || AiLen <= 0)
        return;
    const QByteArray buf(reinterpret_cast<const char*>(APBuf), AiLen);
    const int n = IdUDPServer67->BindingCount();
    // An index in range sends on that binding only. Any other index, for example -1, sends on
    // every binding, so a host with two local addresses broadcasts the reply twice.
    if (AiBindingIndex >= 0 && AiBindingIndex < n) {
        BindingBroadcast(*IdUDPServer67, AiBindingIndex, FiBootpClientPort, buf);
        return;
    }
    for (int i = 0; i < n; ++i)
        BindingBroadcast(*IdUDPServer67, i, FiBootpClientPort, buf);
}

void TFwUpSvr::SendBufTo(TUdpEndpoint& AServer, const QString& AIP, quint16 APort, const QByteArray& ABuffer,
                         int AiBindingIndex) {
    const int n = AServer.BindingCount();
    if (AiBindingIndex >= 0 && AiBindingIndex < n) {
        BindingSendBufTo(AServer, AiBindingIndex, AIP, APort, ABuffer);
        return;
    }
    for (int i = 0; i < n; ++i)
        BindingSendBufTo(AServer, i, AIP, APort, ABuffer);
}

void TFwUpSvr::BindingSendBufTo(TUdpEndpoint& AServer, int AiIndex, const QString& AIP, quint16 APort,
                                const QByteArray& ABuffer) {
    // A closed endpoint drops the datagram silently, like a socket that refuses the send guard.
    if (!AServer.IsActive())
        return;
    // value() yields an empty string for an index out of range; that only affects the log tag.
    const QString localIp = AServer.Bindings().value(AiIndex);
    const QString tag = QStringLiteral("%1:%2 -> %3:%4").arg(localIp).arg(AServer.Port()).arg(AIP).arg(APort);
    QString err;
    // A failed send is logged as a warning with the endpoint's error text and is not retried.
    if (!AServer.SendTo(AiIndex, AIP, APort, ABuffer, &err)) {
        DoLog(QStringLiteral("Sending failed: %1").arg(err), ltWarn, tag, haUnknow);
        return;
    }
    // Successful sends are logged as space-separated hex bytes.
    DoLog(BufToHexStr(reinterpret_cast<const unsigned char*>(ABuffer.constData()), int(ABuffer.size()),
                      QStringLiteral(" ")),
          ltTx, tag, haHex);
}

void TFwUpSvr::BindingBroadcast(TUdpEndpoint& AServer, int AiIndex, quint16 APort,
                                const QByteArray& ABuffer) {
    BindingSendBufTo(AServer, AiIndex, BROADCAST_IP, APort, ABuffer);
}

// ---- receiving ----

void TFwUpSvr::LogRx(const QByteArray& AData, const TIdSocketHandle& ABinding) {
    DoLog(BufToHexStr(reinterpret_cast<const unsigned char*>(AData.constData()), int(AData.size()),
                      QStringLiteral(" ")),
          ltRxOk,
          QStringLiteral("[BOOTP] %1:%2 <- %3:%4")
              .arg(ABinding.IP)
              .arg(ABinding.Port)
              .arg(ABinding.PeerIP)
              .arg(ABinding.PeerPort),
          haHex);
}

// Datagrams received on the mode-switch port are ignored.
void TFwUpSvr::IdUDPServer9UDPRead(const QByteArray&, const TIdSocketHandle&) {}

void TFwUpSvr::IdUDPServer67UDPRead(const QByteArray& AData, const TIdSocketHandle& ABinding) {
    LogRx(AData, ABinding);
    TBootpPacket pkt;
    // A datagram that does not parse as BOOTP is dropped after being logged.
    if (!pkt.FromBytes(AData))
        return;
    // Only requests reach the observers; BOOTP replies seen on the port are not passed on.
    if (IsBootpRequest(pkt))
        NotifyBootpPkt(pkt, ABinding);
}

void TFwUpSvr::IdTrivialFTPServer69UDPRead(const QByteArray& AData, const TIdSocketHandle& ABinding) {
    LogRx(AData, ABinding);
}

void TFwUpSvr::IdTrivialFTPServer69ReadFile(const QString& FileName, const TPeerInfo& PeerInfo,
                                            bool& GrantAccess, std::unique_ptr<QIODevice>& AStream) {
    // EscapeControls keeps control characters in the requested name out of the log.
    DoLog(QStringLiteral("%1:%2 %3 %4")
              .arg(PeerInfo.PeerIP)
              .arg(PeerInfo.PeerPort)
              .arg(GetResString(resRequestFile), EscapeControls(FileName)),
          ltHint, QStringLiteral("TFTP"), haUnknow);
    // A read is refused unless some enabled observer grants it.
    GrantAccess = false;
    NotifyReadFile(PeerInfo, GrantAccess, AStream);
}

void TFwUpSvr::IdTrivialFTPServer69TransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    DoLog(QStringLiteral("%1:%2 %3 %4")
              .arg(PeerInfo.PeerIP)
              .arg(PeerInfo.PeerPort)
              .arg(GetResString(resFwUp), GetResString(Success ? resSuccess : resFailure)),
          ltHint, QStringLiteral("TFTP"), haUnknow);
    NotifyTftpTransferComplete(Success, PeerInfo);
}

void TFwUpSvr::IdTrivialFTPServer69Status(const QString& AsStatus) {
    DoLog(AsStatus, ltHint, QStringLiteral("TFTP"), haUnknow);
}

void TFwUpSvr::SetProgressHook(std::function<void(const TPeerInfo&, qint64, qint64)> AHook) {
    // Replaces any earlier hook; an empty function disables it, since the progress callback tests
    // it before calling.
    FProgressHook = std::move(AHook);
}

// ---- life cycle ----

QStringList TFwUpSvr::IpList() const {
    return FIpLst;
}

bool TFwUpSvr::IsIpChanged() {
    QStringList now;
    if (FbLoopbackOnly)
        now << QStringLiteral("127.0.0.1");
    else
        GetLocalIpList(now);
    // The lists are compared joined, so order matters: the same addresses in a different order
    // count as a change and trigger a rebind.
    const bool changed = now.join(QLatin1Char('\n')) != FIpLst.join(QLatin1Char('\n'));
    if (!changed)
        return false;
    // An empty list is recorded, but it leaves the endpoints' previous bindings in place.
    FIpLst = now;
    if (!now.isEmpty()) {
        // The endpoints are closed first, so the next open uses the new addresses.
        StopServer();
        IdUDPServer9->SetBindings(now);
        IdUDPServer67->SetBindings(now);
        QList<TTftpServer::TListenAddr> addrs;
        // The TFTP bindings follow the same order, so a binding index names the same local address
        // on all three endpoints.
        for (const QString& ip : now)
            addrs.append({ip, FiPort69});
        IdTrivialFTPServer69->SetBindings(addrs);
    }
    return true;
}

bool TFwUpSvr::IsPortFree(quint16 AiPort) {
    // Without a log writer the check is skipped and the port is reported free.
    if (!LogCtrl())
        return true;
    const qint64 pid = GetUdpPortPid(AiPort);
    // A pid of zero or less means no owning process was found.
    if (pid <= 0)
        return true;
    QMutexLocker g(&FLogLock);
    // FLogCtrl is tested again under the lock, because LogCtrl released its lock before returning.
    if (FLogCtrl)
        FLogCtrl->AddWarn(QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
                              .arg(GetResString(resPortBeOccupied))
                              .arg(AiPort)
                              .arg(pid)
                              .arg(GetProcessPath(pid)),
                          QString());
    return false;
}

bool TFwUpSvr::Activate(const QString& AsWhat, quint16 AiPort,
                        const std::function<bool(QString*, int*)>& AOpen) {
    QString err;
    int code = 0;
    // AOpen reports success, or fills in error text and an errno-style code.
    if (AOpen(&err, &code))
        return true;
    // Permission errors name the helper group and program that can grant the low ports.
    if (code == EACCES || code == EPERM) {
        DoLog(QStringLiteral("%1: no permission to use UDP port %2 (%3).\r\nPorts below 1024 need root or "
                             "membership of the group \"%4\", whose members may run %5.")
                  .arg(AsWhat)
                  .arg(AiPort)
                  .arg(err, PrivHelperGroup(), PrivHelperPath()),
              ltWarn, QString(), haUnknow);
        return false;
    }
    // The owner of the port is looked up only for EADDRINUSE. If none is found, the generic
    // message below is used.
    const qint64 pid = code == EADDRINUSE ? GetUdpPortPid(AiPort) : 0;
    if (pid > 0) {
        DoLog(QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
                  .arg(GetResString(resPortBeOccupied))
                  .arg(AiPort)
                  .arg(pid)
                  .arg(GetProcessPath(pid)),
              ltWarn, QString(), haUnknow);
        return false;
    }
    DoLog(QStringLiteral("%1: cannot open UDP port %2 (%3)").arg(AsWhat).arg(AiPort).arg(err), ltWarn,
          QString(), haUnknow);
    return false;
}

bool TFwUpSvr::StartServer() {
    // Simulated modules on loopback hold the mode-switch port on their own addresses; a port
    // really held on 127.0.0.1 is still reported when its bind fails.
    if (IsIpChanged() && !FbLoopbackOnly) {
        // The ports are checked only when the address list has just changed; an unchanged list
        // goes straight to opening.
        for (quint16 p : {IdUDPServer9->Port(), IdUDPServer67->Port(), FiPort69}) {
            if (!IsPortFree(p))
                return false;
        }
    }
    // The BOOTP endpoint stands for all three, since IsIpChanged gives them the same address list.
    if (IdUDPServer67->BindingCount() == 0) {
        DoLog(QStringLiteral("No local IPv4 address: the upgrade server cannot start"), ltWarn, QString(),
              haUnknow);
        return false;
    }
    // The endpoints open in order: mode switch, BOOTP, TFTP. The first failure returns false, and
    // GetbServerActive stays false until all three are open.
    if (!Activate(QStringLiteral("Mode switch"), IdUDPServer9->Port(),
                  [this](QString* e, int* c) { return IdUDPServer9->Open(e, c); }))
        return false;
    if (!Activate(QStringLiteral("BOOTP"), IdUDPServer67->Port(),
                  [this](QString* e, int* c) { return IdUDPServer67->Open(e, c); }))
        return false;
    // The window cap is read from the settings on each start, so a changed setting applies at the
    // next start.
    IdTrivialFTPServer69->SetWindowCap(IniFwUp.FwUpWindowCap);
    return Activate(QStringLiteral("TFTP"), FiPort69,
                    [this](QString* e, int* c) { return IdTrivialFTPServer69->Start(e, c); });
}

// Called by the destructor, by UnregisterObserver when the last observer goes, and by IsIpChanged
// before rebinding.
void TFwUpSvr::StopServer() {
    IdUDPServer9->Close();
    IdUDPServer67->Close();
    IdTrivialFTPServer69->Stop();
}

bool TFwUpSvr::GetbServerActive() {
    // True only when all three endpoints are open.
    return IdUDPServer9->IsActive() && IdUDPServer67->IsActive() && IdTrivialFTPServer69->IsActive();
}

// ---- log ----

TRichEditCtrl* TFwUpSvr::CreatLogCtrl(ILogView* ARichEdit) {
    QMutexLocker g(&FLogLock);
    // The previous writer is destroyed first. A null view leaves no writer, and DoLog then passes
    // null to DoLogTo.
    FLogCtrl.reset();
    if (!ARichEdit)
        return nullptr;
    FLogCtrl = std::make_unique<TRichEditCtrl>(ARichEdit, QString());
    // The server owns its writer (its threads log until it stops); the writer drops entries
    // once the view is gone, so the view must not delete it a second time.
    FLogCtrl->setParent(nullptr);
    FLogCtrl->HeadFilter = DEFAULT_HEAD_FILTER;
    FLogCtrl->MsgFontSize = 12;
    return FLogCtrl.get();
}

TRichEditCtrl* TFwUpSvr::LogCtrl() const {
    QMutexLocker g(&FLogLock);
    return FLogCtrl.get();
}

void TFwUpSvr::DoLog(const QString& AsMsg, TeLineType ALineType, const QString& AsWhois, THexAscType AHat) {
    // The lock is held for the whole write, so CreatLogCtrl cannot destroy the writer while a
    // network thread is still using it.
    QMutexLocker g(&FLogLock);
    DoLogTo(FLogCtrl.get(), AsMsg, ALineType, AsWhois, AHat);
}
