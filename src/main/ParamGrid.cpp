/*
 * Shows parameters as a two-column tree: the header column holds captions, and the value column
 * holds each command row's cells. Category rows nest other rows, while a command row carries a
 * query order and its cells. The rows live in TGridModel, and TGridDelegate paints them and makes
 * editors. This view does hit testing, keyboard moves and runs one cell editor at a time.
 * FiGeneration grows on every ClearRows, so code that commits an edit can tell whether a handler
 * rebuilt the grid meanwhile. While the model is in reset, calls needing the view's layout return
 * early.
 */
#include "main/ParamGrid.h"

#include "main/GridDelegate.h"
#include "main/GridModel.h"
#include "model/Order.h"
#include "model/Param.h"
#include "util/CommaText.h"
#include "util/ProFun.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

namespace {
constexpr int START_HEADER_WIDTH = 284;
} // namespace

// The view's own selection and edit triggers are off: this class starts each edit itself from
// presses and keys.
TcxVerticalGrid::TcxVerticalGrid(QWidget* AParent)
    : QTreeView(AParent), FModel(new TGridModel(this)), FDelegate(new TGridDelegate(this)) {
    setModel(FModel);
    setItemDelegate(FDelegate);
    header()->hide();
    header()->setStretchLastSection(true);
    header()->setMinimumSectionSize(20);
    setColumnWidth(0, START_HEADER_WIDTH);
    setRootIsDecorated(true);
    setUniformRowHeights(false);
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setAllColumnsShowFocus(false);
    setMouseTracking(false);
    connect(this, &QTreeView::expanded, this, &TcxVerticalGrid::OnExpanded);
    connect(this, &QTreeView::collapsed, this, &TcxVerticalGrid::OnCollapsed);
    // After the view's own reset (connected first by setModel) the view knows nothing of the
    // rows' expansion.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TcxVerticalGrid::SyncExpansion);
}

TcxVerticalGrid::~TcxVerticalGrid() = default;

// --- rows ---

void TcxVerticalGrid::ClearRows() {
    // The open editor is cancelled, not committed, so rows about to go receive no value. The
    // generation count tells callers that held rows are gone.
    CancelEditor();
    ++FiGeneration;
    FiCurCell = 0;
    FModel->Clear();
    emit rowsCleared();
}

void TcxVerticalGrid::BeginUpdate() {
    // Only the outermost call turns off painting. The model's batch is begun on every call and
    // ended on every matching EndUpdate.
    if (FiUpdateDepth++ == 0)
        setUpdatesEnabled(false);
    FModel->BeginBatch();
}

