#pragma once

#include "log/RichEditCtrl.h"
#include "model/Device.h"
#include "util/PingHost.h"

#include <QGroupBox>
#include <QPointer>

#include <functional>
#include <memory>

class ISend;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QThreadPool;
class QTimer;
class QTreeWidgetItem;
class TcxListView;

// The device pane: the list of modules that answered the search, their marks and
// reachability, the select buttons, the find box and each device's context menu. The window
// hands it the current transport and its log, and does what the pane asks for (query,
// upgrade dialog) through signals.
class TDevListPane : public QGroupBox {
    Q_OBJECT
public:
    // Probes running side by side, whatever the number of devices.
    static constexpr int MAX_PROBES = 8;
    // New rows are listed this long after the first reply of a burst, at the latest.
    static constexpr int ADD_DELAY_MS = 8;
    enum TSetChecked { scUnmarkAll = -1, scInvert = 0, scMarkAll = 1 };
    // Where a probe comes from; replaceable by tests.
    using TProbe = std::function<TPingOutcome(const QString& AsIp)>;

    explicit TDevListPane(QWidget* AParent = nullptr);
    ~TDevListPane() override;

    void SetTransport(ISend* ASend);
    void SetLog(TRichEditCtrl* ALog) { FLog = ALog; }
    void SetProbe(TProbe AProbe) { FProbe = std::move(AProbe); }
    // A note above the list (the demo modules); empty hides it.
    void SetBanner(const QString& AsText);
    // Shows or hides the upgrade entry of the context menu.
    void SetFwUpEnabled(bool AbEnabled);
    // Appends a macro entry to the context menu; a click sends AsText to that device.
    QAction* AddPerformEntry(const QString& AsName, const QString& AsCaption, const QString& AsText);

    // Empties the list; probes still pending are dropped.
    void ClearRows();
    void LvDevsAdd(const TDevicePtr& ADev);
    // With AbProbe the device is pinged first (blocking). False, with the warning in the
    // log, when it did not answer.
    bool CheckDevReachable(const TDevicePtr& ADev, bool AbProbe);
    void SetDevsChecked(int AiMode);
    void cxListViewDevsChange(QTreeWidgetItem* AItem);
    void cxListViewDevsMouseUp(Qt::MouseButton AButton, const QPoint& APos);
    void cxListViewDevsContextPopup(const QPoint& APos);
    void dxBarPopupMenuLvItemClick(QAction* AEntry);
    int LvColumnAtX(int AiX) const;
    // APos in the list's viewport coordinates.
    bool CursorInLvItem(const QTreeWidgetItem* AItem, const QPoint& APos) const;
    TDevicePtr DevOfLvItem(const QTreeWidgetItem* AItem) const;
    // The device of the list's current (highlighted) row.
    TDevicePtr HighlightedDev() const;
    // The device whose row the context menu was opened on, while it is still listed.
    TDevicePtr MenuDev() const;
    void cxTextEditPosPropertiesChange(const QString& AsText);
    void cxTextEditPosKeyPress();
    void cxTextEditPosClick();
    // Rows not yet listed or probes not yet applied.
    int PendingProbes() const { return FiPendingProbes; }
    QThreadPool* ProbePool() const { return FPool; }

    TcxListView* cxListViewDevs = nullptr;
    QLabel* cxLabelBanner = nullptr;
    QPushButton* cxButton8 = nullptr; // select all
    QPushButton* cxButton4 = nullptr; // invert
    QCheckBox* cxCheckBoxAutoSingle = nullptr;
    QLineEdit* cxTextEditPos = nullptr; // find box
    QMenu* dxBarPopupMenuLv = nullptr;
    QAction* dxBarPopupMenuLvTitle = nullptr;
    QAction* dxBarButtonLvQuery = nullptr;
    QAction* dxBarButtonLvWeb = nullptr;
    QAction* dxBarButtonLvFwUp = nullptr;
    QAction* dxBarButtonLvAssign = nullptr;

    // The modules an address assignment opened on ADev is for: the marked ones when ADev is
    // marked, otherwise every module at ADev's address.
    QList<TDevicePtr> AssignTargets(const TDevicePtr& ADev) const;
    // Marks the rows of modules that share their address with others.
    void RefreshSharedMarks();

signals:
    void queryRequested(const TDevicePtr& ADev);
    void fwUpRequested(const TDevicePtr& ADev);
    void assignRequested(const QList<TDevicePtr>& ADevs);
    // After each mark change of a reachable device: the selection changed.
    void devsCheckChanged();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    struct TProbeQueue;
    void FlushNewDevs();
    void StartProbe(const TDevicePtr& ADev);
    void DrainProbes();
    void ApplyProbe(const std::weak_ptr<TDevice>& ADev, const TPingOutcome& AOutcome);
    void FindFrom(int AiRow);
    void Warn(const QString& AsText);

    QPointer<QObject> FSendObject;
    // Not its MAC: modules with cloned MACs exist, and the menu acts on the row clicked.
    std::weak_ptr<TDevice> FMenuDev;
    ISend* FISend = nullptr;
    QPointer<TRichEditCtrl> FLog;
    TProbe FProbe;
    QThreadPool* FPool;
    // Devices waiting for their rows: a burst of replies becomes one insertion and one repaint.
    QList<std::weak_ptr<TDevice>> FNewDevs;
    QTimer* FAddTimer;
    std::shared_ptr<TProbeQueue> FProbes; // shared with the probe workers
    quint64 FiGeneration = 0;             // one per list filling: results of an older one are dropped
    int FiPendingProbes = 0;
    int FiBatch = 0;
    bool FbBatchChanged = false;
    bool FbRemedyLogged = false;
};
