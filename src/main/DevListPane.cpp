/*
 * Lists the devices a search finds as checkable rows and batches new arrivals briefly before
 * adding them. Each added device's peer address is then probed on a thread pool to mark it
 * reachable or not. Results come back through a shared queue and are applied on the user-interface
 * thread. They are filtered by a generation number that ClearRows raises, so probes from an
 * earlier list are ignored. Row checks are copied into each device's mark and announced once per
 * bulk change. Clicks, the context menu and the find box become query, upgrade, assign, web or
 * raw-send actions on one device.
 */
#include "main/DevListPane.h"

#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/DevListView.h"
#include "main/FlowLayout.h"
#include "transport/SendIntf.h"
#include "transport/Trx.h"
#include "workflow/RawSendJob.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <deque>

// Probe jobs and results between the pane and its workers. Each worker takes jobs until none
// is left; results are handed over in one piece per turn of the user-interface loop.
struct TDevListPane::TProbeQueue {
    struct TJob {
        // Weak, so a queued job does not keep alive a device the search list has dropped.
        std::weak_ptr<TDevice> Dev;
        // Copied when queued, so the worker only needs this address and never calls the device.
        QString sIp;
        // The pane's FiGeneration when the job was queued, compared again in DrainProbes.
        quint64 iGeneration;
    };
    struct TResult {
        std::weak_ptr<TDevice> Dev;
        quint64 iGeneration;
        TPingOutcome Outcome;
    };
    QMutex Lock;
    std::deque<TJob> Jobs;
    QList<TResult> Results;
    // Pool tasks currently taking jobs; StartProbe keeps it at most MAX_PROBES, and a worker
    // lowers it when it finds the deque empty.
    int iWorkers = 0;
    // Set when a DrainProbes call is queued and cleared when that call takes the results, so a
    // burst of results posts a single drain.
    bool bDrainPosted = false;
};

