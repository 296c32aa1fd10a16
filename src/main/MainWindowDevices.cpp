// Transport events as the main window receives them.
#include "main/MainWindow.h"

#include "main/DevListView.h"
#include "model/Device.h"
#include "model/Order.h"

#include "transport/SendIntf.h"
#include "util/ProFun.h"

#include <QAction>
#include <QPointer>
#include <QTreeWidgetItem>

void TfrmMain::ActionSearchExecute() {
    ActionSearch->setEnabled(false);
    // Anything may happen during the pause, closing the window included.
    QPointer<TfrmMain> self(this);
    struct Reenable {
        QPointer<TfrmMain>& w;
        ~Reenable() {
            if (w)
                w->ActionSearch->setEnabled(true);
        }
    } reenable{self};
    cxListViewDevs->ClearRows();
    if (FISend)
        FISend->Search();
    // Answers are listed while the button is disabled; later ones are still listed.
    Delay(500);
}

void TfrmMain::LvDevsAdd(const std::shared_ptr<TDevice>& ADev) {
    if (!ADev)
        return;
    auto* item = new QTreeWidgetItem(cxListViewDevs);
    item->setText(1, ADev->DsIp());
    item->setText(2, ADev->DsName());
    item->setText(3, ADev->DsMac());
    item->setText(4, ADev->DsVer());
}

void TfrmMain::DoRcvQuery(const std::shared_ptr<TDevice>&, const std::shared_ptr<TQueryOrder>&) {}

void TfrmMain::DoRcvSave(const std::shared_ptr<TDevice>&, const std::shared_ptr<TSaveOrder>&) {}
