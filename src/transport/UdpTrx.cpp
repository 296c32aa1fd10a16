/*
 * Finds modules over the UDP server and sends to them. Search resets all per-search state, then
 * broadcasts the search word (or, in unicast-only mode, only rebinds) and sends it to the extra
 * targets. The server's read callback feeds UdpSvrUDPRead: a sender that is not known, or a new
 * MAC inside the search window, is registered as a device, and every other datagram goes to the
 * order parser of its device. Several modules can answer from one address. Sends to them go
 * through SendToShared, which waits until the previous addressee of that address is done, records
 * the new one and hands the datagram to the link sender. Replies from that address are then
 * credited to the recorded addressee. NoteShared and WarnShared gather the shared-address warnings
 * of a burst behind one single-shot timer.
 */
#include "transport/UdpTrx.h"

#include "i18n/LanguageRes.h"
#include "model/ParseImpl.h"
#include "settings/Public.h"
#include "util/ProFun.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

namespace {
const TResString resRegistryFull{
    "resRegistryFull", "%1 modules are listed: further search replies are ignored until the next search"};
const TResString resSharedAddress{
    "resSharedAddress",
    "%1 modules answer from the same address %2, MAC %3: each is addressed alone by its MAC "
    "until each has an address of its own (Assign addresses)"};
const TResString resSharedNotSent{"resSharedNotSent", "Not sent to %1 (MAC %2, address shared): %3"};
// Replies of a burst are named in one warning.
constexpr int SHARED_WARN_DELAY_MS = 200;
// How often a send waits to see whether another module of its address is done.
constexpr int SHARED_POLL_MS = 5;
} // namespace

TUdpTrx::TUdpTrx(QObject* AOwner)
    : TTrx(AOwner), FUdpSvr(new TUdpSvr(this)), FLinkSender(LinkSendUdp), FSharedTimer(new QTimer(this)) {
    // Single-shot, and NoteShared starts it only while it is inactive. So the first shared module
    // of a burst opens a 200 ms window, and later ones only join FSharedPending.
    FSharedTimer->setSingleShot(true);
    FSharedTimer->setInterval(SHARED_WARN_DELAY_MS);
    connect(FSharedTimer, &QTimer::timeout, this, [this] { WarnShared(); });
    FUdpSvr->OnUDPRead = [this](const QByteArray& AData, const TrBinding& ABinding) {
        UdpSvrUDPRead(AData, ABinding);
    };
    SetsSearchWord(QString::fromLatin1(DEFAULT_SEARCH_WORD).toUpper());
    FiSearchPort = DEFAULT_SEARCH_PORT;
}

TUdpTrx::~TUdpTrx() {
    // The server is a child and would otherwise outlive this part of the object briefly.
    FUdpSvr->OnUDPRead = nullptr;
    delete FUdpSvr;
}

void TUdpTrx::SetsSearchWord(const QString& Value) {
    FsSearchWord = Value;
    // A new parser replaces the old one on every call, so search replies are matched against the
    // word set last.
    FIParseSearch = std::make_shared<TMultiOrderParse>(Value);
}

TDevicePtr TUdpTrx::GetCurrentDev() {
    // A device that is no longer in the registry, for example after Search cleared it, is dropped
    // here, so callers never get an unlisted device.
    if (FCurrentDev && !FDevices.Contains(FCurrentDev.get()))
        FCurrentDev.reset();
    return FCurrentDev;
}

void TUdpTrx::SetCurrentDev(const TDevicePtr& ADev) {
    FCurrentDev = ADev;
}

QString TUdpTrx::GetDevsCaption() {
    return TDevices::GetDevsRowCaption(FDevices);
}

void TUdpTrx::SetTrxParam(const void* ApParam) {
    if (!ApParam)
        return;
    // ApParam must point to a TrUdpTrxParam; a null pointer changes nothing.
    const auto* p = static_cast<const TrUdpTrxParam*>(ApParam);
    SetsSearchWord(p->_sSearchWord);
    FiSearchPort = p->_iSearchPort;
    FExtraTargets = p->_ExtraTargets;
    FbUnicastOnly = p->_bUnicastOnly;
    FUdpSvr->SetReceiveBroadcast(!FbUnicastOnly);
    // A source installed by someone else (a test) stays until parameters name addresses.
    if (!p->_LocalIps.isEmpty()) {
        // The lambda holds its own copy of the address list and reports its size as the count.
        FUdpSvr->SetLocalIpSource([ips = p->_LocalIps](QStringList& AList) {
            AList = ips;
            return int(ips.size());
        });
        FbOwnIpSource = true;
    } else if (FbOwnIpSource) {
        FUdpSvr->SetLocalIpSource(GetLocalIpList);
        FbOwnIpSource = false;
    }
}

bool TUdpTrx::GetIsActive() {
    return FUdpSvr->Active();
}

bool TUdpTrx::SetIsActive(bool AbActive) {
    FUdpSvr->SetActive(AbActive);
    // True when the server ended in the requested state. An activation whose binding failed gives
    // false, and deactivating an inactive server gives true.
    return FUdpSvr->Active() == AbActive;
}