namespace {
// Names the widget and returns it, so each member is built and named in one expression.
template <typename T> T* Named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

TDevListPane::TDevListPane(QWidget* AParent)
    : QGroupBox(QStringLiteral("设备列表"), AParent),
      FProbe([](const QString& AsIp) { return PingHostEx(AsIp); }), FPool(new QThreadPool(this)),
      FAddTimer(new QTimer(this)), FProbes(std::make_shared<TProbeQueue>()) {
    // Single-shot and started only by the first LvDevsAdd of a burst, so rows arrive at most
    // ADD_DELAY_MS after the first device of that burst.
    FAddTimer->setSingleShot(true);
    FAddTimer->setInterval(ADD_DELAY_MS);
    connect(FAddTimer, &QTimer::timeout, this, [this] { FlushNewDevs(); });
    setObjectName(QStringLiteral("cxGroupBoxDevs"));
    // Pool threads are capped at the same MAX_PROBES that limits the workers in StartProbe.
    FPool->setMaxThreadCount(MAX_PROBES);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    cxLabelBanner = Named(new QLabel(this), "cxLabelBanner");
    cxLabelBanner->setWordWrap(true);
    cxLabelBanner->setStyleSheet(QStringLiteral(
        "QLabel { background: #FFF3C4; color: #5A4300; border: 1px solid #E0C060; padding: 4px; }"));
    cxLabelBanner->hide();
    v->addWidget(cxLabelBanner);
    cxListViewDevs = Named(new TcxListView(this), "cxListViewDevs");
    connect(cxListViewDevs, &TcxListView::rowCheckChanged, this,
            [this](QTreeWidgetItem* AItem) { cxListViewDevsChange(AItem); });
    connect(cxListViewDevs, &TcxListView::mouseUp, this,
            [this](Qt::MouseButton AButton, const QPoint& APos) { cxListViewDevsMouseUp(AButton, APos); });
    connect(cxListViewDevs, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { cxListViewDevsContextPopup(APos); });
    v->addWidget(cxListViewDevs, 1);
    // Wraps where the captions of a language do not fit the pane's width in one line.
    auto* bar = new TFlowLayout(nullptr, 6);
    cxButton8 = Named(new QPushButton(QStringLiteral("全选"), this), "cxButton8");
    cxButton4 = Named(new QPushButton(QStringLiteral("反选"), this), "cxButton4");
    connect(cxButton8, &QPushButton::clicked, this, [this] { SetDevsChecked(scMarkAll); });
    connect(cxButton4, &QPushButton::clicked, this, [this] { SetDevsChecked(scInvert); });
    cxCheckBoxAutoSingle = Named(new QCheckBox(QStringLiteral("自动单选"), this), "cxCheckBoxAutoSingle");
    cxTextEditPos = Named(new QLineEdit(QStringLiteral("Find device ..."), this), "cxTextEditPos");
    cxTextEditPos->setFixedWidth(121);
    connect(cxTextEditPos, &QLineEdit::textChanged, this,
            [this](const QString& AsText) { cxTextEditPosPropertiesChange(AsText); });
    connect(cxTextEditPos, &QLineEdit::returnPressed, this, [this] { cxTextEditPosKeyPress(); });
    // Watched so a click in the find box can select its whole text.
    cxTextEditPos->installEventFilter(this);
    bar->addWidget(cxButton8);
    bar->addWidget(cxButton4);
    bar->addWidget(cxCheckBoxAutoSingle);
    bar->addWidget(cxTextEditPos);
    v->addLayout(bar);

    dxBarPopupMenuLv = Named(new QMenu(this), "dxBarPopupMenuLv");
    dxBarPopupMenuLvTitle = dxBarPopupMenuLv->addSection(QStringLiteral("模块操作"));
    dxBarButtonLvQuery = dxBarPopupMenuLv->addAction(QStringLiteral("读取参数"));
    dxBarButtonLvQuery->setObjectName(QStringLiteral("dxBarButtonLvQuery"));
    dxBarButtonLvWeb = dxBarPopupMenuLv->addAction(QStringLiteral("打开网页"));
    dxBarButtonLvWeb->setObjectName(QStringLiteral("dxBarButtonLvWeb"));
    dxBarButtonLvFwUp = dxBarPopupMenuLv->addAction(QStringLiteral("升级固件"));
    dxBarButtonLvFwUp->setObjectName(QStringLiteral("dxBarButtonLvFwUp"));
    // Hidden until SetFwUpEnabled shows it.
    dxBarButtonLvFwUp->setVisible(false);
    dxBarButtonLvAssign = dxBarPopupMenuLv->addAction(GetResString(resCptLvAssign));
    dxBarButtonLvAssign->setObjectName(QStringLiteral("dxBarButtonLvAssign"));
    // One handler serves every entry, including those AddPerformEntry adds later.
    connect(dxBarPopupMenuLv, &QMenu::triggered, this,
            [this](QAction* AEntry) { dxBarPopupMenuLvItemClick(AEntry); });
}

TDevListPane::~TDevListPane() {
    // A running probe ends within its timeout; its result finds this pane gone.
    {
        QMutexLocker lock(&FProbes->Lock);
        // Emptied first, so waitForDone waits only for the probes already running, not for the
        // whole queue.
        FProbes->Jobs.clear();
    }
    FPool->waitForDone();
}

void TDevListPane::SetTransport(ISend* ASend) {
    FISend = ASend;
    // FISend is used only while FSendObject is non-null.
    FSendObject = ASend ? ASend->AsQObject() : nullptr;
}

void TDevListPane::SetBanner(const QString& AsText) {
    cxLabelBanner->setText(AsText);
    // An empty text hides the banner.
    cxLabelBanner->setVisible(!AsText.isEmpty());
}

void TDevListPane::SetFwUpEnabled(bool AbEnabled) {
    dxBarButtonLvFwUp->setVisible(AbEnabled);
}

QAction* TDevListPane::AddPerformEntry(const QString& AsName, const QString& AsCaption,
                                       const QString& AsText) {
    auto* a = new QAction(AsCaption, dxBarPopupMenuLv);
    a->setObjectName(QStringLiteral("pmlvItem_") + AsName);
    // The command text goes into both the tooltip and the entry's data; the menu handler sends the
    // data and recognises these entries by the pmlvItem_ prefix.
    a->setToolTip(AsText);
    a->setData(AsText);
    dxBarPopupMenuLv->addAction(a);
    return a;
}

void TDevListPane::Warn(const QString& AsText) {
    if (FLog)
        FLog->AddWarn(AsText);
}

void TDevListPane::ClearRows() {
    {
        QMutexLocker lock(&FProbes->Lock);
        // Queued jobs, waiting adds and the pending count are dropped.
        FProbes->Jobs.clear();
    }
    FNewDevs.clear();
    FAddTimer->stop();
    // Probes still running or already queued carry the old number, so DrainProbes ignores them.
    ++FiGeneration;
    FiPendingProbes = 0;
    cxListViewDevs->ClearRows();
}

void TDevListPane::LvDevsAdd(const TDevicePtr& ADev) {
    if (!ADev)
        return;
    FNewDevs.append(ADev);
    // Counts each device from its arrival until its probe result is applied or the device is
    // dropped in FlushNewDevs.
    ++FiPendingProbes;
    if (!FAddTimer->isActive())
        FAddTimer->start();
}

void TDevListPane::FlushNewDevs() {
    QList<TDevicePtr> devs;
    for (const std::weak_ptr<TDevice>& weak : std::as_const(FNewDevs))
        if (const TDevicePtr dev = weak.lock(); dev && dev->Collection())
            devs.append(dev);
    // For example, with 5 collected and 2 expired, 3 rows are added and the pending count falls by
    // 2.
    FiPendingProbes -= int(FNewDevs.size() - devs.size());
    FNewDevs.clear();
    cxListViewDevs->AddDevRows(devs);
    // A module at an address already listed marks the earlier rows too.
    RefreshSharedMarks();
    for (const TDevicePtr& dev : std::as_const(devs)) {
        // The mark starts cleared: the device ends unselected with icon 0.
        dev->setDbChecked(false);
        // The probe runs after the row exists, so ApplyProbe can find it.
        StartProbe(dev);
    }
}

void TDevListPane::RefreshSharedMarks() {
    // Each row gets its device's PeerCount for the bound peer address and port, or 0 when the
    // device is not in the transport's current list or there is no transport.
    const TDevices* devs = FISend && FSendObject ? FISend->GetDevices() : nullptr;
    for (int i = 0; i < cxListViewDevs->RowCount(); ++i) {
        QTreeWidgetItem* row = cxListViewDevs->topLevelItem(i);
        const TDevicePtr dev = DevOfLvItem(row);
        const bool listed = dev && devs && devs->Contains(dev.get());
        cxListViewDevs->SetSharedMark(row,
                                      listed ? devs->PeerCount(dev->BindPeerIP(), dev->BindPeerPort()) : 0);
    }
}

QList<TDevicePtr> TDevListPane::AssignTargets(const TDevicePtr& ADev) const {
    const TDevices* devs = FISend && FSendObject ? FISend->GetDevices() : nullptr;
    // Empty when the device is not in the current list.
    if (!ADev || !devs || !devs->Contains(ADev.get()))
        return {};
    QList<TDevicePtr> out;
    // A checked device stands for every checked device in the list.
    if (ADev->DbChecked()) {
        for (const TDevicePtr& d : *devs)
            if (d->DbChecked())
                out << d;
        return out;
    }
    out = devs->DevsAtPeer(ADev->BindPeerIP(), ADev->BindPeerPort());
    // Otherwise the devices at its peer address and port, or the device alone when none are found
    // there.
    return out.isEmpty() ? QList<TDevicePtr>{ADev} : out;
}

void TDevListPane::StartProbe(const TDevicePtr& ADev) {
    QMutexLocker lock(&FProbes->Lock);
    // The job is queued under the lock. A new worker starts only while fewer than MAX_PROBES run;
    // otherwise a running worker takes the job later.
    FProbes->Jobs.push_back({ADev, ADev->BindPeerIP(), FiGeneration});
    if (FProbes->iWorkers >= MAX_PROBES)
        return;
    ++FProbes->iWorkers;
    // The worker holds its own copies of the queue pointer and the probe function, and a guarded
    // pointer to the pane checked back on the user-interface thread.
    FPool->start([queue = FProbes, probe = FProbe, self = QPointer<TDevListPane>(this)] {
        for (;;) {
            TProbeQueue::TJob job;
            {
                QMutexLocker lock(&queue->Lock);
                // The empty check and the worker decrement happen under the lock that StartProbe
                // also takes. So a job pushed there is never left with no worker, because a worker
                // either sees it or is no longer counted.
                if (queue->Jobs.empty()) {
                    --queue->iWorkers;
                    return;
                }
                job = std::move(queue->Jobs.front());
                queue->Jobs.pop_front();
            }
            // The ping runs outside the lock, so other workers and the pane are not held up while
            // it waits.
            const TPingOutcome outcome = probe(job.sIp);
            QMutexLocker lock(&queue->Lock);
            queue->Results.append({job.Dev, job.iGeneration, outcome});
            // A drain is already posted; it swaps out the whole list, so it will take this result
            // too.
            if (queue->bDrainPosted)
                continue;
            queue->bDrainPosted = true;
            // Applied on the user-interface thread, or dropped when the pane has gone.
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self)
                        self->DrainProbes();
                },
                Qt::QueuedConnection);
        }
    });
}

