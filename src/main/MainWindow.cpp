/*
 * Builds the main window: actions and their signal wiring, a fixed toolbar with drop-down forms
 * for search and serial settings, and a horizontal splitter of device list, centre column and log
 * pane. The centre column stacks the parameter pane over the import and export panes, which start
 * hidden. Each control gets an object name, and its signals are routed to TfrmMain's handler
 * methods. BuildActions runs before BuildToolbar and before the panes, since those use ActionSend,
 * ActionLoadFile, ActionSaveFile and the other actions. A 200 ms timer calls IdleUpdate for as
 * long as the window lives.
 */
#include "main/MainWindow.h"

#include "main/DemoControl.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/DropDownCombo.h"
#include "main/ExportPane.h"
#include "main/ImportPane.h"
#include "main/LogViewWidget.h"
#include "main/ParamGrid.h"
#include "main/PerformBar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {
// The smallest width and height of each splitter pane, in pixels.
constexpr int MIN_PANE = 80;

// SP_CustomBase means no standard icon: the action is left without one or the caller sets its own.
QAction* makeAction(QObject* owner, const char* name, const QString& caption, QStyle::StandardPixmap icon) {
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    if (icon != QStyle::SP_CustomBase)
        a->setIcon(qApp->style()->standardIcon(icon));
    return a;
}

QFont boldFont(const QWidget* w) {
    QFont f = w->font();
    f.setBold(true);
    return f;
}

// A glyph for the language button; the standard icon set has none.
QIcon languageIcon() {
    // 32 x 32, the toolbar's icon size.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1E, 0x64, 0xB4), 2));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("A文"));
    return QIcon(pm);
}

// Sets the object name and returns the same pointer, so creating and naming fit in one expression.
template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    // Created first because BuildToolbar puts its ActionDemo in the search menu.
    FDemo = new TDemoControl(this);
    BuildActions();
    BuildToolbar();

    cxSplitterMain = named(new QSplitter(Qt::Horizontal, this), "cxSplitterMain");
    cxSplitterCentre = named(new QSplitter(Qt::Vertical, cxSplitterMain), "cxSplitterCentre");
    cxSplitterMain->addWidget(BuildDevicePane());
    cxSplitterMain->addWidget(cxSplitterCentre);
    cxSplitterMain->addWidget(BuildLogPane());
    cxSplitterCentre->addWidget(BuildParamPane());
    // These panes take ActionLoadFile and ActionSaveFile, which BuildActions has already made.
    cxGroupBoxImport = new TImportPane(ActionLoadFile);
    cxGroupBoxExport = new TExportPane(ActionSaveFile);
    cxSplitterCentre->addWidget(cxGroupBoxImport);
    cxSplitterCentre->addWidget(cxGroupBoxExport);
    for (QSplitter* s : {cxSplitterMain, cxSplitterCentre}) {
        // Collapsing is first set from cxSplitter1BeforeClose, then each pane is made
        // non-collapsible and given an 80 x 80 minimum.
        s->setChildrenCollapsible(cxSplitter1BeforeClose());
        s->setHandleWidth(6);
        for (int i = 0; i < s->count(); ++i) {
            s->setCollapsible(i, false);
            s->widget(i)->setMinimumSize(MIN_PANE, MIN_PANE);
        }
    }
    // Only the centre column takes extra width when the window grows.
    cxSplitterMain->setStretchFactor(0, 0);
    cxSplitterMain->setStretchFactor(1, 1);
    cxSplitterMain->setStretchFactor(2, 0);
    // Starting widths; the splitter scales them to the space it actually has.
    cxSplitterMain->setSizes({408, 700, 440});
    cxSplitterCentre->setSizes({500, 200, 234});
    // Both start hidden, so the centre column shows the parameter pane alone.
    cxGroupBoxImport->hide();
    cxGroupBoxExport->hide();
    setCentralWidget(cxSplitterMain);

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("dxStatusBar1"));
    bar->setSizeGripEnabled(true);
    setStatusBar(bar);
    resize(1500, 900);
    // The actions' idle-time updates.
    auto* idle = new QTimer(this);
    idle->setInterval(200);
    // IdleUpdate runs on this timer, five times a second.
    connect(idle, &QTimer::timeout, this, [this] { IdleUpdate(); });
    idle->start();
}