void TcxVerticalGrid::EndUpdate() {
    // An unmatched EndUpdate does nothing, so the depth never drops below zero.
    if (FiUpdateDepth == 0)
        return;
    FModel->EndBatch();
    if (--FiUpdateDepth == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

TGridRow* TcxVerticalGrid::AddCategoryRow(const QString& AsName, TGridRow* AParent) {
    // A command row passed as the parent makes the new row a top-level row.
    if (AParent && AParent->IsCommand())
        AParent = nullptr; // a command row holds no rows
    TGridRow* row = FModel->AddRow(grkCategory, AsName, AParent);
    // During a model reset the view's indexes are stale; SyncExpansion opens the parent once the
    // reset ends.
    if (AParent && AParent->bExpanded() && !FModel->InReset())
        setExpanded(FModel->IndexOf(AParent), true);
    return row;
}

TGridRow* TcxVerticalGrid::AddCommandRow(const QString& AsName, TGridRow* AParent,
                                         const std::shared_ptr<TQueryOrder>& AOrder) {
    if (AParent && AParent->IsCommand())
        AParent = nullptr;
    TGridRow* row = FModel->AddRow(grkCommand, AsName, AParent);
    FModel->SetOrder(row, AOrder);
    if (AParent && AParent->bExpanded() && !FModel->InReset())
        setExpanded(FModel->IndexOf(AParent), true);
    return row;
}

// Returns the new cell's index, or -1 when the row is not a command row. A null parameter gives a
// cell with no caption, hint or value.
int TcxVerticalGrid::AddCell(TGridRow* ARow, TOdrParam* AParam) {
    if (!ARow || !ARow->IsCommand())
        return -1;
    TGridCell cell;
    cell.Param = AParam;
    if (AParam) {
        cell.sCaption = AParam->sParamCaption();
        cell.sHint = AParam->sParamHint();
        cell.Kind = GridEditorKind(AParam->sParamType());
        // Combo items and radio items are parsed from the same optional text by different helpers;
        // both start at the parameter's default.
        switch (cell.Kind) {
        case gekComboBox:
            cell.Items = CommaTextEntries(AParam->sParamOptional());
            cell.Value = AParam->sParamDef();
            break;
        case gekRadioGroup:
            cell.Items = SplitByComma(AParam->sParamOptional());
            cell.Value = AParam->sParamDef();
            break;
        case gekTextEdit:
            cell.Value = AParam->sParamDef();
            break;
        // Mask edits and cells without an editor start with no value.
        case gekMaskEdit:
        case gekNone:
            break;
        }
    }
    return FModel->AddCell(ARow, std::move(cell));
}

TGridRow* TcxVerticalGrid::RowByName(const QString& AsName) const {
    return FModel->RowByName(AsName);
}

void TcxVerticalGrid::MoveRowToTop(TGridRow* ARow) {
    FModel->MoveRowToTop(ARow);
}

QList<TGridRow*> TcxVerticalGrid::Rows() const {
    return FModel->Rows();
}

int TcxVerticalGrid::RowCount() const {
    return FModel->RowCount();
}

void TcxVerticalGrid::SetRowCaption(TGridRow* ARow, const QString& AsCaption) {
    if (ARow)
        FModel->SetCaption(ARow, AsCaption);
}

void TcxVerticalGrid::SetRowHint(TGridRow* ARow, const QString& AsHint) {
    if (ARow)
        FModel->SetHint(ARow, AsHint);
}

void TcxVerticalGrid::SetHeaderStyle(TGridRow* ARow, TGridHeaderStyle AStyle) {
    if (ARow)
        FModel->SetHeaderStyle(ARow, AStyle);
}

void TcxVerticalGrid::SetValueStyle(TGridRow* ARow, TGridValueStyle AStyle) {
    if (ARow)
        FModel->SetValueStyle(ARow, AStyle);
}

TGridValueStyle TcxVerticalGrid::ValueStyle(TGridRow* ARow) const {
    // A null row reads as unexecuted.
    return ARow ? ARow->ValueStyle() : cxStyleUnExecuted;
}

void TcxVerticalGrid::SetRowImage(TGridRow* ARow, int AiIndex) {
    if (ARow)
        FModel->SetImage(ARow, AiIndex);
}

void TcxVerticalGrid::SetRowExpanded(TGridRow* ARow, bool AbExpanded) {
    // Command rows have no child rows, so only categories open and close.
    if (!ARow || ARow->IsCommand())
        return;
    // The flag is kept in the model even during a reset, so SyncExpansion can restore it
    // afterwards.
    FModel->SetExpandedFlag(ARow, AbExpanded);
    if (!FModel->InReset())
        setExpanded(FModel->IndexOf(ARow), AbExpanded);
}

bool TcxVerticalGrid::IsRowExpanded(const TGridRow* ARow) const {
    return ARow && ARow->bExpanded();
}

// Reopens flagged rows after a model reset; rows without children are skipped because the view
// cannot open them.
void TcxVerticalGrid::SyncExpansion() {
    for (TGridRow* r : FModel->Rows())
        if (r->bExpanded() && r->ChildCount() > 0)
            setExpanded(FModel->IndexOf(r), true);
}

void TcxVerticalGrid::OnExpanded(const QModelIndex& AIndex) {
    TGridRow* row = FModel->RowOf(AIndex);
    if (!row)
        return;
    FModel->SetExpandedFlag(row, true);
    // FbKeyExpanding is set only around keyboard handling in keyPressEvent, so only key-driven
    // openings emit rowExpandedByKey.
    if (FbKeyExpanding)
        emit rowExpandedByKey(row);
}

void TcxVerticalGrid::OnCollapsed(const QModelIndex& AIndex) {
    if (TGridRow* row = FModel->RowOf(AIndex))
        FModel->SetExpandedFlag(row, false);
    // An editor in a row that was just closed has no valid rectangle, and UpdateEditorGeometry
    // commits it.
    UpdateEditorGeometry();
}

// --- cells ---

QVariant TcxVerticalGrid::CellValue(const TGridRow* ARow, int AiCell) const {
    return ARow && ARow->HasCell(AiCell) ? ARow->Cell(AiCell).Value : QVariant();
}

void TcxVerticalGrid::SetCellValue(TGridRow* ARow, int AiCell, const QVariant& AValue) {
    if (!ARow || !ARow->HasCell(AiCell))
        return;
    ARow->Cell(AiCell).Value = AValue;
    FModel->CellChanged(ARow);
}

// -1 when the row or cell does not exist.
int TcxVerticalGrid::CellImage(const TGridRow* ARow, int AiCell) const {
    return ARow && ARow->HasCell(AiCell) ? ARow->Cell(AiCell).iImage : -1;
}

void TcxVerticalGrid::SetCellImage(TGridRow* ARow, int AiCell, int AiIndex) {
    if (!ARow || !ARow->HasCell(AiCell))
        return;
    ARow->Cell(AiCell).iImage = AiIndex;
    FModel->CellChanged(ARow);
    // The image is part of the cell's content area, so an open editor is placed again.
    UpdateEditorGeometry();
}

void TcxVerticalGrid::SetCellCaption(TGridRow* ARow, int AiCell, const QString& AsCaption) {
    if (!ARow || !ARow->HasCell(AiCell))
        return;
    ARow->Cell(AiCell).sCaption = AsCaption;
    // Only the header column is repainted; no change signal is sent.
    if (!FModel->InReset())
        update(FModel->IndexOf(ARow, 0));
}

void TcxVerticalGrid::SetCellNote(TGridRow* ARow, int AiCell, const QString& AsNote) {
    // The note is read only when a tooltip is built, so nothing is repainted.
    if (ARow && ARow->HasCell(AiCell))
        ARow->Cell(AiCell).sNote = AsNote;
}

void TcxVerticalGrid::MarkCellGolden(TGridRow* ARow, int AiCell, const QString& AsNote) {
    if (!ARow || !ARow->HasCell(AiCell))
        return;
    ARow->Cell(AiCell).bGoldenMark = true;
    ARow->Cell(AiCell).sGoldenNote = AsNote;
    FModel->CellChanged(ARow);
}

bool TcxVerticalGrid::IsCellGoldenMarked(const TGridRow* ARow, int AiCell) const {
    return ARow && ARow->HasCell(AiCell) && ARow->Cell(AiCell).bGoldenMark;
}

void TcxVerticalGrid::ClearGoldenMarks(TGridRow* ARow) {
    // A null row means every row. Only rows that actually had a mark send a change signal.
    for (TGridRow* row : ARow ? QList<TGridRow*>{ARow} : Rows()) {
        bool had = false;
        for (int i = 0; i < row->CellCount(); ++i) {
            had = had || row->Cell(i).bGoldenMark;
            row->Cell(i).bGoldenMark = false;
            row->Cell(i).sGoldenNote.clear();
        }
        if (had)
            FModel->CellChanged(row);
    }
}

// Empty during a reset, or when the row is not laid out (for example inside a closed category).
// The value column, less its bottom pixel, is split by CellRects into one rectangle per cell.
QRect TcxVerticalGrid::CellRect(const TGridRow* ARow, int AiCell) const {
    if (!ARow || !ARow->HasCell(AiCell) || FModel->InReset())
        return QRect();
    const QRect area = visualRect(FModel->IndexOf(ARow, 1));
    if (!area.isValid())
        return QRect();
    return TGridDelegate::CellRects(area.adjusted(0, 0, 0, -1), ARow->CellCount(), fontMetrics()).at(AiCell);
}

TGridHit TcxVerticalGrid::HitTest(const QPoint& APos) const {
    TGridHit hit;
    if (FModel->InReset())
        return hit; // the view's layout is stale until EndUpdate
    const QModelIndex idx = indexAt(APos);
    TGridRow* row = FModel->RowOf(idx);
    if (!row)
        return hit;
    hit.Row = row;
    if (idx.column() == 0) {
        const QRect item = visualRect(idx);
        // The expand button is the indentation-wide strip left of the header item. With an
        // indentation of 20 and an item left edge at 40, it spans x 20 to 39.
        const QRect button(item.left() - indentation(), item.top(), indentation(), item.height());
        hit.Kind = row->ChildCount() > 0 && button.contains(APos) ? ghExpandButton : ghHeader;
        return hit;
    }
    // A point in the value column but between cells stays as ghValueArea.
    hit.Kind = ghValueArea;
    for (int i = 0; i < row->CellCount(); ++i)
        if (CellRect(row, i).contains(APos)) {
            hit.Kind = ghCell;
            hit.iCell = i;
            break;
        }
    return hit;
}

TGridRow* TcxVerticalGrid::CurrentRow() const {
    return FModel->RowOf(currentIndex());
}

int TcxVerticalGrid::CurrentCell() const {
    const TGridRow* row = CurrentRow();
    if (!row || !row->IsCommand() || row->CellCount() == 0)
        return -1;
    // FiCurCell may belong to a wider row seen before, so it is clamped. For example, 3 on a row
    // of 2 cells gives 1.
    return qBound(0, FiCurCell, row->CellCount() - 1);
}

void TcxVerticalGrid::SetCurrent(TGridRow* ARow, int AiCell) {
    // A negative cell becomes 0, and the current index is always in the value column.
    FiCurCell = qMax(0, AiCell);
    const QModelIndex idx = FModel->IndexOf(ARow, 1);
    if (currentIndex() != idx)
        setCurrentIndex(idx);
    viewport()->update(visualRect(idx));
}

void TcxVerticalGrid::FocusCell(TGridRow* ARow, int AiCell) {
    if (!ARow || !ARow->IsCommand() || FModel->InReset())
        return;
    SetCurrent(ARow, AiCell);
    ScrollToRow(ARow);
}

void TcxVerticalGrid::ScrollToRow(TGridRow* ARow) {
    if (ARow && !FModel->InReset())
        scrollTo(FModel->IndexOf(ARow, 0));
}

// The step first moves within the current row. Past its end, the search walks rows in display
// order and enters the next command row that has cells.
void TcxVerticalGrid::MoveToCell(int AiStep) {
    TGridRow* row = CurrentRow();
    int cell = row && row->IsCommand() ? CurrentCell() : -1;
    if (row && cell >= 0 && row->HasCell(cell + AiStep)) {
        FocusCell(row, cell + AiStep);
        return;
    }
    // Command rows in the order they are shown; rows inside closed categories are skipped.
    QModelIndex idx = FModel->IndexOf(row, 0);
    for (;;) {
        // With no current row, a forward step starts at the first top-level row, and a backward
        // step finds nothing and returns.
        idx = idx.isValid() ? (AiStep > 0 ? indexBelow(idx) : indexAbove(idx))
                            : (AiStep > 0 ? FModel->index(0, 0) : QModelIndex());
        TGridRow* next = FModel->RowOf(idx);
        if (!next)
            return;
        if (next->IsCommand() && next->CellCount() > 0) {
            // Going forward enters at the first cell, and going back enters at the last.
            FocusCell(next, AiStep > 0 ? 0 : next->CellCount() - 1);
            return;
        }
    }
}

// --- editing ---

void TcxVerticalGrid::EditCell(TGridRow* ARow, int AiCell, QKeyEvent* AFirstKey) {
    // Radio cells never get an editor widget; a press or Space chooses their option.
    if (!ARow || !ARow->HasCell(AiCell) || ARow->Cell(AiCell).Kind == gekRadioGroup)
        return;
    // Committing may emit cellValueChanged, whose handler may call ClearRows; a changed generation
    // means ARow may no longer exist.
    const quint64 generation = FiGeneration;
    CommitEditor();
    if (generation != FiGeneration)
        return; // a handler of the commit rebuilt the grid
    FocusCell(ARow, AiCell);
    const QRect rect = TGridDelegate::CellContentRect(CellRect(ARow, AiCell), ARow->Cell(AiCell));
    // A cell with no visible content area gets no editor.
    if (!rect.isValid())
        return;
    QWidget* ed = FDelegate->CreateCellEditor(viewport(), ARow->Cell(AiCell));
    FEditor = ed;
    FEditRow = ARow;
    FiEditCell = AiCell;
    ed->installEventFilter(this);
    QLineEdit* line = qobject_cast<QLineEdit*>(ed);
    if (auto* cb = qobject_cast<QComboBox*>(ed)) {
        line = cb->lineEdit();
        line->installEventFilter(this);
        // Picking a choice from the list is a finished edit.
        connect(cb, &QComboBox::activated, this, [this, ed] {
            if (FEditor == ed)
                CommitEditor();
        });
    }
    ed->setGeometry(rect);
    ed->show();
    ed->setFocus(Qt::OtherFocusReason);
    if (line) {
        line->selectAll();
        // The first key is replayed after selectAll, so typing replaces the old text instead of
        // appending.
        if (AFirstKey)
            QApplication::sendEvent(line, AFirstKey);
    }
}

void TcxVerticalGrid::CommitEditor() {
    if (!FEditor)
        return;
    // The editor's text and target are read before CancelEditor clears them. The value is
    // committed only once no editor is open, so a handler that opens another edit or rebuilds the
    // grid finds a closed one.
    QWidget* ed = FEditor;
    TGridRow* row = FEditRow;
    const int cell = FiEditCell;
    const QString text = TGridDelegate::EditorText(ed);
    CancelEditor();
    CommitCellText(row, cell, text);
}

void TcxVerticalGrid::CancelEditor() {
    if (!FEditor)
        return;
    QWidget* ed = FEditor;
    FEditor = nullptr;
    FEditRow = nullptr;
    FiEditCell = -1;
    // Whether the editor held the focus is checked before the editor is hidden, because hiding it
    // moves the focus.
    const bool hadFocus = ed->isAncestorOf(QApplication::focusWidget()) || ed->hasFocus();
    ed->removeEventFilter(this);
    if (auto* cb = qobject_cast<QComboBox*>(ed))
        cb->lineEdit()->removeEventFilter(this);
    // Focus first: hiding a focused editor would pass the focus on as a Tab press would.
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    ed->hide();
    // Deleted later because this may run inside the editor's own event, through eventFilter on
    // Escape or Enter.
    ed->deleteLater();
}

void TcxVerticalGrid::CommitCellText(TGridRow* ARow, int AiCell, const QString& AsText) {
    if (!ARow || !ARow->HasCell(AiCell))
        return;
    TGridCell& cell = ARow->Cell(AiCell);
    // An empty edit of a cell without a value is no change.
    const bool same = cell.Value.isNull() ? AsText.isEmpty() : cell.Value.toString() == AsText;
    if (same)
        return;
    const QVariant previous = cell.Value;
    cell.Value = AsText;
    FModel->CellChanged(ARow);
    emit cellValueChanged(ARow, AiCell, previous);
}

void TcxVerticalGrid::UpdateEditorGeometry() {
    if (!FEditor)
        return;
    const QRect rect =
        TGridDelegate::CellContentRect(CellRect(FEditRow, FiEditCell), FEditRow->Cell(FiEditCell));
    if (!rect.isValid()) {
        CommitEditor(); // its row was closed away
        return;
    }
    FEditor->setGeometry(rect);
}

bool TcxVerticalGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
    QWidget* w = qobject_cast<QWidget*>(AWatched);
    // Events of widgets other than the open editor and its children pass through unchanged.
    if (!FEditor || !w || (w != FEditor && !FEditor->isAncestorOf(w)))
        return QTreeView::eventFilter(AWatched, AEvent);
    if (AEvent->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(AEvent);
        switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            const quint64 generation = FiGeneration;
            // Enter and Tab commit and move to the next cell, and Backtab commits and moves back.
            CommitEditor();
            // A handler of the change may have rebuilt the grid: then there is no next cell.
            if (generation == FiGeneration)
                MoveToCell(ke->key() == Qt::Key_Backtab ? -1 : 1);
            return true;
        }
        case Qt::Key_Escape:
            CancelEditor();
            return true;
        default:
            break;
        }
    } else if (AEvent->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(AEvent)->reason();
        // Opening a popup or switching windows does not end the edit.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            // Decided after the focus has settled: it may move inside the editor (combo).
            QPointer<QWidget> ed = FEditor;
            // Runs once the focus has settled. The edit is committed only if the same editor is
            // still open and the focus ended up outside it.
            QTimer::singleShot(0, this, [this, ed] {
                QWidget* f = QApplication::focusWidget();
                if (ed && FEditor == ed && f != ed && !ed->isAncestorOf(f))
                    CommitEditor();
            });
        }
    }
    return QTreeView::eventFilter(AWatched, AEvent);
}