void TDevListPane::DrainProbes() {
    QList<TProbeQueue::TResult> results;
    {
        QMutexLocker lock(&FProbes->Lock);
        // All results are taken at once, and the flag is cleared under the same lock, so a result
        // arriving afterwards posts a fresh drain.
        results.swap(FProbes->Results);
        FProbes->bDrainPosted = false;
    }
    for (const TProbeQueue::TResult& r : std::as_const(results))
        if (r.iGeneration == FiGeneration) {
            FiPendingProbes = qMax(0, FiPendingProbes - 1);
            ApplyProbe(r.Dev, r.Outcome);
        }
}

void TDevListPane::ApplyProbe(const std::weak_ptr<TDevice>& ADev, const TPingOutcome& AOutcome) {
    const TDevicePtr dev = ADev.lock();
    QTreeWidgetItem* row = dev ? cxListViewDevs->RowOfDev(dev.get()) : nullptr;
    // A device that is gone, has no row or has left its collection is skipped.
    if (!row || !dev->Collection())
        return;
    // The remedy text is logged once per pane, on the first result that reports probing
    // impossible.
    if (AOutcome.result == TPingResult::NoProbe && !FbRemedyLogged) {
        FbRemedyLogged = true;
        if (FLog)
            FLog->AddHint(QStringLiteral("%1\r\n(%2)").arg(PingRemedyText(), AOutcome.sReason));
    }
    // Without any probe the device counts as reachable.
    dev->setPingReply(AOutcome.result != TPingResult::NoReply);
    // Only unreachable devices change icon; CheckDevReachable also writes the warning.
    if (!CheckDevReachable(dev, false))
        cxListViewDevs->SetRowIcon(row, TcxListView::icoUnreachable);
}

