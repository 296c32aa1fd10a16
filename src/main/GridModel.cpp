/*
 * Serves a tree of TGridRow objects to Qt views, with two columns per row. Each index stores its
 * row as the internal pointer, and each row records its parent and its position among its siblings
 * (FiIndex), so index, parent and IndexOf need no search. Structural changes go through AddRow,
 * MoveRowToTop and Clear. Outside a batch these emit fine-grained insert and move signals; inside
 * BeginBatch/EndBatch they open one model reset that the outermost EndBatch closes. While that
 * reset is open, RowChanged drops data-change signals.
 */
#include "main/GridModel.h"

#include "model/Param.h"

TGridModel::TGridModel(QObject* AParent) : QAbstractItemModel(AParent) {}

TGridModel::~TGridModel() = default;

TGridRow* TGridModel::RowOf(const QModelIndex& AIndex) const {
    return AIndex.isValid() ? static_cast<TGridRow*>(AIndex.internalPointer()) : nullptr;
}

QModelIndex TGridModel::IndexOf(const TGridRow* ARow, int AiColumn) const {
    if (!ARow)
        return QModelIndex();
    return createIndex(ARow->FiIndex, AiColumn, const_cast<TGridRow*>(ARow));
}

// Only column 0 of a row can be a parent, and FRoot stands for the invalid index. Both columns of
// a row carry the same TGridRow pointer.
QModelIndex TGridModel::index(int AiRow, int AiColumn, const QModelIndex& AParent) const {
    if (AParent.isValid() && AParent.column() != 0)
        return QModelIndex();
    const TGridRow* p = AParent.isValid() ? RowOf(AParent) : &FRoot;
    if (AiRow < 0 || AiRow >= p->ChildCount() || AiColumn < 0 || AiColumn > 1)
        return QModelIndex();
    return createIndex(AiRow, AiColumn, p->Child(AiRow));
}

// Top-level rows have a null FParent because FRoot is never set as a parent, so they get the
// invalid index as their parent.
QModelIndex TGridModel::parent(const QModelIndex& AChild) const {
    const TGridRow* r = RowOf(AChild);
    return r && r->FParent ? IndexOf(r->FParent) : QModelIndex();
}

int TGridModel::rowCount(const QModelIndex& AParent) const {
    if (!AParent.isValid())
        return FRoot.ChildCount();
    // The value column never has children.
    return AParent.column() == 0 ? RowOf(AParent)->ChildCount() : 0;
}

int TGridModel::columnCount(const QModelIndex&) const {
    return 2;
}

bool TGridModel::hasChildren(const QModelIndex& AParent) const {
    return rowCount(AParent) > 0;
}

QVariant TGridModel::data(const QModelIndex& AIndex, int AiRole) const {
    const TGridRow* r = RowOf(AIndex);
    if (!r)
        return QVariant();
    // Column 1's display text joins the cell values with commas; cells holding 1 and "on" give
    // "1,on". The tooltip is the hint, shown on the header column only.
    if (AiRole == Qt::DisplayRole) {
        if (AIndex.column() == 0)
            return r->FsCaption;
        QStringList values;
        for (const TGridCell& c : r->FCells)
            values << c.Value.toString();
        return values.join(QLatin1Char(','));
    }
    if (AiRole == Qt::ToolTipRole && AIndex.column() == 0)
        return r->FsHint;
    return QVariant();
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& AIndex) const {
    const TGridRow* r = RowOf(AIndex);
    if (!r)
        return Qt::NoItemFlags;
    // No row gets a selectable or editable flag from the model.
    return r->IsCommand() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::ItemIsEnabled;
}

// Begins the reset at most once; further changes in the same batch only add to it.
void TGridModel::StartReset() {
    if (!FbResetting) {
        beginResetModel();
        FbResetting = true;
    }
}

void TGridModel::BeginBatch() {
    ++FiBatch;
}

void TGridModel::EndBatch() {
    // Nested batches count up, and only the outermost EndBatch finishes a pending reset. An
    // EndBatch with no batch open is ignored.
    if (FiBatch > 0 && --FiBatch == 0 && FbResetting) {
        FbResetting = false;
        endResetModel();
    }
}

// Clearing the children destroys every row with its subtree, so row pointers taken earlier become
// invalid. Outside a batch the reset begins and ends here; inside one, EndBatch finishes it.
void TGridModel::Clear() {
    StartReset();
    FRoot.FChildren.clear();
    FByName.clear();
    FiRowCount = 0;
    if (FiBatch == 0) {
        FbResetting = false;
        endResetModel();
    }
}

