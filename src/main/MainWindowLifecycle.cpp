// Start-up, shut-down, feature switches and the window-wide behaviours of the main window.
#include "main/MainWindow.h"

#include "catalogue/DmDatabase.h"
#include "log/RichEditCtrl.h"
#include "main/DemoControl.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/ExportPane.h"
#include "main/FrmProvision.h"
#include "main/ImportPane.h"
#include "main/LogViewWidget.h"
#include "main/ParamGrid.h"
#include "main/PerformBar.h"
#include "settings/Public.h"
#include "transport/SendIntf.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>

#include <utility>

// The window's own stored texts are the starting values that Load fills from the file. They are
// restored before FormCreate so the views it sets up see them.
TfrmMain* TfrmMain::CreateMainWindow(const QString& AsSoftCfgPath) {
    auto* w = new TfrmMain;
    TSoftCfg stored = w->StoredTexts();
    stored.Load(AsSoftCfgPath);
    w->RestoreStoredTexts(stored);
    w->FormCreate();
    return w;
}

// For example, short name X and product Y give "X-Y V<version> (Beta)".
QString TfrmMain::BuildTitle() {
    return QStringLiteral("%1-%2 V%3 (Beta)")
        .arg(gsCompanyShortName, gsProductName, QStringLiteral(ATCONFIG_VERSION));
}

void TfrmMain::FormCreate() {
    InitViews();

    // The log is created before the transport editors and the languages are prepared, so their
    // warnings reach it. Both panes write into the same log.
    FMainLog = new TRichEditCtrl(cxRichEditLog, QString());
    FMainLog->HeadFilter = LOG_HEAD_FILTER_HEX;
    FMainLog->MsgFontSize = 12;
    cxGroupBoxDevs->SetLog(FMainLog);
    cxGroupBoxExport->SetLog(FMainLog);
    connect(cxRichEditLog, &TcxRichEdit::logSaved, this, [this](const QString& AsPath) {
        if (FMainLog)
            FMainLog->AddOk(QStringLiteral("Log saved to %1").arg(AsPath));
    });
    connect(cxRichEditLog, &TcxRichEdit::logSaveFailed, this,
            [this](const QString& AsPath, const QString& AsWhy) {
                if (FMainLog)
                    FMainLog->AddWarn(QStringLiteral("The log cannot be saved to %1: %2").arg(AsPath, AsWhy));
            });

    PrepareTransportEditors();
    InitLanguages();
    // Said at the start, while something can still be done about it.
    for (const QString& path : UnwritableSettingsFiles())
        FMainLog->AddWarn(
            QStringLiteral("%1 cannot be written: the settings kept in it will be lost at the end")
                .arg(path));
}

void TfrmMain::InitViews() {
    for (QFrame* f :
         std::initializer_list<QFrame*>{cxListViewDevs, cxVerticalGridParams, cxRichEditLog,
                                        cxGroupBoxExport->cxMemoExport, cxGroupBoxImport->cxMemoImport})
        f->setFrameShape(QFrame::NoFrame);
    // Clearing also hides the perform box until a device's rows fill the grid.
    cxListViewDevs->setIconSize(QSize(32, 32));
    ClearDevsAndGrid();
    // Without a window manager the maximize request is ignored: take the screen's work area.
    if (const QScreen* scr = screen())
        setGeometry(scr->availableGeometry());
    // The maximize bit is added to the existing state bits rather than replacing them.
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::ClearDevsAndGrid() {
    cxGroupBoxDevs->ClearRows();
    cxVerticalGridParams->ClearRows();
    cxGroupBoxPerform->setVisible(false);
}

void TfrmMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // FormShow runs only on the first show; later shows, such as after a restore from minimized,
    // skip it.
    if (!FbShown) {
        FbShown = true;
        FormShow();
    }
}

