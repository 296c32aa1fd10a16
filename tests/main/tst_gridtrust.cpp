// The grid shows the module it names: clicking ahead, categories opened by mouse and keys,
// edits that cannot be sent, the device menu of cloned MACs, the send box and leaving import
// mode. Loopback modules, each with values of its own, that cut and delay their replies.
#include "DevListDriver.h"
#include "GridDriver.h"
#include "SessionFixture.h"
#include "TransportTestUtil.h"

#include "main/DevListPane.h"
#include "main/GridOps.h"
#include "main/LogViewWidget.h"
#include "main/ParamGrid.h"
#include "settings/IniOpt.h"
#include "workflow/SetJob.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {
// Walks the parent chain upward starting from ARow's parent, so it is true for any depth of
// nesting under AAncestor, false for ARow itself, and the walk ends at a row with no parent.
bool IsBelowRow(const TGridRow* ARow, const TGridRow* AAncestor) {
    for (const TGridRow* p = ARow->Parent(); p; p = p->Parent())
        if (p == AAncestor)
            return true;
    return false;
}
} // namespace

// Each test builds its own simulator and session through Start. Helpers that use QVERIFY return
// only from themselves, so the calling test goes on after a failed check but is still marked
// failed.
class TestGridTrust : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clickAheadShowsAndSetsTheLastModule();
    void categoryRepliesCutInPieces_data();
    void categoryRepliesCutInPieces();
    void keyboardExpansionRunsAfterQt();
    void editsThatCannotBeSent_data();
    void editsThatCannotBeSent();
    void menuActsOnTheRowClicked();
    void bulkEditKeepsEachModulesOwnFields();
    void sendButtonClick_data();
    void sendButtonClick();
    void leavingImportModeShowsTheHighlightedModule();

private:
    // APre: simulator commands before the modules announce themselves.
    void Start(int AiModules, const QStringList& APre = {});
    // Makes a category row current the way an operator does: a click on a command row above
    // it, then the arrow key.
    void MakeCurrentByKeys(TGridRow* ACatg);
    // Read from FW, so it is usable only between Start and cleanup.
    TcxVerticalGrid* Grid() const { return FW->cxVerticalGridParams; }
    QString Cell(const QString& AsCmd, int AiCell = 0) const { return CellText(Grid(), AsCmd, AiCell); }
    // The module's value of a command, one field, quotes removed.
    QString Sim(int AiModule, const QString& AsCmd, int AiField = 0) {
        const QString v = FSim.Cmd(QStringLiteral("get #%1 %2").arg(AiModule).arg(AsCmd)).mid(3);
        return v.split(QLatin1Char(',')).value(AiField).remove(QLatin1Char('"'));
    }
    // The tests compare this text against "[]" when the module received no set, and against a list
    // of [command, value] pairs otherwise.
    QString Sets(int AiModule) { return FSim.Cmd(QStringLiteral("sets #%1").arg(AiModule)).mid(3); }
    // section(' ', 2) keeps everything from the third space-separated word to the end, so a hex
    // dump that contains spaces is decoded whole.
    QByteArray LastRx(int AiModule) {
        return QByteArray::fromHex(
            FSim.Cmd(QStringLiteral("last #%1").arg(AiModule)).section(QLatin1Char(' '), 2).toLatin1());
    }
    QString Log() const { return FW->cxRichEditLog->toPlainText(); }
    void Settle() {
        // Five seconds covers the longest fault delay the tests configure, 1500 ms, several times
        // over.
        QVERIFY(QTest::qWaitFor([this] { return GridSettled(Grid()); }, 5000));
    }

    // Owns the session. FW points into it and is cleared in cleanup before the session is torn
    // down.
    TSessionFixture F;
    TSimulator FSim;
    TfrmMain* FW = nullptr;
};

// These are global settings, written again before every test, so a change made in one test does
// not carry into the next.
void TestGridTrust::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(F.CopySampleCatalogue());
    IniOpt.ATSendOrdersDelayMs = 20;
    IniOpt.ATMaxSendOrdersCount = 1;
}

// FW is nulled first, so no test can reach a window that the session cleanup has destroyed. The
// simulator is stopped only after the session, which talks to it, has gone.
void TestGridTrust::cleanup() {
    FW = nullptr;
    F.Cleanup();
    FSim.Stop();
}

