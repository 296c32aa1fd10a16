// The main window's side of the firmware upgrade: the server and the dialogs.
#include "main/MainWindow.h"

#include "fwup/DevFwUp.h"
#include "fwup/FwUpSvr.h"
#include "main/DemoControl.h"
#include "main/FrmDevFwUp.h"
#include "main/LogViewWidget.h"
#include "settings/IniFwUp.h"

// Hands out the firmware-upgrade subject that every upgrade dialog shares. The demo control's
// subject is preferred; otherwise one server is created on first use and writes its log to the
// main log view. Dialogs are opened either with the stored upgrade settings or with a device's
// MAC, addresses and binding from the caller. Before the window closes, it finds the child dialogs
// still transferring, asks once about all of them and gives up their transfers.
std::shared_ptr<ISubject_FwUp> TfrmMain::GetFwUpSubject() {
    if (auto demo = FDemo->FwUpSubject())
        return demo;
    if (!FISubject_FwUp) {
        FISubject_FwUp = std::make_shared<TFwUpSvr>();
        FISubject_FwUp->CreatLogCtrl(cxRichEditLog);
    }
    return FISubject_FwUp;
}

TFrmDevFwUp* TfrmMain::ActionFwUpExecute() {
    auto* dlg = new TFrmDevFwUp(this, GetFwUpSubject());
    dlg->ParamInit(FDemo->FirmwareFor(IniFwUp.FwUpPath), IniFwUp.FwUpDevMac, IniFwUp.FwUpDevIp,
                   IniFwUp.FwUpLoIp, -1);
    return dlg;
}

TFrmDevFwUp* TfrmMain::OpenFwUpDialog(const QString& AsMac, const QString& AsDevIp, const QString& AsLoIp,
                                      int AiBinding) {
    auto* dlg = new TFrmDevFwUp(this, GetFwUpSubject());
    dlg->ParamInit(FDemo->FirmwareFor(IniFwUp.FwUpPath), AsMac, AsDevIp, AsLoIp, AiBinding);
    return dlg;
}

QList<TFrmDevFwUp*> TfrmMain::TransferringDialogs() const {
    QList<TFrmDevFwUp*> out;
    for (TFrmDevFwUp* d : findChildren<TFrmDevFwUp*>())
        if (!d->RunningTransfer().isEmpty())
            out << d;
    return out;
}

bool TfrmMain::ConfirmStopTransfers() {
    QStringList running;
    for (TFrmDevFwUp* d : TransferringDialogs())
        running << d->RunningTransfer();
    // The question is shown only when at least one dialog reports a running transfer.
    return running.isEmpty() || TFrmDevFwUp::AskToStopTransfers(this, running);
}

void TfrmMain::StopTransfers() {
    for (TFrmDevFwUp* d : TransferringDialogs())
        d->Procedure()->GiveUpTransfer();
}

void TfrmMain::CloseWithoutAsking() {
    // closeEvent reads and resets this flag, so only this one close skips the question.
    FbCloseWithoutAsking = true;
    close();
}
