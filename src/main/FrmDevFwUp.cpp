/*
 * Runs the firmware upgrade dialog as a view over one TDevFwUp procedure, which the constructor
 * creates on the given server and keeps in a shared pointer. Edits in the entries go to the
 * procedure through its setters, and its signals come back to drive the step bar, the progress and
 * refusal lines and the start button. LoadEntries copies the procedure's values into the entries
 * with signals blocked, so they are not written back. Closing while a file is being sent asks
 * first; the dialog then leaves the server and is hidden rather than destroyed.
 */
#include "main/FrmDevFwUp.h"

#include "fwup/DevFwUp.h"
#include "i18n/LanguageRes.h"
#include "main/StepBar.h"
#include "util/ProFun.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Sets the object name and returns the widget itself, so a widget can be created, named and stored
// in one expression.
template <typename W> W* Named(W* AWidget, const char* AsName) {
    AWidget->setObjectName(QString::fromLatin1(AsName));
    return AWidget;
}
} // namespace

TFrmDevFwUp::TFrmDevFwUp(QWidget* AOwner, const PISubject_FwUp& APIFwUpSvr)
    : QDialog(AOwner), FProc(TDevFwUp::Create(APIFwUpSvr)), FFwUpSvr(APIFwUpSvr) {
    // The object names match the member names, so the widgets can be found by name.
    setObjectName(QStringLiteral("FrmDevFwUp"));
    setModal(false);
    setFixedSize(FORM_WIDTH, FORM_HEIGHT);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // These captions are replaced by resource text in FormCreate, which runs before the dialog is
    // shown.
    cxLabelDevMac = Named(new QLabel(QStringLiteral("设备MAC:"), this), "cxLabelDevMac");
    cxTextEditDevMac = Named(new QLineEdit(this), "cxTextEditDevMac");
    cxLabelDevIp = Named(new QLabel(QStringLiteral("设备IP:"), this), "cxLabelDevIp");
    cxTextEditDevIp = Named(new QLineEdit(this), "cxTextEditDevIp");
    cxLabelLoIp = Named(new QLabel(QStringLiteral("本机IP:"), this), "cxLabelLoIp");
    cxComboBoxLoIp = Named(new QComboBox(this), "cxComboBoxLoIp");
    // The local address is editable as well as chosen, and NoInsert keeps a typed address out of
    // the list; the list is rebuilt on each press (cxComboBoxLoIpMouseDown).
    cxComboBoxLoIp->setEditable(true);
    cxComboBoxLoIp->setInsertPolicy(QComboBox::NoInsert);
    cxLabelFile = Named(new QLabel(QStringLiteral("固件路径:"), this), "cxLabelFile");
    cxButtonEditFile = Named(new QLineEdit(this), "cxButtonEditFile");
    cxButtonEditFileEllipsis = Named(new QToolButton(this), "cxButtonEditFileEllipsis");
    cxButtonEditFileEllipsis->setText(QStringLiteral("…"));
    cxCheckBoxNoChkMac = Named(new QCheckBox(QStringLiteral("不验证MAC"), this), "cxCheckBoxNoChkMac");
    cxButtonStartUp = Named(new QPushButton(QStringLiteral("开始升级"), this), "cxButtonStartUp");
    RzPathBar1 = Named(new TStepBar(TDevFwUp::STEP_COUNT, this), "RzPathBar1");
    cxLabelProgress = Named(new QLabel(this), "cxLabelProgress");
    cxLabelRefused = Named(new QLabel(this), "cxLabelRefused");
    cxLabelRefused->setStyleSheet(QStringLiteral("color: red"));
    cxLabelRefused->setWordWrap(true);

    auto* file = new QHBoxLayout;
    file->setSpacing(0);
    file->addWidget(cxButtonEditFile, 1);
    file->addWidget(cxButtonEditFileEllipsis);
    grid->addWidget(cxLabelDevMac, 0, 0);
    grid->addWidget(cxTextEditDevMac, 0, 1);
    grid->addWidget(cxLabelDevIp, 0, 2);
    grid->addWidget(cxTextEditDevIp, 0, 3);
    grid->addWidget(cxLabelLoIp, 1, 0);
    grid->addWidget(cxComboBoxLoIp, 1, 1);
    grid->addWidget(cxLabelFile, 1, 2);
    grid->addLayout(file, 1, 3);
    grid->addWidget(cxCheckBoxNoChkMac, 2, 1);
    grid->addWidget(cxButtonStartUp, 2, 3, Qt::AlignRight);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 3);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 10, 10, 6);
    v->addLayout(grid);
    v->addStretch(1);
    v->addWidget(cxLabelProgress);
    v->addWidget(cxLabelRefused);
    v->addWidget(RzPathBar1);

    // The MAC entry shows upper case as it is typed.
    connect(cxTextEditDevMac, &QLineEdit::textEdited, this, [this](const QString& AsText) {
        // Rewriting the text moves the cursor to the end, so the position is saved and put back;
        // textEdited fires only for user edits, so setText here does not re-enter this handler.
        const QString up = AsText.toUpper();
        if (up != AsText) {
            const int pos = cxTextEditDevMac->cursorPosition();
            cxTextEditDevMac->setText(up);
            cxTextEditDevMac->setCursorPosition(pos);
        }
    });
    connect(cxTextEditDevMac, &QLineEdit::textChanged, this,
            [this](const QString& t) { FProc->setSEdtMac(t); });
    connect(cxTextEditDevIp, &QLineEdit::textChanged, this,
            [this](const QString& t) { FProc->setSEdtDevIp(t); });
    connect(cxComboBoxLoIp, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { FProc->setSEdtLoIp(t); });
    connect(cxButtonEditFile, &QLineEdit::textChanged, this, &TFrmDevFwUp::cxButtonEditFilePropertiesChange);
    connect(cxButtonEditFileEllipsis, &QToolButton::clicked, this,
            &TFrmDevFwUp::cxButtonEditFilePropertiesButtonClick);
    connect(cxCheckBoxNoChkMac, &QCheckBox::toggled, this, [this](bool b) { FProc->setBNoChkMac(b); });
    connect(cxButtonStartUp, &QPushButton::clicked, this, &TFrmDevFwUp::cxButtonStartUpClick);
    // A press on the box or its arrow refills the list before it drops down.
    cxComboBoxLoIp->installEventFilter(this);
    // The editable box's clicks land on its line edit, so the filter goes on both.
    if (cxComboBoxLoIp->lineEdit())
        cxComboBoxLoIp->lineEdit()->installEventFilter(this);

    connect(FProc.get(), &TDevFwUp::StepCaptionChanged, this, &TFrmDevFwUp::SetStepCaption);
    // While the signal carries true the start button is disabled. Each true also clears the
    // progress line and its red colour, the refusal text and the given-up flag, so a new run
    // starts with a clean display.
    connect(FProc.get(), &TDevFwUp::bEnableChanged, this, [this](bool b) {
        cxButtonStartUp->setEnabled(!b);
        if (b) {
            cxLabelProgress->clear();
            cxLabelProgress->setStyleSheet(QString());
            cxLabelRefused->clear();
            FbGivenUp = false;
        }
    });
    connect(FProc.get(), &TDevFwUp::TransferGivenUp, this, [this](const QString& AsText) {
        // The flag holds the red given-up text until the next bEnableChanged(true) clears it.
        FbGivenUp = true;
        cxLabelProgress->setStyleSheet(QStringLiteral("color: red"));
        cxLabelProgress->setText(AsText);
    });
    connect(FProc.get(), &TDevFwUp::StartRefused, this,
            [this](int AReason) { cxLabelRefused->setText(TDevFwUp::RefusalText(TFwUpRefusal(AReason))); });
    connect(FProc.get(), &TDevFwUp::TransferProgress, this, [this](qint64 d, qint64 t, qint64 r) {
        // The given-up line stays, whatever progress was still on its way.
        if (!FbGivenUp)
            cxLabelProgress->setText(ProgressText(d, t, r));
    });
    connect(FProc.get(), &TDevFwUp::EntriesChanged, this, &TFrmDevFwUp::LoadEntries);

    FormCreate();
    if (AOwner) {
        const QRect o = AOwner->frameGeometry();
        // Centres on the owner's frame using the fixed size: an owner centred at (800, 500) puts
        // the top-left corner at (510, 399).
        move(o.center() - QPoint(FORM_WIDTH / 2, FORM_HEIGHT / 2));
    }
    show();
}

