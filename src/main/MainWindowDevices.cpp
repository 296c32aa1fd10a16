// Transport events as the main window receives them.
#include "main/MainWindow.h"

#include "main/DevListView.h"
#include "model/Order.h"
#include "transport/Device.h"

#include <QTreeWidgetItem>

namespace {
constexpr int DEV_ROLE = Qt::UserRole + 1;
}

void TfrmMain::LvDevsAdd(const std::shared_ptr<TDevice>& ADev) {
    if (!ADev)
        return;
    auto* item = new QTreeWidgetItem(cxListViewDevs);
    item->setText(1, ADev->DsIp());
    item->setText(2, ADev->DsName());
    item->setText(3, ADev->DsMac());
    item->setText(4, ADev->DsVer());
    // The row only points at the device; the transport's registry owns it.
    item->setData(0, DEV_ROLE, QVariant::fromValue(reinterpret_cast<quintptr>(ADev.get())));
}

void TfrmMain::DoRcvQuery(const std::shared_ptr<TDevice>&, const std::shared_ptr<TQueryOrder>&) {}

void TfrmMain::DoRcvSave(const std::shared_ptr<TDevice>&, const std::shared_ptr<TSaveOrder>&) {}