bool TDevListPane::CheckDevReachable(const TDevicePtr& ADev, bool AbProbe) {
    if (!ADev)
        return false;
    // With AbProbe the probe runs on the calling thread. Every caller in this pane passes false
    // and uses the stored reply.
    if (AbProbe)
        ADev->setPingReply(FProbe(ADev->BindPeerIP()).result != TPingResult::NoReply);
    if (ADev->PingReply())
        return true;
    // The warning names the device's IP, name and MAC in brackets.
    Warn(QStringLiteral("%1:\r\n[%2,%3,%4]")
             .arg(GetResString(resDevDiffNetwork), ADev->DsIp(), ADev->DsName(), ADev->DsMac()));
    return false;
}

TDevicePtr TDevListPane::DevOfLvItem(const QTreeWidgetItem* AItem) const {
    return AItem ? cxListViewDevs->DevOfRow(AItem) : nullptr;
}

TDevicePtr TDevListPane::HighlightedDev() const {
    return DevOfLvItem(cxListViewDevs->currentItem());
}

TDevicePtr TDevListPane::MenuDev() const {
    // FMenuDev is weak, so a device freed since the menu opened comes back empty.
    const TDevicePtr dev = FMenuDev.lock();
    // A search since the menu opened has dropped it: the entry acts on nothing.
    TDevices* devs = FISend && FSendObject ? FISend->GetDevices() : nullptr;
    return dev && devs && devs->Contains(dev.get()) ? dev : nullptr;
}

