/*
 * Drives batch provisioning of modules from a plan file (rows per MAC) and/or a golden file of
 * values. The dialog matches these against the devices the transport has listed and runs a
 * TProvisionJob that reads and compares (preview) or also applies them, with snapshot files
 * written to a chosen folder. The host object supplies the transport, the log and the search, so
 * the dialog reaches them only through FHost's callbacks, each of which may be empty. FbRunning
 * and FbSearching lock the file entries and actions while a job or search is underway, and
 * UpdateButtons recomputes every enabled state from them. The job runs inside Run while clicks are
 * still processed, so callbacks check a QPointer to the dialog before touching it.
 */
#include "main/FrmProvision.h"

#include "catalogue/DmDatabase.h"
#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/FileChooser.h"
#include "main/ProvFiles.h"
#include "settings/IniOpt.h"
#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/Targets.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Kinds for Log: hint, success, warning.
enum { logHint, logOk, logWarn };
// Longest time SearchModules waits for the plan's modules to appear, in milliseconds.
constexpr int SEARCH_WAIT_MS = 3000;
// Number of file problems listed in the message box; the log gets all of them.
constexpr int ERRORS_SHOWN = 20;

template <typename W> W* Named(W* AWidget, const char* AsName) {
    AWidget->setObjectName(QString::fromLatin1(AsName));
    return AWidget;
}

QPushButton* Button(QWidget* AParent, const char* AsName) {
    auto* b = Named(new QPushButton(AParent), AsName);
    // Return in a path entry opens the file; it must not press a button as well.
    b->setAutoDefault(false);
    return b;
}

// A caption as a window title: without the colon or dots that lead to its entry.
QString Title(const TResString& ARes) {
    // The loop removes any run of trailing colons, full stops, ellipsis characters (U+2026) or
    // fullwidth colons (U+FF1A). For example, "Plan file:" becomes "Plan file" and "Browse..."
    // becomes "Browse".
    QString t = GetResString(ARes).trimmed();
    while (t.endsWith(QLatin1Char(':')) || t.endsWith(QLatin1Char('.')) || t.endsWith(QChar(0x2026)) ||
           t.endsWith(QChar(0xFF1A)))
        t.chop(1);
    return t.trimmed();
}

} // namespace