TFrmDevFwUp::~TFrmDevFwUp() {
    // The procedure may be in a notification pass on a server thread: it stays alive until
    // that ends (shared), but reports to nobody.
    disconnect(FProc.get(), nullptr, this, nullptr);
    if (FFwUpSvr)
        FFwUpSvr->UnregisterObserver(FProc);
}

void TFrmDevFwUp::FormCreate() {
    setWindowTitle(GetResString(resCptFwForm));
    cxLabelDevMac->setText(GetResString(resCptcxLabelDevMac));
    cxLabelDevIp->setText(GetResString(resCptcxLabelDevIp));
    cxLabelLoIp->setText(GetResString(resCptcxLabelLoIp));
    cxLabelFile->setText(GetResString(resCptcxLabelFile));
    cxCheckBoxNoChkMac->setText(GetResString(resCptcxCheckBoxNoChkMac));
    cxButtonStartUp->setText(GetResString(resCptcxButtonStartUp));
    // Every step starts with its name and the false state.
    for (int i = 0; i < TDevFwUp::STEP_COUNT; ++i)
        RzPathBar1->setItem(i, TDevFwUp::StepName(i), false);
}

void TFrmDevFwUp::ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                            const QString& AsSvrIp, int AiBindingIndex) {
    FProc->ParamInit(AsFileName, AsMac, AsDevIp, AsSvrIp, AiBindingIndex);
    LoadEntries();
}

