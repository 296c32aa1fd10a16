// Silence and refusal as the window shows them: replies that do not come in time or come
// late, a set the module refuses, a serial port lost in the middle of a query.
#include "DevListDriver.h"
#include "GridDriver.h"
#include "SessionFixture.h"
#include "TransportTestUtil.h"

#include "i18n/LanguageRes.h"
#include "main/DropDownCombo.h"
#include "main/GridOps.h"
#include "main/LogViewWidget.h"
#include "main/ParamGrid.h"
#include "settings/IniOpt.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolBar>
#include <QToolTip>
#include <QtTest>

namespace {
constexpr int TIMEOUT_MS = 300;

// Clicks the toolbar button of an action, as the operator does.
void ClickAction(TfrmMain* AW, QAction* AAction) {
    QWidget* button = AW->dxBarManager1Bar1->widgetForAction(AAction);
    if (button && button->isVisible())
        QTest::mouseClick(button, Qt::LeftButton);
    else
        AAction->trigger();
}
} // namespace

class TestMainReplies : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void silentModuleThenLateReply();
    void refusedSetShowsTheModulesValue();
    void serialPortLostMidQuery();

private:
    TcxVerticalGrid* Grid() const { return FW->cxVerticalGridParams; }
    TGridRow* Row(const QString& AsCmd) const { return CmdRow(Grid(), AsCmd); }
    QString LogText() const { return FW->cxRichEditLog->toPlainText(); }
    QList<TGridRow*> VisibleCmdRows() const {
        QList<TGridRow*> out;
        for (TGridRow* r : Grid()->Rows())
            if (r->IsCommand() && r->CellCount() > 0 && GetCmdRowVisiable(r))
                out << r;
        return out;
    }
    QString Mac(int AiRow) const { return FW->cxListViewDevs->topLevelItem(AiRow)->text(3); }

    TSessionFixture F;
    TSimulator FSim;
    TfrmMain* FW = nullptr;
};

void TestMainReplies::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(F.CopySampleCatalogue());
    IniOpt.ATSendOrdersDelayMs = 10;
    IniOpt.ATReplyTimeoutMs = TIMEOUT_MS;
}

void TestMainReplies::cleanup() {
    FW = nullptr;
    F.Cleanup();
    FSim.Stop();
    IniOpt.ATReplyTimeoutMs = DEFAULT_REPLY_TIMEOUT_MS;
}