TFrmProvision::TFrmProvision(QWidget* AOwner, const TProvisionHost& AHost) : QDialog(AOwner), FHost(AHost) {
    setObjectName(QStringLiteral("FrmProvision"));
    setModal(false);
    resize(1000, 600);
    auto* files = new QGridLayout;
    // Builds one grid row of label, clearable entry and browse button. The label is the entry's
    // buddy, so its mnemonic focuses the entry.
    const auto fileRow = [&](int AiRow, QLabel*& ALabel, QLineEdit*& AEdit, QToolButton*& AButton,
                             const char* AsLabel, const char* AsEdit, const char* AsButton) {
        ALabel = Named(new QLabel(this), AsLabel);
        AEdit = Named(new QLineEdit(this), AsEdit);
        AEdit->setClearButtonEnabled(true);
        AButton = Named(new QToolButton(this), AsButton);
        ALabel->setBuddy(AEdit);
        files->addWidget(ALabel, AiRow, 0);
        files->addWidget(AEdit, AiRow, 1);
        files->addWidget(AButton, AiRow, 2);
    };
    fileRow(0, cxLabelPlan, cxTextEditPlan, cxButtonPlan, "cxLabelPlan", "cxTextEditPlan", "cxButtonPlan");
    fileRow(1, cxLabelGolden, cxTextEditGolden, cxButtonGolden, "cxLabelGolden", "cxTextEditGolden",
            "cxButtonGolden");
    fileRow(2, cxLabelSnapDir, cxTextEditSnapDir, cxButtonSnapDir, "cxLabelSnapDir", "cxTextEditSnapDir",
            "cxButtonSnapDir");
    files->setColumnStretch(1, 1);
    // The snapshot folder starts as the working directory; SnapshotDir falls back to it again if
    // the entry is blanked.
    cxTextEditSnapDir->setText(QDir::currentPath());

    cxButtonSearch = Button(this, "cxButtonSearch");
    cxButtonPreview = Button(this, "cxButtonPreview");
    cxButtonApply = Button(this, "cxButtonApply");
    cxButtonStop = Button(this, "cxButtonStop");
    cxButtonSaveReport = Button(this, "cxButtonSaveReport");
    auto* buttons = new QHBoxLayout;
    // Search, preview, apply and stop sit on the left; saving the report sits alone on the right.
    for (QPushButton* b : {cxButtonSearch, cxButtonPreview, cxButtonApply, cxButtonStop})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(cxButtonSaveReport);

    cxTreeProvision = new TProvTable(this);
    cxProgressBar = Named(new QProgressBar(this), "cxProgressBar");
    // A range of 0..1 at value 0 shows an empty bar until the first progress report.
    cxProgressBar->setRange(0, 1);
    cxProgressBar->setValue(0);
    cxLabelProgress = Named(new QLabel(this), "cxLabelProgress");
    cxLabelSnapshots = Named(new QLabel(this), "cxLabelSnapshots");
    cxLabelSnapshots->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* progress = new QHBoxLayout;
    progress->addWidget(cxProgressBar, 1);
    progress->addWidget(cxLabelProgress, 2);

    auto* v = new QVBoxLayout(this);
    v->addLayout(files);
    v->addLayout(buttons);
    v->addWidget(cxTreeProvision, 1);
    v->addLayout(progress);
    v->addWidget(cxLabelSnapshots);

    // Return opens the entry's file and goes no further: the dialog would press the default
    // button of the message box that shows a bad file.
    cxTextEditPlan->installEventFilter(this);
    cxTextEditGolden->installEventFilter(this);
    // The file callbacks check this pointer and do nothing if the dialog has been destroyed by the
    // time a path is chosen.
    const QPointer<TFrmProvision> self(this);
    connect(cxButtonPlan, &QToolButton::clicked, this, [this, self] {
        ChooseFile(this, TChooseKind::OpenFile, Title(resCptProvPlan), cxTextEditPlan->text(),
                   QStringLiteral("CSV (*.csv);;* (*)"), [self](const QString& AsPath) {
                       if (self)
                           self->OpenPlan(AsPath);
                   });
    });
    connect(cxButtonGolden, &QToolButton::clicked, this, [this, self] {
        ChooseFile(this, TChooseKind::OpenFile, Title(resCptProvGolden), cxTextEditGolden->text(),
                   QStringLiteral("*.txt (*.txt);;* (*)"), [self](const QString& AsPath) {
                       if (self)
                           self->OpenGolden(AsPath);
                   });
    });
    connect(cxButtonSnapDir, &QToolButton::clicked, this, [this, self] {
        // The folder chooser starts at SnapshotDir, so a blank entry opens at the working
        // directory.
        ChooseFile(this, TChooseKind::Folder, Title(resCptProvSnapDir), SnapshotDir(), QString(),
                   [self](const QString& AsPath) {
                       if (self)
                           self->cxTextEditSnapDir->setText(AsPath);
                   });
    });
    connect(cxButtonSaveReport, &QPushButton::clicked, this, [this, self] {
        // The dialog supplies report.csv as the default name and offers both CSV and JSON filters.
        ChooseFile(this, TChooseKind::SaveFile, GetResString(resCptProvSaveReport),
                   QStringLiteral("report.csv"), QStringLiteral("CSV (*.csv);;JSON (*.json)"),
                   [self](const QString& AsPath) {
                       if (self)
                           self->SaveReport(AsPath);
                   });
    });
    connect(cxButtonSearch, &QPushButton::clicked, this, [this] { SearchModules(); });
    connect(cxButtonPreview, &QPushButton::clicked, this, [this] { Preview(); });
    connect(cxButtonApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cxButtonStop, &QPushButton::clicked, this, [this] { StopRun(); });
    Recaption();
    UpdateButtons();
}

TFrmProvision::~TFrmProvision() = default;

