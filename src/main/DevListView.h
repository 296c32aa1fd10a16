#pragma once

#include <QTreeWidget>

// The device list in report form: a selection column, then IP, name, MAC and version.
class TcxListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TcxListView(QWidget* parent = nullptr);
    void ClearRows() { clear(); }
    int RowCount() const { return topLevelItemCount(); }
};
