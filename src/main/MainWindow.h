#pragma once

#include "main/GridBuilder.h"
#include "settings/Settings.h"
#include "transport/Trx.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <memory>

class ISend;
class TDevice;
class TQueryOrder;
class TSaveOrder;
class ISubject_FwUp;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;
class TGridRow;
class TTrx;
class TReplyWatch;
class TRichEditCtrl;
struct TrOpenCom;
class TcxListView;
class TDevListPane;
class TExportPane;
class TImportPane;
class TPerformBar;
class TcxRichEdit;
class TcxVerticalGrid;

class TDemoControl;
class TDropDownCombo;
class TLocalizer;
class TFrmDevFwUp;
class TFrmProvision;
class TFrmAssign;

// The program's main window: toolbar, device pane, parameter pane, import and export panes,
// log pane. Start-up: construct, RestoreStoredTexts, FormCreate (see CreateMainWindow);
// FormShow runs at the first show and FormDestroy when the window closes.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Constructs the window, restores the stored combo texts from AsSoftCfgPath, then runs
    // FormCreate. The catalogue is not used before the first show.
    static TfrmMain* CreateMainWindow(const QString& AsSoftCfgPath);

    TRichEditCtrl* MainLog() const { return FMainLog; }
    ISend* CurrentSend() const { return FISend; }
    QObject* CurrentTransportObject() const;
    bool IsUdpMode() const { return FbUdpMode; }

    void FormCreate();
    void FormShow();
    void FormDestroy();

    void InitViews();
    void ClearDevsAndGrid();
    void ApplyFeatureSwitches(bool AbUdpMode);
    void cxVerticalGridParamsResize();
    // Splitters never collapse: both requests are refused.
    bool cxSplitter1BeforeOpen() const { return false; }
    bool cxSplitter1BeforeClose() const { return false; }
    void cxTextEditPosPropertiesEditValueChanged(const QString& AsText);
    void cxButton10Click();

    // Transport selection and its parameters.
    void ActionUseUdpExecute();
    void ActionUseUartExecute();
    void ApplyUdpParam();
    // Hands the serial bar's texts to the serial transport; refused texts are logged, and the
    // bar then shows the settings in force.
    void ApplyUartParam();
    void ShowUartSettings(const TrOpenCom& ACom);
    // The serial settings drop-down under the port switch, as its arrow shows it.
    void ShowSerialDropDown();
    void dxBarComboCommNameDropDown();
    void dxBarComboLoIpDropDown();

    void ActionSearchExecute();

    // Transport events (the device list and the query and set workflows build on them).
    void LvDevsAdd(const std::shared_ptr<TDevice>& ADev);
    void DoRcvQuery(const std::shared_ptr<TDevice>& ADev, const std::shared_ptr<TQueryOrder>& AOrder);
    void DoRcvSave(const std::shared_ptr<TDevice>& ADev, const std::shared_ptr<TSaveOrder>& AOrder);
    // Replies that did not come in time, or came after it (MainWindowReplies.cpp).
    void DoNoReply(const TDevicePtr& ADev, const QList<TOrderPtr>& AOrders);
    void DoNoReplyText(const TDevicePtr& ADev, const QStringList& ATexts);
    void DoLateText(const TDevicePtr& ADev);
    // The serial port failed or vanished: what was not sent is summed up, the grid keeps what
    // the module gave.
    void DoPortLost(const QString& AsPort, const QString& AsReason);
    // Raw text (the send box, a macro) sent to the selected modules: their replies are due.
    void WatchRawSend(const QString& AsText);
    // The module as log lines name it: its MAC, or the serial port it is on.
    QString ModuleName(const TDevicePtr& ADev) const;
    TReplyWatch* ReplyWatch();
    // After a mark change in the device list: the grid's selection row, the perform bar and
    // the import pane's hint.
    void DevsCheckChanged();
    // After the registry was emptied by a search: the selection row and the import hint.
    void DevsCleared();
    // "Assign addresses..." for these modules; the dialog closes itself.
    TFrmAssign* OpenAssignDialog(const QList<TDevicePtr>& ADevs);
    // The upgrade dialog for a listed module.
    TFrmDevFwUp* OpenFwUpDialogFor(const TDevicePtr& ADev);
    // Upgrade dialogs whose file is being sent.
    QList<TFrmDevFwUp*> TransferringDialogs() const;
    // True when no file is being sent or the operator agrees to stop it.
    bool ConfirmStopTransfers();
    // Gives up every transfer under way (said in each dialog and in the log).
    void StopTransfers();
    // Closes without a question (a termination signal): transfers under way are given up.
    void CloseWithoutAsking();

    // Export and import (MainWindowPorts.cpp).
    void ActionExportExecute();
    void ActionImportExecute();
    void ActionExportUpdate();
    // 4 starts export marking, -1 ends it.
    void GridRowSelectStatus(int AiStatus);
    QString ExportTextByGridRowSelect() const;
    void ActionSaveFileExecute();
    void ActionLoadFileExecute();

    // Perform macros: the bar's buttons and the device menu's entries.
    void BuildPerformItems();
    void PerformButtonClick(const QString& AsText);

    // The parameter grid and its workflows.
    void BuildGridByDev(const TDevicePtr& ADev);
    void RefreshDevsRow();
    TGridRow* GridRowByName(const QString& AsName) const;
    void QueryDev(const TDevicePtr& ADev);
    void QueryCatgRowCmds(TGridRow* ACatgRow);
    // The module whose values the grid shows (none while it is empty).
    TDevicePtr GridDev() const { return FGridDev.lock(); }
    // APrevious: what the cell held before the edit, shown again when nothing is sent.
    void cxVerticalGridParamsEditValueChanged(TGridRow* ARow, int AiCell, const QVariant& APrevious);
    void cxVerticalGridParamsMouseDown(const QPoint& APos);
    void cxVerticalGridParamsMouseUp(const QPoint& APos);
    // Category captions and cell captions in the interface language; empty keeps the
    // catalogue's.
    void SetCaptionTranslator(const TCaptionTranslator& ATranslate) { FCaptionTranslator = ATranslate; }

    // The send box and the serial requests.
    void ActionSendExecute();
    void ActionUartOpenExecute();
    void ActionUartCloseExecute();
    void ActionUartOpenUpdate();
    void ActionUartQueryUpdate();
    void ActionUartQueryExecute();
    void ActionEnCfgExecute();
    void ActionEntmExecute();

    // Languages (MainWindowLang.cpp): the set-up at the end of FormCreate, the language menu
    // and the re-captioning after each switch.
    void InitLanguages();
    void BuildLangMenu();
    void SetLangMenuCaptions();
    void LangMenuItemClick(QAction* AItem);
    void dxBarLargeButtonLangClick();
    // Captions of the window from the current language; then translationChanged, which
    // every pane with captions of its own connects to.
    void TranslationChanged();
    // Writes "Language.ini" (FormDestroy).
    void SaveLanguages();
    // Opens the UI inspector (FrmView.cpp).
    void dxBarLargeButtonUiDebugClick();

    // The firmware upgrade: the one server (created on first use), the toolbar's manual
    // upgrade from the saved [FwUp] values, and a module's upgrade from the device menu.
    std::shared_ptr<ISubject_FwUp> GetFwUpSubject();
    TFrmDevFwUp* ActionFwUpExecute();
    TFrmDevFwUp* OpenFwUpDialog(const QString& AsMac, const QString& AsDevIp, const QString& AsLoIp,
                                int AiBinding);

    // Provisioning (MainWindowProvision.cpp): the dialog (one, created on first use), and
    // the grid's comparison with a file in the export format.
    TFrmProvision* ActionProvisionExecute();
    void cxButtonCompareFileClick();
    // Marks the grid's cells that differ from the file; false (with the errors shown) for a
    // file that cannot be used.
    bool CompareGridWithFile(const QString& AsPath);

    TSoftCfg StoredTexts() const;
    void RestoreStoredTexts(const TSoftCfg& ACfg);

    // The window title built from the options and the program version.
    static QString BuildTitle();
    // The demo modules (DemoControl.h).
    TDemoControl* Demo() const { return FDemo; }