void TUdpTrx::Search() {
    // Registry, addressees, warning records and the privilege flag all start afresh. Restarting
    // FSearchClock opens the SEARCH_WINDOW_MS window that UdpSvrUDPRead checks.
    FDevices.Clear();
    FCurrentDev.reset();
    FbFullWarned = false;
    FAddressees.clear();
    FSharedWarned.clear();
    FSharedPending.clear();
    FSharedTimer->stop();
    FLinkWarned.clear();
    FbLinkPrivilegeMissing = false;
    FSearchClock.start();
    const QString word = TSearchOrder::EncodeToSend(FsSearchWord);
    // Replies come back to the port the search left from: any port will do, and the search
    // port may be held by the modules themselves (simulated ones on loopback).
    if (FbUnicastOnly)
        FUdpSvr->F5Bindings(0);
    else
        FUdpSvr->SearchDev(word, FiSearchPort);
    // Each extra target is sent the word with binding index -1, since no device or binding belongs
    // to it yet.
    for (const QString& ip : FExtraTargets)
        FUdpSvr->SendStrTo(ip, FiSearchPort, word, -1);
}

TRichEditCtrl* TUdpTrx::CreatLogCtrl(ILogView* ARichEdit) {
    return FUdpSvr->CreatLogCtrl(ARichEdit);
}

void TUdpTrx::DoSendStr(const TDevicePtr& ADev, const QString& AsStr) {
    // A null device is ignored.
    if (!ADev)
        return;
    // A unicast to a shared address would reach whichever module the neighbour cache picked.
    if (FDevices.SharesAddress(*ADev)) {
        SendToShared(ADev, UdpStrToBytes(AsStr));
        return;
    }
    // Goes back to the address and port the module's reply came from, through the binding it
    // arrived on.
    FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}

// True when the address is free for ADev. That is the case when no module holds it, or the holder
// is ADev, gone, unlisted, or has held it SHARED_HOLD_MS (1500 ms) since its send. Otherwise it is
// busy while any order of the holder waits for a result. After that it is free once heard and
// quiet for SHARED_QUIET_MS. Example: sent 300 ms ago, orders done, last datagram 60 ms ago gives
// true; 20 ms ago gives false; nothing heard yet gives false until 1500 ms.
bool TUdpTrx::AddresseeDone(const QString& AsKey, const TDevicePtr& ADev) const {
    const auto it = FAddressees.constFind(AsKey);
    if (it == FAddressees.constEnd())
        return true;
    const TDevicePtr cur = it->Dev.lock();
    if (!cur || cur == ADev || !FDevices.Contains(cur.get()) || it->Sent.elapsed() >= SHARED_HOLD_MS)
        return true;
    for (const TOrderPtr& o : cur->Orders())
        if (o->OrderStatus() == osWaitResult)
            return false;
    return it->Heard.isValid() && it->Heard.elapsed() >= SHARED_QUIET_MS;
}

void TUdpTrx::SendToShared(const TDevicePtr& ADev, const QByteArray& APayload) {
    QPointer<TUdpTrx> self(this);
    const QString key = TDevices::PeerKey(ADev->BindPeerIP(), ADev->BindPeerPort());
    // Replies are told apart only by who was addressed: one module of the address at a time.
    while (!AddresseeDone(key, ADev)) {
        // The loop returns at once if this object was deleted during the Delay.
        Delay(SHARED_POLL_MS);
        if (!self)
            return;
        // A device dropped while waiting, for example by a new search, is refused and not sent to.
        if (!FDevices.Contains(ADev.get())) {
            FbSendRefused = true;
            return;
        }
    }
    {
        // The addressee is recorded before the send. Invalidating Heard makes the next waiter wait
        // for a datagram that came after this send.
        TAddressee& a = FAddressees[key];
        a.Dev = ADev;
        a.Sent.start();
        a.Heard.invalidate();
    }
    const TrLinkDatagram d{ADev->BindIP(), ADev->BindPeerIP(), ADev->BindPeerPort(), ADev->DsMac()};
    TrLinkOutcome r;
    // No frame is attempted when the module's reply port differs from the binding's port, and none
    // without a link sender; the reason is logged instead.
    if (ADev->BindPort() != ADev->BindPeerPort())
        r.sWhy = QStringLiteral("it answers from port %1, this computer listens on port %2")
                     .arg(ADev->BindPeerPort())
                     .arg(ADev->BindPort());
    else if (FLinkSender)
        r = FLinkSender(d, APayload);
    // Both sides show d.iPort, which for a sent frame equals the binding port.
    const QString tag = QStringLiteral("%1:%2 -> %3:%4 [%5]")
                            .arg(d.sLocalIp)
                            .arg(d.iPort)
                            .arg(d.sPeerIp)
                            .arg(d.iPort)
                            .arg(d.sMac);
    if (r.Result == TLinkResult::Sent) {
        DoLogTo(FUdpSvr->LogCtrl(), UdpBytesToStr(APayload), ltTx, tag, haAsc);
        if (gbDebug)
            DoLogTo(FUdpSvr->LogCtrl(), BytesToHexStr(APayload, QStringLiteral(" ")), ltTx, tag, haHex);
        return;
    }
    FbSendRefused = true;
    // Nothing went out: replies from the address are nobody's.
    FAddressees.remove(key);
    if (r.Result == TLinkResult::NoPrivilege)
        FbLinkPrivilegeMissing = true;
    // One line per reason: a query of fifty commands would repeat it fifty times.
    if (!FLinkWarned.contains(r.sWhy) && FUdpSvr->LogCtrl()) {
        FLinkWarned.insert(r.sWhy);
        FUdpSvr->LogCtrl()->AddWarn(GetResString(resSharedNotSent).arg(d.sPeerIp, d.sMac, r.sWhy));
    }
}

