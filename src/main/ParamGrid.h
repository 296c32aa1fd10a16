#pragma once

#include <QTreeWidget>

// The vertical parameter grid: category rows and command rows with their value cells.
// Rows are found by name (the object name convention "cxGrid_...").
class TcxVerticalGrid : public QTreeWidget {
    Q_OBJECT
public:
    explicit TcxVerticalGrid(QWidget* parent = nullptr);

    QTreeWidgetItem* AddRow(const QString& AsName, const QString& AsCaption,
                            QTreeWidgetItem* AParent = nullptr);
    QTreeWidgetItem* RowByName(const QString& AsName) const;
    void ClearRows();
    int RowCount() const;
    void BeginUpdate();
    void EndUpdate();

    int HeaderWidth() const { return columnWidth(0); }
    void SetHeaderWidth(int AiWidth) { setColumnWidth(0, AiWidth); }

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int FiUpdateDepth = 0;
};

// Role under which a grid row keeps its name.
constexpr int GRID_ROW_NAME_ROLE = Qt::UserRole + 1;