// A new row always goes after its siblings, at position pos. A name already in FByName keeps
// pointing at its first row. FiRowCount counts rows at every depth.
TGridRow* TGridModel::AddRow(TGridRowKind AKind, const QString& AsName, TGridRow* AParent) {
    auto& siblings = ChildrenOf(AParent);
    const int pos = int(siblings.size());
    const bool single = FiBatch == 0;
    if (single)
        beginInsertRows(IndexOf(AParent), pos, pos);
    else
        StartReset();
    auto row = std::make_unique<TGridRow>(AKind, AsName);
    row->FParent = AParent;
    row->FiIndex = pos;
    TGridRow* r = row.get();
    siblings.push_back(std::move(row));
    if (!FByName.contains(AsName))
        FByName.insert(AsName, r);
    ++FiRowCount;
    if (single)
        endInsertRows();
    return r;
}

// Returns early only when the row is already the first top-level row. The row moves with its
// children. The siblings after its old place and all top-level rows are then renumbered, so each
// FiIndex matches its position again.
void TGridModel::MoveRowToTop(TGridRow* ARow) {
    if (!ARow || (!ARow->FParent && ARow->FiIndex == 0))
        return;
    TGridRow* oldParent = ARow->FParent;
    auto& from = ChildrenOf(oldParent);
    const int src = ARow->FiIndex;
    const bool single = FiBatch == 0;
    if (single)
        beginMoveRows(IndexOf(oldParent), src, src, QModelIndex(), 0);
    else
        StartReset();
    std::unique_ptr<TGridRow> owned = std::move(from[size_t(src)]);
    from.erase(from.begin() + src);
    for (size_t i = size_t(src); i < from.size(); ++i)
        from[i]->FiIndex = int(i);
    auto& top = FRoot.FChildren;
    top.insert(top.begin(), std::move(owned));
    for (size_t i = 0; i < top.size(); ++i)
        top[i]->FiIndex = int(i);
    ARow->FParent = nullptr;
    if (single)
        endMoveRows();
}

QList<TGridRow*> TGridModel::Rows() const {
    QList<TGridRow*> out;
    out.reserve(FiRowCount);
    // Pre-order without recursion: a catalogue may nest deeply.
    std::vector<std::pair<const TGridRow*, int>> stack{{&FRoot, 0}};
    // Each stack entry holds a row and the index of its next child to visit. For example, a root
    // with A (child A1) and B gives A, A1, B.
    while (!stack.empty()) {
        auto& [row, next] = stack.back();
        if (next >= row->ChildCount()) {
            stack.pop_back();
            continue;
        }
        TGridRow* child = row->Child(next++);
        out << child;
        if (child->ChildCount() > 0)
            stack.emplace_back(child, 0);
    }
    return out;
}

// Sends no signal while a reset is open: the view must not be given indexes then, and ending the
// reset refreshes everything anyway.
void TGridModel::RowChanged(TGridRow* ARow, int AiFirstColumn, int AiLastColumn) {
    if (!FbResetting && ARow)
        emit dataChanged(IndexOf(ARow, AiFirstColumn), IndexOf(ARow, AiLastColumn));
}

void TGridModel::SetOrder(TGridRow* ARow, const std::shared_ptr<TQueryOrder>& AOrder) {
    ARow->FOrder = AOrder;
}

void TGridModel::SetCaption(TGridRow* ARow, const QString& AsCaption) {
    ARow->FsCaption = AsCaption;
    RowChanged(ARow, 0, 0);
}

// Sends no signal, since the hint is read only when a tooltip is asked for.
void TGridModel::SetHint(TGridRow* ARow, const QString& AsHint) {
    ARow->FsHint = AsHint;
}

void TGridModel::SetHeaderStyle(TGridRow* ARow, TGridHeaderStyle AStyle) {
    ARow->FHeaderStyle = AStyle;
    RowChanged(ARow, 0, 0);
}

// An unchanged style emits nothing, so repeated state updates cost no repaint.
void TGridModel::SetValueStyle(TGridRow* ARow, TGridValueStyle AStyle) {
    if (ARow->FValueStyle == AStyle)
        return;
    ARow->FValueStyle = AStyle;
    RowChanged(ARow, 1, 1);
}

void TGridModel::SetImage(TGridRow* ARow, int AiImage) {
    ARow->FiImage = AiImage;
    RowChanged(ARow, 0, 0);
}

// Returns the index of the new cell within the row.
int TGridModel::AddCell(TGridRow* ARow, TGridCell ACell) {
    ARow->FCells.push_back(std::move(ACell));
    // The view re-reads the row height on a data change, so a taller radio cell shows.
    RowChanged(ARow, 1, 1);
    return ARow->CellCount() - 1;
}

void TGridModel::CellChanged(TGridRow* ARow) {
    RowChanged(ARow, 1, 1);
}