void TestMainReplies::silentModuleThenLateReply() {
    FW = F.StartWithLoopbackModules(FSim, 1, BuildDir() + QStringLiteral("/data.db"));
    QVERIFY(FSim.Cmd(QStringLiteral("fault #0 drop=-1")).startsWith(QLatin1String("OK")));
    ClickDevRow(FW->cxListViewDevs, 0, 1);
    const QList<TGridRow*> asked = VisibleCmdRows();
    QVERIFY(asked.size() > 3);
    // Nothing came: no cell shows a value, the catalogue's defaults included.
    for (TGridRow* r : asked)
        for (int i = 0; i < r->CellCount(); ++i)
            QVERIFY2(Grid()->CellValue(r, i).isNull(), qPrintable(r->sName()));
    for (TGridRow* r : asked)
        QTRY_COMPARE(Grid()->ValueStyle(r), cxStyleNoReply);
    const QString noReply = GetResString(resNoReplyWithin).arg(TIMEOUT_MS) + QLatin1Char('-') + Mac(0);
    QCOMPARE(LogText().count(noReply), 1);
    for (TGridRow* r : asked)
        QVERIFY(LogText().contains(QLatin1Char('[') + GetsCmdWordByGridRow(r) + QLatin1Char(']')));
    for (TGridRow* r : asked)
        for (int i = 0; i < r->CellCount(); ++i)
            QVERIFY(Grid()->CellValue(r, i).isNull());
    // An unread row cannot be edited: its other fields are unknown.
    TGridRow* host = Row(QStringLiteral("HOSTNAME"));
    QVERIFY(EditCellText(Grid(), host, 0, QStringLiteral("x")));
    QVERIFY(Grid()->CellValue(host, 0).isNull());

    // The module answers again, too slowly: the category opened now is marked, then filled.
    FSim.Cmd(QStringLiteral("fault #0 drop=0 delay=%1").arg(6 * TIMEOUT_MS));
    TGridRow* adv = Grid()->RowByName(QStringLiteral("cxGrid_Catg_adv"));
    QVERIFY(ClickExpandButton(Grid(), adv));
    TGridRow* regpkt = Row(QStringLiteral("REGPKT"));
    QTRY_COMPARE(Grid()->ValueStyle(regpkt), cxStyleNoReply);
    QCOMPARE(LogText().count(noReply), 2);
    QTRY_COMPARE(Grid()->ValueStyle(regpkt), cxStyleQueryResultSuccess);
    const QString sim = FSim.Cmd(QStringLiteral("get #0 REGPKT")).mid(3);
    QCOMPARE(GetsParamsByGridRow(Grid(), regpkt), sim);
    QTRY_VERIFY(LogText().contains(QStringLiteral("%1-%2-[REGPKT]").arg(GetResString(resLateReply), Mac(0))));

    // Export of a row the module never answered and of one it did: only the answered one.
    QTRY_VERIFY(Grid()->isEnabled());
    FW->ActionExportUpdate();
    ClickAction(FW, FW->ActionExport);
    QVERIFY(FW->ActionExport->isChecked());
    for (TGridRow* r : {Row(QStringLiteral("MODNAME")), regpkt}) {
        Grid()->ScrollToRow(r);
        const QPoint at = Grid()->CellRect(r, 0).center();
        QTest::mousePress(Grid()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(Grid()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(Grid()->CellImage(r, 0), 5);
    }
    QCOMPARE(FW->ExportTextByGridRowSelect(), QStringLiteral("AT+REGPKT=%1\r").arg(sim));
}

// Two ticked modules, the grid showing the second: the first's refusal is logged and leaves
// the grid alone; the shown module's refusal brings back its value, marked, with its answer.
void TestMainReplies::refusedSetShowsTheModulesValue() {
    FW = F.StartWithLoopbackModules(FSim, 2, BuildDir() + QStringLiteral("/data.db"));
    TcxListView* list = FW->cxListViewDevs;
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    ClickDevRow(list, 1, 1);
    QTRY_COMPARE(CellText(Grid(), QStringLiteral("HOSTNAME")), QStringLiteral("se-bridge"));
    QTRY_VERIFY(Grid()->isEnabled());
    FSim.Cmd(QStringLiteral("readonly #0 HOSTNAME"));
    TGridRow* host = Row(QStringLiteral("HOSTNAME"));
    QVERIFY(EditCellText(Grid(), host, 0, QStringLiteral("plant7")));
    QTRY_VERIFY(LogText().contains(QStringLiteral("Set fail-%1-[HOSTNAME]").arg(Mac(0))));
    QTRY_VERIFY(LogText().contains(QStringLiteral("Set success-%1-[HOSTNAME]").arg(Mac(1))));
    QCOMPARE(Grid()->ValueStyle(host), cxStyleQueryResultSuccess);
    QCOMPARE(CellText(Grid(), QStringLiteral("HOSTNAME")), QStringLiteral("plant7"));

    FSim.Cmd(QStringLiteral("readonly #1 HOSTNAME"));
    QVERIFY(EditCellText(Grid(), host, 0, QStringLiteral("plant8")));
    QTRY_COMPARE(Grid()->ValueStyle(host), cxStyleSetRefused);
    // What the module holds: the value it accepted before.
    QCOMPARE(CellText(Grid(), QStringLiteral("HOSTNAME")), QStringLiteral("plant7"));
    QCOMPARE(FSim.Cmd(QStringLiteral("get #1 HOSTNAME")).mid(3), QStringLiteral("plant7"));
    // The module's answer in the cell's tooltip.
    Grid()->ScrollToRow(host);
    const QPoint at = Grid()->CellRect(host, 0).center();
    QHelpEvent help(QEvent::ToolTip, at, Grid()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Grid()->viewport(), &help);
    QTRY_VERIFY2(QToolTip::text().contains(QStringLiteral("+ERR=-4")), qPrintable(QToolTip::text()));
    QToolTip::hideText();
    QVERIFY(LogText().contains(QStringLiteral("Set fail-%1-[HOSTNAME]").arg(Mac(1))));
    // Still the module's value: an edit of it goes out again.
    QVERIFY(EditCellText(Grid(), host, 0, QStringLiteral("plant9")));
    QTRY_COMPARE(LogText().count(QStringLiteral("Set fail-%1-[HOSTNAME]").arg(Mac(1))), 2);
    QCOMPARE(CellText(Grid(), QStringLiteral("HOSTNAME")), QStringLiteral("plant7"));
}

// The module's terminal closes while a query is under way: one warning, the switch shows the
// port closed, one line for what was not sent, no success line, the grid keeps what came.
void TestMainReplies::serialPortLostMidQuery() {
    QString why;
    QVERIFY2(FSim.Start({QStringLiteral("--pty"), QStringLiteral("--serial-transparent"),
                         QStringLiteral("--catalogue"), BuildDir() + QStringLiteral("/data.db")},
                        &why),
             qPrintable(why));
    const QString pty = FSim.ReadyField(QStringLiteral("pty"));
    FW = F.Start({{QStringLiteral("default_use_udp"), QStringLiteral("0")}});
    FW->dxBarComboCommName->setCurrentText(pty);
    emit FW->dxBarComboCommName->lineEdit()->editingFinished();
    ClickAction(FW, FW->ActionUartOpen);
    QVERIFY(FW->CurrentSend()->GetIsActive());
    QTRY_VERIFY(FW->ActionUartClose->isVisible() && FW->ActionEnCfg->isEnabled());
    ClickAction(FW, FW->ActionEnCfg);
    // Gone after a few of the query's writes (each pauses 200 ms).
    QTimer::singleShot(700, FW, [this] { FSim.Stop(); });
    ClickAction(FW, FW->ActionUartQuery);
    QTRY_VERIFY(!FW->CurrentSend()->GetIsActive());
    QTRY_VERIFY(FW->ActionUartOpen->isVisible() && !FW->ActionUartClose->isVisible());
    QTRY_VERIFY(Grid()->isEnabled());
    const QString log = LogText();
    QCOMPARE(log.count(GetResString(resSerialPortLost).arg(pty, QString()).trimmed()), 1);
    QVERIFY2(!log.contains(QStringLiteral("Serial port %1 closed").arg(pty)), qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("Send failure !")), 0);
    QCOMPARE(log.count(GetResString(resNotSentPortLost) + QLatin1Char('-') + pty), 1);
    int answered = 0, unsent = 0;
    for (TGridRow* r : VisibleCmdRows()) {
        const TGridValueStyle style = Grid()->ValueStyle(r);
        if (style == cxStyleQueryResultSuccess) {
            ++answered;
            QVERIFY(!Grid()->CellValue(r, 0).isNull());
            continue;
        }
        unsent += style == cxStyleNotSent;
        for (int i = 0; i < r->CellCount(); ++i)
            QVERIFY2(Grid()->CellValue(r, i).isNull(), qPrintable(r->sName()));
    }
    QVERIFY(answered > 0);
    QVERIFY(unsent > 0);
    QCOMPARE(CellText(Grid(), QStringLiteral("MODNAME")), QStringLiteral("SE-Bridge"));
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMainReplies t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainreplies.moc"
