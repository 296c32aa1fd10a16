// The device list's side of the main window: the search, new devices, the selection, the
// macros and a module's upgrade.
#include "main/MainWindow.h"

#include "catalogue/DmDatabase.h"
#include "main/DemoControl.h"
#include "main/DevListPane.h"
#include "main/FrmAssign.h"
#include "main/ImportPane.h"
#include "main/ParamGrid.h"
#include "main/PerformBar.h"
#include "model/Device.h"
#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/RawSendJob.h"
#include "workflow/SetJob.h"

#include <QAction>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

void TfrmMain::ActionSearchExecute() {
    ActionSearch->setEnabled(false);
    // Anything may happen during the pause, closing the window included.
    const auto reenable = qScopeGuard([self = QPointer<TfrmMain>(this)] {
        if (self)
            self->ActionSearch->setEnabled(true);
    });
    cxGroupBoxDevs->ClearRows();
    if (FISend)
        FISend->Search();
    DevsCleared();
    // Answers are listed while the button is disabled; later ones are still listed.
    Delay(500);
}

void TfrmMain::DevsCleared() {
    // The search dropped every device: none is selected any more.
    if (cxVerticalGridParams->RowCount() > 0)
        RefreshDevsRow();
    else
        cxGroupBoxPerform->setVisible(false);
    cxGroupBoxImport->SetHint(FISend ? FISend->GetDevsCaption() : QString());
    // Answers are listed while the button is disabled; later ones are still listed.
    const QPointer<TfrmMain> self(this);
    Delay(500);
    if (self)
        FDemo->SearchEnded();
}

TFrmAssign* TfrmMain::OpenAssignDialog(const QList<TDevicePtr>& ADevs) {
    if (ADevs.isEmpty())
        return nullptr;
    auto* dlg = new TFrmAssign(CurrentTrx(), DmDatabase, ADevs, this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The job's search lists the modules afresh, as the search button does.
    connect(dlg, &TFrmAssign::searchStarting, this, [this] {
        cxGroupBoxDevs->ClearRows();
        QTimer::singleShot(0, this, [this] { DevsCleared(); });
    });
    connect(this, &TfrmMain::translationChanged, dlg, &TFrmAssign::ApplyLanguage);
    dlg->open();
    return dlg;
}

void TfrmMain::LvDevsAdd(const std::shared_ptr<TDevice>& ADev) {
    cxGroupBoxDevs->LvDevsAdd(ADev);
}

void TfrmMain::DevsCheckChanged() {
    RefreshDevsRow();
    cxGroupBoxImport->SetHint(FISend ? FISend->GetDevsCaption() : QString());
}

TFrmDevFwUp* TfrmMain::OpenFwUpDialogFor(const TDevicePtr& ADev) {
    if (!ADev)
        return nullptr;
    return OpenFwUpDialog(ADev->DsMac(), ADev->BindPeerIP(), ADev->BindIP(), ADev->BindIndex());
}

void TfrmMain::BuildPerformItems() {
    QList<TPerformItem> items;
    // Items read before a database error are still built; the error goes on to the report.
    const auto build = qScopeGuard([&] {
        cxGroupBoxPerform->BuildPerformItems(items, font());
        for (const TPerformItem& item : items)
            cxGroupBoxDevs->AddPerformEntry(item.sName, item.sCaption, item.sText);
    });
    TPerformBar::ReadPerformItems(DmDatabase, items);
}

void TfrmMain::PerformButtonClick(const QString& AsText) {
    TTrx* trx = CurrentTrx();
    if (!trx)
        return;
    WatchRawSend(AsText);
    SendRawReported(trx, SelectedDevices(trx->GetDevices()), AsText, TRawKind::Perform, FMainLog);
}
