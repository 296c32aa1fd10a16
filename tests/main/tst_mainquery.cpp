// The window's query, set and send workflows against simulated modules on loopback (UDP) and
// on a pseudo-terminal (serial), with the sample catalogue.
#include "DevListDriver.h"
#include "GridDriver.h"
#include "SessionFixture.h"
#include "TransportTestUtil.h"

#include "catalogue/Sqlite.h"
#include "main/DevListView.h"
#include "main/DropDownCombo.h"
#include "main/ImportPane.h"
#include "main/LogViewWidget.h"
#include "main/ParamGrid.h"
#include "main/PerformBar.h"
#include "settings/IniOpt.h"
#include "transport/UartTrx.h"
#include "transport/UdpTrx.h"
#include "workflow/WireTexts.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

// Each slot starts its own window against simulated modules, on loopback or on a pseudo-terminal;
// init and cleanup run around every slot.
class TestMainQuery : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clickQueriesTheVisibleRows();
    void expandQueriesTheCategory();
    void collapseSendsNothing();
    void editReachesEverySelectedDevice();
    void editWithoutSelectionSendsNothing();
    void sendBoxNeedsItsFocus();
    void closingDuringTheQuery();
    void serialRequests();
    void serialOpenFailureOpensTheSettings();
    void randomActionsInsideTheConfigPause();
    void randomActionsInsideImportPauses();

private:
    // The window in network mode with AiModules loopback modules announced to it.
    TfrmMain* StartWithModules(int AiModules);
    TcxVerticalGrid* Grid() const { return FW->cxVerticalGridParams; }
    // Catalogue rows are found by the name that TQueryOrder derives from the command word.
    TGridRow* Row(const QString& AsCmd) const { return Grid()->RowByName(TQueryOrder::GetCmdRowName(AsCmd)); }
    QString Value(const QString& AsCmd, int AiCell = 0) const {
        return Grid()->CellValue(Row(AsCmd), AiCell).toString();
    }
    // "ip:port" of loopback module AiIndex.
    QString Module(int AiIndex) { return FSim.Modules().value(AiIndex).section(QLatin1Char('/'), 0, 0); }
    // Reads the value the simulator holds for the command, dropping the first three characters of
    // its reply.
    QString SimValue(int AiIndex, const QString& AsCmd) {
        return FSim.Cmd(QStringLiteral("get %1 %2").arg(Module(AiIndex), AsCmd)).mid(3);
    }
    // The second space-separated field of the "last" reply is the number of datagrams the module
    // has received.
    int SimRx(int AiIndex) {
        return FSim.Cmd(QStringLiteral("last %1").arg(Module(AiIndex)))
            .section(QLatin1Char(' '), 1, 1)
            .toInt();
    }
    QString LogText() const;
    // One of the things a user may do at any moment, chosen at random; counted in ADone.
    static void RandomAction(const QPointer<TfrmMain>& AW, QRandomGenerator& ARnd, QMap<QString, int>& ADone);

    TSessionFixture F;
    TSimulator FSim;
    // FW borrows the window that the fixture started. It is not owned here and is cleared in
    // cleanup.
    TfrmMain* FW = nullptr;
};

// Runs before each slot. closingDuringTheQuery and randomActionsInsideImportPauses then set their
// own delay.
void TestMainQuery::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(F.CopySampleCatalogue());
    IniOpt.ATSendOrdersDelayMs = 10;
}

void TestMainQuery::cleanup() {
    FW = nullptr;
    F.Cleanup();
    FSim.Stop();
}

// Returns as soon as the window exists, without waiting for probes, so tests wait with QTRY for
// what follows.
TfrmMain* TestMainQuery::StartWithModules(int AiModules) {
    FW = F.StartWithLoopbackModules(FSim, AiModules, BuildDir() + QStringLiteral("/data.db"));
    return FW;
}

QString TestMainQuery::LogText() const {
    return FW->cxRichEditLog->toPlainText();
}

