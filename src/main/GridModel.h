#pragma once

#include "main/GridRow.h"

#include <QAbstractItemModel>
#include <QHash>

// The row tree of the parameter grid. Column 0 is the row header, column 1 the value area.
// Between BeginBatch and EndBatch structural changes become one model reset, so that building
// thousands of rows does not make the view lay itself out once per row.
class TGridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TGridModel(QObject* AParent = nullptr);
    ~TGridModel() override;

    QModelIndex index(int AiRow, int AiColumn, const QModelIndex& AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& AChild) const override;
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int AiRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

    TGridRow* RowOf(const QModelIndex& AIndex) const;
    // Invalid for nullptr.
    QModelIndex IndexOf(const TGridRow* ARow, int AiColumn = 0) const;

    void BeginBatch();
    void EndBatch();
    // A batch has begun a model reset that is not finished yet: the view must not be asked
    // about indexes now.
    bool InReset() const { return FbResetting; }

    void Clear();
    TGridRow* AddRow(TGridRowKind AKind, const QString& AsName, TGridRow* AParent);
    // The first row added under that name.
    TGridRow* RowByName(const QString& AsName) const { return FByName.value(AsName, nullptr); }
    void MoveRowToTop(TGridRow* ARow);
    QList<TGridRow*> Rows() const;
    int RowCount() const { return FiRowCount; }
    int TopCount() const { return FRoot.ChildCount(); }
    TGridRow* Top(int AiIndex) const { return FRoot.Child(AiIndex); }

    void SetOrder(TGridRow* ARow, const std::shared_ptr<TQueryOrder>& AOrder);
    void SetCaption(TGridRow* ARow, const QString& AsCaption);
    void SetHint(TGridRow* ARow, const QString& AsHint);
    void SetHeaderStyle(TGridRow* ARow, TGridHeaderStyle AStyle);
    void SetValueStyle(TGridRow* ARow, TGridValueStyle AStyle);
    void SetImage(TGridRow* ARow, int AiImage);
    // Only the row's record; the view's state is the grid's business.
    void SetExpandedFlag(TGridRow* ARow, bool AbExpanded) { ARow->FbExpanded = AbExpanded; }
    int AddCell(TGridRow* ARow, TGridCell ACell);
    // Tells the view that a cell of the row changed.
    void CellChanged(TGridRow* ARow);

private:
    void StartReset();
    void RowChanged(TGridRow* ARow, int AiFirstColumn, int AiLastColumn);
    std::vector<std::unique_ptr<TGridRow>>& ChildrenOf(TGridRow* AParent) {
        return AParent ? AParent->FChildren : FRoot.FChildren;
    }

    TGridRow FRoot{grkCategory, QString()}; // holds the top-level rows; never exposed
    QHash<QString, TGridRow*> FByName;
    int FiRowCount = 0;
    int FiBatch = 0;
    bool FbResetting = false;
};
