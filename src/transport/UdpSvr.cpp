#include "transport/UdpSvr.h"

#include "i18n/LanguageRes.h"
#include "i18n/ModuleText.h"
#include "settings/Public.h"
#include "util/PortOwner.h"
#include "util/ProFun.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>

#include <atomic>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// Asked for on every socket: many modules answer a search within the same millisecond.
constexpr int SOCKET_RCVBUF = 4 * 1024 * 1024;
// Datagrams handled per readyRead before other events get their turn: a reply to thousands of
// queries, or a search answered by a thousand modules, must not hold the window for long.
constexpr int READ_BURST = 8;

const TResString resPortNeedsPrivilege{
    "resPortNeedsPrivilege",
    "Permission denied for UDP port %1: ports below 1024 need root; choose a port of 1024 or above"};
const TResString resBindFailed{"resBindFailed", "Cannot bind UDP %1:%2: %3"};
const TResString resSendFailed{"resSendFailed", "Send failed: %1"};
const TResString resNoBroadcastReplies{
    "resNoBroadcastReplies", "Cannot bind UDP 0.0.0.0:%1 (%2): replies sent by broadcast, as from modules "
                             "outside this computer's subnets, are not received"};

// Every socket of the server shares the port with the 0.0.0.0 one.
constexpr QAbstractSocket::BindMode SHARED_BIND =
    QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

// A socket without a descriptor is left alone; if neither call succeeds, the socket keeps its
// default buffer size.
void EnlargeReceiveBuffer(QUdpSocket* ASocket) {
    const int fd = int(ASocket->socketDescriptor());
    if (fd < 0)
        return;
    int size = SOCKET_RCVBUF;
    // Beyond net.core.rmem_max only with CAP_NET_ADMIN; otherwise take what is allowed.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}
} // namespace

// One byte per UTF-16 unit, so the byte count equals the string size. Anything outside ASCII
// becomes '?', so "AT+É" is sent as "AT+?".
QByteArray UdpStrToBytes(const QString& AsText) {
    QByteArray out(AsText.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const char16_t c = AsText.at(i).unicode();
        out[i] = c < 128 ? char(c) : '?';
    }
    return out;
}

QString UdpBytesToStr(const QByteArray& ABytes) {
    return ModuleBytesToStr(ABytes);
}

// True only for a non-null socket in the bound state; senders check it before writing.
bool DisableUdpConnReset(QUdpSocket* ASocket) {
    return ASocket && ASocket->state() == QAbstractSocket::BoundState;
}

// FLocalIpSource fills a list with local addresses and returns their count; F5Bindings rebuilds
// the bindings from it.
TUdpSvr::TUdpSvr(QObject* AOwner) : QObject(AOwner), FLocalIpSource(GetLocalIpList) {}

// The read handler is cleared first, so closing the sockets cannot deliver data to it.
TUdpSvr::~TUdpSvr() {
    OnUDPRead = nullptr;
    ClearBindings();
    delete FLogCtrl.data();
}

// A new call deletes the previous log control; the server owns the one it returns and deletes it
// on destruction.
TRichEditCtrl* TUdpSvr::CreatLogCtrl(ILogView* ARichEdit) {
    delete FLogCtrl.data();
    FLogCtrl = new TRichEditCtrl(ARichEdit, QString());
    FLogCtrl->HeadFilter = HeadBit(htLineType) | HeadBit(htHexAscType) | HeadBit(htWhois) | HeadBit(htTime);
    FLogCtrl->MsgFontSize = 12;
    return FLogCtrl;
}

void TUdpSvr::DoLog(const QString& AsMsg, TeLineType ALineType, const QString& AsWhois, THexAscType AHat) {
    DoLogTo(FLogCtrl, AsMsg, ALineType, AsWhois, AHat);
}

// A binding that asked for port 0 reports the port the system chose once it is bound; an unbound
// one reports the requested port.
quint16 TUdpSvr::BoundPort(const TBindingRec& ARec) const {
    if (ARec.socket && ARec.socket->state() == QAbstractSocket::BoundState)
        return ARec.socket->localPort();
    return ARec.iPort;
}