void TestMainQuery::clickQueriesTheVisibleRows() {
    StartWithModules(1);
    // ClickDevRow on row 0, column 1 starts the query that fills the grid.
    ClickDevRow(FW->cxListViewDevs, 0, 1);
    // The grid: selected-devices row, device row, the catalogue's tree.
    QVERIFY(Grid()->RowByName(QStringLiteral("cxGrid_Devs_SelectedCount")));
    QTRY_COMPARE(Value(QStringLiteral("MODNAME")), QStringLiteral("SE-Bridge"));
    QTRY_COMPARE(Grid()->ValueStyle(Row(QStringLiteral("UARTCFG"))), cxStyleQueryResultSuccess);
    QCOMPARE(Value(QStringLiteral("IPCFG"), 0), QStringLiteral("DHCP"));
    QCOMPARE(Value(QStringLiteral("IPCFG"), 3), QStringLiteral("192.168.1.1"));
    // Rows of the collapsed category wait for it to open.
    QCOMPARE(Grid()->ValueStyle(Row(QStringLiteral("REGPKT"))), cxStyleWaitQueryResult);
    QCOMPARE(Grid()->ValueStyle(Row(QStringLiteral("SELFTEST"))), cxStyleWaitQueryResult);
    QTRY_VERIFY(Grid()->isEnabled());
    // REGPKT is still waiting after the grid is enabled again, so the query finished without
    // asking for the collapsed category.
    QCOMPARE(Grid()->ValueStyle(Row(QStringLiteral("REGPKT"))), cxStyleWaitQueryResult);
    QVERIFY(LogText().contains(QStringLiteral("Query success-")));
}

void TestMainQuery::expandQueriesTheCategory() {
    StartWithModules(1);
    ClickDevRow(FW->cxListViewDevs, 0, 1);
    QTRY_COMPARE(Grid()->ValueStyle(Row(QStringLiteral("UARTCFG"))), cxStyleQueryResultSuccess);
    // The adv category starts collapsed. Clicking its expand button opens it and queries the rows
    // that become visible.
    TGridRow* adv = Grid()->RowByName(QStringLiteral("cxGrid_Catg_adv"));
    QVERIFY(adv && !Grid()->IsRowExpanded(adv));
    QVERIFY(ClickExpandButton(Grid(), adv));
    QVERIFY(Grid()->IsRowExpanded(adv));
    QTRY_COMPARE(Grid()->ValueStyle(Row(QStringLiteral("REGPKT"))), cxStyleQueryResultSuccess);
    // Its sub-category was open: its commands became visible with it.
    QTRY_COMPARE(Grid()->ValueStyle(Row(QStringLiteral("UPTIME"))), cxStyleQueryResultSuccess);
}

void TestMainQuery::collapseSendsNothing() {
    StartWithModules(1);
    ClickDevRow(FW->cxListViewDevs, 0, 1);
    QTRY_COMPARE(Grid()->ValueStyle(Row(QStringLiteral("UARTCFG"))), cxStyleQueryResultSuccess);
    // The waits let trailing replies settle, so both the baseline and the final count are read
    // after traffic has stopped.
    QTest::qWait(100);
    const int before = SimRx(0);
    TGridRow* net = Grid()->RowByName(QStringLiteral("cxGrid_Catg_net"));
    QVERIFY(ClickExpandButton(Grid(), net));
    // Collapsing the net category must send no datagram.
    QVERIFY(!Grid()->IsRowExpanded(net));
    QTest::qWait(100);
    QCOMPARE(SimRx(0), before);
}

