#pragma once

#include "model/Device.h"

#include <QHash>
#include <QTreeWidget>

#include <memory>

// The device list in report form: a selection column, then IP, name, MAC and version. Each
// row remembers its device without keeping it alive.
class TcxListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TcxListView(QWidget* parent = nullptr);
    void ClearRows();
    int RowCount() const { return topLevelItemCount(); }
    // A row for the device, its check box showing DbChecked.
    QTreeWidgetItem* AddDevRow(const TDevicePtr& ADev);
    // The row's device; nullptr when it has gone.
    TDevicePtr DevOfRow(const QTreeWidgetItem* AItem) const;

signals:
    // The operator ticked or cleared a row's check box.
    void devCheckChanged(const TDevicePtr& ADev, bool AbChecked);

private:
    QHash<const QTreeWidgetItem*, std::weak_ptr<TDevice>> FDevs;
    bool FbFilling = false;
};