TfrmMain::~TfrmMain() {
    // FbDestroyed keeps FormDestroy from running a second time.
    if (!FbDestroyed)
        FormDestroy();
}

void TfrmMain::BuildActions() {
    ActionUseUdp = makeAction(this, "ActionUseUdp", QStringLiteral("通过网络操作"), QStyle::SP_DriveNetIcon);
    ActionUseUart =
        makeAction(this, "ActionUseUart", QStringLiteral("通过串口操作"), QStyle::SP_ComputerIcon);
    // The group is exclusive: checking one mode unchecks the other.
    FModeGroup = new QActionGroup(this);
    for (QAction* a : {ActionUseUdp, ActionUseUart}) {
        a->setCheckable(true);
        FModeGroup->addAction(a);
    }
    // Network mode is checked at start; setChecked does not emit triggered, so ActionUseUdpExecute
    // does not run here.
    ActionUseUdp->setChecked(true);
    connect(ActionUseUdp, &QAction::triggered, this, [this] { ActionUseUdpExecute(); });
    connect(ActionUseUart, &QAction::triggered, this, [this] { ActionUseUartExecute(); });

    ActionSearch = makeAction(this, "ActionSearch", QStringLiteral("刷新设备列表"), QStyle::SP_BrowserReload);
    connect(ActionSearch, &QAction::triggered, this, [this] { ActionSearchExecute(); });
    ActionUartOpen =
        makeAction(this, "ActionUartOpen", QStringLiteral("打开串口"), QStyle::SP_DialogOpenButton);
    ActionUartClose =
        makeAction(this, "ActionUartClose", QStringLiteral("关闭串口"), QStyle::SP_DialogCloseButton);
    ActionEnCfg = makeAction(this, "ActionEnCfg", QStringLiteral("进入配置状态"), QStyle::SP_ArrowRight);
    ActionUartQuery =
        makeAction(this, "ActionUartQuery", QStringLiteral("读取参数"), QStyle::SP_FileDialogContentsView);
    ActionEntm = makeAction(this, "ActionEntm", QStringLiteral("退出配置状态"), QStyle::SP_ArrowLeft);
    connect(ActionUartOpen, &QAction::triggered, this, [this] { ActionUartOpenExecute(); });
    connect(ActionUartClose, &QAction::triggered, this, [this] { ActionUartCloseExecute(); });
    connect(ActionEnCfg, &QAction::triggered, this, [this] { ActionEnCfgExecute(); });
    connect(ActionUartQuery, &QAction::triggered, this, [this] { ActionUartQueryExecute(); });
    connect(ActionEntm, &QAction::triggered, this, [this] { ActionEntmExecute(); });
    ActionFwUp = makeAction(this, "ActionFwUp", QStringLiteral("手动固件升级"), QStyle::SP_ArrowUp);
    ActionFwUp->setCheckable(true);
    connect(ActionFwUp, &QAction::triggered, this, [this] {
        // Checkable for the button's look, but unchecked at once so it never stays down; the
        // handler runs after.
        ActionFwUp->setChecked(false);
        ActionFwUpExecute();
    });
    dxBarLargeButtonUiDebug = makeAction(this, "dxBarLargeButtonUiDebug", QStringLiteral("UI debug"),
                                         QStyle::SP_MessageBoxInformation);
    ActionExport = makeAction(this, "ActionExport", QStringLiteral("导出"), QStyle::SP_DialogSaveButton);
    ActionImport = makeAction(this, "ActionImport", QStringLiteral("导入"), QStyle::SP_DirOpenIcon);
    FPortGroup = new QActionGroup(this);
    // At most one of export and import is checked, and clicking the checked one unchecks it.
    FPortGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* a : {ActionExport, ActionImport}) {
        a->setCheckable(true);
        FPortGroup->addAction(a);
    }
    ActionProvision =
        makeAction(this, "ActionProvision", QStringLiteral("批量配置"), QStyle::SP_FileDialogDetailedView);
    connect(ActionProvision, &QAction::triggered, this, [this] { ActionProvisionExecute(); });
    connect(ActionExport, &QAction::triggered, this, [this] { ActionExportExecute(); });
    connect(ActionImport, &QAction::triggered, this, [this] { ActionImportExecute(); });
    dxBarLargeButtonLang =
        makeAction(this, "dxBarLargeButtonLang", QStringLiteral("语言"), QStyle::SP_CustomBase);
    dxBarLargeButtonLang->setIcon(languageIcon());
    dxBarPopupMenuLang = named(new QMenu(this), "dxBarPopupMenuLang");
    // The toolbar button for this action opens the menu on press, as BuildToolbar sets it to
    // InstantPopup.
    dxBarLargeButtonLang->setMenu(dxBarPopupMenuLang);
    connect(dxBarLargeButtonLang, &QAction::triggered, this, [this] { dxBarLargeButtonLangClick(); });
    connect(dxBarLargeButtonUiDebug, &QAction::triggered, this, [this] { dxBarLargeButtonUiDebugClick(); });
    dxBarLargeButtonCmdMaint = makeAction(this, "dxBarLargeButtonCmdMaint", QStringLiteral("指令集维护"),
                                          QStyle::SP_FileDialogDetailedView);
    dxBarSubItemParamIO = makeAction(this, "dxBarSubItemParamIO", QStringLiteral("参数导入导出"),
                                     QStyle::SP_FileDialogListView);
    dxBarLargeButtonSoftCfg = makeAction(this, "dxBarLargeButtonSoftCfg", QStringLiteral("软件设置"),
                                         QStyle::SP_FileDialogInfoView);

    ActionSend = makeAction(this, "ActionSend", QStringLiteral("发送(Ctrl+Enter)"), QStyle::SP_CustomBase);
    // Ctrl with either Return or the keypad Enter sends.
    ActionSend->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    ActionSend->setShortcutContext(Qt::WindowShortcut);
    // The action is added to the window, not the toolbar, so its window-wide shortcut is live.
    addAction(ActionSend);
    connect(ActionSend, &QAction::triggered, this, [this] { ActionSendExecute(); });
    ActionSaveFile = makeAction(this, "ActionSaveFile", QStringLiteral("执行导出"), QStyle::SP_CustomBase);
    ActionLoadFile = makeAction(this, "ActionLoadFile", QStringLiteral("执行导入"), QStyle::SP_CustomBase);
    connect(ActionSaveFile, &QAction::triggered, this, [this] { ActionSaveFileExecute(); });
    connect(ActionLoadFile, &QAction::triggered, this, [this] { ActionLoadFileExecute(); });
}