void TUdpTrx::RegisterReply(const QString& AsText, const TrBinding& ABinding) {
    // Forged replies must not grow the registry without bound.
    if (FDevices.Count() >= MAX_DEVICES) {
        if (!FbFullWarned && FUdpSvr->LogCtrl())
            FUdpSvr->LogCtrl()->AddWarn(GetResString(resRegistryFull).arg(MAX_DEVICES));
        FbFullWarned = true;
        return;
    }
    const int before = FDevices.Count();
    PerformParseSearch(AsText, ABinding);
    // The counts show whether parsing added a device; the last item is taken as the new one and
    // checked for a shared address.
    if (FDevices.Count() > before)
        NoteShared(FDevices.GetItem(FDevices.Count() - 1));
}

void TUdpTrx::NoteShared(const TDevicePtr& ADev) {
    if (!ADev || !FDevices.SharesAddress(*ADev))
        return;
    // Keyed by peer address and port; the set keeps one entry per address however many replies
    // arrive.
    FSharedPending.insert(TDevices::PeerKey(ADev->BindPeerIP(), ADev->BindPeerPort()));
    if (!FSharedTimer->isActive())
        FSharedTimer->start();
}

void TUdpTrx::WarnShared() {
    // Pending is emptied first, so addresses noted while warning start a new batch.
    const QSet<QString> due = std::exchange(FSharedPending, {});
    for (const QString& key : due) {
        const TDevicePtr any = [&]() -> TDevicePtr {
            for (const TDevicePtr& d : FDevices)
                if (TDevices::PeerKey(d->BindPeerIP(), d->BindPeerPort()) == key)
                    return d;
            return nullptr;
        }();
        if (!any)
            continue;
        const QList<TDevicePtr> devs = FDevices.DevsAtPeer(any->BindPeerIP(), any->BindPeerPort());
        // Warns again only when the number of modules at the address changed. Example: two
        // modules, then a third, gives a second warning naming three; a later burst still at three
        // gives none.
        if (devs.size() < 2 || FSharedWarned.value(key) == devs.size())
            continue;
        FSharedWarned[key] = int(devs.size());
        QStringList macs;
        for (const TDevicePtr& d : devs)
            macs << d->DsMac();
        if (FUdpSvr->LogCtrl())
            FUdpSvr->LogCtrl()->AddWarn(GetResString(resSharedAddress)
                                            .arg(devs.size())
                                            .arg(any->BindPeerIP(), macs.join(QStringLiteral(", "))));
    }
}

void TUdpTrx::UdpSvrUDPRead(const QByteArray& AData, const TrBinding& ABinding) {
    const QString text = UdpBytesToStr(AData);
    const TDevicePtr dev = FDevices.GetDevByPeer(ABinding);
    if (!dev) {
        RegisterReply(text, ABinding);
        return;
    }
    // Another module answering the search from an address already listed.
    if (FSearchClock.isValid() && FSearchClock.elapsed() < SEARCH_WINDOW_MS) {
        const QString mac = SearchReplyMac(text);
        if (!mac.isEmpty() && !FDevices.GetDevByPeerMac(ABinding, mac)) {
            RegisterReply(text, ABinding);
            return;
        }
    }
    if (!FDevices.SharesAddress(*dev)) {
        PerformParseOrder(dev, text);
        return;
    }
    // A reply from a shared address belongs to the module addressed last. Restarting Heard feeds
    // the quiet check in AddresseeDone.
    const auto it = FAddressees.find(TDevices::PeerKey(ABinding.sPeerIP, ABinding.iPeerPort));
    if (it == FAddressees.end())
        return; // no module of the address is being addressed: whose reply it is cannot be told
    it->Heard.start();
    const TDevicePtr owner = it->Dev.lock();
    if (owner && FDevices.Contains(owner.get()))
        PerformParseOrder(owner, text);
}

QStringList SplitSearchTargets(const QString& AsText, QStringList* AInvalid) {
    QStringList out;
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    // Runs of commas, semicolons and whitespace separate parts. Parts that fail IsIpStr go to
    // AInvalid only when it is given.
    for (const QString& part : AsText.split(sep, Qt::SkipEmptyParts)) {
        if (IsIpStr(part))
            out << part;
        else if (AInvalid)
            *AInvalid << part;
    }
    return out;
}
