/*
 * Lets the operator plan new addresses for a set of devices sorted by MAC, either numbered from a
 * first address or typed per row, and checks that plan against every device the transport knows. A
 * TAssignJob then carries the plan out over UDP, advancing a progress bar per step and filling in
 * a result per device. Each edit re-runs ShowPlan. FbFilling keeps the dialog's own text changes
 * from re-triggering it. FbRunning freezes the controls and turns closing into a stop request
 * while btnStartClick waits in Run.
 */
#include "main/FrmAssign.h"

#include "i18n/LanguageRes.h"
#include "transport/UdpTrx.h"
#include "workflow/AssignJob.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Replies of each step, and the search that finds the modules again.
constexpr int REPLY_TIMEOUT_MS = 3000;
// How long the job's search waits to find the modules again after the change.
constexpr int SEARCH_WAIT_MS = 6000;

// Returns the same pointer so creation and naming fit in one expression.
template <typename T> T* Named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Pending, or any value not listed, gives an empty text.
QString ResultText(TAssignResult AResult) {
    switch (AResult) {
    case TAssignResult::Verified:
        return GetResString(resAssignVerified);
    case TAssignResult::NotVerified:
        return GetResString(resAssignNotVerified);
    case TAssignResult::Refused:
        return GetResString(resAssignRefused);
    case TAssignResult::NoReply:
        return GetResString(resAssignNoReply);
    case TAssignResult::NotSent:
        return GetResString(resAssignNotSent);
    case TAssignResult::Pending:
        break;
    }
    return QString();
}
} // namespace

