#pragma once

#include "main/GridRow.h"

#include <QPointer>
#include <QTreeView>

#include <memory>

class TGridModel;
class TGridDelegate;
class TQueryOrder;
class TOdrParam;
class QKeyEvent;

enum TGridHitKind { ghNone, ghExpandButton, ghHeader, ghCell, ghValueArea };

struct TGridHit {
    TGridHitKind Kind = ghNone;
    TGridRow* Row = nullptr;
    int iCell = -1;
};

// The vertical parameter grid: a row header column and a value area. Category rows form the
// tree; a command row shows one cell per parameter. Only the cell being edited has a widget.
// The cursor may rest on a category row so that the keyboard can open and close it, but only
// command-row cells can be edited or focused as cells.
class TcxVerticalGrid : public QTreeView {
    Q_OBJECT
public:
    explicit TcxVerticalGrid(QWidget* AParent = nullptr);
    ~TcxVerticalGrid() override;

    void ClearRows();
    // Nested; repainting and view layout wait until the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    TGridRow* AddCategoryRow(const QString& AsName, TGridRow* AParent);
    TGridRow* AddCommandRow(const QString& AsName, TGridRow* AParent,
                            const std::shared_ptr<TQueryOrder>& AOrder);
    // Caption, hint, editor kind, choices and initial value from the parameter; -1 when ARow
    // is no command row.
    int AddCell(TGridRow* ARow, TOdrParam* AParam);
    TGridRow* RowByName(const QString& AsName) const;
    void MoveRowToTop(TGridRow* ARow);
    // Every row in grid (pre-)order.
    QList<TGridRow*> Rows() const;
    int RowCount() const;

    void SetRowCaption(TGridRow* ARow, const QString& AsCaption);
    void SetRowHint(TGridRow* ARow, const QString& AsHint);
    void SetHeaderStyle(TGridRow* ARow, TGridHeaderStyle AStyle);
    void SetValueStyle(TGridRow* ARow, TGridValueStyle AStyle);
    TGridValueStyle ValueStyle(TGridRow* ARow) const;
    void SetRowImage(TGridRow* ARow, int AiIndex);
    void SetRowExpanded(TGridRow* ARow, bool AbExpanded);
    bool IsRowExpanded(const TGridRow* ARow) const;

    QVariant CellValue(const TGridRow* ARow, int AiCell) const;
    // A program change: no cellValueChanged.
    void SetCellValue(TGridRow* ARow, int AiCell, const QVariant& AValue);
    int CellImage(const TGridRow* ARow, int AiCell) const;
    void SetCellImage(TGridRow* ARow, int AiCell, int AiIndex);
    void SetCellCaption(TGridRow* ARow, int AiCell, const QString& AsCaption);
    void SetCellNote(TGridRow* ARow, int AiCell, const QString& AsNote);
    // A cell whose value differs from a reference file: a colour of its own, and ASNote
    // (the file's value) first in its tooltip.
    void MarkCellGolden(TGridRow* ARow, int AiCell, const QString& AsNote);
    bool IsCellGoldenMarked(const TGridRow* ARow, int AiCell) const;
    // The marks of one row, or of every row (null).
    void ClearGoldenMarks(TGridRow* ARow = nullptr);

    // APos in viewport coordinates.
    TGridHit HitTest(const QPoint& APos) const;
    // Makes the cell the current one and scrolls to it; takes no keyboard focus.
    void FocusCell(TGridRow* ARow, int AiCell);
    void ScrollToRow(TGridRow* ARow);
    // Commits an open cell editor (may emit cellValueChanged).
    void CommitEditor();
    // Closes an open cell editor without its value.
    void CancelEditor();
    // Opens the editor of a cell (none for radio cells); AFirstKey is typed into it.
    void EditCell(TGridRow* ARow, int AiCell, QKeyEvent* AFirstKey = nullptr);
    QWidget* CellEditor() const { return FEditor; }

    int HeaderWidth() const;
    void SetHeaderWidth(int AiWidth);

    TGridModel* GridModel() const { return FModel; }
    TGridRow* CurrentRow() const;
    // The current cell of the current command row, -1 without one.
    int CurrentCell() const;
    // The cell's rectangle in viewport coordinates; empty when the row is not shown.
    QRect CellRect(const TGridRow* ARow, int AiCell) const;

signals:
    void resized();
    void gridMouseDown(const QPoint& APos);
    void gridMouseUp(const QPoint& APos);
    // APrevious: the cell's value before the change.
    void cellValueChanged(TGridRow* ARow, int AiCell, const QVariant& APrevious);
    void rowsCleared();
    void rowExpandedByKey(TGridRow* ARow);

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool viewportEvent(QEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void scrollContentsBy(int AiDx, int AiDy) override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex& ATopLeft, const QModelIndex& ABottomRight,
                     const QList<int>& ARoles = QList<int>()) override;

private:
    void SetCurrent(TGridRow* ARow, int AiCell);
    // Next (AiStep 1) or previous (-1) cell, across command rows shown.
    void MoveToCell(int AiStep);
    void CommitCellText(TGridRow* ARow, int AiCell, const QString& AsText);
    void UpdateEditorGeometry();
    void SyncExpansion();
    void OnExpanded(const QModelIndex& AIndex);
    void OnCollapsed(const QModelIndex& AIndex);
    void HandlePress(QMouseEvent* AEvent);

    TGridModel* FModel;
    TGridDelegate* FDelegate;
    int FiUpdateDepth = 0;
    int FiCurCell = 0;
    // Grows with every ClearRows, so code that emitted a signal can tell its rows are gone.
    quint64 FiGeneration = 0;
    bool FbKeyExpanding = false;
    QPointer<QWidget> FEditor;
    TGridRow* FEditRow = nullptr;
    int FiEditCell = -1;
};

// BeginUpdate for a scope; EndUpdate also when the scope is left by an exception.
class TGridUpdateLock {
public:
    explicit TGridUpdateLock(TcxVerticalGrid* AGrid) : FGrid(AGrid) { FGrid->BeginUpdate(); }
    ~TGridUpdateLock() { FGrid->EndUpdate(); }
    TGridUpdateLock(const TGridUpdateLock&) = delete;
    TGridUpdateLock& operator=(const TGridUpdateLock&) = delete;

private:
    TcxVerticalGrid* FGrid;
};