// --- events ---

void TcxVerticalGrid::resizeEvent(QResizeEvent* AEvent) {
    QTreeView::resizeEvent(AEvent);
    emit resized();
}

void TcxVerticalGrid::scrollContentsBy(int AiDx, int AiDy) {
    QTreeView::scrollContentsBy(AiDx, AiDy);
    UpdateEditorGeometry();
}

void TcxVerticalGrid::updateGeometries() {
    QTreeView::updateGeometries();
    UpdateEditorGeometry();
}

void TcxVerticalGrid::HandlePress(QMouseEvent* AEvent) {
    // Any open edit is committed first, and the view gets the focus whichever button was pressed;
    // only the left button goes on.
    AEvent->accept();
    CommitEditor();
    setFocus(Qt::MouseFocusReason);
    if (AEvent->button() != Qt::LeftButton)
        return;
    const TGridHit hit = HitTest(AEvent->position().toPoint());
    if (!hit.Row)
        return;
    switch (hit.Kind) {
    case ghExpandButton:
        SetRowExpanded(hit.Row, !hit.Row->bExpanded());
        break;
    case ghCell: {
        const TGridCell& cell = hit.Row->Cell(hit.iCell);
        SetCurrent(hit.Row, hit.iCell);
        if (cell.Kind == gekRadioGroup) {
            const QRect content = TGridDelegate::CellContentRect(CellRect(hit.Row, hit.iCell), cell);
            const int option = FDelegate->RadioOptionAt(content, cell, AEvent->position().toPoint());
            if (option >= 0)
                CommitCellText(hit.Row, hit.iCell, cell.Items.at(option));
        } else {
            EditCell(hit.Row, hit.iCell);
        }
        break;
    }
    case ghHeader:
    case ghValueArea:
        if (hit.Row->IsCommand())
            SetCurrent(hit.Row, CurrentRow() == hit.Row ? FiCurCell : 0);
        break;
    case ghNone:
        break;
    }
}

