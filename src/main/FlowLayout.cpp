/*
 * Implements a wrapping flow layout that owns its QLayoutItems. A single DoLayout pass both places
 * items (from setGeometry) and measures height for a given width (from heightForWidth, in
 * test-only mode).
 */
#include "main/FlowLayout.h"

#include <QWidget>

TFlowLayout::TFlowLayout(QWidget* AParent, int AiSpacing) : QLayout(AParent) {
    setSpacing(AiSpacing);
    setContentsMargins(2, 2, 2, 2);
}

TFlowLayout::~TFlowLayout() {
    // Deletes the layout items it owns; the widgets themselves stay with their parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::SetWrap(bool AbWrap) {
    FbWrap = AbWrap;
    invalidate();
}

void TFlowLayout::addItem(QLayoutItem* AItem) {
    FItems.append(AItem);
}

QLayoutItem* TFlowLayout::takeAt(int AIndex) {
    // An out-of-range index yields nullptr, which also ends the destructor's loop.
    return AIndex >= 0 && AIndex < FItems.size() ? FItems.takeAt(AIndex) : nullptr;
}

QSize TFlowLayout::minimumSize() const {
    // The largest single item plus margins, since wrapping lets each line hold as little as one
    // item.
    QSize size;
    for (const QLayoutItem* item : FItems)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& ARect) {
    QLayout::setGeometry(ARect);
    DoLayout(ARect, false);
}

int TFlowLayout::DoLayout(const QRect& ARect, bool AbTestOnly) const {
    const QMargins m = contentsMargins();
    const QRect area = ARect.marginsRemoved(m);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : FItems) {
        // Hidden widgets take no space and cause no wrap.
        if (item->widget() && !item->widget()->isVisibleTo(item->widget()->parentWidget()))
            continue;
        const QSize hint = item->sizeHint();
        // Wraps only when the item is not the first on its line, so an item wider than the area
        // sits alone. Example: with area right edge 99 and x=60, an item of width 50 reaches 110 >
        // 100 and wraps.
        if (FbWrap && x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + spacing();
            lineHeight = 0;
        }
        if (!AbTestOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing();
        lineHeight = qMax(lineHeight, hint.height());
    }
    // The bottom of the last line relative to the rect's top, plus the bottom margin. For example,
    // with margins of 2 and one 20-high line: 2+20-0+2 = 24.
    return y + lineHeight - ARect.y() + m.bottom();
}
