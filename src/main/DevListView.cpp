/*
 * Builds the device list widget: six columns, where the mark column uses a delegate that hides the
 * check box and ignores clicks, so the mark is seen only through the icons painted here. Rows are
 * added in batches; each keeps a weak reference to its device in FDevs, and FRows maps the device
 * back to its row, so either can be found from the other. Item data roles hold the icon index, the
 * last check state reported and the shared-address count. Code that changes icons or shared marks
 * sets FbQuiet so the itemChanged handler ignores it, while real check-state changes are reported
 * once through rowCheckChanged.
 */
#include "main/DevListView.h"

#include "i18n/LanguageRes.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
// Icon index of column 0, read back by RowIcon so SetRowIcon can skip an unchanged icon without
// comparing QIcon objects.
constexpr int ROLE_ICON = Qt::UserRole + 1;
// Check state last reported; itemChanged fires for any column-0 data change, so comparing against
// this keeps rowCheckChanged to real mark changes.
constexpr int ROLE_LAST_CHECK = Qt::UserRole + 2;
constexpr int ROLE_SHARED = Qt::UserRole + 3;
constexpr int COL_IP = 1;

// The mark is shown by the icon: no check box, and a click does not tick it by itself.
class TMarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Dropping HasCheckIndicator stops the box from being painted while the item still carries its
    // check state.
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        AOption->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    }
    // Returning false for every editor event means no click or key toggles the state; marks change
    // only through setCheckState in code.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override {
        return false;
    }
};

// Draws a 32x32 pixmap to match the view's icon size: a red crossed circle for icoUnreachable, a
// green-filled box with a tick for icoMarked, and a plain white box for any other index.
QPixmap DrawIcon(int AiIndex) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(5, 5, 22, 22);
    if (AiIndex == TcxListView::icoUnreachable) {
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
        p.setBrush(QColor(0xFF, 0xE0, 0xE0));
        p.drawEllipse(box);
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
        return pm;
    }
    p.setPen(QPen(QColor(0x30, 0x60, 0xA0), 2));
    p.setBrush(AiIndex == TcxListView::icoMarked ? QColor(0xD8, 0xF0, 0xD8) : QColor(Qt::white));
    p.drawRoundedRect(box, 3, 3);
    if (AiIndex == TcxListView::icoMarked) {
        p.setPen(QPen(QColor(0x20, 0x90, 0x30), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(10, 16), QPointF(14, 21), QPointF(22, 10)}));
    }
    return pm;
}
} // namespace

// Two overlapping boxes: several modules behind one address.
QIcon TcxListView::SharedIcon() {
    // Function-local static, so it is drawn once on the first call; QPixmap needs the GUI
    // application to exist by then.
    static const QIcon icon = [] {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xB0, 0x60, 0x00), 1.5));
        p.setBrush(QColor(0xFF, 0xD0, 0x80));
        p.drawRect(QRectF(1.5, 1.5, 9, 9));
        p.drawRect(QRectF(5.5, 5.5, 9, 9));
        return QIcon(pm);
    }();
    return icon;
}

QIcon TcxListView::DevIcon(int AiIndex) {
    // The enum values 0, 1 and 4 are not contiguous, so they are mapped onto slots 0..2; for
    // example DevIcon(4) returns icons[2], and an unknown index falls back to the reachable icon.
    static const QIcon icons[] = {QIcon(DrawIcon(icoReachable)), QIcon(DrawIcon(icoMarked)),
                                  QIcon(DrawIcon(icoUnreachable))};
    return icons[AiIndex == icoMarked ? 1 : AiIndex == icoUnreachable ? 2 : 0];
}