// Starts one loopback module per AiModules. Each gets distinct values and reads the built
// catalogue. A start failure aborts with the simulator's reason.
void TestGridTrust::Start(int AiModules, const QStringList& APre) {
    QString why;
    QVERIFY2(FSim.Start({QStringLiteral("--loopback-ports"), QString::number(AiModules),
                         QStringLiteral("--distinct"), QStringLiteral("--catalogue"),
                         BuildDir() + QStringLiteral("/data.db")},
                        &why),
             qPrintable(why));
    // Run before the window starts and the modules announce themselves, so a changed MAC is
    // already in force when the device list is filled.
    for (const QString& c : APre)
        FSim.Cmd(c);
    FW = F.Start();
    TSessionFixture::AnnounceLoopbackModules(FW, FSim, AiModules);
}

// Picks the last visible command row that comes before ACatg in Rows() order. It fails if there is
// none, or if ACatg lies more than ten Down presses below that row.
void TestGridTrust::MakeCurrentByKeys(TGridRow* ACatg) {
    TGridRow* above = nullptr;
    for (TGridRow* r : Grid()->Rows()) {
        if (r == ACatg)
            break;
        if (r->IsCommand() && GetCmdRowVisiable(r))
            above = r;
    }
    QVERIFY(above);
    Grid()->ScrollToRow(above);
    // Column 0 is the row's header cell. A click there makes the row current without opening a
    // cell editor.
    const QRect header = Grid()->visualRect(Grid()->GridModel()->IndexOf(above, 0));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, header.center());
    QCOMPARE(Grid()->CurrentRow(), above);
    for (int i = 0; i < 10 && Grid()->CurrentRow() != ACatg; ++i)
        QTest::keyClick(Grid(), Qt::Key_Down);
    QCOMPARE(Grid()->CurrentRow(), ACatg);
}

// The replies come cut in the middle of lines and 30 ms late, so the first module's query is still
// running when the second click arrives.
void TestGridTrust::clickAheadShowsAndSetsTheLastModule() {
    Start(2);
    FSim.Cmd(QStringLiteral("fault all split=mid delay=30"));
    FW->cxCheckBoxAutoSingle->setChecked(true);
    // The second click lands inside the pauses of the first module's query.
    QTimer::singleShot(30, FW, [this] { ClickDevRow(FW->cxListViewDevs, 1, 2); });
    ClickDevRow(FW->cxListViewDevs, 0, 2);
    Settle();
    // Lets any late reply from module 0 arrive, so the cell checks below would catch it
    // overwriting module 1's values.
    QTest::qWait(200);
    QCOMPARE(FW->GridDev(), FW->cxListViewDevs->DevOfRow(FW->cxListViewDevs->topLevelItem(1)));
    for (const char* cmd : {"MODNAME", "HOSTNAME", "WEBPORT", "IPCFG", "LINKA", "UARTCFG"})
        QCOMPARE(Cell(QLatin1String(cmd)), Sim(1, QLatin1String(cmd)));
    QCOMPARE(Cell(QStringLiteral("IPCFG"), 3), Sim(1, QStringLiteral("IPCFG"), 3));
    // Module 0's remaining queries were never sent.
    const int rx0 = FSim.Cmd(QStringLiteral("last #0")).section(QLatin1Char(' '), 1, 1).toInt();
    // Section 1 of the "last" reply is read as a count. Six is the number of commands checked
    // above, so module 0 cannot have answered them all.
    QVERIFY2(rx0 < 6, qPrintable(QString::number(rx0)));
    // An edit of one field sends module 1's other fields, to module 1 only.
    QVERIFY(EditCellText(Grid(), CmdRow(Grid(), QStringLiteral("IPCFG")), 1, QStringLiteral("10.1.2.3")));
    QTRY_VERIFY(Log().contains(QStringLiteral("Set success-")));
    QCOMPARE(Sets(0), QStringLiteral("[]"));
    QCOMPARE(Sets(1), QStringLiteral("[[\"IPCFG\", \"DHCP~1,10.1.2.3,255.255.255.0~1,192.168.1.1~1\"]]"));
}

// Each fault applies to every reply. Cut mid-line, cut at line ends, or late by 60 ms.
void TestGridTrust::categoryRepliesCutInPieces_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("inside lines") << "split=mid";
    QTest::newRow("at line ends") << "split=lines";
    QTest::newRow("late") << "delay=60";
}