signals:
    void formDestroyed();
    // After TranslationChanged: panes re-caption themselves from GetResString.
    void translationChanged();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildToolbar();
    QWidget* BuildDevicePane();
    QWidget* BuildParamPane();
    QWidget* BuildLogPane();
    QWidget* BuildSearchDropDown();
    QWidget* BuildSerialDropDown();
    void PrepareTransportEditors();
    void SwitchTransport(bool AbUdp);
    void ReleaseTransport();
    void UpdateUartSwitch();
    // The actions' idle-time updates.
    void IdleUpdate();
    TTrx* CurrentTrx() const;
    void ForgetGridRows();
    void FocusRowSoon(const QString& AsRowName);
    // The row of the command a reply answers, when ADev is the grid's module; a late reply
    // is logged as such first.
    TGridRow* ReplyRow(const TDevicePtr& ADev, const TOrder* AOrder, const QString& AsCmdWord);
    // Ends what the grid's module is still being sent (a query's or a category's batches).
    void StopGridJobs();
    // Categories opened by keys: queried once Qt's expand handling has returned.
    void QueueCatgQuery(const QString& AsRowName);
    void RunQueuedCatgQueries();
    void QueryRowsOf(const QList<TGridRow*>& ACatgRows);
    // After import or export mode: the grid shows the highlighted module, or nothing.
    void ShowHighlightedModule();

    // Fields named by the window's design.
    std::shared_ptr<ISubject_FwUp> FISubject_FwUp;
    TRichEditCtrl* FMainLog = nullptr;
    ISend* FISend = nullptr;
    QPointer<QObject> FTrxObject; // the QObject behind FISend, owned by this window
    TReplyWatch* FReplyWatch = nullptr;

    // Grid rows under the mouse, as the grid's mouse handling remembers them; forgotten
    // whenever the grid is cleared.
    struct TCellRef {
        TGridRow* Row = nullptr;
        int iCell = -1;
    };
    TGridRow* FExpandCagtRow = nullptr;
    TGridRow* FPrevHitCagtRow = nullptr;
    TGridRow* FPrevHitCmdRow = nullptr;
    TCellRef FPrevHitEdt;
    quint64 FiGridRowsGeneration = 0;
    std::weak_ptr<TDevice> FGridDev;
    // Set when a new query of the grid replaces the module's sends still pausing.
    TStopFlag FGridJobStop;
    QStringList FQueuedCatgRows;
    QString FsFocusRow; // the row a reply wants focused, until the next turn of the loop
    TCaptionTranslator FCaptionTranslator;
    QPointer<TFrmProvision> FFrmProvision;
    // Actions inside their own pause: the idle-time update leaves them disabled.
    QSet<QAction*> FBusyActions;

    TDemoControl* FDemo = nullptr;
    bool FbUdpMode = true;
    bool FbShown = false;
    bool FbDestroyed = false;
    bool FbCloseWithoutAsking = false;