void TfrmMain::BuildToolbar() {
    dxBarManager1Bar1 = named(new QToolBar(QStringLiteral("Main"), this), "dxBarManager1Bar1");
    dxBarManager1Bar1->setMovable(false);
    dxBarManager1Bar1->setFloatable(false);
    dxBarManager1Bar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    dxBarManager1Bar1->setIconSize(QSize(32, 32));
    // Hides the toolbar's entry in context menus, so the toolbar cannot be switched off.
    dxBarManager1Bar1->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, dxBarManager1Bar1);
    QToolBar* tb = dxBarManager1Bar1;

    tb->addAction(ActionUseUdp);
    tb->addAction(ActionUseUart);
    tb->addSeparator();
    tb->addAction(ActionSearch);
    auto* searchMenu = named(new QMenu(this), "dxBarPopupMenuSearch");
    auto* searchForm = new QWidgetAction(searchMenu);
    // The search form sits in the drop-down as a widget, above the demo action.
    searchForm->setDefaultWidget(BuildSearchDropDown());
    searchMenu->addAction(searchForm);
    searchMenu->addSeparator();
    searchMenu->addAction(FDemo->ActionDemo);
    // widgetForAction gives the tool button the toolbar made; MenuButtonPopup splits it into a
    // part that triggers and an arrow that opens the menu.
    qobject_cast<QToolButton*>(tb->widgetForAction(ActionSearch))->setMenu(searchMenu);
    qobject_cast<QToolButton*>(tb->widgetForAction(ActionSearch))->setPopupMode(QToolButton::MenuButtonPopup);

    dxBarPopupMenuSerial = named(new QMenu(this), "dxBarPopupMenuSerial");
    auto* serialForm = new QWidgetAction(dxBarPopupMenuSerial);
    serialForm->setDefaultWidget(BuildSerialDropDown());
    dxBarPopupMenuSerial->addAction(serialForm);
    // Open and close share one serial settings menu.
    for (QAction* a : {ActionUartOpen, ActionUartClose}) {
        tb->addAction(a);
        auto* b = qobject_cast<QToolButton*>(tb->widgetForAction(a));
        b->setMenu(dxBarPopupMenuSerial);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    tb->addAction(ActionEnCfg);
    tb->addAction(ActionUartQuery);
    tb->addAction(ActionEntm);
    tb->addSeparator();
    tb->addAction(ActionFwUp);
    tb->addAction(dxBarLargeButtonUiDebug);
    tb->addSeparator();
    tb->addAction(ActionExport);
    tb->addAction(ActionImport);
    tb->addAction(ActionProvision);
    tb->addAction(dxBarLargeButtonLang);
    qobject_cast<QToolButton*>(tb->widgetForAction(dxBarLargeButtonLang))
        ->setPopupMode(QToolButton::InstantPopup);
    tb->addAction(dxBarLargeButtonCmdMaint);
    tb->addAction(dxBarSubItemParamIO);
    tb->addAction(dxBarLargeButtonSoftCfg);
}