void TestGridTrust::categoryRepliesCutInPieces() {
    QFETCH(QString, fault);
    Start(1);
    FSim.Cmd(QStringLiteral("fault all ") + fault);
    ClickDevRow(FW->cxListViewDevs, 0, 2);
    Settle();
    TGridRow* adv = Grid()->RowByName(QStringLiteral("cxGrid_Catg_adv"));
    // The category must start collapsed, so the replies checked below come from the expansion
    // itself.
    QVERIFY(adv && !Grid()->IsRowExpanded(adv));
    QVERIFY(ClickExpandButton(Grid(), adv));
    Settle();
    int rows = 0;
    for (TGridRow* r : Grid()->Rows()) {
        // Only visible command rows somewhere under the category are checked. Hidden rows and the
        // category rows are skipped.
        if (!r->IsCommand() || !IsBelowRow(r, adv) || !GetCmdRowVisiable(r))
            continue;
        ++rows;
        QCOMPARE(Grid()->ValueStyle(r), cxStyleQueryResultSuccess);
        // A row without cells is checked only for its style.
        if (r->CellCount() > 0)
            QCOMPARE(Grid()->CellValue(r, 0).toString(), Sim(0, GetsCmdWordByGridRow(r)));
    }
    // Guards against the loop passing with nothing checked.
    QVERIFY(rows >= 3);
}

void TestGridTrust::keyboardExpansionRunsAfterQt() {
    Start(2);
    FSim.Cmd(QStringLiteral("fault all split=lines"));
    ClickDevRow(FW->cxListViewDevs, 0, 2);
    Settle();
    TGridRow* adv = Grid()->RowByName(QStringLiteral("cxGrid_Catg_adv"));
    QVERIFY(adv);
    MakeCurrentByKeys(adv);
    // "*" opens the whole subtree; nothing is sent before Qt's handling has returned.
    const QByteArray before = LastRx(0);
    QTest::keyClick(Grid(), Qt::Key_Asterisk);
    QVERIFY(Grid()->IsRowExpanded(adv));
    QCOMPARE(LastRx(0), before);
    Settle();
    QCOMPARE(Cell(QStringLiteral("REGPKT")), Sim(0, QStringLiteral("REGPKT")));
    QCOMPARE(Cell(QStringLiteral("UPTIME")), Sim(0, QStringLiteral("UPTIME")));
    // Keys, then a click on another module before the queued query runs: it finds a new grid
    // and sends nothing to the first module.
    ClickDevRow(FW->cxListViewDevs, 0, 2);
    Settle();
    adv = Grid()->RowByName(QStringLiteral("cxGrid_Catg_adv"));
    MakeCurrentByKeys(adv);
    QTest::keyClick(Grid(), Qt::Key_Asterisk);
    // Comes straight after the key, before the event loop can run the query the key queued.
    ClickDevRow(FW->cxListViewDevs, 1, 2);
    Settle();
    QCOMPARE(Cell(QStringLiteral("MODNAME")), Sim(1, QStringLiteral("MODNAME")));
    // Gives a stray query to module 0 time to be sent.
    QTest::qWait(100);
    // LastRx keeps only the newest receipt. After the settled re-query of module 0, REGPKT could
    // only come from the abandoned expansion.
    QVERIFY(!LastRx(0).contains("REGPKT"));
}

void TestGridTrust::editsThatCannotBeSent_data() {
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("hint");
    // Ticked is the auto-single box. delayMs holds back every reply, and hint is the log text that
    // must follow "[HOSTNAME]: ".
    QTest::newRow("no module ticked") << false << 0 << "no module is ticked, nothing was sent";
    QTest::newRow("reply not yet arrived")
        << true << 1500 << "the module's value has not been read yet, nothing was sent";
}

