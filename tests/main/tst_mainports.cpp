// Export, import and the perform macros in the window, against simulated modules on
// loopback with the sample catalogue.
#include "GridDriver.h"
#include "SessionFixture.h"
#include "TransportTestUtil.h"

#include "fwup/DevFwUp.h"
#include "i18n/LanguageRes.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/ExportPane.h"
#include "main/FrmDevFwUp.h"
#include "main/GridOps.h"
#include "main/ImportPane.h"
#include "main/LogViewWidget.h"
#include "main/PerformBar.h"
#include "model/ParamFile.h"
#include "settings/IniOpt.h"
#include "transport/UdpTrx.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

// Each slot gets its own window, started against loopback modules from the simulator; init and
// cleanup run around every slot.
class TestMainPorts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exportMarkedRowsInGridOrder();
    void importFileChooserReadsUtf16();
    void importChunksOnTheWire_data();
    void importChunksOnTheWire();
    void modesSwitchThePanes();
    void performButtonsAndMenuEntries();
    void refusalsLoggedAsFailures_data();
    void refusalsLoggedAsFailures();
    void importSummaryWithRefusalsAndASilentModule();
    void upgradeEntryOpensTheDialogForTheDevice();

private:
    void StartWithModules(int AiModules);
    // The list row of simulated module AiIndex.
    QTreeWidgetItem* RowOf(int AiIndex);
    // The address is the part of the simulator's module entry before the first '/'. RowOf and the
    // simulator commands use it as the module's key.
    QString Module(int AiIndex) { return FSim.Modules().value(AiIndex).section(QLatin1Char('/'), 0, 0); }
    // Datagrams module AiIndex received, and the last one.
    int Rx(int AiIndex) { return Last(AiIndex).section(QLatin1Char(' '), 1, 1).toInt(); }
    // The third space-separated field of the simulator's "last" reply is hex. Decoding it gives
    // the raw bytes of the latest datagram, so line ends can be compared exactly.
    QByteArray LastRx(int AiIndex) {
        return QByteArray::fromHex(Last(AiIndex).section(QLatin1Char(' '), 2, 2).toLatin1());
    }
    // Each Rx or LastRx call asks the simulator again, so a value is only as fresh as the call
    // that read it.
    QString Last(int AiIndex) { return FSim.Cmd(QStringLiteral("last %1").arg(Module(AiIndex))); }
    TcxVerticalGrid* Grid() const { return FW->cxVerticalGridParams; }
    // The log line containing AsPart once it is written; -1 when none came.
    int LogLine(const QString& AsPart, int AiMs = 5000);

    TSessionFixture F;
    TSimulator FSim;
    // FW is the window that StartWithModules got from the fixture. It is borrowed, not owned here,
    // and is cleared in cleanup.
    TfrmMain* FW = nullptr;
};

// Runs before each slot: a fresh session with the sample catalogue, and the send-order delay cut
// to 10 ms so batches finish well inside the QTRY waits.
void TestMainPorts::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(F.CopySampleCatalogue());
    IniOpt.ATSendOrdersDelayMs = 10;
}

// FW is dropped before the fixture is cleaned up, and the simulator is stopped last.
void TestMainPorts::cleanup() {
    FW = nullptr;
    F.Cleanup();
    FSim.Stop();
}

void TestMainPorts::StartWithModules(int AiModules) {
    FW = F.StartWithLoopbackModules(FSim, AiModules, BuildDir() + QStringLiteral("/data.db"));
    // Every test assumes that all announced modules have finished probing. qFatal aborts the whole
    // run, not only this slot, when that takes longer than 5 s.
    if (!QTest::qWaitFor([&] { return FW->cxGroupBoxDevs->PendingProbes() == 0; }, 5000))
        qFatal("probes did not end");
}

QTreeWidgetItem* TestMainPorts::RowOf(int AiIndex) {
    // The port is the part of the module address after ':'. Rows are matched by their device's
    // peer port, and nullptr comes back when no row has that port.
    const quint16 port = quint16(Module(AiIndex).section(QLatin1Char(':'), 1, 1).toUInt());
    for (int i = 0; i < FW->cxListViewDevs->RowCount(); ++i) {
        QTreeWidgetItem* row = FW->cxListViewDevs->topLevelItem(i);
        if (FW->cxListViewDevs->DevOfRow(row)->BindPeerPort() == port)
            return row;
    }
    return nullptr;
}