void TcxVerticalGrid::mousePressEvent(QMouseEvent* AEvent) {
    // Before the grid reacts: the window wants the state the press found.
    emit gridMouseDown(AEvent->position().toPoint());
    HandlePress(AEvent);
}

void TcxVerticalGrid::mouseDoubleClickEvent(QMouseEvent* AEvent) {
    // The second press of a double click is a press like any other.
    emit gridMouseDown(AEvent->position().toPoint());
    HandlePress(AEvent);
}

void TcxVerticalGrid::mouseReleaseEvent(QMouseEvent* AEvent) {
    AEvent->accept();
    emit gridMouseUp(AEvent->position().toPoint());
}

void TcxVerticalGrid::mouseMoveEvent(QMouseEvent* AEvent) {
    // No drag selection: the grid selects nothing.
    if (AEvent->buttons() == Qt::NoButton)
        QTreeView::mouseMoveEvent(AEvent);
}

void TcxVerticalGrid::keyPressEvent(QKeyEvent* AEvent) {
    TGridRow* row = CurrentRow();
    const int cell = CurrentCell();
    const bool onCell = cell >= 0;
    const bool radio = onCell && row->Cell(cell).Kind == gekRadioGroup;
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        // Enter or F2 edits a non-radio cell and moves on from a radio cell. On a row with
        // children and no cell, it toggles the row open or closed.
        if (onCell && !radio)
            EditCell(row, cell);
        else if (onCell)
            MoveToCell(1);
        else if (row && row->ChildCount() > 0) {
            FbKeyExpanding = true;
            SetRowExpanded(row, !row->bExpanded());
            FbKeyExpanding = false;
        }
        AEvent->accept();
        return;
    case Qt::Key_Tab:
        MoveToCell(1);
        AEvent->accept();
        return;
    case Qt::Key_Backtab:
        MoveToCell(-1);
        AEvent->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (row && row->IsCommand()) {
            // Left and Right stay inside a command row and are never passed to the tree view, even
            // at the row's ends.
            const int next = cell + (AEvent->key() == Qt::Key_Right ? 1 : -1);
            if (onCell && row->HasCell(next))
                SetCurrent(row, next);
            AEvent->accept();
            return;
        }
        break;
    case Qt::Key_Space:
        if (radio && !row->Cell(cell).Items.isEmpty()) {
            const TGridCell& c = row->Cell(cell);
            // Space cycles radio options. With items A, B and C and value "C", the index 2 becomes
            // (2+1)%3 = 0, which is "A". A null value starts from -1 and also gives "A".
            const int at = c.Value.isNull() ? -1 : int(c.Items.indexOf(c.Value.toString()));
            CommitCellText(row, cell, c.Items.at((at + 1) % c.Items.size()));
            AEvent->accept();
            return;
        }
        break;
    default:
        break;
    }
    const QString text = AEvent->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (printable && row && row->IsCommand()) {
        // Typing starts an edit; it never searches rows by caption.
        if (onCell && !radio)
            EditCell(row, cell, AEvent);
        AEvent->accept();
        return;
    }
    // Printable keys are otherwise swallowed. The exception is the keys from Asterisk to Minus (*
    // + , -) with a row current, which go to the tree view for opening and closing rows.
    if (printable && !(row && AEvent->key() >= Qt::Key_Asterisk && AEvent->key() <= Qt::Key_Minus)) {
        AEvent->accept();
        return;
    }
    // Set so that rows the tree view opens from these keys emit rowExpandedByKey.
    FbKeyExpanding = true;
    QTreeView::keyPressEvent(AEvent);
    FbKeyExpanding = false;
}