void TestMainQuery::editReachesEverySelectedDevice() {
    StartWithModules(3);
    TcxListView* list = FW->cxListViewDevs;
    // Rows 0 and 2 are ticked while row 1 is the one clicked and queried, so the edit must go to
    // the ticked modules and not to the queried one.
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    list->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QVERIFY(FW->cxGroupBoxPerform->isVisibleTo(FW));
    ClickDevRow(list, 1, 1);
    QTRY_COMPARE(Value(QStringLiteral("HOSTNAME")), QStringLiteral("se-bridge"));
    QTRY_VERIFY(Grid()->isEnabled());
    // Editing HOSTNAME to a value containing a space sends a set to each ticked module, and the
    // log shows the old and new values.
    QVERIFY(EditCellText(Grid(), Row(QStringLiteral("HOSTNAME")), 0, QStringLiteral("plant 7")));
    const QString mac0 = list->topLevelItem(0)->text(3), mac2 = list->topLevelItem(2)->text(3);
    QTRY_VERIFY(LogText().contains(QStringLiteral("Set success-%1-[HOSTNAME]").arg(mac0)));
    QTRY_VERIFY(LogText().contains(QStringLiteral("Set success-%1-[HOSTNAME]").arg(mac2)));
    QVERIFY(LogText().contains(QStringLiteral("Host name[HOSTNAME]:se-bridge -> plant 7")));
    // The simulator keeps the value text as it came.
    QCOMPARE(SimValue(0, QStringLiteral("HOSTNAME")), QStringLiteral("\"plant 7\""));
    QCOMPARE(SimValue(2, QStringLiteral("HOSTNAME")), QStringLiteral("\"plant 7\""));
    // The queried module was not selected.
    QCOMPARE(SimValue(1, QStringLiteral("HOSTNAME")), QStringLiteral("se-bridge"));
}

void TestMainQuery::editWithoutSelectionSendsNothing() {
    StartWithModules(1);
    ClickDevRow(FW->cxListViewDevs, 0, 1);
    QTRY_COMPARE(Value(QStringLiteral("WEBPORT")), QStringLiteral("80"));
    QTRY_VERIFY(Grid()->isEnabled());
    QVERIFY(!FW->cxGroupBoxPerform->isVisibleTo(FW));
    // The wait lets the query traffic finish so the baseline is stable.
    QTest::qWait(100);
    const int before = SimRx(0);
    QVERIFY(EditCellText(Grid(), Row(QStringLiteral("WEBPORT")), 0, QStringLiteral("8080")));
    // Nothing went out, and the cell says so: it shows the module's value again.
    QVERIFY(LogText().contains(QStringLiteral("Web port[WEBPORT]: no module is ticked, nothing was sent")));
    QCOMPARE(Value(QStringLiteral("WEBPORT")), QStringLiteral("80"));
    QTest::qWait(100);
    QCOMPARE(SimRx(0), before);
}

void TestMainQuery::sendBoxNeedsItsFocus() {
    StartWithModules(1);
    // Module 0 is ticked but never queried, so its receive count starts at 0.
    FW->cxListViewDevs->topLevelItem(0)->setCheckState(0, Qt::Checked);
    FW->activateWindow();
    FW->cxTextEdit1->setPlainText(QStringLiteral("at+modname"));
    // The shortcut from elsewhere sends nothing.
    FW->cxListViewDevs->setFocus();
    FW->ActionSend->trigger();
    QTest::qWait(100);
    QCOMPARE(SimRx(0), 0);
    FW->cxTextEdit1->setFocus();
    FW->ActionSend->trigger();
    // With focus in the box, the same action sends exactly one datagram: the typed text, lower
    // case kept, with \r\n appended.
    QTRY_COMPARE(SimRx(0), 1);
    const QString last = FSim.Cmd(QStringLiteral("last %1").arg(Module(0))).section(QLatin1Char(' '), 2);
    QCOMPARE(QByteArray::fromHex(last.toLatin1()), QByteArray("at+modname\r\n"));
    // After sending, the action stays enabled and the box stays editable.
    QVERIFY(FW->ActionSend->isEnabled());
    QVERIFY(!FW->cxTextEdit1->isReadOnly());
}

void TestMainQuery::closingDuringTheQuery() {
    // A 50 ms delay widens the pause that the 120 ms close lands in. The timer has FW as its
    // context, so it does not fire if the window is already gone.
    IniOpt.ATSendOrdersDelayMs = 50;
    StartWithModules(1);
    QTimer::singleShot(120, FW, [this] { FW->close(); });
    ClickDevRow(FW->cxListViewDevs, 0, 1);
    QVERIFY(!FW->CurrentSend()); // the window shut down inside a batch pause, nothing crashed
}