TFrmAssign::TFrmAssign(TTrx* ATrx, TDmDatabase* ADb, const QList<TDevicePtr>& ADevs, QWidget* AParent)
    : QDialog(AParent), FTrx(ATrx), FDb(ADb) {
    setObjectName(QStringLiteral("frmAssign"));
    for (const TDevicePtr& d : ADevs)
        if (d)
            FDevs << d;
    // Sorted by upper-cased MAC so case does not change the order; the stable sort keeps the given
    // order among equal MACs. Both preview rows and the numbering follow this order.
    std::stable_sort(FDevs.begin(), FDevs.end(), [](const TDevicePtr& A, const TDevicePtr& B) {
        return A->DsMac().toUpper() < B->DsMac().toUpper();
    });
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    rbFirst = Named(new QRadioButton(this), "rbFirst");
    rbTable = Named(new QRadioButton(this), "rbTable");
    rbFirst->setChecked(true);
    edtFirst = Named(new QLineEdit(this), "edtFirst");
    edtFirst->setAccessibleName(QStringLiteral("first address"));
    spnCount = Named(new QSpinBox(this), "spnCount");
    // With no devices the range is 0..0; otherwise 1..n, starting at n so every device is
    // numbered.
    spnCount->setRange(FDevs.isEmpty() ? 0 : 1, int(FDevs.size()));
    spnCount->setValue(int(FDevs.size()));
    auto* firstRow = new QHBoxLayout;
    firstRow->addWidget(edtFirst, 1);
    firstRow->addWidget(spnCount);
    form->addRow(rbFirst, firstRow);
    form->addRow(rbTable);
    edtMask = Named(new QLineEdit(this), "edtMask");
    edtGateway = Named(new QLineEdit(this), "edtGateway");
    lblMask = new QLabel(this);
    lblGateway = new QLabel(this);
    form->addRow(lblMask, edtMask);
    form->addRow(lblGateway, edtGateway);
    v->addLayout(form);
    tvPreview = Named(new QTreeWidget(this), "tvPreview");
    tvPreview->setColumnCount(4);
    tvPreview->setRootIsDecorated(false);
    tvPreview->setUniformRowHeights(true);
    tvPreview->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    tvPreview->header()->setStretchLastSection(true);
    v->addWidget(tvPreview, 1);
    lblStatus = Named(new QLabel(this), "lblStatus");
    lblStatus->setWordWrap(true);
    v->addWidget(lblStatus);
    prgAssign = Named(new QProgressBar(this), "prgAssign");
    // Three progress steps per device; qMax keeps the range from being 0..0, which QProgressBar
    // shows as a busy indicator.
    prgAssign->setRange(0, qMax(1, 3 * int(FDevs.size())));
    prgAssign->setValue(0);
    v->addWidget(prgAssign);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnStart = Named(new QPushButton(this), "btnStart");
    btnClose = Named(new QPushButton(this), "btnClose");
    // Enter in an address field must not start the assignment.
    for (QPushButton* b : {btnStart, btnClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    BuildPreview();
    ApplyLanguage();
    for (QLineEdit* e : {edtFirst, edtMask, edtGateway})
        connect(e, &QLineEdit::textChanged, this, [this] { ShowPlan(); });
    connect(spnCount, &QSpinBox::valueChanged, this, [this] { ShowPlan(); });
    connect(rbFirst, &QRadioButton::toggled, this, [this] { ShowPlan(); });
    // Only edits of the new-address column matter, and not those made while FbFilling is set.
    connect(tvPreview, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int AiColumn) {
        if (!FbFilling && AiColumn == colNew)
            ShowPlan();
    });
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    // The devices' own address is the natural start of the numbering.
    if (!FDevs.isEmpty())
        edtFirst->setText(FDevs.first()->BindPeerIP());
    ShowPlan();
    resize(560, 420);
}

TFrmAssign::~TFrmAssign() = default;

void TFrmAssign::ApplyLanguage() {
    setWindowTitle(GetResString(resCptAssignForm));
    rbFirst->setText(GetResString(resCptAssignByFirst));
    rbTable->setText(GetResString(resCptAssignByTable));
    spnCount->setPrefix(GetResString(resCptAssignCount) + QStringLiteral(": "));
    lblMask->setText(GetResString(resCptAssignMask));
    lblGateway->setText(GetResString(resCptAssignGateway));
    tvPreview->setHeaderLabels({GetResString(resCptLvDevMAC), GetResString(resCptAssignColOld),
                                GetResString(resCptAssignColNew), GetResString(resCptAssignColResult)});
    btnStart->setText(GetResString(resCptAssignStart));
    btnClose->setText(GetResString(resCptAssignClose));
}

void TFrmAssign::BuildPreview() {
    FbFilling = true;
    tvPreview->clear();
    for (const TDevicePtr& d : std::as_const(FDevs)) {
        // Columns: MAC, current address, new address, result.
        auto* item = new QTreeWidgetItem(tvPreview, {d->DsMac(), d->BindPeerIP(), QString(), QString()});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    FbFilling = false;
}

void TFrmAssign::ShowPlan() {
    // While the job runs, the plan it was given stays on screen unchanged.
    if (FbRunning)
        return;
    QString why;
    bool ok = false;
    const bool byFirst = rbFirst->isChecked();
    edtFirst->setEnabled(byFirst);
    spnCount->setEnabled(byFirst);
    if (byFirst) {
        // Numbers the first spnCount devices in MAC order: with 5 devices and a count of 3, the
        // last two get no new address.
        ok = PlanFromFirst(FDevs.mid(0, spnCount->value()), edtFirst->text().trimmed(), FPlan, why);
    } else {
        QList<QPair<QString, QString>> table;
        for (int i = 0; i < tvPreview->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = tvPreview->topLevelItem(i);
            // Rows left blank are not part of the table.
            if (!row->text(colNew).trimmed().isEmpty())
                table.append({row->text(colMac), row->text(colNew).trimmed()});
        }
        ok = PlanFromTable(FDevs, table, FPlan, why);
    }
    // Without a transport, the conflict check runs against an empty device list.
    static const TDevices none;
    const TDevices& all = FTrx ? FTrx->Devices() : none;
    // CheckPlan runs only when planning succeeded, and why holds the first failure found.
    ok = ok && CheckPlan(FPlan, all, edtMask->text().trimmed(), edtGateway->text().trimmed(), why);
    if (!ok)
        FPlan.clear();
    FbFilling = true;
    for (int i = 0; i < tvPreview->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tvPreview->topLevelItem(i);
        // Rows are matched to the plan by exact MAC text.
        const auto it = std::find_if(FPlan.cbegin(), FPlan.cend(),
                                     [row](const TAssignItem& A) { return A.sMac == row->text(colMac); });
        if (byFirst)
            row->setText(colNew, it != FPlan.cend() ? it->sNewIp : QString());
        row->setText(colResult, it != FPlan.cend() ? GetResString(resAssignPlanned) : QString());
        // The table is typed into only in its own mode.
        row->setFlags(byFirst ? row->flags() & ~Qt::ItemIsEditable : row->flags() | Qt::ItemIsEditable);
    }
    FbFilling = false;
    lblStatus->setText(why);
    // Starting also needs a UDP transport, since only TUdpTrx can run the job.
    btnStart->setEnabled(ok && qobject_cast<TUdpTrx*>(FTrx.data()));
}

void TFrmAssign::btnStartClick() {
    auto* udp = qobject_cast<TUdpTrx*>(FTrx.data());
    // Ignores repeat clicks while running, an empty plan and a non-UDP transport.
    if (FbRunning || FPlan.isEmpty() || !udp)
        return;
    TAddrCommand cmd;
    QString why;
    // When the address command cannot be read from the database, only the reason is shown; nothing
    // is locked.
    if (!ReadAddrCommand(FDb, cmd, why)) {
        lblStatus->setText(why);
        return;
    }
    FbRunning = true;
    // Close stays enabled, so it can still ask the running job to stop.
    for (QWidget* w :
         std::initializer_list<QWidget*>{rbFirst, rbTable, edtFirst, spnCount, edtMask, edtGateway, btnStart})
        w->setEnabled(false);
    tvPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The progress range follows the plan size, which may be smaller than the device count.
    prgAssign->setRange(0, 3 * int(FPlan.size()));
    prgAssign->setValue(0);
    // Lets the code tell whether the window was deleted while Run was waiting.
    QPointer<TFrmAssign> self(this);
    auto* job = new TAssignJob(udp, FDb, cmd, this);
    FJob = job;
    job->SetPlan(FPlan, edtMask->text().trimmed(), edtGateway->text().trimmed());
    connect(job, &TAssignJob::stepStarted, this, [this](TAssignJob::TStep AStep) {
        const TResString* texts[] = {&resAssignStepRead, &resAssignStepSet, &resAssignStepVerify};
        // Step values up to stVerify index the three texts; later steps leave the status as it is.
        if (AStep <= TAssignJob::stVerify)
            lblStatus->setText(GetResString(*texts[AStep]));
    });
    connect(job, &TAssignJob::searching, this, &TFrmAssign::searchStarting);
    connect(job, &TAssignJob::itemDone, this,
            [this](int AIndex, TAssignJob::TStep AStep) { JobItemDone(AIndex, AStep); });
    job->Run(REPLY_TIMEOUT_MS, SEARCH_WAIT_MS);
    // Closing waits for the job, but the window may have gone with the program.
    if (!self)
        return;
    // Only verified items count as done in the summary.
    int verified = 0;
    for (int i = 0; i < job->Count(); ++i)
        verified += job->Result(i) == TAssignResult::Verified ? 1 : 0;
    lblStatus->setText(GetResString(resAssignDone).arg(verified).arg(job->Count()));
    prgAssign->setValue(prgAssign->maximum());
    FbRunning = false;
    job->deleteLater();
    btnClose->setEnabled(true);
}

void TFrmAssign::JobItemDone(int AIndex, int AStep) {
    // Ignores signals that arrive without a job or with an index outside it.
    if (!FJob || AIndex < 0 || AIndex >= FJob->Count())
        return;
    // Each step except stDone adds one, clamped at the maximum: with a plan of 2 items, six steps
    // fill the bar.
    prgAssign->setValue(
        qMin(prgAssign->maximum(), prgAssign->value() + (AStep == TAssignJob::stDone ? 0 : 1)));
    if (AStep != TAssignJob::stDone)
        return;
    // Every preview row with that MAC gets the result.
    const QString mac = FJob->Item(AIndex).sMac;
    for (int i = 0; i < tvPreview->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tvPreview->topLevelItem(i);
        if (row->text(colMac) != mac)
            continue;
        QString text = ResultText(FJob->Result(AIndex));
        // The detail is appended only to results other than Verified.
        if (!FJob->Detail(AIndex).isEmpty() && FJob->Result(AIndex) != TAssignResult::Verified)
            text += QStringLiteral(" (%1)").arg(FJob->Detail(AIndex));
        row->setText(colResult, text);
        row->setToolTip(colResult, text);
    }
}

void TFrmAssign::reject() {
    // The job pauses inside this window's handler: it ends first.
    if (FbRunning) {
        if (FJob)
            FJob->Stop();
        return;
    }
    QDialog::reject();
}

void TFrmAssign::closeEvent(QCloseEvent* AEvent) {
    if (FbRunning) {
        if (FJob)
            FJob->Stop();
        // Ignoring the event keeps the window open until the job has ended.
        AEvent->ignore();
        return;
    }
    QDialog::closeEvent(AEvent);
}