QWidget* TfrmMain::BuildSearchDropDown() {
    auto* w = named(new QWidget, "dxBarSearchParams");
    auto* form = new QFormLayout(w);
    dxBarSearchParamsTitle = named(new QLabel(QStringLiteral("设置搜索参数"), w), "dxBarSearchParamsTitle");
    dxBarSearchParamsTitle->setFont(boldFont(dxBarSearchParamsTitle));
    form->addRow(dxBarSearchParamsTitle);
    dxBarEditSearchWord = named(new QLineEdit(w), "dxBarEditSearchWord");
    dxBarEditSearchPort = named(new QLineEdit(w), "dxBarEditSearchPort");
    form->addRow(QStringLiteral("搜索字"), dxBarEditSearchWord);
    form->addRow(QStringLiteral("端口号"), dxBarEditSearchPort);
    dxBarEditSearchTargets = named(new QLineEdit(w), "dxBarEditSearchTargets");
    dxBarEditSearchTargets->setPlaceholderText(QStringLiteral("10.20.0.255, 192.168.5.7"));
    dxBarEditSearchTargets->setToolTip(
        QStringLiteral("Addresses the search word is also sent to: modules behind a router, or a directed "
                       "broadcast"));
    form->addRow(QStringLiteral("附加目标"), dxBarEditSearchTargets);
    dxBarComboLoIp = named(new TDropDownCombo(w), "dxBarComboLoIp");
    dxBarComboLoIp->setEditable(true);
    dxBarComboLoIp->setVisible(false); // kept and stored, never offered
    // dropDown lets the handler fill the list just before it opens.
    connect(dxBarComboLoIp, &TDropDownCombo::dropDown, this, [this] { dxBarComboLoIpDropDown(); });
    return w;
}