void TestMainQuery::serialRequests() {
    QString why;
    // The simulator runs on a pseudo-terminal in serial transparent mode with the built catalogue;
    // why receives its error text if it fails to start.
    QVERIFY2(FSim.Start({QStringLiteral("--pty"), QStringLiteral("--serial-transparent"),
                         QStringLiteral("--catalogue"), BuildDir() + QStringLiteral("/data.db")},
                        &why),
             qPrintable(why));
    // Setting default_use_udp to 0 starts the window in serial mode.
    FW = F.Start({{QStringLiteral("default_use_udp"), QStringLiteral("0")}});
    QVERIFY(!FW->IsUdpMode());
    FW->dxBarComboCommName->setCurrentText(FSim.ReadyField(QStringLiteral("pty")));
    // setCurrentText does not emit editingFinished, so the signal is emitted here to commit the
    // port name before the port is opened.
    emit FW->dxBarComboCommName->lineEdit()->editingFinished();
    FW->ActionUartOpen->trigger();
    QVERIFY(FW->CurrentSend()->GetIsActive());
    // QTRY waits until the close action shows and configuration is enabled.
    QTRY_VERIFY(FW->ActionUartClose->isVisible() && FW->ActionEnCfg->isEnabled());
    // Configuration mode is entered before the serial query, and ActionEntm is triggered before
    // the port is closed.
    FW->ActionEnCfg->trigger();
    FW->ActionUartQuery->trigger();
    QTRY_COMPARE(Value(QStringLiteral("MODNAME")), QStringLiteral("SE-Bridge"));
    FW->ActionEntm->trigger();
    FW->ActionUartClose->trigger();
    QVERIFY(!FW->CurrentSend()->GetIsActive());
    QTRY_VERIFY(FW->ActionUartOpen->isVisible() && !FW->ActionEnCfg->isEnabled());
    // Closing the port leaves the serial menu shown, so it is hidden before the test ends.
    QVERIFY(FW->dxBarPopupMenuSerial->isVisible());
    FW->dxBarPopupMenuSerial->hide();
}

void TestMainQuery::serialOpenFailureOpensTheSettings() {
    FW = F.Start({{QStringLiteral("default_use_udp"), QStringLiteral("0")}});
    // The device path does not exist, so opening fails, the serial menu is shown and the log
    // reports No such port.
    FW->dxBarComboCommName->setCurrentText(QStringLiteral("/dev/no-such-tty"));
    FW->ActionUartOpen->trigger();
    QVERIFY(!FW->CurrentSend()->GetIsActive());
    QVERIFY(FW->dxBarPopupMenuSerial->isVisible());
    QVERIFY(LogText().contains(QStringLiteral("No such port")));
    FW->dxBarPopupMenuSerial->hide();
}

namespace {
// PAUSE_ROUNDS replaces the default (the sanitizer run sets it).
int PauseRounds(int AiDefault) {
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so 0 and
    // negative values keep the default. PAUSE_ROUNDS=5 gives 5 rounds; unset gives AiDefault.
    const int n = qEnvironmentVariableIntValue("PAUSE_ROUNDS");
    return n > 0 ? n : AiDefault;
}

// Only the first round passes this override; later rounds pass none.
const QList<QPair<QString, QString>> SERIAL_START = {
    {QStringLiteral("default_use_udp"), QStringLiteral("0")}};

// Same steps as serialRequests: set the name, emit editingFinished, then trigger open.
void OpenPort(TfrmMain* AW, const QString& AsPort) {
    AW->dxBarComboCommName->setCurrentText(AsPort);
    emit AW->dxBarComboCommName->lineEdit()->editingFinished();
    AW->ActionUartOpen->trigger();
}
} // namespace

