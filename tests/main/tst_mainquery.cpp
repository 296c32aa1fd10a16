// The window's query, set and send workflows against simulated modules on loopback (UDP) and
// on a pseudo-terminal (serial), with the sample catalogue.
#include "DevListDriver.h"
#include "GridDriver.h"
#include "SessionFixture.h"
#include "TransportTestUtil.h"

#include "main/DevListView.h"
#include "main/DropDownCombo.h"
#include "main/LogViewWidget.h"
#include "main/ParamGrid.h"
#include "main/PerformBar.h"
#include "settings/IniOpt.h"
#include "transport/UartTrx.h"
#include "transport/UdpTrx.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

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

private:
    // The window in network mode with AiModules loopback modules announced to it.
    TfrmMain* StartWithModules(int AiModules);
    TcxVerticalGrid* Grid() const { return FW->cxVerticalGridParams; }
    TGridRow* Row(const QString& AsCmd) const { return Grid()->RowByName(TQueryOrder::GetCmdRowName(AsCmd)); }
    QString Value(const QString& AsCmd, int AiCell = 0) const {
        return Grid()->CellValue(Row(AsCmd), AiCell).toString();
    }
    // "ip:port" of loopback module AiIndex.
    QString Module(int AiIndex) { return FSim.Modules().value(AiIndex).section(QLatin1Char('/'), 0, 0); }
    QString SimValue(int AiIndex, const QString& AsCmd) {
        return FSim.Cmd(QStringLiteral("get %1 %2").arg(Module(AiIndex), AsCmd)).mid(3);
    }
    int SimRx(int AiIndex) {
        return FSim.Cmd(QStringLiteral("last %1").arg(Module(AiIndex)))
            .section(QLatin1Char(' '), 1, 1)
            .toInt();
    }
    QString LogText() const;

    TSessionFixture F;
    TSimulator FSim;
    TfrmMain* FW = nullptr;
};

void TestMainQuery::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(
        QFile::copy(BuildDir() + QStringLiteral("/data.db"), F.FAppDir->path() + QStringLiteral("/data.db")));
    IniOpt.ATSendOrdersDelayMs = 10;
}

void TestMainQuery::cleanup() {
    FW = nullptr;
    F.Cleanup();
    FSim.Stop();
}

TfrmMain* TestMainQuery::StartWithModules(int AiModules) {
    FW = F.StartWithLoopbackModules(FSim, AiModules, BuildDir() + QStringLiteral("/data.db"));
    return FW;
}

QString TestMainQuery::LogText() const {
    return FW->cxRichEditLog->toPlainText();
}

void TestMainQuery::clickQueriesTheVisibleRows() {
    StartWithModules(1);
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
    QCOMPARE(Grid()->ValueStyle(Row(QStringLiteral("REGPKT"))), cxStyleWaitQueryResult);
    QVERIFY(LogText().contains(QStringLiteral("Query success-")));
}

void TestMainQuery::expandQueriesTheCategory() {
    StartWithModules(1);
    ClickDevRow(FW->cxListViewDevs, 0, 1);
    QTRY_COMPARE(Grid()->ValueStyle(Row(QStringLiteral("UARTCFG"))), cxStyleQueryResultSuccess);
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
    QTest::qWait(100);
    const int before = SimRx(0);
    TGridRow* net = Grid()->RowByName(QStringLiteral("cxGrid_Catg_net"));
    QVERIFY(ClickExpandButton(Grid(), net));
    QVERIFY(!Grid()->IsRowExpanded(net));
    QTest::qWait(100);
    QCOMPARE(SimRx(0), before);
}

void TestMainQuery::editReachesEverySelectedDevice() {
    StartWithModules(3);
    TcxListView* list = FW->cxListViewDevs;
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    list->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QVERIFY(FW->cxGroupBoxPerform->isVisibleTo(FW));
    ClickDevRow(list, 1, 1);
    QTRY_COMPARE(Value(QStringLiteral("HOSTNAME")), QStringLiteral("se-bridge"));
    QTRY_VERIFY(Grid()->isEnabled());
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
    QTest::qWait(100);
    const int before = SimRx(0);
    QVERIFY(EditCellText(Grid(), Row(QStringLiteral("WEBPORT")), 0, QStringLiteral("8080")));
    QVERIFY(LogText().contains(QStringLiteral("Web port[WEBPORT]:80 -> 8080")));
    QTest::qWait(100);
    QCOMPARE(SimRx(0), before);
}

void TestMainQuery::sendBoxNeedsItsFocus() {
    StartWithModules(1);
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
    QTRY_COMPARE(SimRx(0), 1);
    const QString last = FSim.Cmd(QStringLiteral("last %1").arg(Module(0))).section(QLatin1Char(' '), 2);
    QCOMPARE(QByteArray::fromHex(last.toLatin1()), QByteArray("at+modname\r\n"));
    QVERIFY(FW->ActionSend->isEnabled());
    QVERIFY(!FW->cxTextEdit1->isReadOnly());
}

void TestMainQuery::closingDuringTheQuery() {
    IniOpt.ATSendOrdersDelayMs = 50;
    StartWithModules(1);
    QTimer::singleShot(120, FW, [this] { FW->close(); });
    ClickDevRow(FW->cxListViewDevs, 0, 1);
    QVERIFY(!FW->CurrentSend()); // the window shut down inside a batch pause, nothing crashed
}

void TestMainQuery::serialRequests() {
    QString why;
    QVERIFY2(FSim.Start({QStringLiteral("--pty"), QStringLiteral("--serial-transparent"),
                         QStringLiteral("--catalogue"), BuildDir() + QStringLiteral("/data.db")},
                        &why),
             qPrintable(why));
    FW = F.Start({{QStringLiteral("default_use_udp"), QStringLiteral("0")}});
    QVERIFY(!FW->IsUdpMode());
    FW->dxBarComboCommName->setCurrentText(FSim.ReadyField(QStringLiteral("pty")));
    emit FW->dxBarComboCommName->lineEdit()->editingFinished();
    FW->ActionUartOpen->trigger();
    QVERIFY(FW->CurrentSend()->GetIsActive());
    QTRY_VERIFY(FW->ActionUartClose->isVisible() && FW->ActionEnCfg->isEnabled());
    FW->ActionEnCfg->trigger();
    FW->ActionUartQuery->trigger();
    QTRY_COMPARE(Value(QStringLiteral("MODNAME")), QStringLiteral("SE-Bridge"));
    FW->ActionEntm->trigger();
    FW->ActionUartClose->trigger();
    QVERIFY(!FW->CurrentSend()->GetIsActive());
    QTRY_VERIFY(FW->ActionUartOpen->isVisible() && !FW->ActionEnCfg->isEnabled());
    QVERIFY(FW->dxBarPopupMenuSerial->isVisible());
    FW->dxBarPopupMenuSerial->hide();
}

void TestMainQuery::serialOpenFailureOpensTheSettings() {
    FW = F.Start({{QStringLiteral("default_use_udp"), QStringLiteral("0")}});
    FW->dxBarComboCommName->setCurrentText(QStringLiteral("/dev/no-such-tty"));
    FW->ActionUartOpen->trigger();
    QVERIFY(!FW->CurrentSend()->GetIsActive());
    QVERIFY(FW->dxBarPopupMenuSerial->isVisible());
    QVERIFY(LogText().contains(QStringLiteral("No such port")));
    FW->dxBarPopupMenuSerial->hide();
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMainQuery t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainquery.moc"