void TFrmDevFwUp::LoadEntries() {
    // With signals blocked, setting the entries does not call the procedure's setters with the
    // values just read from it. The file tool tip is set here as well, because the blocked
    // textChanged would otherwise have set it.
    const QSignalBlocker b1(cxTextEditDevMac), b2(cxTextEditDevIp), b3(cxComboBoxLoIp), b4(cxButtonEditFile),
        b5(cxCheckBoxNoChkMac);
    cxTextEditDevMac->setText(FProc->sEdtMac());
    cxTextEditDevIp->setText(FProc->sEdtDevIp());
    cxComboBoxLoIp->setEditText(FProc->sEdtLoIp());
    cxButtonEditFile->setText(FProc->sEdtFile());
    cxButtonEditFile->setToolTip(FProc->sEdtFileHint());
    cxCheckBoxNoChkMac->setChecked(FProc->bNoChkMac());
}

void TFrmDevFwUp::SetStepCaption(int AiStep, const QString& AsCaption, bool AbError, int AState) {
    Q_UNUSED(AbError); // a failed state
    static const TStepBar::TState states[] = {TStepBar::Waiting, TStepBar::Active, TStepBar::Done,
                                              TStepBar::Failed};
    // AState is clamped to the table: 0 waiting, 1 active, 2 done, 3 failed. A 5 shows as failed
    // and a -1 as waiting.
    RzPathBar1->setItem(AiStep, AsCaption, states[qBound(0, AState, 3)]);
}

QString TFrmDevFwUp::RunningTransfer() const {
    // Empty while no file is being sent; closeEvent takes an empty text to mean there is nothing
    // to ask about.
    return FProc->Transferring() ? FProc->TransferText() : QString();
}

