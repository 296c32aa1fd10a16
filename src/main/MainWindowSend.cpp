// The send box and the serial-only requests.
#include "main/MainWindow.h"

#include "model/SendText.h"
#include "transport/SendIntf.h"
#include "transport/Trx.h"
#include "workflow/RawSendJob.h"
#include "workflow/SerialRequests.h"
#include "workflow/SetJob.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>

namespace {
// Disables an action for a scope; enables it again unless the window went meanwhile.
class TActionBusy {
public:
    TActionBusy(TfrmMain* AWindow, QAction* AAction) : FWindow(AWindow), FAction(AAction) {
        FAction->setEnabled(false);
    }
    ~TActionBusy() {
        if (FWindow && FAction)
            FAction->setEnabled(true);
    }
    TActionBusy(const TActionBusy&) = delete;
    TActionBusy& operator=(const TActionBusy&) = delete;

private:
    QPointer<TfrmMain> FWindow;
    QPointer<QAction> FAction;
};
} // namespace

void TfrmMain::ActionSendExecute() {
    // Asked before anything is disabled: the button loses the focus as soon as it is.
    // The shortcut works everywhere in the window; only a send from the box or its button
    // counts.
    const bool fromBox = cxTextEdit1->hasFocus() || cxButtonSend->hasFocus();
    TActionBusy busy(this, ActionSend);
    cxTextEdit1->setReadOnly(true);
    const auto restore = qScopeGuard([self = QPointer<TfrmMain>(this), fromBox] {
        if (!self)
            return;
        self->cxTextEdit1->setReadOnly(false);
        // Never on "清空", whose next Space would clear the box and the whole log.
        if (fromBox)
            self->cxTextEdit1->setFocus(Qt::OtherFocusReason);
    });
    if (!fromBox)
        return;
    TTrx* trx = CurrentTrx();
    if (!trx)
        return;
    const QString text = SendBoxText(cxTextEdit1->toPlainText());
    // Watched first: a reply may come during a serial write's pause.
    WatchRawSend(text);
    SendRawReported(trx, SelectedDevices(trx->GetDevices()), text, TRawKind::Send, FMainLog);
}

void TfrmMain::ShowSerialDropDown() {
    QAction* shown = ActionUartOpen->isVisible() ? ActionUartOpen : ActionUartClose;
    if (auto* b = qobject_cast<QToolButton*>(dxBarManager1Bar1->widgetForAction(shown)))
        dxBarPopupMenuSerial->popup(b->mapToGlobal(QPoint(0, b->height())));
    else
        dxBarPopupMenuSerial->popup(mapToGlobal(QPoint(0, 0)));
}

void TfrmMain::ActionUartOpenExecute() {
    if (!FISend || FbUdpMode)
        return;
    ApplyUartParam();
    const bool ok = FISend->SetIsActive(true);
    ActionUartOpenUpdate();
    // The port's own messages in the log say why; the settings are at hand to correct.
    if (!ok)
        ShowSerialDropDown();
}

void TfrmMain::ActionUartCloseExecute() {
    if (!FISend || FbUdpMode)
        return;
    if (!FISend->SetIsActive(false))
        return;
    ActionUartOpenUpdate();
    ShowSerialDropDown();
}

void TfrmMain::ActionUartOpenUpdate() {
    UpdateUartSwitch();
}

void TfrmMain::ActionUartQueryUpdate() {
    const bool open = !FbUdpMode && FISend && FISend->GetIsActive();
    for (QAction* a : {ActionUartQuery, ActionEnCfg, ActionEntm})
        if (!FBusyActions.contains(a))
            a->setEnabled(open);
}

void TfrmMain::ActionUartQueryExecute() {
    if (!FISend)
        return;
    FBusyActions.insert(ActionUartQuery);
    TActionBusy busy(this, ActionUartQuery);
    QPointer<TfrmMain> self(this);
    QueryDev(FISend->GetCurrentDev());
    if (self)
        FBusyActions.remove(ActionUartQuery);
}

void TfrmMain::ActionEnCfgExecute() {
    if (!FISend)
        return;
    FBusyActions.insert(ActionEnCfg);
    TActionBusy busy(this, ActionEnCfg);
    QPointer<TfrmMain> self(this);
    EnterConfigState(FISend);
    if (self)
        FBusyActions.remove(ActionEnCfg);
}

void TfrmMain::ActionEntmExecute() {
    if (FISend)
        LeaveConfigState(FISend);
}

void TfrmMain::IdleUpdate() {
    ActionUartOpenUpdate();
    ActionUartQueryUpdate();
    ActionExportUpdate();
}