void TFrmProvision::Recaption() {
    setWindowTitle(GetResString(resCptProvForm));
    // Each widget is paired with its resource. The loop below casts each one to a label or a
    // button (tool and push buttons alike) to set its text.
    const std::pair<QWidget*, const TResString&> captions[] = {
        {cxLabelPlan, resCptProvPlan},        {cxLabelGolden, resCptProvGolden},
        {cxLabelSnapDir, resCptProvSnapDir},  {cxButtonSearch, resCptProvSearch},
        {cxButtonPreview, resCptProvPreview}, {cxButtonApply, resCptProvApply},
        {cxButtonStop, resCptProvStop},       {cxButtonSaveReport, resCptProvSaveReport},
        {cxButtonPlan, resCptProvBrowse},     {cxButtonGolden, resCptProvBrowse},
        {cxButtonSnapDir, resCptProvBrowse},
    };
    for (const auto& [w, res] : captions) {
        if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(GetResString(res));
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(GetResString(res));
    }
    cxTreeProvision->Recaption();
    // What the last run showed, in the new language.
    if (FJob && !FbRunning) {
        cxTreeProvision->ShowJob(*FJob);
        ShowProgress(FLastProgress);
        if (!cxLabelSnapshots->text().isEmpty())
            cxLabelSnapshots->setText(GetResString(resProvRollbackWhere).arg(SnapshotDir()));
    }
}

void TFrmProvision::Log(const QString& AsText, int AiKind) {
    // Without a log control, warnings go to qWarning; hints and success lines are dropped.
    TRichEditCtrl* log = FHost.Log ? FHost.Log() : nullptr;
    if (!log) {
        // The window is closing: what went wrong still reaches the operator.
        if (AiKind == logWarn)
            qWarning("atconfig: %s", qPrintable(AsText));
        return;
    }
    if (AiKind == logWarn)
        log->AddWarn(AsText);
    else if (AiKind == logOk)
        log->AddOk(AsText);
    else
        log->AddHint(AsText);
}

void TFrmProvision::ShowFileErrors(QStringList ALines) {
    for (const QString& l : std::as_const(ALines))
        Log(l, logWarn);
    // The list was taken by value, so it can be cut here: 25 problems show as the first 20 lines
    // plus "(+5)".
    if (ALines.size() > ERRORS_SHOWN) {
        const qsizetype more = ALines.size() - ERRORS_SHOWN;
        ALines = ALines.mid(0, ERRORS_SHOWN);
        ALines << QStringLiteral("(+%1)").arg(more);
    }
    ShowProblem(this, GetResString(resCptProvForm),
                GetResString(resProvFileErrors) + QStringLiteral("\n\n") + ALines.join(QLatin1Char('\n')));
}

bool TFrmProvision::OpenPlan(const QString& AsPath) {
    // Refused while a job or search runs; the entry and the loaded plan are then left as they
    // were.
    if (FbRunning || FbSearching)
        return false;
    // Cleared first, so a file that fails to load leaves no plan rather than the previous one. An
    // empty path only clears the plan and counts as success.
    FRows.clear();
    cxTextEditPlan->setText(AsPath);
    QStringList problems;
    QList<TrPlanRow> rows;
    const bool ok = AsPath.isEmpty() || LoadPlanFile(AsPath, rows, problems);
    if (!ok) {
        ShowFileErrors(problems);
    } else if (!AsPath.isEmpty()) {
        FRows = rows;
        Log(GetResString(resProvPlanOpened).arg(AsPath).arg(rows.size()), logHint);
    }
    // The table is refreshed in every case, so a cleared or failed plan also clears its rows from
    // the view.
    ShowPlanTargets();
    UpdateButtons();
    return ok;
}

bool TFrmProvision::OpenGolden(const QString& AsPath) {
    if (FbRunning || FbSearching)
        return false;
    // Same order as OpenPlan: clear, load, and keep the values only on success.
    FGolden.clear();
    cxTextEditGolden->setText(AsPath);
    QStringList problems, skipped;
    QList<TrPlanValue> values;
    const bool ok = AsPath.isEmpty() || LoadGoldenFile(AsPath, values, skipped, problems);
    if (!ok) {
        ShowFileErrors(problems);
    } else if (!AsPath.isEmpty()) {
        FGolden = values;
        Log(GetResString(resProvGoldenOpened).arg(AsPath).arg(values.size()), logHint);
        // Names of the words that were skipped as read-only are logged with the file path, joined
        // by commas.
        if (!skipped.isEmpty())
            Log(GetResString(resProvReadOnlySkipped).arg(AsPath, skipped.join(QLatin1Char(','))), logHint);
    }
    ShowPlanTargets();
    UpdateButtons();
    return ok;
}