void TestGridTrust::editsThatCannotBeSent() {
    QFETCH(bool, ticked);
    QFETCH(int, delayMs);
    QFETCH(QString, hint);
    Start(1);
    FSim.Cmd(QStringLiteral("fault all delay=%1").arg(delayMs));
    FW->cxCheckBoxAutoSingle->setChecked(ticked);
    ClickDevRow(FW->cxListViewDevs, 0, 2);
    QTRY_VERIFY(Grid()->isEnabled());
    // With a delay the grid is not settled, so the edit is made while the HOSTNAME reply is still
    // pending.
    if (!delayMs)
        Settle();
    const QString before = Cell(QStringLiteral("HOSTNAME"));
    // The operator clicks the cell and types.
    TGridRow* row = CmdRow(Grid(), QStringLiteral("HOSTNAME"));
    Grid()->ScrollToRow(row);
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->CellRect(row, 0).center());
    QVERIFY(Grid()->CellEditor());
    // Selects the editor's text, so the typed word replaces it instead of being appended.
    QTest::keyClick(Grid()->CellEditor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Grid()->CellEditor(), QStringLiteral("plant7"));
    QTest::keyClick(Grid()->CellEditor(), Qt::Key_Return);
    QCOMPARE(Cell(QStringLiteral("HOSTNAME")), before);
    QVERIFY2(Log().contains(QStringLiteral("[HOSTNAME]: ") + hint), qPrintable(Log()));
    // Waits until the delayed reply has arrived and any queued set would have gone out.
    QTest::qWait(delayMs + 200);
    QCOMPARE(Sets(0), QStringLiteral("[]"));
    // In the delayed row, the late reply fills the cell that the refused edit left alone.
    QCOMPARE(Cell(QStringLiteral("HOSTNAME")), Sim(0, QStringLiteral("HOSTNAME")));
}

void TestGridTrust::menuActsOnTheRowClicked() {
    // Modules 0 and 2 report one MAC.
    Start(3, {QStringLiteral("mac #2 02CC00000001"), QStringLiteral("mac #0 02CC00000001")});
    TcxListView* list = FW->cxListViewDevs;
    int cloned = -1;
    // Finds module 2's row by its peer port. The port is taken from the simulator's module entry
    // between the first ':' and the following '/', e.g. 5001 from x:5001/y.
    for (int i = 0; i < list->RowCount(); ++i)
        if (list->DevOfRow(list->topLevelItem(i))->BindPeerPort() ==
            FSim.Modules().value(2).section(QLatin1Char(':'), 1).section(QLatin1Char('/'), 0, 0).toInt())
            cloned = i;
    QVERIFY(cloned >= 0);
    QMenu* menu = FW->dxBarPopupMenuLv;
    const QPoint at = list->visualItemRect(list->topLevelItem(cloned)).center();
    // Sent straight to the viewport at the row's centre, the way a right click reaches the list.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &ev);
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(FW->dxBarButtonLvQuery).center());
    Settle();
    // The grid must show the clicked row's device, not module 0, which reports the same MAC.
    QCOMPARE(FW->GridDev(), list->DevOfRow(list->topLevelItem(cloned)));
    QCOMPARE(Cell(QStringLiteral("HOSTNAME")), Sim(2, QStringLiteral("HOSTNAME")));
}

void TestGridTrust::bulkEditKeepsEachModulesOwnFields() {
    Start(3);
    TcxListView* list = FW->cxListViewDevs;
    // Module 2 read earlier, module 0 shown, module 1 never read; all three ticked.
    ClickDevRow(list, 2, 2);
    Settle();
    ClickDevRow(list, 0, 2);
    Settle();
    // A click in column 0 ticks the row without showing it.
    for (int i = 0; i < 3; ++i)
        ClickDevRow(list, i, 0);
    QCOMPARE(SelectedDevices(FW->CurrentSend()->GetDevices()).size(), 3);
    QVERIFY(EditCellText(Grid(), CmdRow(Grid(), QStringLiteral("IPCFG")), 3, QStringLiteral("10.0.0.254")));
    // Two successes, for modules 0 and 2. Module 1 is skipped and named by its MAC in the log.
    QTRY_COMPARE(Log().count(QStringLiteral("Set success-")), 2);
    // Each set carries that module's own ~0 or ~2 fields, not those of the module on screen.
    QCOMPARE(Sets(0), QStringLiteral("[[\"IPCFG\", \"DHCP~0,192.168.1.50~0,255.255.255.0~0,10.0.0.254\"]]"));
    QCOMPARE(Sets(2), QStringLiteral("[[\"IPCFG\", \"DHCP~2,192.168.1.50~2,255.255.255.0~2,10.0.0.254\"]]"));
    const QString mac1 = list->DevOfRow(list->topLevelItem(1))->DsMac();
    QVERIFY2(Log().contains(QStringLiteral("[IPCFG]-%1: the module's value has not been read yet").arg(mac1)),
             qPrintable(Log()));
    // The next edit keeps what each module accepted a moment ago.
    QVERIFY(EditCellText(Grid(), CmdRow(Grid(), QStringLiteral("IPCFG")), 1, QStringLiteral("10.0.0.7")));
    QTRY_COMPARE(Log().count(QStringLiteral("Set success-")), 4);
    QCOMPARE(Sets(2), QStringLiteral("[[\"IPCFG\", \"DHCP~2,10.0.0.7,255.255.255.0~2,10.0.0.254\"]]"));
    QCOMPARE(Sets(1), QStringLiteral("[]"));
    // A command of one field goes to every ticked module, read or not.
    QVERIFY(EditCellText(Grid(), CmdRow(Grid(), QStringLiteral("HOSTNAME")), 0, QStringLiteral("hall-3")));
    QTRY_COMPARE(Log().count(QStringLiteral("Set success-")), 7);
    QCOMPARE(Sets(1), QStringLiteral("[[\"HOSTNAME\", \"hall-3\"]]"));
}