void TestMainPorts::exportMarkedRowsInGridOrder() {
    StartWithModules(1);
    // ActionExportUpdate is called by hand before each isEnabled check, so the state read matches
    // the grid at that moment.
    FW->ActionExportUpdate();
    QVERIFY(!FW->ActionExport->isEnabled()); // nothing queried yet
    // Querying row 0's device fills the grid. Export becomes available only once IPCFG reads DHCP
    // and the grid is enabled again.
    FW->QueryDev(FW->cxListViewDevs->DevOfRow(RowOf(0)));
    QTRY_COMPARE(CellText(Grid(), QStringLiteral("IPCFG")), QStringLiteral("DHCP"));
    QTRY_VERIFY(Grid()->isEnabled());
    FW->ActionExportUpdate();
    QVERIFY(FW->ActionExport->isEnabled());
    FW->ActionExport->trigger();
    // Export mode shows the export pane and retitles the parameter area. The proposed file name is
    // eight digits, an underscore, six digits and .txt, and the memo starts empty.
    QVERIFY(FW->cxGroupBoxExport->isVisibleTo(FW));
    QCOMPARE(FW->cxGroupBoxParams->title(), GetResString(resParamArea2));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\.txt$"))
                .match(FW->cxGroupBoxExport->cxTextEditFileName->text())
                .hasMatch());
    QVERIFY(FW->cxGroupBoxExport->cxMemoExport->toPlainText().isEmpty());
    // Every command row with cells carries the "not exported" mark.
    QList<TGridRow*> shown;
    for (TGridRow* row : Grid()->Rows())
        if (row->IsCommand() && row->CellCount() > 0) {
            QCOMPARE(Grid()->CellImage(row, 0), 4);
            // Only rows that are visible and have a non-empty first cell rectangle can be clicked,
            // so only those become candidates.
            if (GetCmdRowVisiable(row) && !Grid()->CellRect(row, 0).isEmpty())
                shown << row;
        }
    TGridRow* ipcfg = CmdRow(Grid(), QStringLiteral("IPCFG"));
    QVERIFY(shown.contains(ipcfg));
    // before is the first clickable row, or the second one when IPCFG itself comes first.
    TGridRow* before = shown.first() == ipcfg ? shown.at(1) : shown.first();
    // IPCFG first, then a row above it: the text keeps the grid's order.
    for (TGridRow* row : {ipcfg, before}) {
        const QPoint at = Grid()->CellRect(row, 0).center();
        // A mouse down followed by a mouse up at the centre of cell 0 toggles the row's mark,
        // moving its image index from 4 to 5.
        FW->cxVerticalGridParamsMouseDown(at);
        FW->cxVerticalGridParamsMouseUp(at);
        QCOMPARE(Grid()->CellImage(row, 0), 5);
    }
    // expected lists before ahead of IPCFG even though IPCFG was clicked first, so the memo must
    // follow the grid's row order, not the click order.
    const QStringList expected{
        ExportLine(GetsCmdWordByGridRow(before), GetsParamsByGridRow(Grid(), before)),
        ExportLine(QStringLiteral("IPCFG"), GetsParamsByGridRow(Grid(), ipcfg)),
    };
    QVERIFY(expected[1].startsWith(QLatin1String("AT+IPCFG=DHCP,")));
    QCOMPARE(TextLines(FW->cxGroupBoxExport->cxMemoExport->toPlainText()), expected);
    // ExportTextByGridRowSelect ends every line with a carriage return. For example, lines L1 and
    // L2 give "L1\rL2\r".
    QCOMPARE(FW->ExportTextByGridRowSelect(), expected.join('\r') + '\r');
    // Saved in the export format, here in the current folder.
    FW->cxGroupBoxExport->cxTextEditFileName->setText(QStringLiteral("golden.txt"));
    FW->ActionSaveFile->trigger();
    QFile f(QStringLiteral("golden.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The bytes on disk are compared with EncodeExportFile of the expected lines, so encoding and
    // line ends are checked as well as the text.
    QCOMPARE(f.readAll(), EncodeExportFile(expected));
    // A name that cannot be written is reported, the text stays.
    FW->cxGroupBoxExport->cxTextEditFileName->setText(QStringLiteral("no/such/folder/x.txt"));
    FW->ActionSaveFile->trigger();
    QVERIFY(FW->cxRichEditLog->toPlainText().contains(QStringLiteral("no/such/folder/x.txt")));
    QCOMPARE(TextLines(FW->cxGroupBoxExport->cxMemoExport->toPlainText()), expected);
    // Leaving export mode removes the marks.
    FW->ActionExport->trigger();
    QCOMPARE(Grid()->CellImage(ipcfg, 0), -1);
    QCOMPARE(FW->cxGroupBoxParams->title(), GetResString(resParamArea));
}

void TestMainPorts::importFileChooserReadsUtf16() {
    StartWithModules(1);
    TImportPane* pane = FW->cxGroupBoxImport;
    // The file is written through the export writer and holds a non-ASCII character, so reading it
    // back through the pane checks that the encoding round-trips.
    QVERIFY(SaveExportFile(QStringLiteral("set-a.txt"),
                           {QStringLiteral("AT+HOSTNAME=a"), QStringLiteral("AT+X=ü")}));
    // An empty .md file sits beside it, and the chooser must leave it out.
    QFile other(QStringLiteral("notes.md"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    pane->cxMemoImport->setPlainText(QStringLiteral("kept"));
    // Typing the path of a missing file leaves the memo's text alone.
    pane->cxComboBoxImport->setEditText(QStringLiteral("./missing.txt"));
    QCOMPARE(pane->cxMemoImport->toPlainText(), QStringLiteral("kept"));
    // A press rebuilds the combo's list from the folder. Only set-a.txt is offered, as a relative
    // path starting with "./".
    QTest::mousePress(pane->cxComboBoxImport, Qt::LeftButton);
    QTest::mouseRelease(pane->cxComboBoxImport, Qt::LeftButton);
    QCOMPARE(pane->cxComboBoxImport->count(), 1);
    QCOMPARE(pane->cxComboBoxImport->itemText(0), QStringLiteral("./set-a.txt"));
    // Choosing the entry loads the file, and ImportLines gives back its two lines with the ü
    // intact.
    pane->cxComboBoxImport->setCurrentIndex(0);
    QCOMPARE(pane->ImportLines(), (QStringList{QStringLiteral("AT+HOSTNAME=a"), QStringLiteral("AT+X=ü")}));
    // A second file appears at the next press.
    QVERIFY(SaveExportFile(QStringLiteral("set-b.txt"), {}));
    // The rescan on this press picks up set-b.txt even though it holds no lines.
    QTest::mousePress(pane->cxComboBoxImport, Qt::LeftButton);
    QCOMPARE(pane->cxComboBoxImport->count(), 2);
}

void TestMainPorts::importChunksOnTheWire_data() {
    // bufLen goes into ATMaxSendBufLen. datagrams is how many packets the three import lines take,
    // and last is the final packet's bytes. With 2, each line goes alone; with 1000, all three
    // lines, the empty one included, share one packet joined by \r\n.
    QTest::addColumn<int>("bufLen");
    QTest::addColumn<int>("datagrams");
    QTest::addColumn<QByteArray>("last");
    QTest::newRow("default: a line each") << 2 << 3 << QByteArray("AT+HOSTNAME=c\r\n");
    QTest::newRow("all in one") << 1000 << 1 << QByteArray("AT+HOSTNAME=a\r\n\r\nAT+HOSTNAME=c\r\n");
}

void TestMainPorts::importChunksOnTheWire() {
    QFETCH(int, bufLen);
    QFETCH(int, datagrams);
    QFETCH(QByteArray, last);
    IniOpt.ATMaxSendBufLen = bufLen;
    StartWithModules(3);
    // Rows 0 and 2 become the import targets. The hint label shows the send caption, which
    // includes their count of 2.
    RowOf(0)->setCheckState(0, Qt::Checked);
    RowOf(2)->setCheckState(0, Qt::Checked);
    QCOMPARE(FW->cxGroupBoxImport->cxLabelImportHint->text(), FW->CurrentSend()->GetDevsCaption());
    QVERIFY(FW->cxGroupBoxImport->cxLabelImportHint->text().contains(QLatin1Char('2')));
    FW->ActionImport->trigger();
    QVERIFY(FW->cxGroupBoxImport->isVisibleTo(FW));
    QVERIFY(!FW->cxGroupBoxParams->isVisibleTo(FW));
    // The receive counters are captured after startup traffic, so later comparisons count only
    // what the import sends.
    const int before[] = {Rx(0), Rx(1), Rx(2)};
    // An empty line goes out as a bare line end.
    FW->cxGroupBoxImport->cxMemoImport->setPlainText(QStringLiteral("AT+HOSTNAME=a\n\nAT+HOSTNAME=c"));
    FW->ActionLoadFile->trigger();
    // The echo command first: each line's reply is matched to it by the echo.
    QTRY_COMPARE(Rx(0), before[0] + 1 + datagrams);
    QTRY_COMPARE(Rx(2), before[2] + 1 + datagrams);
    QCOMPARE(LastRx(0), last);
    QCOMPARE(LastRx(2), last);
    QCOMPARE(Rx(1), before[1]); // not selected
}

void TestMainPorts::modesSwitchThePanes() {
    StartWithModules(1);
    // The device is queried first so that export can be enabled before the modes are switched.
    FW->QueryDev(FW->cxListViewDevs->DevOfRow(RowOf(0)));
    QTRY_VERIFY(Grid()->isEnabled());
    FW->ActionExportUpdate();
    FW->ActionExport->trigger();
    QVERIFY(FW->cxGroupBoxExport->isVisibleTo(FW));
    FW->ActionImport->trigger(); // unchecks export mode and clears its marks
    QVERIFY(!FW->ActionExport->isChecked());
    QVERIFY(!FW->cxGroupBoxExport->isVisibleTo(FW));
    QVERIFY(FW->cxGroupBoxImport->isVisibleTo(FW));
    QVERIFY(!FW->cxGroupBoxParams->isVisibleTo(FW));
    QCOMPARE(Grid()->CellImage(CmdRow(Grid(), QStringLiteral("IPCFG")), 0), -1);
    FW->ActionImport->trigger(); // no mode: the grid is back, unchanged
    QVERIFY(!FW->cxGroupBoxImport->isVisibleTo(FW));
    QVERIFY(FW->cxGroupBoxParams->isVisibleTo(FW));
    QCOMPARE(CellText(Grid(), QStringLiteral("IPCFG")), QStringLiteral("DHCP"));
}

void TestMainPorts::performButtonsAndMenuEntries() {
    StartWithModules(3);
    TPerformBar* bar = FW->cxGroupBoxPerform;
    // Buttons are looked up by command word. SAVE also has a spacer child named spcPfm_SAVE.
    QPushButton* restart = bar->Button(QStringLiteral("RESTART"));
    QPushButton* save = bar->Button(QStringLiteral("SAVE"));
    QVERIFY(restart && save);
    QVERIFY(bar->findChild<QWidget*>(QStringLiteral("spcPfm_SAVE")));
    QVERIFY(restart->font().bold());
    QVERIFY(!save->font().bold());
    // Each tooltip shows the exact text that is sent, line end included: RESTART ends in \r and
    // SELFTEST in \r\n. The bytes later read off the wire for SAVE and SELFTEST take the same
    // form.
    QCOMPARE(restart->toolTip(), QStringLiteral("AT+RESTART\r"));
    QCOMPARE(bar->Button(QStringLiteral("SELFTEST"))->toolTip(), QStringLiteral("AT+SELFTEST\r\n"));
    const QFontMetrics fm(FW->font());
    for (QPushButton* b : bar->findChildren<QPushButton*>()) {
        const int text = fm.horizontalAdvance(b->text());
        // The width rule: a label wider than BUTTON_WIDTH gets its text width plus 40, otherwise
        // exactly BUTTON_WIDTH. For example, text measuring BUTTON_WIDTH + 10 gives BUTTON_WIDTH +
        // 50.
        QCOMPARE(b->width(), text > TPerformBar::BUTTON_WIDTH ? text + 40 : TPerformBar::BUTTON_WIDTH);
    }
    // The bar wraps its buttons onto further lines when it is narrow.
    QVERIFY(bar->layout()->heightForWidth(160) > bar->layout()->heightForWidth(3000));
    QVERIFY(!bar->isVisibleTo(FW)); // nothing selected yet
    const int before[] = {Rx(0), Rx(1), Rx(2)};
    // Ticking rows 0 and 2 reveals the bar. One click then sends AT+SAVE\r once to each ticked
    // module and nothing to module 1.
    RowOf(0)->setCheckState(0, Qt::Checked);
    RowOf(2)->setCheckState(0, Qt::Checked);
    QVERIFY(bar->isVisibleTo(FW));
    save->click();
    QTRY_COMPARE(Rx(0), before[0] + 1);
    QTRY_COMPARE(Rx(2), before[2] + 1);
    QCOMPARE(LastRx(0), QByteArray("AT+SAVE\r"));
    QCOMPARE(LastRx(2), QByteArray("AT+SAVE\r"));
    QCOMPARE(Rx(1), before[1]);
    // The menu entry goes to its one device, marked or not.
    TDevListPane* pane = FW->cxGroupBoxDevs;
    // The popup is opened at the centre of row 1, which is not ticked. The menu is hidden after
    // triggering so it does not stay open.
    pane->cxListViewDevsContextPopup(FW->cxListViewDevs->visualItemRect(RowOf(1)).center());
    QTRY_VERIFY(pane->dxBarPopupMenuLv->isVisible());
    QAction* entry = pane->dxBarPopupMenuLv->findChild<QAction*>(QStringLiteral("pmlvItem_SELFTEST"));
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Self test"));
    entry->trigger();
    pane->dxBarPopupMenuLv->hide();
    QTRY_COMPARE(Rx(1), before[1] + 1);
    QCOMPARE(LastRx(1), QByteArray("AT+SELFTEST\r\n"));
    // Modules 0 and 2 stay at their single SAVE datagram, so the entry reached neither ticked row.
    QCOMPARE(Rx(0), before[0] + 1);
    QCOMPARE(Rx(2), before[2] + 1);
}

// Scans every log line for the substring, waiting up to AiMs for one to appear, then looks once
// more so the index reflects the final log. With AiMs 0 this is a single immediate look. The first
// matching line wins.
int TestMainPorts::LogLine(const QString& AsPart, int AiMs) {
    const auto find = [&] {
        for (int i = 0; i < FW->cxRichEditLog->lineCount(); ++i)
            if (FW->cxRichEditLog->line(i).sText.contains(AsPart))
                return i;
        return -1;
    };
    (void)QTest::qWaitFor([&] { return find() >= 0; }, AiMs);
    return find();
}

// A module's refusal (its "+ERR" reply, logged in the reply colour) is followed by a failure
// line naming the command and the module: from a perform button clicked with the mouse, a
// device menu entry, and the send box sent with its keys.
void TestMainPorts::refusalsLoggedAsFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("perform button") << "button"
                                    << "Perform fail-%1-[AT+SAVE] +ERR=-2";
    QTest::newRow("device menu macro") << "menu"
                                       << "Perform fail-%1-[AT+SAVE] +ERR=-2";
    QTest::newRow("send box") << "box"
                              << "Send fail-%1-[AT+NOSUCH=1] +ERR=-2";
}

void TestMainPorts::refusalsLoggedAsFailures() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    StartWithModules(2);
    RowOf(1)->setCheckState(0, Qt::Checked);
    // Column 3 of the row holds the MAC that the expected failure line names through %1.
    const QString mac = RowOf(1)->text(3);
    // Only module 1 is ticked, and each path sends its command through real input: a mouse click
    // or key presses.
    if (path == QLatin1String("button")) {
        QPushButton* save = FW->cxGroupBoxPerform->Button(QStringLiteral("SAVE"));
        QTRY_VERIFY(save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
    } else if (path == QLatin1String("menu")) {
        TDevListPane* pane = FW->cxGroupBoxDevs;
        pane->cxListViewDevsContextPopup(FW->cxListViewDevs->visualItemRect(RowOf(1)).center());
        QTRY_VERIFY(pane->dxBarPopupMenuLv->isVisible());
        QAction* entry = pane->dxBarPopupMenuLv->findChild<QAction*>(QStringLiteral("pmlvItem_SAVE"));
        QVERIFY(entry);
        // The entry is clicked at its geometry on the popup rather than triggered, so the mouse
        // path through the menu is exercised.
        QTest::mouseClick(pane->dxBarPopupMenuLv, Qt::LeftButton, {},
                          pane->dxBarPopupMenuLv->actionGeometry(entry).center());
    } else {
        FW->cxTextEdit1->setFocus();
        QTest::keyClicks(FW->cxTextEdit1, QStringLiteral("AT+NOSUCH=1"));
        // Ctrl+Return while the send box has focus sends its text.
        QTest::keyClick(FW->cxTextEdit1, Qt::Key_Return, Qt::ControlModifier);
    }
    const int i = LogLine(expected.arg(mac));
    QVERIFY2(i >= 0, qPrintable(FW->cxRichEditLog->toPlainText()));
    // The failure line is written in colour 0xFF0000.
    QCOMPARE(FW->cxRichEditLog->line(i).iColor, 0xFF0000);
    // Module 0's MAC followed by "-[" never appears, so no line names the unticked module.
    QVERIFY(!FW->cxRichEditLog->toPlainText().contains(RowOf(0)->text(3) + QStringLiteral("-[")));
}

// Three lines to two modules: the first refuses one line, the second is silent. Each
// refusal is logged as it comes; the summary counts every line of every module.
void TestMainPorts::importSummaryWithRefusalsAndASilentModule() {
    StartWithModules(3);
    RowOf(0)->setCheckState(0, Qt::Checked);
    RowOf(2)->setCheckState(0, Qt::Checked);
    // Module 2 gets the fault that the comment above calls silent, and module 0 gets split=lines.
    FSim.Cmd(QStringLiteral("fault %1 drop=-1").arg(Module(2)));
    FSim.Cmd(QStringLiteral("fault %1 split=lines").arg(Module(0)));
    FW->ActionImport->trigger();
    FW->cxGroupBoxImport->cxMemoImport->setPlainText(
        QStringLiteral("AT+HOSTNAME=a\nAT+NOSUCH=1\nAT+HOSTNAME=c"));
    // The load button is found by object name and clicked with the mouse.
    QTest::mouseClick(FW->cxGroupBoxImport->findChild<QWidget*>(QStringLiteral("cxButtonLoadFile")),
                      Qt::LeftButton);
    // Module 0's refusal of AT+NOSUCH=1 must be logged, and it must come before the summary.
    const int fail = LogLine(QStringLiteral("Import fail-%1-[AT+NOSUCH=1] +ERR=-2").arg(RowOf(0)->text(3)));
    QVERIFY2(fail >= 0, qPrintable(FW->cxRichEditLog->toPlainText()));
    // Summary arithmetic: 3 lines to 2 modules gives 6 sent. Module 0 gives 2 ok and 1 failed, and
    // silent module 2 gives 3 with no reply. The wait allows up to 15 s.
    const int sum = LogLine(QStringLiteral("Import: 6 lines sent, 2 ok, 1 failed, 3 no reply"), 15000);
    QVERIFY2(sum > fail, qPrintable(FW->cxRichEditLog->toPlainText()));
    QCOMPARE(FW->cxRichEditLog->line(sum).iColor, 0xFF0000);
    // A zero wait is enough, because the summary has already been found. The no-reply line for
    // module 2 must also be there, after the failure line.
    QVERIFY(LogLine(QStringLiteral("No reply-%1: 3 lines").arg(RowOf(2)->text(3)), 0) > fail);
    // Module 0 applied the last HOSTNAME line, c, even though the line before it was refused.
    QCOMPARE(FSim.Cmd(QStringLiteral("get %1 HOSTNAME").arg(Module(0))).section(QLatin1Char(' '), 1),
             QStringLiteral("c"));
}

void TestMainPorts::upgradeEntryOpensTheDialogForTheDevice() {
    StartWithModules(2);
    TDevListPane* pane = FW->cxGroupBoxDevs;
    const TDevicePtr dev = FW->cxListViewDevs->DevOfRow(RowOf(1));
    // Firmware upgrade is enabled on the pane before the popup opens. The popup's upgrade entry is
    // then triggered for row 1.
    pane->SetFwUpEnabled(true);
    pane->cxListViewDevsContextPopup(FW->cxListViewDevs->visualItemRect(RowOf(1)).center());
    QTRY_VERIFY(pane->dxBarPopupMenuLv->isVisible());
    pane->dxBarButtonLvFwUp->trigger();
    pane->dxBarPopupMenuLv->hide();
    // Exactly one dialog is created as a child of the window. It is filled from row 1's device:
    // its MAC, peer IP, local bind IP and binding index.
    const auto dialogs = FW->findChildren<TFrmDevFwUp*>();
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs[0]->cxTextEditDevMac->text(), dev->DsMac());
    QCOMPARE(dialogs[0]->cxTextEditDevIp->text(), dev->BindPeerIP());
    QCOMPARE(dialogs[0]->cxComboBoxLoIp->currentText(), dev->BindIP());
    QCOMPARE(dialogs[0]->Procedure()->iBindingIndex(), dev->BindIndex());
}

// The application object is built before the test object, and qExec runs the slots in declaration
// order with init and cleanup around each.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMainPorts t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainports.moc"