TcxListView::TcxListView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(6);
    setHeaderLabels({QStringLiteral("选中"), QStringLiteral("IP"), QStringLiteral("名称"),
                     QStringLiteral("MAC"), QStringLiteral("版本"), QStringLiteral("操作")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setIconSize(QSize(32, 32));
    setItemDelegateForColumn(0, new TMarkDelegate(this));
    setToolTip(QStringLiteral("右键点击设备"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* h = header();
    h->setStretchLastSection(false);
    h->setMinimumSectionSize(0);
    // The MAC tells modules apart (several may share a name or an address): never cut it.
    const int mac = qMax(90, fontMetrics().horizontalAdvance(QStringLiteral("DDDDDDDDDDDD")) + 12);
    // Column 5 gets width 0 and is hidden; column 2 stretches to take whatever width remains.
    const int widths[] = {38, 100, 100, mac, 60, 0};
    for (int i = 0; i < 6; ++i)
        h->resizeSection(i, widths[i]);
    h->setSectionResizeMode(2, QHeaderView::Stretch);
    h->setSectionHidden(5, true);
    for (int i = 1; i < 6; ++i)
        headerItem()->setTextAlignment(i, Qt::AlignCenter);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* AItem, int AiColumn) {
        // FbQuiet covers code-made changes, and only column 0 carries the mark.
        if (FbQuiet || AiColumn != 0)
            return;
        const int now = AItem->checkState(0);
        if (AItem->data(0, ROLE_LAST_CHECK).toInt() == now)
            return;
        {
            // Blocking the tree's signals keeps this setData from emitting itemChanged again and
            // re-entering the handler.
            const QSignalBlocker quiet(this);
            AItem->setData(0, ROLE_LAST_CHECK, now);
        }
        emit rowCheckChanged(AItem);
    });
}

// The maps are keyed by raw pointers, so they are emptied together with clear(), which deletes the
// items.
void TcxListView::ClearRows() {
    FDevs.clear();
    FRows.clear();
    clear();
}

QTreeWidgetItem* TcxListView::AddDevRow(const TDevicePtr& ADev) {
    AddDevRows({ADev});
    // A null device adds nothing and yields nullptr.
    return ADev ? RowOfDev(ADev.get()) : nullptr;
}

// Items are built detached and inserted with a single addTopLevelItems call. Null entries are
// skipped. If a device is added twice, it gets two rows, and FRows then points to the newer one.
void TcxListView::AddDevRows(const QList<TDevicePtr>& ADevs) {
    QList<QTreeWidgetItem*> items;
    items.reserve(ADevs.size());
    for (const TDevicePtr& dev : ADevs) {
        if (!dev)
            continue;
        auto* item = new QTreeWidgetItem;
        // The checkable flag is what lets setCheckState store a mark, even though the delegate
        // hides the box.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        // Starts equal to the check state, so the first real mark differs and is reported.
        item->setData(0, ROLE_LAST_CHECK, int(Qt::Unchecked));
        item->setIcon(0, DevIcon(icoReachable));
        item->setData(0, ROLE_ICON, int(icoReachable));
        const QString texts[] = {dev->DsIp(), dev->DsName(), dev->DsMac(), dev->DsVer()};
        for (int i = 0; i < 4; ++i) {
            item->setText(i + 1, texts[i]);
            item->setTextAlignment(i + 1, Qt::AlignCenter);
        }
        FDevs.insert(item, dev);
        FRows.insert(dev.get(), item);
        items.append(item);
    }
    // Inserting fires itemChanged; FbQuiet keeps new rows from reporting a mark change.
    FbQuiet = true;
    addTopLevelItems(items);
    FbQuiet = false;
}

TDevicePtr TcxListView::DevOfRow(const QTreeWidgetItem* AItem) const {
    // An unknown item gives a default weak_ptr, so both a gone device and a foreign row yield
    // nullptr.
    return FDevs.value(AItem).lock();
}

int TcxListView::RowIcon(const QTreeWidgetItem* AItem) const {
    // A row without the role reads as 0, which is icoReachable.
    return AItem->data(0, ROLE_ICON).toInt();
}

void TcxListView::SetRowIcon(QTreeWidgetItem* AItem, int AiIndex) {
    if (RowIcon(AItem) == AiIndex)
        return;
    // setIcon changes column-0 data and would otherwise reach the itemChanged handler.
    FbQuiet = true;
    AItem->setIcon(0, DevIcon(AiIndex));
    AItem->setData(0, ROLE_ICON, AiIndex);
    FbQuiet = false;
}

void TcxListView::SetSharedMark(QTreeWidgetItem* AItem, int AiSharing) {
    // Counts below two clear the mark: AiSharing 1 gives 0 and no icon, while 3 gives the icon
    // with 3 in the tooltip.
    const int n = AiSharing > 1 ? AiSharing : 0;
    // The tooltip also follows a change of language.
    const QString tip = n ? GetResString(resLvSharedHint).arg(n) : QString();
    // The tooltip is compared too, so a language change re-applies the mark even when the count is
    // unchanged.
    if (SharedMark(AItem) == n && AItem->toolTip(COL_IP) == tip)
        return;
    FbQuiet = true;
    AItem->setData(COL_IP, ROLE_SHARED, n);
    AItem->setIcon(COL_IP, n ? SharedIcon() : QIcon());
    AItem->setToolTip(COL_IP, tip);
    FbQuiet = false;
}

int TcxListView::SharedMark(const QTreeWidgetItem* AItem) const {
    return AItem->data(COL_IP, ROLE_SHARED).toInt();
}

void TcxListView::mouseReleaseEvent(QMouseEvent* AEvent) {
    // The base handler runs first so the current row is already updated when mouseUp listeners
    // look at it; the position is in viewport coordinates.
    QTreeWidget::mouseReleaseEvent(AEvent);
    emit mouseUp(AEvent->button(), AEvent->position().toPoint());
}
