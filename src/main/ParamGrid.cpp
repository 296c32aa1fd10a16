#include "main/ParamGrid.h"

#include <QHeaderView>

TcxVerticalGrid::TcxVerticalGrid(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    header()->hide();
    header()->setStretchLastSection(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
}

QTreeWidgetItem* TcxVerticalGrid::AddRow(const QString& AsName, const QString& AsCaption,
                                         QTreeWidgetItem* AParent) {
    auto* item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(this);
    item->setText(0, AsCaption);
    item->setData(0, GRID_ROW_NAME_ROLE, AsName);
    return item;
}

QTreeWidgetItem* TcxVerticalGrid::RowByName(const QString& AsName) const {
    for (QTreeWidgetItemIterator it(const_cast<TcxVerticalGrid*>(this)); *it; ++it)
        if ((*it)->data(0, GRID_ROW_NAME_ROLE).toString() == AsName)
            return *it;
    return nullptr;
}

void TcxVerticalGrid::ClearRows() {
    clear();
}

int TcxVerticalGrid::RowCount() const {
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<TcxVerticalGrid*>(this)); *it; ++it)
        ++n;
    return n;
}

void TcxVerticalGrid::BeginUpdate() {
    if (FiUpdateDepth++ == 0)
        setUpdatesEnabled(false);
}

void TcxVerticalGrid::EndUpdate() {
    if (FiUpdateDepth > 0 && --FiUpdateDepth == 0)
        setUpdatesEnabled(true);
}

void TcxVerticalGrid::resizeEvent(QResizeEvent* e) {
    QTreeWidget::resizeEvent(e);
    emit resized();
}