void TestMainQuery::RandomAction(const QPointer<TfrmMain>& AW, QRandomGenerator& ARnd,
                                 QMap<QString, int>& ADone) {
    // An earlier action may have closed and deleted the window, which leaves the QPointer null,
    // and then nothing is done.
    if (!AW)
        return;
    // The mode is read once, before the action. bounded(6) gives 0 to 5, and in network mode cases
    // 2 and 5 both trigger an import, which doubles its odds.
    const bool udp = AW->IsUdpMode();
    switch (ARnd.bounded(6)) {
    case 0:
        ++ADone[QStringLiteral("close")];
        AW->close();
        break;
    case 1:
        ++ADone[QStringLiteral("switch")];
        (udp ? AW->ActionUseUart : AW->ActionUseUdp)->trigger();
        break;
    case 2:
        // A search in network mode would broadcast: only the serial one here.
        ++ADone[udp ? QStringLiteral("import") : QStringLiteral("search")];
        (udp ? AW->ActionLoadFile : AW->ActionSearch)->trigger();
        break;
    case 3:
        ++ADone[QStringLiteral("query")];
        if (!udp)
            AW->ActionUartQuery->trigger();
        else if (AW->cxListViewDevs->RowCount() > 0)
            ClickDevRow(AW->cxListViewDevs, int(ARnd.bounded(AW->cxListViewDevs->RowCount())), 1);
        break;
    case 4:
        ++ADone[udp ? QStringLiteral("import mode") : QStringLiteral("port closed")];
        (udp ? AW->ActionImport : AW->ActionUartClose)->trigger();
        break;
    default:
        ++ADone[udp ? QStringLiteral("import") : QStringLiteral("configuration")];
        (udp ? AW->ActionLoadFile : AW->ActionEnCfg)->trigger();
    }
}

// Closing, switching the transport, closing the port, searching or querying at a random
// moment inside or around the pause between "+++" and "a".
void TestMainQuery::randomActionsInsideTheConfigPause() {
    QString why;
    QVERIFY2(FSim.Start({QStringLiteral("--pty"), QStringLiteral("--serial-transparent"),
                         QStringLiteral("--catalogue"), BuildDir() + QStringLiteral("/data.db")},
                        &why),
             qPrintable(why));
    const QString pty = FSim.ReadyField(QStringLiteral("pty"));
    // Two commands: a serial query pauses after every line, the whole catalogue takes seconds.
    {
        // The catalogue copy in the app folder is cut down to MODNAME and HOSTNAME. The block
        // closes the database before any window opens.
        TSqliteDb db;
        db.Open(F.FAppDir->path() + QStringLiteral("/data.db"));
        db.Exec(QStringLiteral("DELETE FROM cmd WHERE cmd_name NOT IN ('MODNAME', 'HOSTNAME')"));
    }
    // A fixed seed makes the sequence of actions and timings repeatable.
    QRandomGenerator rnd(300);
    QMap<QString, int> done;
    const int rounds = PauseRounds(30);
    for (int round = 0; round < rounds; ++round) {
        // Round 0 starts in serial mode through SERIAL_START. w is a QPointer, so every later use
        // checks whether an action has already closed the window.
        QPointer<TfrmMain> w = F.Start(round == 0 ? SERIAL_START : QList<QPair<QString, QString>>());
        OpenPort(w, pty);
        QVERIFY2(w->CurrentSend()->GetIsActive(), qPrintable(QStringLiteral("round %1").arg(round)));
        const auto act = [&rnd, &done, w] { RandomAction(w, rnd, done); };
        // Two actions are timed at random: the first before ENTER_CONFIG_PAUSE_MS + 100 ms, the
        // second before twice that pause. They can fall before, inside or after the pause that is
        // entered below.
        QTimer::singleShot(int(rnd.bounded(ENTER_CONFIG_PAUSE_MS + 100)), w, act);
        QTimer::singleShot(int(rnd.bounded(2 * ENTER_CONFIG_PAUSE_MS)), w, act);
        if (w)
            w->ActionEnCfg->trigger();
        if (w && !w->IsUdpMode())
            w->ActionUartQuery->trigger();
        // After a random wait of up to 200 ms, Finish ends the round whatever state the window is
        // in.
        QTest::qWait(int(rnd.bounded(200)));
        F.Finish();
    }
    qInfo() << rounds << "rounds:" << done;
    // The seeded run must have produced at least one close and one switch, or those paths went
    // untested.
    QVERIFY(done.value(QStringLiteral("close")) > 0 && done.value(QStringLiteral("switch")) > 0);
    // The port and the module are still usable afterwards.
    FW = F.Start();
    OpenPort(FW, pty);
    QVERIFY(FW->CurrentSend()->GetIsActive());
    FW->ActionEnCfg->trigger();
    FW->ActionUartQuery->trigger();
    QTRY_COMPARE(Value(QStringLiteral("MODNAME")), QStringLiteral("SE-Bridge"));
}

