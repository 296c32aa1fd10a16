#include "transport/UdpTrx.h"

#include "i18n/LanguageRes.h"
#include "model/ParseImpl.h"
#include "settings/Public.h"
#include "util/ProFun.h"

#include <QRegularExpression>

namespace {
const TResString resRegistryFull{
    "resRegistryFull", "%1 modules are listed: further search replies are ignored until the next search"};
} // namespace

TUdpTrx::TUdpTrx(QObject* AOwner) : TTrx(AOwner), FUdpSvr(new TUdpSvr(this)) {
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
    FIParseSearch = std::make_shared<TMultiOrderParse>(Value);
}

TDevicePtr TUdpTrx::GetCurrentDev() {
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
    const auto* p = static_cast<const TrUdpTrxParam*>(ApParam);
    SetsSearchWord(p->_sSearchWord);
    FiSearchPort = p->_iSearchPort;
    FExtraTargets = p->_ExtraTargets;
    FbUnicastOnly = p->_bUnicastOnly;
    FUdpSvr->SetReceiveBroadcast(!FbUnicastOnly);
    // A source installed by someone else (a test) stays until parameters name addresses.
    if (!p->_LocalIps.isEmpty()) {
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
    return FUdpSvr->Active() == AbActive;
}

void TUdpTrx::Search() {
    FDevices.Clear();
    FCurrentDev.reset();
    FbFullWarned = false;
    const QString word = TSearchOrder::EncodeToSend(FsSearchWord);
    // Replies come back to the port the search left from: any port will do, and the search
    // port may be held by the modules themselves (simulated ones on loopback).
    if (FbUnicastOnly)
        FUdpSvr->F5Bindings(0);
    else
        FUdpSvr->SearchDev(word, FiSearchPort);
    for (const QString& ip : FExtraTargets)
        FUdpSvr->SendStrTo(ip, FiSearchPort, word, -1);
}

TRichEditCtrl* TUdpTrx::CreatLogCtrl(ILogView* ARichEdit) {
    return FUdpSvr->CreatLogCtrl(ARichEdit);
}

void TUdpTrx::DoSendStr(const TDevicePtr& ADev, const QString& AsStr) {
    if (!ADev)
        return;
    FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}

void TUdpTrx::UdpSvrUDPRead(const QByteArray& AData, const TrBinding& ABinding) {
    const QString text = UdpBytesToStr(AData);
    if (const TDevicePtr dev = FDevices.GetDevByPeer(ABinding)) {
        PerformParseOrder(dev, text);
        return;
    }
    // Forged replies must not grow the registry without bound.
    if (FDevices.Count() >= MAX_DEVICES) {
        if (!FbFullWarned && FUdpSvr->LogCtrl())
            FUdpSvr->LogCtrl()->AddWarn(GetResString(resRegistryFull).arg(MAX_DEVICES));
        FbFullWarned = true;
        return;
    }
    PerformParseSearch(text, ABinding);
}

QStringList SplitSearchTargets(const QString& AsText, QStringList* AInvalid) {
    QStringList out;
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    for (const QString& part : AsText.split(sep, Qt::SkipEmptyParts)) {
        if (IsIpStr(part))
            out << part;
        else if (AInvalid)
            *AInvalid << part;
    }
    return out;
}