void TfrmMain::FormShow() {
    // Without a database, the names keep their previous values, but the title is still built.
    if (DmDatabase) {
        gsCompanyShortName = DmDatabase->QueryOptStr(QStringLiteral("company_short_name"));
        gsProductName = DmDatabase->QueryOptStr(QStringLiteral("product_name"));
    }
    const QString title = BuildTitle();
    setWindowTitle(title);
    QApplication::setApplicationDisplayName(title);
    BuildPerformItems();

    // With no database, or with the option off, UART mode is started.
    const bool udp = DmDatabase && DmDatabase->QueryOptBool(QStringLiteral("default_use_udp"));
    // The chosen mode starts even when its button is hidden.
    (udp ? ActionUseUdp : ActionUseUart)->setChecked(true);
    if (udp)
        ActionUseUdpExecute();
    else
        ActionUseUartExecute();
}

void TfrmMain::ApplyFeatureSwitches(bool AbUdpMode) {
    // Every option reads as false without a database, so all optional buttons are hidden.
    auto opt = [](const char* key) { return DmDatabase && DmDatabase->QueryOptBool(QLatin1String(key)); };
    dxBarLargeButtonUiDebug->setVisible(false);
    ActionUseUdp->setVisible(opt("use_udp_enable"));
    ActionUseUart->setVisible(opt("use_uart_enable"));
    // Firmware upgrade is offered only in UDP mode.
    ActionFwUp->setVisible(opt("eth_fw_up_enable") && AbUdpMode);
    dxBarLargeButtonLang->setVisible(opt("multi_lang_enable"));
    // These three are hidden in every mode.
    for (QAction* a : {dxBarLargeButtonCmdMaint, dxBarSubItemParamIO, dxBarLargeButtonSoftCfg})
        a->setVisible(false);
    cxGroupBoxDevs->setVisible(AbUdpMode);
    ActionSearch->setVisible(AbUdpMode);
    for (QAction* a : {ActionUartQuery, ActionUartOpen, ActionUartClose, ActionEnCfg, ActionEntm})
        a->setVisible(!AbUdpMode);
    UpdateUartSwitch();
}

void TfrmMain::cxVerticalGridParamsResize() {
    // The header takes half the grid's width on every resize.
    cxVerticalGridParams->SetHeaderWidth(cxVerticalGridParams->width() / 2);
}

void TfrmMain::cxTextEditPosPropertiesEditValueChanged(const QString& AsText) {
    // Only these two exact texts change the debug state; any other text leaves it as it is.
    if (AsText == QLatin1String("debug=on")) {
        gbDebug = true;
        dxBarLargeButtonUiDebug->setVisible(true);
    } else if (AsText == QLatin1String("debug=off")) {
        gbDebug = false;
        dxBarLargeButtonUiDebug->setVisible(false);
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The send box takes over its value when it loses the focus.
    if (watched == cxTextEdit1 && event->type() == QEvent::FocusOut)
        cxTextEditPosPropertiesEditValueChanged(cxTextEdit1->toPlainText());
    // The event is passed on, never consumed here.
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::cxButton10Click() {
    cxTextEdit1->clear();
    // The button clears both the send box and the log.
    cxRichEditLog->clearLines();
}

void TfrmMain::closeEvent(QCloseEvent* e) {
    // A module being flashed would keep part of its image: asked first, unless told to go.
    if (!FbDestroyed && !std::exchange(FbCloseWithoutAsking, false) && !ConfirmStopTransfers()) {
        e->ignore();
        return;
    }
    // Transfers are given up whichever way the close was reached.
    StopTransfers();
    // The dialog goes with the window; an apply still pausing sends nothing more.
    if (FFrmProvision)
        FFrmProvision->close();
    if (!FbDestroyed)
        FormDestroy();
    QMainWindow::closeEvent(e);
}

void TfrmMain::FormDestroy() {
    // The guard makes a second call do nothing, so shut-down steps run once.
    if (FbDestroyed)
        return;
    FbDestroyed = true;
    // Handlers check FMainLog, so messages arriving after this point are dropped.
    delete FMainLog;
    FMainLog = nullptr;
    cxGroupBoxDevs->ClearRows();
    ReleaseTransport();
    FDemo->Stop();
    // A later GetFwUpSubject call would create a fresh server, since it checks for null.
    FISubject_FwUp.reset();
    // Languages are saved before formDestroyed is emitted.
    SaveLanguages();
    emit formDestroyed();
}
