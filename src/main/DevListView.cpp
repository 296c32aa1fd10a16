#include "main/DevListView.h"

#include <QHeaderView>

TcxListView::TcxListView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(5);
    setHeaderLabels({QStringLiteral("选中"), QStringLiteral("IP"), QStringLiteral("名称"),
                     QStringLiteral("MAC"), QStringLiteral("版本")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(32, 32));
    header()->resizeSection(0, 44);
    header()->resizeSection(1, 110);
    header()->resizeSection(2, 80);
    header()->resizeSection(3, 100);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* AItem, int AiColumn) {
        if (FbFilling || AiColumn != 0)
            return;
        if (const TDevicePtr dev = DevOfRow(AItem))
            emit devCheckChanged(dev, AItem->checkState(0) == Qt::Checked);
    });
}

void TcxListView::ClearRows() {
    FDevs.clear();
    clear();
}

QTreeWidgetItem* TcxListView::AddDevRow(const TDevicePtr& ADev) {
    if (!ADev)
        return nullptr;
    FbFilling = true;
    auto* item = new QTreeWidgetItem(this);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, ADev->DbChecked() ? Qt::Checked : Qt::Unchecked);
    item->setText(1, ADev->DsIp());
    item->setText(2, ADev->DsName());
    item->setText(3, ADev->DsMac());
    item->setText(4, ADev->DsVer());
    FDevs.insert(item, ADev);
    FbFilling = false;
    return item;
}

TDevicePtr TcxListView::DevOfRow(const QTreeWidgetItem* AItem) const {
    return FDevs.value(AItem).lock();
}