// An out-of-range index yields a default TrBinding; iIndex is the value SendBufTo takes to send
// through this binding alone.
TrBinding TUdpSvr::Binding(int AIndex) const {
    TrBinding b;
    if (AIndex < 0 || AIndex >= BindingCount())
        return b;
    const TBindingRec& r = FBindings[size_t(AIndex)];
    b.sLocalIP = r.sIP;
    b.iLocalPort = BoundPort(r);
    b.sPeerIP = r.sPeerIP;
    b.iPeerPort = r.iPeerPort;
    b.iIndex = AIndex;
    return b;
}

int TUdpSvr::IndexOfSocket(const QUdpSocket* ASocket) const {
    for (size_t i = 0; i < FBindings.size(); ++i)
        if (FBindings[i].socket == ASocket)
            return int(i);
    return -1;
}

// The record forgets the socket and its signals are cut before closing, so nothing re-enters
// through it. The record itself stays, ready for OpenBinding.
void TUdpSvr::CloseBinding(TBindingRec& ARec) {
    if (!ARec.socket)
        return;
    QUdpSocket* s = ARec.socket;
    ARec.socket = nullptr;
    s->disconnect(this);
    s->close();
    // A read handler further up the stack may still hold it.
    s->deleteLater();
}

// Unlike SetActive(false), this also drops the records, so the next activation needs new bindings.
void TUdpSvr::ClearBindings() {
    CloseAnySocket();
    for (TBindingRec& r : FBindings)
        CloseBinding(r);
    FBindings.clear();
    FbActive = false;
}

bool TUdpSvr::OpenBinding(TBindingRec& ARec) {
    CloseBinding(ARec);
    auto* s = new QUdpSocket(this);
    const auto mode = ARec.iPort ? SHARED_BIND : QAbstractSocket::DefaultForPlatform;
    if (!s->bind(QHostAddress(ARec.sIP), ARec.iPort, mode)) {
        if (FLogCtrl) {
            if (s->error() == QAbstractSocket::SocketAccessError)
                FLogCtrl->AddWarn(GetResString(resPortNeedsPrivilege).arg(ARec.iPort));
            else if (s->error() == QAbstractSocket::AddressInUseError)
                FLogCtrl->AddWarn(QStringLiteral("%1\r\nPort: %2\r\n%3")
                                      .arg(GetResString(resPortBeOccupied))
                                      .arg(ARec.iPort)
                                      .arg(s->errorString()));
            else
                FLogCtrl->AddWarn(
                    GetResString(resBindFailed).arg(ARec.sIP).arg(ARec.iPort).arg(s->errorString()));
        }
        delete s;
        return false;
    }
    // Keeps this host's own multicast sends from being read back on this socket.
    s->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
    EnlargeReceiveBuffer(s);
    // Each lambda captures its socket, so the handlers know which binding a signal came from.
    connect(s, &QUdpSocket::readyRead, this, [this, s] { SocketReadyRead(s); });
    connect(s, &QUdpSocket::errorOccurred, this, [this, s] { SocketError(s); });
    ARec.socket = s;
    return true;
}

// Deactivation keeps the records, so a later activation reopens the same addresses and port.
bool TUdpSvr::SetActive(bool AbActive) {
    if (!AbActive) {
        CloseAnySocket();
        for (TBindingRec& r : FBindings)
            CloseBinding(r);
        FbActive = false;
        return true;
    }
    if (FbActive)
        return true;
    for (TBindingRec& r : FBindings) {
        // One failed binding closes every socket already opened, and the whole call fails.
        if (!OpenBinding(r)) {
            SetActive(false);
            return false;
        }
    }
    FbActive = true;
    // The broadcast socket needs a fixed port to share and is optional: its failure is only
    // logged, and activation still succeeds.
    if (!FBindings.empty() && FBindings.front().iPort && FbReceiveBroadcast)
        OpenAnySocket(FBindings.front().iPort);
    return true;
}

void TUdpSvr::OpenAnySocket(quint16 AiPort) {
    CloseAnySocket();
    auto* s = new QUdpSocket(this);
    if (!s->bind(QHostAddress::AnyIPv4, AiPort, SHARED_BIND)) {
        if (FLogCtrl)
            FLogCtrl->AddWarn(GetResString(resNoBroadcastReplies).arg(AiPort).arg(s->errorString()));
        delete s;
        return;
    }
    EnlargeReceiveBuffer(s);
    QStringList ips;
    for (const TBindingRec& r : FBindings)
        ips << r.sIP;
    // The map is built from the binding addresses in list order, so its values are indexes into
    // FBindings.
    FIfToBinding = InterfaceBindingMap(ips);
    connect(s, &QUdpSocket::readyRead, this, [this] { AnySocketReadyRead(); });
    FAnySocket = s;
}