void TestGridTrust::sendButtonClick_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("wire");
    // AT lines go out with CR LF. A typed trailing newline adds no second line end, and text not
    // starting with AT is sent as typed, with no line end.
    QTest::newRow("one line") << "at+modname" << QByteArray("at+modname\r\n");
    QTest::newRow("two lines") << "AT+A\nAT+B" << QByteArray("AT+A\r\nAT+B\r\n");
    QTest::newRow("line end typed") << "AT+A\n" << QByteArray("AT+A\r\n");
    QTest::newRow("not AT") << "+++" << QByteArray("+++");
}

void TestGridTrust::sendButtonClick() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, wire);
    Start(1);
    // Ticks row 0 directly, so the send has one target without touching the grid.
    FW->cxListViewDevs->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // Without an active window the click below cannot give the box focus.
    FW->activateWindow();
    QTest::mouseClick(FW->cxTextEdit1->viewport(), Qt::LeftButton);
    QTRY_VERIFY(FW->cxTextEdit1->hasFocus());
    const QStringList lines = typed.split(QLatin1Char('\n'));
    // Newlines are typed as Return presses between pieces. "AT+A\n" splits into "AT+A" and an
    // empty piece, so the last Return is typed with nothing after it.
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(FW->cxTextEdit1, Qt::Key_Return);
        QTest::keyClicks(FW->cxTextEdit1, lines[i]);
    }
    QTest::mouseClick(FW->cxButtonSend, Qt::LeftButton);
    QTRY_COMPARE(LastRx(0), wire);
    // The next key goes to the box again, never to the clear button.
    QVERIFY(FW->cxTextEdit1->hasFocus());
    // Sent to whatever has focus, so a space lands in the box only if focus really stayed there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(FW->cxTextEdit1->toPlainText().endsWith(QLatin1Char(' ')));
    QVERIFY(!Log().isEmpty());
}

void TestGridTrust::leavingImportModeShowsTheHighlightedModule() {
    Start(2);
    ClickDevRow(FW->cxListViewDevs, 0, 2);
    Settle();
    // The import action's toolbar button. Each click toggles the action's checked state.
    auto* import = qobject_cast<QToolButton*>(FW->dxBarManager1Bar1->widgetForAction(FW->ActionImport));
    QVERIFY(import);
    QTest::mouseClick(import, Qt::LeftButton);
    QVERIFY(FW->ActionImport->isChecked());
    // The highlight moves by keys: nothing is queried in import mode.
    FW->cxListViewDevs->setFocus();
    QTest::keyClick(FW->cxListViewDevs, Qt::Key_Down);
    QCOMPARE(FW->cxGroupBoxDevs->HighlightedDev(),
             FW->cxListViewDevs->DevOfRow(FW->cxListViewDevs->topLevelItem(1)));
    QTest::mouseClick(import, Qt::LeftButton);
    QVERIFY(!FW->ActionImport->isChecked());
    Settle();
    // Leaving import mode queries the highlighted module, row 1, not the one shown before.
    QCOMPARE(FW->GridDev(), FW->cxGroupBoxDevs->HighlightedDev());
    QCOMPARE(Cell(QStringLiteral("HOSTNAME")), Sim(1, QStringLiteral("HOSTNAME")));
}

QTEST_MAIN(TestGridTrust)
#include "tst_gridtrust.moc"
