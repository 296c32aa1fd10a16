#pragma once

#include "main/GridRow.h"

#include <QStyledItemDelegate>
#include <QVector>

class TcxVerticalGrid;
class QFontMetrics;

// Paints the grid's rows (headers, cells side by side, radio options) and makes the editor of
// one cell. The geometry helpers are shared with the grid's hit test and editor placement.
class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TGridDelegate(TcxVerticalGrid* AGrid);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

    // Equal parts of AArea for AiCount cells, a separator gap between neighbours.
    static QVector<QRect> CellRects(const QRect& AArea, int AiCount, const QFontMetrics& AFm);
    // The part of a cell right of its image: where text, options and the editor go.
    static QRect CellContentRect(const QRect& ACellRect, const TGridCell& ACell);
    int RadioLineHeight() const;
    // Rectangle of option AiOption (two per line) inside a cell's content rectangle.
    QRect RadioOptionRect(const QRect& AContent, int AiOption) const;
    // Option under APos, or -1.
    int RadioOptionAt(const QRect& AContent, const TGridCell& ACell, const QPoint& APos) const;
    static QFont HeaderFont(const QFont& ABase, TGridHeaderStyle AStyle);

    QWidget* CreateCellEditor(QWidget* AParent, const TGridCell& ACell) const;
    static QString EditorText(const QWidget* AEditor);

private:
    void PaintHeader(QPainter* APainter, const QStyleOptionViewItem& AOption, const TGridRow* ARow) const;
    void PaintValues(QPainter* APainter, const QStyleOptionViewItem& AOption, const TGridRow* ARow) const;
    void PaintCell(QPainter* APainter, const QStyleOptionViewItem& AOption, const TGridRow* ARow, int AiCell,
                   const QRect& ARect) const;

    TcxVerticalGrid* FGrid;
};