void TUdpSvr::CloseAnySocket() {
    if (!FAnySocket)
        return;
    QUdpSocket* s = FAnySocket;
    FAnySocket = nullptr;
    s->disconnect(this);
    s->close();
    s->deleteLater();
}

bool TUdpSvr::IsOwnBinding(const QString& AsIp, quint16 AiPort) const {
    for (const TBindingRec& r : FBindings)
        if (r.sIP == AsIp && BoundPort(r) == AiPort)
            return true;
    return false;
}

void TUdpSvr::AnySocketReadyRead() {
    QPointer<TUdpSvr> self(this);
    // Stops after READ_BURST datagrams, when none are left, or when a handler has closed the
    // socket during the loop.
    for (int n = 0; n < READ_BURST && FAnySocket && FAnySocket->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = FAnySocket->receiveDatagram(RECEIVE_BUFFER);
        if (d.senderPort() < 0)
            return;
        const int index = FIfToBinding.value(int(d.interfaceIndex()), -1);
        const QString sender = d.senderAddress().toString();
        const quint16 port = quint16(d.senderPort());
        // Our own search broadcast comes back here; an interface without a binding has no
        // socket to answer through.
        if (index < 0 || index >= BindingCount() || IsOwnBinding(sender, port))
            continue;
        // Recording the sender in the binding makes Binding(index) describe where a reply should
        // go.
        TBindingRec& r = FBindings[size_t(index)];
        r.sPeerIP = sender;
        r.iPeerPort = port;
        DoUDPRead(d.data(), Binding(index));
        // The handler may have destroyed the server, and then nothing of it may be touched.
        if (!self)
            return;
    }
}

bool TUdpSvr::F5Bindings(quint16 AiPort) {
    QStringList ips;
    const int n = FLocalIpSource ? FLocalIpSource(ips) : 0;
    // The bindings are outdated when the count, any address in order, or the port differs; the
    // same two addresses in swapped order count as outdated.
    bool outdated = BindingCount() != n;
    for (int i = 0; !outdated && i < n; ++i)
        outdated = FBindings[size_t(i)].sIP != ips[i] || FBindings[size_t(i)].iPort != AiPort;
    if (!outdated && FbActive)
        return true;
    // If no local addresses are found, the existing bindings are kept and the call reports
    // success.
    if (n == 0)
        return true;

    ClearBindings();
    if (FLogCtrl) {
        QString list;
        for (const QString& ip : ips)
            list += ip + QStringLiteral("\r\n");
        FLogCtrl->AddHint(QStringLiteral("Local IP:\r\n%1\r\n").arg(list));
        // The port is checked for another process only when a log control is present. Finding one
        // leaves no bindings and fails the call.
        const qint64 pid = AiPort ? GetUdpPortPid(AiPort) : 0;
        if (pid > 0) {
            FLogCtrl->AddWarn(QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
                                  .arg(GetResString(resPortBeOccupied))
                                  .arg(AiPort)
                                  .arg(pid)
                                  .arg(GetProcessPath(pid)));
            return false;
        }
    }
    for (const QString& ip : ips) {
        TBindingRec r;
        r.sIP = ip;
        r.iPort = AiPort;
        FBindings.push_back(r);
    }
    return SetActive(true);
}

void TUdpSvr::SearchDev(const QString& AsKey, quint16 AiPort) {
    // The broadcast goes through every binding, whatever F5Bindings returned.
    F5Bindings(AiPort);
    SendStrTo(QString::fromLatin1(BROADCAST_ADDR), AiPort, AsKey, -1);
}

void TUdpSvr::SendStrTo(const QString& AIP, quint16 APort, const QString& AsStr, int AiBindingIndex) {
    SendBufTo(AIP, APort, UdpStrToBytes(AsStr), AiBindingIndex);
}