QWidget* TfrmMain::BuildSerialDropDown() {
    auto* w = named(new QWidget, "dxBarSerialParams");
    auto* form = new QFormLayout(w);
    dxBarSerialParamsTitle = named(new QLabel(QStringLiteral("设置串口参数"), w), "dxBarSerialParamsTitle");
    dxBarSerialParamsTitle->setFont(boldFont(dxBarSerialParamsTitle));
    form->addRow(dxBarSerialParamsTitle);
    dxBarComboCommName = named(new TDropDownCombo(w), "dxBarComboCommName");
    dxBarComboCommName->setEditable(true); // pseudo-terminals are never listed: a name can be typed
    // Typed names are not added to the list.
    dxBarComboCommName->setInsertPolicy(QComboBox::NoInsert);
    connect(dxBarComboCommName, &TDropDownCombo::dropDown, this, [this] { dxBarComboCommNameDropDown(); });
    dxBarComboBaud = named(new QComboBox(w), "dxBarComboBaud");
    dxBarComboBaud->setEditable(true);
    dxBarComboBaud->setInsertPolicy(QComboBox::NoInsert); // a refused text must not join the list
    // Only suggestions: the box is editable, so another rate can be typed.
    dxBarComboBaud->addItems({"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "43000",
                              "56000", "57600", "115200"});
    dxBarComboBaud->setMaxVisibleItems(16);
    // 115200 is the rate shown at start.
    dxBarComboBaud->setCurrentText(QStringLiteral("115200"));
    dxBarComboParity = named(new QComboBox(w), "dxBarComboParity");
    dxBarComboByteSize = named(new QComboBox(w), "dxBarComboByteSize");
    dxBarComboStopBits = named(new QComboBox(w), "dxBarComboStopBits");
    dxBarComboFc = named(new QComboBox(w), "dxBarComboFc");
    dxBarComboFc->addItems({"NFC", "FC"});
    form->addRow(QStringLiteral("串口号"), dxBarComboCommName);
    form->addRow(QStringLiteral("波特率"), dxBarComboBaud);
    form->addRow(QStringLiteral("校验位"), dxBarComboParity);
    form->addRow(QStringLiteral("数据位"), dxBarComboByteSize);
    form->addRow(QStringLiteral("停止位"), dxBarComboStopBits);
    form->addRow(QStringLiteral("流   控"), dxBarComboFc);
    return w;
}

QWidget* TfrmMain::BuildDevicePane() {
    cxGroupBoxDevs = new TDevListPane;
    // The pane's children are kept under the window's own member names, so handlers reach them
    // without going through cxGroupBoxDevs.
    cxListViewDevs = cxGroupBoxDevs->cxListViewDevs;
    cxButton8 = cxGroupBoxDevs->cxButton8;
    cxButton4 = cxGroupBoxDevs->cxButton4;
    cxCheckBoxAutoSingle = cxGroupBoxDevs->cxCheckBoxAutoSingle;
    cxTextEditPos = cxGroupBoxDevs->cxTextEditPos;
    dxBarPopupMenuLv = cxGroupBoxDevs->dxBarPopupMenuLv;
    dxBarButtonLvQuery = cxGroupBoxDevs->dxBarButtonLvQuery;
    dxBarButtonLvWeb = cxGroupBoxDevs->dxBarButtonLvWeb;
    dxBarButtonLvFwUp = cxGroupBoxDevs->dxBarButtonLvFwUp;
    // Reports on editingFinished, on Return or loss of focus, not on each keystroke.
    connect(cxTextEditPos, &QLineEdit::editingFinished, this,
            [this] { cxTextEditPosPropertiesEditValueChanged(cxTextEditPos->text()); });
    connect(cxGroupBoxDevs, &TDevListPane::devsCheckChanged, this, [this] { DevsCheckChanged(); });
    connect(cxGroupBoxDevs, &TDevListPane::queryRequested, this,
            [this](const TDevicePtr& ADev) { QueryDev(ADev); });
    connect(cxGroupBoxDevs, &TDevListPane::fwUpRequested, this,
            [this](const TDevicePtr& ADev) { OpenFwUpDialogFor(ADev); });
    connect(cxGroupBoxDevs, &TDevListPane::assignRequested, this,
            [this](const QList<TDevicePtr>& ADevs) { OpenAssignDialog(ADevs); });
    // Starting width equal to the splitter's first size.
    cxGroupBoxDevs->resize(408, cxGroupBoxDevs->height());
    return cxGroupBoxDevs;
}