void TDevListPane::cxListViewDevsChange(QTreeWidgetItem* AItem) {
    const TDevicePtr dev = DevOfLvItem(AItem);
    // An unreachable device's mark and icon are left unchanged.
    if (!dev || !dev->PingReply())
        return;
    const bool marked = cxListViewDevs->RowMarked(AItem);
    dev->setDbChecked(marked);
    cxListViewDevs->SetRowIcon(AItem, marked ? TcxListView::icoMarked : TcxListView::icoReachable);
    // Inside SetDevsChecked a change only sets a flag; the signal goes out once at the end.
    if (FiBatch > 0)
        FbBatchChanged = true;
    else
        emit devsCheckChanged();
}

void TDevListPane::SetDevsChecked(int AiMode) {
    const int n = cxListViewDevs->RowCount();
    if (n == 0)
        return;
    // Repainting is suspended while every row is set.
    cxListViewDevs->setUpdatesEnabled(false);
    ++FiBatch;
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* row = cxListViewDevs->topLevelItem(i);
        // scMarkAll checks every row, scInvert flips each row, and any other mode, such as
        // scUnmarkAll, clears every row. For example, with scInvert a checked row becomes
        // unchecked.
        const bool mark = AiMode == scMarkAll || (AiMode == scInvert && !cxListViewDevs->RowMarked(row));
        row->setCheckState(0, mark ? Qt::Checked : Qt::Unchecked);
    }
    --FiBatch;
    cxListViewDevs->setUpdatesEnabled(true);
    // The selection is told once for the whole list.
    if (FiBatch == 0 && FbBatchChanged) {
        FbBatchChanged = false;
        emit devsCheckChanged();
    }
}

int TDevListPane::LvColumnAtX(int AiX) const {
    // The viewport x plus the scroll offset gives the x within the content. Widths of visible
    // sections are then added until x falls inside one. For example, with widths 20, 100, 80 and
    // no scroll, x 50 passes 20 and falls below 120, giving column 1. Hidden sections add nothing,
    // and an x past all but the last column gives the last.
    const int x = AiX + cxListViewDevs->horizontalScrollBar()->value();
    if (x < 0)
        return 0;
    const QHeaderView* h = cxListViewDevs->header();
    int left = 0;
    const int last = cxListViewDevs->columnCount() - 1;
    for (int c = 0; c < last; ++c) {
        left += h->isSectionHidden(c) ? 0 : h->sectionSize(c);
        if (x < left)
            return c;
    }
    return last;
}

bool TDevListPane::CursorInLvItem(const QTreeWidgetItem* AItem, const QPoint& APos) const {
    if (!AItem)
        return false;
    QRect r = cxListViewDevs->visualItemRect(AItem);
    // The row's full width, whatever the columns.
    r.setLeft(0);
    r.setRight(qMax(r.right(), cxListViewDevs->viewport()->width()));
    return r.contains(APos);
}

void TDevListPane::cxListViewDevsMouseUp(Qt::MouseButton AButton, const QPoint& APos) {
    if (AButton != Qt::LeftButton)
        return;
    const QList<QTreeWidgetItem*> selected = cxListViewDevs->selectedItems();
    // Acts on the first selected row, and only when the release is inside it.
    QTreeWidgetItem* row = selected.isEmpty() ? nullptr : selected.first();
    if (!row || !CursorInLvItem(row, APos))
        return;
    const TDevicePtr dev = DevOfLvItem(row);
    if (!dev || !CheckDevReachable(dev, false))
        return;
    // In single mode every row is cleared, this one checked and its query requested.
    if (cxCheckBoxAutoSingle->isChecked()) {
        SetDevsChecked(scUnmarkAll);
        row->setCheckState(0, Qt::Checked);
        emit queryRequested(dev);
        return;
    }
    // Otherwise a release over column 0 toggles the check, and anywhere else asks for a query.
    if (LvColumnAtX(APos.x()) == 0) {
        row->setCheckState(0, cxListViewDevs->RowMarked(row) ? Qt::Unchecked : Qt::Checked);
        return;
    }
    emit queryRequested(dev);
}

