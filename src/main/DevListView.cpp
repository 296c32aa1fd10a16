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
}
