#pragma once

#include "model/Device.h"
#include "workflow/AssignPlan.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class TAssignJob;
class TDmDatabase;
class TTrx;

// "Assign addresses...": modules (those that share an address, as a rule) get addresses of
// their own, numbered up from a first address or from a table MAC -> address, with mask and
// gateway. A preview shows every module's address now and to be; the run reads, sets and
// finds each module again (TAssignJob) and shows its result in the same row.
class TFrmAssign : public QDialog {
    Q_OBJECT
public:
    enum { colMac = 0, colOld = 1, colNew = 2, colResult = 3 };

    TFrmAssign(TTrx* ATrx, TDmDatabase* ADb, const QList<TDevicePtr>& ADevs, QWidget* AParent = nullptr);
    ~TFrmAssign() override;

    // The plan the inputs give now; empty with the reason in the status line when they do not.
    const QList<TAssignItem>& Plan() const { return FPlan; }
    bool Running() const { return FbRunning; }
    void ApplyLanguage();

    QRadioButton* rbFirst = nullptr;
    QRadioButton* rbTable = nullptr;
    QLineEdit* edtFirst = nullptr;
    QSpinBox* spnCount = nullptr;
    QLineEdit* edtMask = nullptr;
    QLineEdit* edtGateway = nullptr;
    QLabel* lblMask = nullptr;
    QLabel* lblGateway = nullptr;
    QTreeWidget* tvPreview = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgAssign = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnClose = nullptr;

signals:
    // The job's search is about to empty the transport's registry.
    void searchStarting();

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void reject() override;

private:
    void BuildPreview();
    void ShowPlan();
    void btnStartClick();
    void JobItemDone(int AIndex, int AStep);

    QPointer<TTrx> FTrx;
    TDmDatabase* FDb;
    QList<TDevicePtr> FDevs; // in MAC order
    QList<TAssignItem> FPlan;
    QPointer<TAssignJob> FJob;
    bool FbRunning = false;
    bool FbFilling = false;
};
