// Transport events as the main window receives them.
#include "main/MainWindow.h"

#include "main/DevListView.h"
#include "main/ParamGrid.h"
#include "model/Device.h"
#include "model/Order.h"

#include "transport/SendIntf.h"
#include "util/ProFun.h"

#include <QAction>
#include <QPointer>
#include <QScopeGuard>
#include <QTreeWidgetItem>

void TfrmMain::ActionSearchExecute() {
    ActionSearch->setEnabled(false);
    // Anything may happen during the pause, closing the window included.
    const auto reenable = qScopeGuard([self = QPointer<TfrmMain>(this)] {
        if (self)
            self->ActionSearch->setEnabled(true);
    });
    cxListViewDevs->ClearRows();
    if (FISend)
        FISend->Search();
    // The search dropped every device: none is selected any more.
    if (cxVerticalGridParams->RowCount() > 0)
        RefreshDevsRow();
    else
        cxGroupBoxPerform->setVisible(false);
    // Answers are listed while the button is disabled; later ones are still listed.
    Delay(500);
}

void TfrmMain::LvDevsAdd(const std::shared_ptr<TDevice>& ADev) {
    cxListViewDevs->AddDevRow(ADev);
}

void TfrmMain::cxListViewDevsClick(QTreeWidgetItem* AItem, int AiColumn) {
    // The selection column only ticks the device.
    if (AiColumn == 0)
        return;
    if (const TDevicePtr dev = cxListViewDevs->DevOfRow(AItem))
        QueryDev(dev);
}

void TfrmMain::cxListViewDevsCheckChanged(const TDevicePtr& ADev, bool AbChecked) {
    ADev->setDbChecked(AbChecked);
    RefreshDevsRow();
}