void TDevListPane::cxListViewDevsContextPopup(const QPoint& APos) {
    QTreeWidgetItem* row = cxListViewDevs->itemAt(APos);
    if (!row || !CursorInLvItem(row, APos))
        return;
    const TDevicePtr dev = DevOfLvItem(row);
    if (!dev || !CheckDevReachable(dev, false))
        return;
    // The device is kept weakly and checked again by MenuDev when an entry is chosen; the title
    // section shows its MAC.
    FMenuDev = dev;
    dxBarPopupMenuLvTitle->setText(dev->DsMac());
    dxBarPopupMenuLv->popup(cxListViewDevs->viewport()->mapToGlobal(APos));
}

void TDevListPane::dxBarPopupMenuLvItemClick(QAction* AEntry) {
    // The title section and a missing transport do nothing.
    if (!AEntry || AEntry == dxBarPopupMenuLvTitle || !FSendObject || !FISend)
        return;
    const TDevicePtr dev = MenuDev();
    if (!dev)
        return;
    if (AEntry == dxBarButtonLvQuery) {
        emit queryRequested(dev);
    } else if (AEntry == dxBarButtonLvWeb) {
        // Opens the device's address over http in the desktop's default browser.
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + dev->DsIp()));
    } else if (AEntry == dxBarButtonLvFwUp) {
        if (CheckDevReachable(dev, false))
            emit fwUpRequested(dev);
    } else if (AEntry == dxBarButtonLvAssign) {
        emit assignRequested(AssignTargets(dev));
    } else if (AEntry->objectName().startsWith(QLatin1String("pmlvItem_"))) {
        // Sends the entry's stored command text to this one device and reports through the log.
        SendRawReported(qobject_cast<TTrx*>(FSendObject.data()), {dev}, AEntry->data().toString(),
                        TRawKind::Perform, FLog);
    }
}

void TDevListPane::FindFrom(int AiRow) {
    // Matching ignores case and searches columns 1 to 4 joined by newlines, starting at AiRow
    // inclusive. For example, the key "ab" finds a row whose name column reads "xAb". The first
    // match becomes current and is scrolled into view; there is no wrap to the top.
    const QString key = cxTextEditPos->text().toUpper();
    for (int i = AiRow; i < cxListViewDevs->RowCount(); ++i) {
        QTreeWidgetItem* row = cxListViewDevs->topLevelItem(i);
        const QString texts = QStringList{row->text(1), row->text(2), row->text(3), row->text(4)}.join('\n');
        if (texts.toUpper().contains(key)) {
            cxListViewDevs->setCurrentItem(row);
            cxListViewDevs->scrollToItem(row);
            return;
        }
    }
}

void TDevListPane::cxTextEditPosPropertiesChange(const QString& AsText) {
    // Each edit restarts the search from the first row; an empty text or list does nothing.
    if (AsText.isEmpty() || cxListViewDevs->RowCount() == 0)
        return;
    cxListViewDevs->clearSelection();
    FindFrom(0);
}

void TDevListPane::cxTextEditPosKeyPress() {
    const QList<QTreeWidgetItem*> selected = cxListViewDevs->selectedItems();
    // Enter continues after the first selected row, so a selection at row 3 searches from row 4.
    const int from = selected.isEmpty() ? 0 : cxListViewDevs->indexOfTopLevelItem(selected.first()) + 1;
    if (!cxTextEditPos->text().isEmpty())
        FindFrom(from);
}

void TDevListPane::cxTextEditPosClick() {
    cxTextEditPos->selectAll();
}

bool TDevListPane::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // After the press has placed the cursor, the whole text is selected.
    if (AWatched == cxTextEditPos && AEvent->type() == QEvent::MouseButtonRelease)
        QMetaObject::invokeMethod(
            this, [this] { cxTextEditPosClick(); }, Qt::QueuedConnection);
    // Queued so the selection runs after the line edit has handled this release itself; the event
    // is not consumed.
    return QGroupBox::eventFilter(AWatched, AEvent);
}