bool TFrmProvision::CollectTargets(QList<TrProvTarget>& ATargets, QList<TrProvMissing>& AMissing,
                                   TrProvExtras& AExtras) {
    // All three outputs are reset, so a call with no plan and no golden file returns empty lists
    // and false.
    ATargets.clear();
    AMissing.clear();
    AExtras = TrProvExtras();
    TTrx* trx = FHost.Transport ? FHost.Transport() : nullptr;
    // Without a transport or a device list, every plan row is reported missing and the golden file
    // has no modules to go to.
    const QList<TDevicePtr> listed =
        trx && trx->GetDevices() ? FoundDevices(*trx->GetDevices()) : QList<TDevicePtr>();
    if (!FRows.isEmpty()) {
        // MatchPlan fills the missing MACs and the unplanned devices. Each missing plan row is
        // then listed with its target values, so the table can show modules the plan expects but
        // that were not found.
        ATargets = MatchPlan(listed, FRows, FGolden, AExtras.Missing, AExtras.Unplanned);
        for (const TrPlanRow& r : std::as_const(FRows))
            if (AExtras.Missing.contains(r.sMac))
                AMissing.append(TrProvMissing{r.sMac, PlanTargets(FGolden, r.Values)});
    } else if (!FGolden.isEmpty()) {
        // The golden file alone goes where the window's other operations go: the ticked modules.
        for (const TDevicePtr& d : listed)
            if (d->DbChecked())
                ATargets.append(TrProvTarget{d, FGolden});
    }
    // Only missing modules still counts as true: a run then reports them without sending anything.
    return !ATargets.isEmpty() || !AMissing.isEmpty();
}

void TFrmProvision::ShowPlanTargets() {
    // Skipped while busy, so a file change cannot replace the live job view or the search.
    if (FbRunning || FbSearching)
        return;
    QList<TrProvTarget> targets;
    QList<TrProvMissing> missing;
    TrProvExtras extras;
    CollectTargets(targets, missing, extras);
    cxTreeProvision->ShowTargets(targets, missing);
}

QString TFrmProvision::SnapshotDir() const {
    const QString dir = cxTextEditSnapDir->text().trimmed();
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

void TFrmProvision::UpdateButtons() {
    const bool input = !FRows.isEmpty() || !FGolden.isEmpty();
    const bool busy = FbRunning || FbSearching;
    // While busy, the file entries and search are all disabled together, so the inputs cannot
    // change under a job or search.
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextEditPlan, cxButtonPlan, cxTextEditGolden, cxButtonGolden,
                                         cxTextEditSnapDir, cxButtonSnapDir, cxButtonSearch})
        w->setEnabled(!busy);
    // Preview and apply need a plan or a golden file. Stop needs a running job that has not been
    // stopped yet, so it greys out once pressed.
    cxButtonPreview->setEnabled(!busy && input);
    cxButtonApply->setEnabled(!busy && input);
    cxButtonStop->setEnabled(FbRunning && FJob && !FJob->Stopped());
    // The report needs a finished job; it is disabled during the next run too, because FJob
    // already points to that new job.
    cxButtonSaveReport->setEnabled(!busy && FJob);
}

void TFrmProvision::SearchModules() {
    if (FbRunning || FbSearching || !FHost.Search)
        return;
    // Set before the search starts, so UpdateButtons locks the inputs and OpenPlan/OpenGolden
    // refuse while replies arrive.
    FbSearching = true;
    UpdateButtons();
    const QPointer<TFrmProvision> self(this);
    FHost.Search();
    // Replies keep coming after the window's own wait: until the plan's modules are listed.
    WaitUntil(
        [&] {
            if (!self)
                return true;
            TTrx* trx = FHost.Transport ? FHost.Transport() : nullptr;
            if (!trx || !trx->GetDevices())
                return true;
            QStringList missing;
            QList<TDevicePtr> unplanned;
            MatchPlan(FoundDevices(*trx->GetDevices()), FRows, {}, missing, unplanned);
            return missing.isEmpty();
        },
        SEARCH_WAIT_MS);
    // If the dialog was destroyed during the wait, no member may be touched.
    if (!self)
        return;
    FbSearching = false;
    ShowPlanTargets();
    UpdateButtons();
}

