#pragma once

#include "model/Device.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

#include <memory>

// The device list in report form: the selection column (an icon, no check box), then IP,
// name, MAC, version and a hidden operations column. The row's check state is the operator's
// mark. Each row remembers its device without keeping it alive.
class TcxListView : public QTreeWidget {
    Q_OBJECT
public:
    // Icons of the selection column.
    enum { icoReachable = 0, icoMarked = 1, icoUnreachable = 4 };
    static QIcon DevIcon(int AiIndex);

    explicit TcxListView(QWidget* parent = nullptr);
    void ClearRows();
    int RowCount() const { return topLevelItemCount(); }
    // A row for the device, mark cleared, icon 0.
    QTreeWidgetItem* AddDevRow(const TDevicePtr& ADev);
    // Rows for several devices in one insertion.
    void AddDevRows(const QList<TDevicePtr>& ADevs);
    // The row's device; nullptr when it has gone.
    TDevicePtr DevOfRow(const QTreeWidgetItem* AItem) const;
    QTreeWidgetItem* RowOfDev(const TDevice* ADev) const { return FRows.value(ADev); }
    bool RowMarked(const QTreeWidgetItem* AItem) const { return AItem->checkState(0) == Qt::Checked; }
    int RowIcon(const QTreeWidgetItem* AItem) const;
    // Changes the icon without passing through the check-change handling.
    void SetRowIcon(QTreeWidgetItem* AItem, int AiIndex);
    // A mark of its own in the IP column, with the count in its tooltip, while AiSharing
    // modules (two or more) answer from the row's address; none otherwise.
    void SetSharedMark(QTreeWidgetItem* AItem, int AiSharing);
    // The count the mark shows; 0 without a mark.
    int SharedMark(const QTreeWidgetItem* AItem) const;
    static QIcon SharedIcon();

signals:
    // A row's mark changed (by the operator or by code).
    void rowCheckChanged(QTreeWidgetItem* AItem);
    void mouseUp(Qt::MouseButton AButton, const QPoint& APos);

protected:
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    QHash<const QTreeWidgetItem*, std::weak_ptr<TDevice>> FDevs;
    QHash<const TDevice*, QTreeWidgetItem*> FRows;
    bool FbQuiet = false;
};