bool TFrmDevFwUp::AskToStopTransfers(QWidget* AParent, const QStringList& AsTransfers) {
    QMessageBox box(QMessageBox::Question, GetResString(resCptFwForm),
                    GetResString(resFwUpAskStop).arg(AsTransfers.join(QStringLiteral("; "))),
                    QMessageBox::Yes | QMessageBox::No, AParent);
    box.setObjectName(QStringLiteral("FwUpAskStop"));
    // No is the default, so Return or Escape keeps the transfer going.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TFrmDevFwUp::cxButtonStartUpClick() {
    // Cleared before the start call, so a refusal or progress emitted during that call stays on
    // screen.
    cxLabelProgress->clear();
    cxLabelRefused->clear();
    FProc->cxButtonStartUpClick();
}

QString TFrmDevFwUp::FileFilter() {
    return QStringLiteral("Bin File (*.bin);;All File (*.*)");
}

void TFrmDevFwUp::cxButtonEditFilePropertiesButtonClick() {
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), cxButtonEditFile->text(), FileFilter());
    // A cancelled dialog returns an empty path and leaves the entry unchanged. A chosen path goes
    // through textChanged to the procedure.
    if (!path.isEmpty())
        cxButtonEditFile->setText(path);
}

void TFrmDevFwUp::cxButtonEditFilePropertiesChange(const QString& AsText) {
    FProc->setSEdtFile(AsText);
    cxButtonEditFile->setToolTip(FProc->sEdtFileHint());
}

void TFrmDevFwUp::cxComboBoxLoIpMouseDown() {
    QStringList ips;
    // The list is read anew on each press, so addresses that appeared since the last drop-down are
    // offered.
    GetLocalIpList(ips);
    const QString text = cxComboBoxLoIp->currentText();
    // Blocking keeps clear() and addItems() from sending an emptied or first-item text to the
    // procedure. The typed text is then restored, so the selection does not change just from
    // opening the list.
    const QSignalBlocker b(cxComboBoxLoIp);
    cxComboBoxLoIp->clear();
    cxComboBoxLoIp->addItems(ips);
    cxComboBoxLoIp->setEditText(text);
}

bool TFrmDevFwUp::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() == QEvent::MouseButtonPress &&
        (AWatched == cxComboBoxLoIp || AWatched == cxComboBoxLoIp->lineEdit()))
        cxComboBoxLoIpMouseDown();
    // The press is only watched, never consumed, so the combo box still opens its list.
    return QDialog::eventFilter(AWatched, AEvent);
}

QString TFrmDevFwUp::ProgressText(qint64 AiDone, qint64 AiTotal, qint64 AiBytesPerSec) {
    // The C locale keeps the separators and decimal point the same whatever the system locale is.
    const QLocale c = QLocale::c();
    QString s = TDevFwUp::BytesText(AiDone, AiTotal);
    // A rate of zero or less is left out. Otherwise it is shown in powers of 1024 with one
    // decimal, so 1,572,864 bytes/s reads as 1.5 MB/s.
    if (AiBytesPerSec > 0)
        s += QStringLiteral("  %1/s").arg(
            c.formattedDataSize(AiBytesPerSec, 1, QLocale::DataSizeTraditionalFormat));
    return s;
}

void TFrmDevFwUp::FormClose() {
    // Hiding, not deleting, keeps the dialog and its procedure. Unregistering stops server
    // notifications while it is not shown.
    if (FFwUpSvr)
        FFwUpSvr->UnregisterObserver(FProc);
    hide();
}

void TFrmDevFwUp::closeEvent(QCloseEvent* AEvent) {
    if (const QString running = RunningTransfer(); !running.isEmpty()) {
        // Answering no ignores the close event, so the dialog stays open and the transfer
        // continues. Answering yes gives up the transfer before the dialog leaves the server.
        if (!AskToStopTransfers(this, {running})) {
            AEvent->ignore();
            return;
        }
        FProc->GiveUpTransfer();
    }
    FormClose();
    AEvent->accept();
}