void TFrmProvision::Run(bool AbApply) {
    if (FbRunning || FbSearching)
        return;
    QList<TrProvTarget> targets;
    QList<TrProvMissing> missing;
    TrProvExtras extras;
    // Nothing to compare and nothing missing: the run is refused with a message in both the
    // progress line and the log.
    if (!CollectTargets(targets, missing, extras)) {
        cxLabelProgress->setText(GetResString(resProvNoTargets));
        Log(GetResString(resProvNoTargets), logWarn);
        return;
    }
    const QString dir = SnapshotDir();
    // Found out before anything is sent, not after the modules have been changed.
    if (AbApply && !targets.isEmpty() && (!QFileInfo(dir).isDir() || !QFileInfo(dir).isWritable())) {
        const QString why = GetResString(resProvSnapDirBad).arg(dir);
        Log(why, logWarn);
        ShowProblem(this, GetResString(resCptProvForm), why);
        return;
    }
    extras.bDryRun = !AbApply;
    // Batch size, send delay and reply timeout come from the settings; the device count is
    // narrowed to quint16.
    auto job = std::make_shared<TProvisionJob>(FHost.Transport ? FHost.Transport() : nullptr, DmDatabase,
                                               TProvisionJob::TPacing{quint16(IniOpt.ATMaxSendOrdersCount),
                                                                      IniOpt.ATSendOrdersDelayMs,
                                                                      IniOpt.ATReplyTimeoutMs});
    // Replacing FJob drops the previous run's results, so a report saved afterwards describes this
    // run.
    FJob = job;
    FExtras = extras;
    FbRunning = true;
    UpdateButtons();
    cxLabelSnapshots->clear();
    cxTreeProvision->ShowTargets(targets, missing);
    const QPointer<TFrmProvision> self(this);
    // The observers hold a raw pointer to the job, which stays alive through the local shared
    // pointer until the observer is cleared after the run.
    const TProvisionJob* j = job.get();
    job->SetObserver(TProvisionJob::TObserver{[self, j] {
                                                  if (self)
                                                      self->cxTreeProvision->ShowJob(*j);
                                              },
                                              [self, j](int AiModule, int AiItem) {
                                                  if (self)
                                                      self->cxTreeProvision->ShowItem(*j, AiModule, AiItem);
                                              },
                                              [self](const TrProvProgress& AProgress) {
                                                  if (self)
                                                      self->ShowProgress(AProgress);
                                              }});
    // Any click, the window closing included, may come during the job's pauses.
    job->Compare(targets);
    if (AbApply)
        job->Apply(dir, QDateTime::currentDateTime());
    // The observer is cleared before Finish, so no late notification reaches the table after the
    // summary.
    job->SetObserver({});
    if (self)
        Finish(AbApply);
}

void TFrmProvision::ShowProgress(const TrProvProgress& AProgress) {
    // Kept so Recaption can redraw the last progress in a new language.
    FLastProgress = AProgress;
    // A step with nothing to do is done: the bar shows it full, not busy.
    cxProgressBar->setRange(0, qMax(AProgress.iTotal, 1));
    // For example, 3 of 7 gives a range of 0..7 at value 3, while 0 of 0 gives a range of 0..1 at
    // value 1.
    cxProgressBar->setValue(AProgress.iTotal == 0 ? 1 : AProgress.iDone);
    cxLabelProgress->setText(GetResString(AProgress.bApplying ? resProvApplying : resProvReading)
                                 .arg(AProgress.iDone)
                                 .arg(AProgress.iTotal)
                                 .arg(AProgress.iFailed));
}