// The same inside the pauses between the chunks of an import, one line per chunk.
void TestMainQuery::randomActionsInsideImportPauses() {
    // The per-line settings from the chunk test's first case, with a 20 ms gap between chunks.
    IniOpt.ATMaxSendBufLen = 2;
    IniOpt.ATSendOrdersDelayMs = 20;
    QStringList lines;
    for (int i = 0; i < 15; ++i)
        lines << QStringLiteral("AT+HOSTNAME=r%1").arg(i);
    StartWithModules(2);
    // StartWithModules brings up the modules with a window. That window is finished so each round
    // opens its own and announces the same two modules to it.
    F.Finish();
    QRandomGenerator rnd(301);
    QMap<QString, int> done;
    const int rounds = PauseRounds(40);
    for (int round = 0; round < rounds; ++round) {
        QPointer<TfrmMain> w = F.Start();
        TSessionFixture::AnnounceLoopbackModules(w, FSim, 2);
        // The ticked module alternates: even rounds tick row 0 and odd rounds tick row 1.
        w->cxListViewDevs->topLevelItem(round % 2)->setCheckState(0, Qt::Checked);
        w->ActionImport->trigger();
        w->cxGroupBoxImport->cxMemoImport->setPlainText(lines.join(QLatin1Char('\n')));
        const auto act = [&rnd, &done, w] { RandomAction(w, rnd, done); };
        // span covers the whole import plus 50 ms: 15 × 20 + 50 = 350 ms, so both actions land
        // during the import or just after it.
        const int span = int(lines.size()) * IniOpt.ATSendOrdersDelayMs + 50;
        QTimer::singleShot(int(rnd.bounded(span)), w, act);
        QTimer::singleShot(int(rnd.bounded(span)), w, act);
        if (w)
            w->ActionLoadFile->trigger();
        QTest::qWait(int(rnd.bounded(100)));
        F.Finish();
    }
    qInfo() << rounds << "rounds:" << done;
    QVERIFY(done.value(QStringLiteral("close")) > 0 && done.value(QStringLiteral("switch")) > 0);
    // Both modules still take a whole import.
    FW = F.Start();
    TSessionFixture::AnnounceLoopbackModules(FW, FSim, 2);
    // Baseline counts come first. Each module must then gain 1 + 15 = 16 datagrams.
    const int before[] = {SimRx(0), SimRx(1)};
    FW->cxListViewDevs->topLevelItem(0)->setCheckState(0, Qt::Checked);
    FW->cxListViewDevs->topLevelItem(1)->setCheckState(0, Qt::Checked);
    FW->ActionImport->trigger();
    FW->cxGroupBoxImport->cxMemoImport->setPlainText(lines.join(QLatin1Char('\n')));
    FW->ActionLoadFile->trigger();
    // The echo command first, then the lines.
    QTRY_COMPARE(SimRx(0), before[0] + 1 + int(lines.size()));
    QTRY_COMPARE(SimRx(1), before[1] + 1 + int(lines.size()));
}

// The application object is built before the test object, and qExec runs the slots in declaration
// order.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMainQuery t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainquery.moc"