QWidget* TfrmMain::BuildParamPane() {
    cxGroupBoxParams = named(new QGroupBox(QStringLiteral("参数及操作区")), "cxGroupBoxParams");
    auto* v = new QVBoxLayout(cxGroupBoxParams);
    v->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    cxButtonCompareFile =
        named(new QPushButton(QStringLiteral("与文件比较…"), cxGroupBoxParams), "cxButtonCompareFile");
    connect(cxButtonCompareFile, &QPushButton::clicked, this, [this] { cxButtonCompareFileClick(); });
    top->addStretch(1);
    top->addWidget(cxButtonCompareFile);
    v->addLayout(top);
    cxVerticalGridParams = named(new TcxVerticalGrid(cxGroupBoxParams), "cxVerticalGridParams");
    connect(cxVerticalGridParams, &TcxVerticalGrid::resized, this, [this] { cxVerticalGridParamsResize(); });
    // When the grid drops its rows, the row bookkeeping is forgotten, the generation counter
    // advances so rows before and after the clear differ, the grid's device is released and queued
    // category queries are dropped.
    connect(cxVerticalGridParams, &TcxVerticalGrid::rowsCleared, this, [this] {
        ForgetGridRows();
        ++FiGridRowsGeneration;
        FGridDev.reset();
        FQueuedCatgRows.clear();
    });
    connect(cxVerticalGridParams, &TcxVerticalGrid::gridMouseDown, this,
            [this](const QPoint& APos) { cxVerticalGridParamsMouseDown(APos); });
    connect(cxVerticalGridParams, &TcxVerticalGrid::gridMouseUp, this,
            [this](const QPoint& APos) { cxVerticalGridParamsMouseUp(APos); });
    connect(cxVerticalGridParams, &TcxVerticalGrid::rowExpandedByKey, this,
            [this](TGridRow* ARow) { QueueCatgQuery(ARow->sName()); });
    connect(cxVerticalGridParams, &TcxVerticalGrid::cellValueChanged, this,
            [this](TGridRow* ARow, int AiCell, const QVariant& APrevious) {
                cxVerticalGridParamsEditValueChanged(ARow, AiCell, APrevious);
            });
    v->addWidget(cxVerticalGridParams, 1);
    cxGroupBoxPerform = new TPerformBar(cxGroupBoxParams);
    connect(cxGroupBoxPerform, &TPerformBar::performClicked, this,
            [this](const QString& AsText) { PerformButtonClick(AsText); });
    cxGroupBoxPerform->setVisible(false); // shown while a device is selected
    v->addWidget(cxGroupBoxPerform);
    return cxGroupBoxParams;
}

QWidget* TfrmMain::BuildLogPane() {
    cxGroupBoxLog = named(new QGroupBox(QStringLiteral("LOG")), "cxGroupBoxLog");
    auto* v = new QVBoxLayout(cxGroupBoxLog);
    v->setContentsMargins(2, 2, 2, 2);
    cxRichEditLog = named(new TcxRichEdit(cxGroupBoxLog), "cxRichEditLog");
    v->addWidget(cxRichEditLog, 1);
    cxTextEdit1 = named(new QPlainTextEdit(cxGroupBoxLog), "cxTextEdit1");
    QFont f = cxTextEdit1->font();
    // A 16-point font for the input box.
    f.setPointSize(16);
    cxTextEdit1->setFont(f);
    cxTextEdit1->setFixedHeight(90);
    // The window filters the input box's events in its own eventFilter.
    cxTextEdit1->installEventFilter(this);
    v->addWidget(cxTextEdit1);
    auto* row = new QHBoxLayout;
    cxButtonSend = named(new QPushButton(cxGroupBoxLog), "cxButtonSend");
    cxButtonSend->setText(ActionSend->text());
    // The button copies the action's text and enabled state whenever the action changes; the first
    // text is set just above.
    connect(ActionSend, &QAction::changed, cxButtonSend, [this] {
        cxButtonSend->setText(ActionSend->text());
        cxButtonSend->setEnabled(ActionSend->isEnabled());
    });
    // Clicking the button triggers the action, so button and shortcut share one path to
    // ActionSendExecute.
    connect(cxButtonSend, &QPushButton::clicked, ActionSend, &QAction::trigger);
    cxButton10 = named(new QPushButton(QStringLiteral("清空"), cxGroupBoxLog), "cxButton10");
    connect(cxButton10, &QPushButton::clicked, this, [this] { cxButton10Click(); });
    row->addWidget(cxButtonSend, 1);
    row->addWidget(cxButton10);
    v->addLayout(row);
    // Starting width equal to the splitter's third size.
    cxGroupBoxLog->resize(440, cxGroupBoxLog->height());
    return cxGroupBoxLog;
}