void TFrmProvision::Finish(bool AbApply) {
    FbRunning = false;
    // FJob is the job Run just set, so the dereference holds whenever Run reaches Finish.
    const TProvisionJob& job = *FJob;
    cxTreeProvision->ShowJob(job);
    int atTarget = 0, failed = 0, differ = 0, noReply = 0;
    QStringList unsent;
    QList<TDevicePtr> changed;
    for (const TrProvModule& m : job.Modules()) {
        // ok means every item ended Ok, so a module with no items counts as at target. bad means
        // some item failed in a way other than simply differing. set means a value was verified or
        // read back, and only such modules are reported as changed.
        bool ok = true, bad = false, set = false;
        for (const TrProvItem& item : m.Items) {
            ok = ok && ProvOutcome(item.State) == TOutcome::Ok;
            bad = bad || (item.State != TProvState::Differs && ProvOutcome(item.State) != TOutcome::Ok);
            differ += item.State == TProvState::Differs ? 1 : 0;
            noReply += item.State == TProvState::NoReply ? 1 : 0;
            set = set || item.State == TProvState::Verified || !item.sReadBack.isEmpty();
            // Each unsent item is listed as "MAC word" for the apply summary.
            if (item.State == TProvState::NotSent)
                unsent << QStringLiteral("%1 %2").arg(m.Dev->DsMac(), item.sWord);
        }
        atTarget += ok ? 1 : 0;
        failed += bad ? 1 : 0;
        if (set)
            changed << m.Dev;
        if (!m.sSnapshot.isEmpty())
            Log(GetResString(resProvRollbackFile).arg(m.Dev->DsMac(), m.sSnapshot), logHint);
        if (!m.sSnapshotError.isEmpty())
            Log(GetResString(resProvRollbackFailed).arg(m.Dev->DsMac(), m.sSnapshotError), logWarn);
    }
    const int total = int(job.Modules().size());
    const int missing = int(FExtras.Missing.size());
    if (!AbApply) {
        Log(GetResString(resProvPreviewDone).arg(total).arg(differ).arg(noReply).arg(missing), logHint);
    } else {
        // The summary is a success line only when every module reached its target and no planned
        // module was missing. For example, 4 of 5 at target logs a warning.
        const bool all = atTarget == total && missing == 0;
        Log(GetResString(resProvApplyDone)
                .arg(atTarget)
                .arg(total)
                .arg(failed)
                .arg(missing)
                .arg(job.SetOrdersSent()),
            all ? logOk : logWarn);
        if (!unsent.isEmpty())
            Log(GetResString(resProvUnsent).arg(unsent.size()).arg(unsent.join(QStringLiteral(", "))),
                logWarn);
        // Only an apply writes snapshots, so only an apply shows where they went.
        cxLabelSnapshots->setText(GetResString(resProvRollbackWhere).arg(SnapshotDir()));
    }
    if (!FExtras.Unplanned.isEmpty())
        Log(GetResString(resProvUnplanned).arg(FExtras.Unplanned.size()), logHint);
    UpdateButtons();
    // Emitted last, after the buttons are re-enabled, and only when at least one module had a
    // value set.
    if (!changed.isEmpty())
        emit modulesChanged(changed);
}

void TFrmProvision::StopRun() {
    // Stop only asks the job to stop. Run returns when the job does, and Finish then reports what
    // was left unsent.
    if (FbRunning && FJob)
        FJob->Stop();
    // The buttons are updated so Stop greys out once the job reports Stopped.
    UpdateButtons();
}

bool TFrmProvision::SaveReport(const QString& AsPath) {
    // Refused without a finished job, or while a job or search runs, so a half-finished job is
    // never written out.
    if (!FJob || FbRunning || FbSearching) {
        Log(GetResString(resProvReportNone), logWarn);
        return false;
    }
    // The report labels each module by its MAC and identifies it by IP and MAC; a null device
    // gives empty strings.
    const TModuleLabel label = [](const TDevicePtr& ADev) { return ADev ? ADev->DsMac() : QString(); };
    const TModuleIdentity identity = [](const TDevicePtr& ADev) {
        return QJsonObject{{QStringLiteral("ip"), ADev ? ADev->DsIp() : QString()},
                           {QStringLiteral("mac"), ADev ? ADev->DsMac() : QString()}};
    };
    QString why;
    // On failure the reason goes to both the log and a message box.
    if (!WriteProvReport(AsPath, ProvReportBytes(AsPath, *FJob, FExtras, label, identity), why)) {
        const QString text = GetResString(resProvReportFailed).arg(AsPath, why);
        Log(text, logWarn);
        ShowProblem(this, GetResString(resCptProvForm), text);
        return false;
    }
    Log(GetResString(resProvReportSaved).arg(AsPath), logOk);
    return true;
}

bool TFrmProvision::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() == QEvent::KeyPress && (AWatched == cxTextEditPlan || AWatched == cxTextEditGolden)) {
        // Only Return and Enter in the two file entries are intercepted. The trimmed text is
        // opened, so an entry left blank clears that file; the key is then consumed.
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (AWatched == cxTextEditPlan)
                OpenPlan(cxTextEditPlan->text().trimmed());
            else
                OpenGolden(cxTextEditGolden->text().trimmed());
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TFrmProvision::closeEvent(QCloseEvent* AEvent) {
    // The dialog goes; the apply ends without sending more and says what it did not send.
    StopRun();
    // The close is always accepted; StopRun does nothing unless a job is running.
    AEvent->accept();
}
