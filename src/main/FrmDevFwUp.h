#pragma once

#include "fwup/Observers.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDevFwUp;
class TStepBar;

// The upgrade dialog: the entries and the start button of one module's upgrade procedure
// (TDevFwUp, which is the server's observer), its three-step bar with the countdowns and
// the error mark, and the transfer's progress under the bar. Modeless; closing it leaves
// the server and hides it; it goes with the main window. Closing it while the file is sent
// asks first: the module would keep part of an image.
class TFrmDevFwUp : public QDialog {
    Q_OBJECT
public:
    static constexpr int FORM_WIDTH = 580;
    static constexpr int FORM_HEIGHT = 203;

    // Creates the dialog on AOwner (centred on it) and shows it at once.
    TFrmDevFwUp(QWidget* AOwner, const PISubject_FwUp& APIFwUpSvr);
    ~TFrmDevFwUp() override;

    void ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                   const QString& AsSvrIp, int AiBindingIndex);
    TDevFwUp* Procedure() const { return FProc.get(); }

    void cxButtonStartUpClick();
    void cxButtonEditFilePropertiesButtonClick();
    void cxButtonEditFilePropertiesChange(const QString& AsText);
    void cxComboBoxLoIpMouseDown();
    void SetStepCaption(int AiStep, const QString& AsCaption, bool AbError, int AState);
    // "10.9.0.2: 1,048,576 / 2,097,152 bytes (50%)" while the file is sent, else empty.
    QString RunningTransfer() const;
    // Asks whether to stop the running transfers AsTransfers; true for yes.
    static bool AskToStopTransfers(QWidget* AParent, const QStringList& AsTransfers);

    // The file dialog's filter.
    static QString FileFilter();
    // "1,048,576 / 2,097,152 bytes (50%)  1.0 MiB/s"
    static QString ProgressText(qint64 AiDone, qint64 AiTotal, qint64 AiBytesPerSec);

    // Widgets, named as in the dialog's design (objectName is the same).
    QLabel* cxLabelDevMac = nullptr;
    QLineEdit* cxTextEditDevMac = nullptr;
    QLabel* cxLabelDevIp = nullptr;
    QLineEdit* cxTextEditDevIp = nullptr;
    QLabel* cxLabelLoIp = nullptr;
    QComboBox* cxComboBoxLoIp = nullptr;
    QLabel* cxLabelFile = nullptr;
    QLineEdit* cxButtonEditFile = nullptr;
    QToolButton* cxButtonEditFileEllipsis = nullptr;
    QCheckBox* cxCheckBoxNoChkMac = nullptr;
    QPushButton* cxButtonStartUp = nullptr;
    TStepBar* RzPathBar1 = nullptr;
    QLabel* cxLabelProgress = nullptr;
    QLabel* cxLabelRefused = nullptr; // why the last start was refused

    // Escape closes it like the window's close button: it leaves the server too.
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void FormCreate();
    void FormClose();
    void LoadEntries();

    std::shared_ptr<TDevFwUp> FProc;
    PISubject_FwUp FFwUpSvr;
    bool FbGivenUp = false;
};
