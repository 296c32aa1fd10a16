#include "transport/UdpTrx.h"

#include "model/ParseImpl.h"
#include "settings/Public.h"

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
    FbFullWarned = false;
    FCurrentDev.reset();
    FUdpSvr->SearchDev(TSearchOrder::EncodeToSend(FsSearchWord), FiSearchPort);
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
    } else if (FDevices.Count() < MAX_DEVICES) {
        PerformParseSearch(text, ABinding);
    } else if (!FbFullWarned) {
        FbFullWarned = true;
        if (TRichEditCtrl* log = FUdpSvr->LogCtrl())
            log->AddWarn(
                QStringLiteral("%1 modules listed: further search replies are ignored until the next search")
                    .arg(MAX_DEVICES));
    }
}