bool TcxVerticalGrid::viewportEvent(QEvent* AEvent) {
    if (AEvent->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(AEvent);
        const TGridHit hit = HitTest(he->pos());
        QString tip;
        if (hit.Kind == ghCell) {
            const TGridCell& cell = hit.Row->Cell(hit.iCell);
            QStringList parts;
            // A cell's tip joins its golden note (only while marked), its note and its hint, one
            // per line, skipping the empty ones.
            for (const QString& part :
                 {cell.bGoldenMark ? cell.sGoldenNote : QString(), cell.sNote, cell.sHint})
                if (!part.isEmpty())
                    parts << part;
            tip = parts.join(QLatin1Char('\n'));
        } else if (hit.Kind == ghHeader || hit.Kind == ghExpandButton) {
            tip = hit.Row->sHint();
            // A command row's header names its cells: the part under the pointer tells which.
            if (tip.isEmpty() && hit.Row->IsCommand())
                for (int i = 0; i < hit.Row->CellCount(); ++i) {
                    // The header column is split the same way as the cells, so the pointer's x
                    // position picks the cell whose hint is shown.
                    const QRect header = visualRect(FModel->IndexOf(hit.Row, 0));
                    const QRect part =
                        TGridDelegate::CellRects(header, hit.Row->CellCount(), fontMetrics()).at(i);
                    if (he->pos().x() >= part.left() && he->pos().x() <= part.right())
                        tip = hit.Row->Cell(i).sHint;
                }
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), tip, viewport());
        // Every tooltip event is handled here, so the view's own tooltip never appears.
        return true;
    }
    return QTreeView::viewportEvent(AEvent);
}

int TcxVerticalGrid::HeaderWidth() const {
    return columnWidth(0);
}

void TcxVerticalGrid::SetHeaderWidth(int AiWidth) {
    setColumnWidth(0, AiWidth);
}

void TcxVerticalGrid::dataChanged(const QModelIndex& ATopLeft, const QModelIndex& ABottomRight,
                                  const QList<int>& ARoles) {
    Q_UNUSED(ATopLeft);
    Q_UNUSED(ABottomRight);
    Q_UNUSED(ARoles);
    // A row's height follows its editor kinds and choices, fixed when the row is built, so a
    // value or a look that changes needs only a repaint. The tree view would find the row's
    // place by summing the heights of all rows above it, for each of a few thousand replies.
    viewport()->update();
}