public:
    // Widgets, named as in the window's design (objectName is the same).
    QToolBar* dxBarManager1Bar1 = nullptr;
    QAction* ActionUseUdp = nullptr;
    QAction* ActionUseUart = nullptr;
    QAction* ActionSearch = nullptr;
    QAction* ActionUartOpen = nullptr;
    QAction* ActionUartClose = nullptr;
    QAction* ActionEnCfg = nullptr;
    QAction* ActionUartQuery = nullptr;
    QAction* ActionEntm = nullptr;
    QAction* ActionFwUp = nullptr;
    QAction* dxBarLargeButtonUiDebug = nullptr;
    QAction* ActionExport = nullptr;
    QAction* ActionImport = nullptr;
    QAction* ActionProvision = nullptr;
    QAction* dxBarLargeButtonLang = nullptr;
    QAction* dxBarLargeButtonCmdMaint = nullptr;
    QAction* dxBarSubItemParamIO = nullptr;
    QAction* dxBarLargeButtonSoftCfg = nullptr;
    QAction* ActionSend = nullptr;
    QAction* ActionSaveFile = nullptr;
    QAction* ActionLoadFile = nullptr;
    QActionGroup* FModeGroup = nullptr;
    QActionGroup* FPortGroup = nullptr;
    QMenu* dxBarPopupMenuLang = nullptr;
    QActionGroup* FLangGroup = nullptr;
    TLocalizer* cxLocalizer1 = nullptr;
    QMenu* dxBarPopupMenuLv = nullptr;
    QMenu* dxBarPopupMenuSerial = nullptr;
    QAction* dxBarButtonLvQuery = nullptr;
    QAction* dxBarButtonLvWeb = nullptr;
    QAction* dxBarButtonLvFwUp = nullptr;

    QLineEdit* dxBarEditSearchWord = nullptr;
    QLineEdit* dxBarEditSearchPort = nullptr;
    QLineEdit* dxBarEditSearchTargets = nullptr; // extra search addresses, for routed networks
    TDropDownCombo* dxBarComboLoIp = nullptr;
    TDropDownCombo* dxBarComboCommName = nullptr;
    QComboBox* dxBarComboBaud = nullptr;
    QComboBox* dxBarComboParity = nullptr;
    QComboBox* dxBarComboByteSize = nullptr;
    QComboBox* dxBarComboStopBits = nullptr;
    QComboBox* dxBarComboFc = nullptr;
    QLabel* dxBarSearchParamsTitle = nullptr;
    QLabel* dxBarSerialParamsTitle = nullptr;

    QSplitter* cxSplitterMain = nullptr;   // device pane | centre | log pane
    QSplitter* cxSplitterCentre = nullptr; // parameters, import, export
    TDevListPane* cxGroupBoxDevs = nullptr;
    // Widgets of the panes, reached through the window as its design names them.
    TcxListView* cxListViewDevs = nullptr;
    QPushButton* cxButton8 = nullptr; // select all
    QPushButton* cxButton4 = nullptr; // invert
    QCheckBox* cxCheckBoxAutoSingle = nullptr;
    QLineEdit* cxTextEditPos = nullptr; // find box
    QGroupBox* cxGroupBoxParams = nullptr;
    TcxVerticalGrid* cxVerticalGridParams = nullptr;
    QPushButton* cxButtonCompareFile = nullptr;
    TPerformBar* cxGroupBoxPerform = nullptr;
    TImportPane* cxGroupBoxImport = nullptr;
    TExportPane* cxGroupBoxExport = nullptr;
    QGroupBox* cxGroupBoxLog = nullptr;
    TcxRichEdit* cxRichEditLog = nullptr;
    QPlainTextEdit* cxTextEdit1 = nullptr; // send box
    QPushButton* cxButtonSend = nullptr;
    QPushButton* cxButton10 = nullptr; // clear
};