void TUdpSvr::SendBufTo(const QString& AIP, quint16 APort, const QByteArray& ABuffer, int AiBindingIndex) {
    // An index in range sends through that binding alone; -1 or any other out-of-range index sends
    // through each binding.
    if (AiBindingIndex >= 0 && AiBindingIndex < BindingCount()) {
        BindingSendBufTo(AiBindingIndex, AIP, APort, ABuffer);
        return;
    }
    // Sends never pause, so the list cannot change under this loop.
    for (int i = 0; i < BindingCount(); ++i)
        BindingSendBufTo(i, AIP, APort, ABuffer);
}

void TUdpSvr::BindingSendBufTo(int AIndex, const QString& AIP, quint16 APort, const QByteArray& ABuffer) {
    TBindingRec& r = FBindings[size_t(AIndex)];
    QUdpSocket* s = r.socket;
    if (!DisableUdpConnReset(s))
        return;
    const QString tag = QStringLiteral("%1:%2 -> %3:%4").arg(r.sIP).arg(s->localPort()).arg(AIP).arg(APort);
    // FbSending makes SocketError ignore errors raised by this write, which is reported below with
    // its route instead.
    FbSending = true;
    const qint64 sent = s->writeDatagram(ABuffer, QHostAddress(AIP), APort);
    FbSending = false;
    if (sent != ABuffer.size()) {
        // One unplugged card must not stop the others: report and go on.
        const QString why =
            sent < 0 ? s->errorString() : QStringLiteral("%1 of %2 bytes").arg(sent).arg(ABuffer.size());
        DoLog(GetResString(resSendFailed).arg(why), ltWarn, tag, haUnknow);
        return;
    }
    DoLog(UdpBytesToStr(ABuffer), ltTx, tag, haAsc);
    if (gbDebug)
        DoLog(BytesToHexStr(ABuffer, QStringLiteral(" ")), ltTx, tag, haHex);
}

void TUdpSvr::SocketReadyRead(QUdpSocket* ASocket) {
    QPointer<TUdpSvr> self(this);
    // The guarded socket becomes null if it is deleted during a handler, which ends the loop.
    QPointer<QUdpSocket> sock(ASocket);
    for (int n = 0; n < READ_BURST && sock && sock->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = sock->receiveDatagram(RECEIVE_BUFFER);
        // The index is looked up for each datagram because a handler may rebuild the binding list.
        const int index = IndexOfSocket(sock);
        if (index < 0)
            return;
        if (!d.isValid() && d.senderPort() < 0)
            return; // the error is reported through errorOccurred
        TBindingRec& r = FBindings[size_t(index)];
        r.sPeerIP = d.senderAddress().toString();
        r.iPeerPort = quint16(d.senderPort());
        DoUDPRead(d.data(), Binding(index));
        if (!self)
            return;
    }
}

void TUdpSvr::SocketError(QUdpSocket* ASocket) {
    // Errors during this server's own writes are logged by the sender, and sockets no longer in
    // the list are ignored.
    if (FbSending || IndexOfSocket(ASocket) < 0)
        return;
    DoOnUDPException(ASocket->errorString());
}

namespace {
// A single atomic counter for all servers in the process, counting every datagram handed to
// DoUDPRead.
std::atomic<quint64> receivedTotal{0};
}

quint64 TUdpSvr::ReceivedTotal() {
    return receivedTotal.load();
}

void TUdpSvr::DoUDPRead(const QByteArray& AData, const TrBinding& ABinding) {
    ++receivedTotal;
    const QString text = UdpBytesToStr(AData);
    const QString tag = QStringLiteral("%1:%2 <- %3:%4")
                            .arg(ABinding.sLocalIP)
                            .arg(ABinding.iLocalPort)
                            .arg(ABinding.sPeerIP)
                            .arg(ABinding.iPeerPort);
    // Replies starting with "ERR" are logged as receive errors; this affects only the log.
    const TeLineType lt = IsStartWith(text, QStringLiteral("ERR")) ? ltRxErr : ltRxOk;
    DoLog(text, lt, tag, haAsc);
    if (gbDebug)
        DoLog(BytesToHexStr(AData, QStringLiteral(" ")), lt, tag, haHex);
    if (OnUDPRead) {
        // The handler is copied before the call, so reassigning OnUDPRead inside it does not
        // destroy the function being run.
        const TUDPReadEvent handler = OnUDPRead;
        handler(AData, ABinding);
    }
}

void TUdpSvr::DoOnUDPException(const QString& AsMessage) {
    DoLog(AsMessage, ltWarn, objectName(), haUnknow);
}
