#pragma once

#include "main/ProvTable.h"
#include "workflow/ProvReport.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TRichEditCtrl;
class TTrx;

// What the dialog uses of the window that opened it. Each may answer null once the window
// has let go of it (a transport switch, the window closing).
struct TProvisionHost {
    std::function<TTrx*()> Transport;
    std::function<TRichEditCtrl*()> Log;
    // The window's search; the modules it finds are listed by the transport.
    std::function<void()> Search;
};

// Provisioning from a plan (a CSV by MAC) and a golden file: the plan's modules among the
// listed ones, a preview of current and target values, the apply with its progress and the
// result of every command, the report file, and where the rollback files went. The workflow
// is the command line's job; this dialog only turns its input and outcome into widgets.
// Modeless; closing it during an apply stops the apply (nothing more is sent) and says what
// was not sent.
class TFrmProvision : public QDialog {
    Q_OBJECT
public:
    TFrmProvision(QWidget* AOwner, const TProvisionHost& AHost);
    ~TFrmProvision() override;

    // What the path entries and their buttons call. A bad file is shown with its errors
    // (file, line, column) and leaves no plan; an empty path clears it.
    bool OpenPlan(const QString& AsPath);
    bool OpenGolden(const QString& AsPath);
    // The window's search, until every module of the plan is listed (or a few seconds).
    void SearchModules();
    // Reads and compares only; Apply then sets what differs and reads it back.
    void Preview() { Run(false); }
    void Apply() { Run(true); }
    // No further set order goes out; what was sent is still read back.
    void StopRun();
    bool IsRunning() const { return FbRunning; }
    // The last preview or apply as a CSV or JSON file (by extension), as the command line
    // writes it.
    bool SaveReport(const QString& AsPath);
    // The last run's job (null before the first).
    const TProvisionJob* LastJob() const { return FJob.get(); }
    void Recaption();
    // Escape closes it like the window's close button.
    void reject() override { close(); }

    QLabel* cxLabelPlan = nullptr;
    QLineEdit* cxTextEditPlan = nullptr;
    QToolButton* cxButtonPlan = nullptr;
    QLabel* cxLabelGolden = nullptr;
    QLineEdit* cxTextEditGolden = nullptr;
    QToolButton* cxButtonGolden = nullptr;
    QLabel* cxLabelSnapDir = nullptr;
    QLineEdit* cxTextEditSnapDir = nullptr;
    QToolButton* cxButtonSnapDir = nullptr;
    QPushButton* cxButtonSearch = nullptr;
    QPushButton* cxButtonPreview = nullptr;
    QPushButton* cxButtonApply = nullptr;
    QPushButton* cxButtonStop = nullptr;
    QPushButton* cxButtonSaveReport = nullptr;
    TProvTable* cxTreeProvision = nullptr;
    QProgressBar* cxProgressBar = nullptr;
    QLabel* cxLabelProgress = nullptr;
    QLabel* cxLabelSnapshots = nullptr;

signals:
    // An apply has set values on these modules.
    void modulesChanged(const QList<TDevicePtr>& ADevs);

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Run(bool AbApply);
    // The plan's rows matched with the listed modules (or the golden file with the ticked
    // modules); false when there is nothing to compare.
    bool CollectTargets(QList<TrProvTarget>& ATargets, QList<TrProvMissing>& AMissing, TrProvExtras& AExtras);
    void ShowPlanTargets();
    void ShowProgress(const TrProvProgress& AProgress);
    void Finish(bool AbApply);
    // In the log, and in a message box (the first ones).
    void ShowFileErrors(QStringList ALines);
    void UpdateButtons();
    void Log(const QString& AsText, int AiKind);
    QString SnapshotDir() const;

    TProvisionHost FHost;
    QList<TrPlanRow> FRows;
    QList<TrPlanValue> FGolden;
    std::shared_ptr<TProvisionJob> FJob;
    TrProvExtras FExtras;
    TrProvProgress FLastProgress;
    bool FbRunning = false;
    bool FbSearching = false;
    bool FbCloseAfterRun = false;
};
