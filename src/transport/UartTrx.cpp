/*
 * Drives one module over a serial port. Texts go out through the port control in the local 8-bit
 * encoding, and every received chunk goes to the reply matcher as coming from the single registry
 * device.
 */
#include "transport/UartTrx.h"

#include "i18n/LanguageRes.h"
#include "i18n/ModuleText.h"
#include "settings/Public.h"
#include "util/ProFun.h"

TUartTrx::TUartTrx(QObject* AOwner) : TTrx(AOwner), FComm(new TCommCtrl(this)) {
    FComm->OnMyRcvData = [this](QObject* Sender, const QByteArray& ABuffer) { CommRcvData(Sender, ABuffer); };
    // Creates the one checked device now, so the registry is never empty.
    GetCurrentDev();
}

TUartTrx::~TUartTrx() {
    // Detaching the callback first keeps data that arrives while the port control is destroyed
    // from reaching this object.
    FComm->OnMyRcvData = nullptr;
    delete FComm;
}

TDevicePtr TUartTrx::GetCurrentDev() {
    if (FDevices.Count() == 0)
        FDevices.Add()->setDbChecked(true);
    return FDevices.GetItem(0);
}

void TUartTrx::SetCurrentDev(const TDevicePtr& ADev) {
    Q_UNUSED(ADev);
}

QString TUartTrx::GetDevsCaption() {
    return GetResString(resUartEffectDevsHint);
}

void TUartTrx::SetTrxParam(const void* ApParam) {
    if (!ApParam)
        return;
    FComm->Reconfigure(*static_cast<const TrOpenCom*>(ApParam));
}

bool TUartTrx::GetIsActive() {
    return FComm->OpenStatus();
}

bool TUartTrx::SetIsActive(bool AbActive) {
    if (AbActive)
        FComm->Open();
    else
        FComm->Close();
    // True when the port's open state now matches the request.
    return FComm->OpenStatus() == AbActive;
}

void TUartTrx::Search() {}

TRichEditCtrl* TUartTrx::CreatLogCtrl(ILogView* ARichEdit) {
    TRichEditCtrl* log = FComm->CreatLogCtrl(ARichEdit);
    if (gbDebug)
        log->DataHexAscType = haUnknow;
    return log;
}

void TUartTrx::RegisterOnNewDev(TNewDevEvent ANewDev) {
    Q_UNUSED(ANewDev);
}

void TUartTrx::DoSendStr(const TDevicePtr& ADev, const QString& AsStr) {
    Q_UNUSED(ADev);
    // On refusal, FbSendRefused makes the batch senders mark the orders unexecuted instead of
    // reporting them sent.
    if (FComm->SendStr(ToAnsi(AsStr)))
        Delay(WRITE_PAUSE_MS);
    else
        FbSendRefused = true;
}

void TUartTrx::CommRcvData(QObject* Sender, const QByteArray& ABuffer) {
    Q_UNUSED(Sender);
    PerformParseOrder(GetCurrentDev(), ModuleBytesToStr(ABuffer));
}
