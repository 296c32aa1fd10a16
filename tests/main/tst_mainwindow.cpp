/*
 * Runs the main window through whole sessions and checks what the user would see and what gets
 * saved. Each test starts a session with name/value option overrides, then inspects the returned
 * window's actions, edit boxes, log and current transport object. Edits are handed over by
 * emitting the editing-finished or activation signal that a real user action would cause. Some
 * tests finish the session and read the ini files, or start it again, to check what was kept.
 * Transport switches are checked for their order of events and for leaving exactly one transport
 * behind once deferred deletions have run.
 */
#include "SessionFixture.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/DropDownCombo.h"
#include "main/LogViewWidget.h"
#include "main/MainWindow.h"
#include "main/ParamGrid.h"
#include "settings/IniSearch.h"
#include "settings/Public.h"
#include "settings/Settings.h"
#include "transport/UartTrx.h"
#include "transport/UdpTrx.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <unistd.h>

// Each test runs a whole session in its own program folder and working folder.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void titleWithDefaultOptions();
    void featureSwitches_data();
    void featureSwitches();
    void serialModeFromOption();
    void modeStartsWithBothButtonsHidden();
    void debugSwitch_data();
    void debugSwitch();
    void debugSwitchFromSendBox();
    void splittersRefuseToCollapse();
    void searchPortText_data();
    void searchPortText();
    void searchTargetsText();
    void baudText();
    void switchToSerialDeactivatesUdpFirst();
    void switchBackAndForthLeavesNoTransport();
    void softCfgSurvivesRestart();
    void firstStartWritesCfgIni();
    void errorInHandlerShowsBoxAndWindowStaysUsable();
    void unwritableCfgIniNamedInLog();
    void logSaveOutcomeInLog();

private:
    // Options are name/value pairs such as {"default_use_udp", "0"}; an empty list starts with the
    // defaults, and the returned window belongs to that session.
    TfrmMain* startSession(const QList<QPair<QString, QString>>& options = {}) { return F.Start(options); }
    void finishSession() { F.Finish(); }
    TSessionFixture F;
};

// No traffic leaves the machine: the UDP transport only binds (port 0), it never searches here.
void TestMainWindow::init() {
    F.Init(0);
}

void TestMainWindow::cleanup() {
    F.Cleanup();
}

void TestMainWindow::titleWithDefaultOptions() {
    TfrmMain* w = startSession();
    QCOMPARE(w->windowTitle(), QStringLiteral("QLX-ETH V%1 (Beta)").arg(ATCONFIG_VERSION));
    // The title test also fixes the version format: ATCONFIG_VERSION must have four dot-separated
    // parts.
    QCOMPARE(QString(ATCONFIG_VERSION).split('.').size(), 4);
    QVERIFY(w->IsUdpMode());
    finishSession();
    // The window pointer is not kept here, so the title is read through the session; an empty
    // company short name still leaves the "-" before the product name, giving "-GW V…".
    startSession({{"company_short_name", ""}, {"product_name", "GW"}});
    QCOMPARE(F.FSession->Window()->windowTitle(), QStringLiteral("-GW V%1 (Beta)").arg(ATCONFIG_VERSION));
}

void TestMainWindow::featureSwitches_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("udp");
    // Each mode gets one row with every switch on and one row per switch turned off: 2 × (1 + 4) =
    // 10 rows.
    for (bool udp : {true, false}) {
        const char* mode = udp ? "udp" : "serial";
        QTest::addRow("all on, %s", mode) << QString() << udp;
        for (const char* o : {"use_udp_enable", "use_uart_enable", "eth_fw_up_enable", "multi_lang_enable"})
            QTest::addRow("%s=0, %s", o, mode) << QString(o) << udp;
    }
}

void TestMainWindow::featureSwitches() {
    QFETCH(QString, option);
    QFETCH(bool, udp);
    // The mode option is always given; the switched-off option is appended with "0" only when the
    // row names one.
    QList<QPair<QString, QString>> opts{{"default_use_udp", udp ? "1" : "0"}};
    if (!option.isEmpty())
        opts.append({option, "0"});
    TfrmMain* w = startSession(opts);
    QCOMPARE(w->IsUdpMode(), udp);
    // on(o) is false only for the switch this row turns off, so in an "all on" row every call
    // returns true.
    auto on = [&](const char* o) { return option != QLatin1String(o); };
    QCOMPARE(w->ActionUseUdp->isVisible(), on("use_udp_enable"));
    QCOMPARE(w->ActionUseUart->isVisible(), on("use_uart_enable"));
    // The firmware-update action needs both its switch and UDP mode.
    QCOMPARE(w->ActionFwUp->isVisible(), on("eth_fw_up_enable") && udp);
    QCOMPARE(w->dxBarLargeButtonLang->isVisible(), on("multi_lang_enable"));
    if (udp)
        QCOMPARE(w->dxBarButtonLvFwUp->isVisible(), on("eth_fw_up_enable"));
    // These four stay hidden in every row, whatever the switches and the mode.
    QVERIFY(!w->dxBarLargeButtonUiDebug->isVisible());
    QVERIFY(!w->dxBarLargeButtonCmdMaint->isVisible());
    QVERIFY(!w->dxBarSubItemParamIO->isVisible());
    QVERIFY(!w->dxBarLargeButtonSoftCfg->isVisible());
    QCOMPARE(w->cxGroupBoxDevs->isVisible(), udp);
    QCOMPARE(w->ActionSearch->isVisible(), udp);
    QCOMPARE(w->ActionUartOpen->isVisible(), !udp); // the port starts closed
    QVERIFY(!w->ActionUartClose->isVisible());
    // The three serial actions follow the mode alone: shown in serial mode, hidden in UDP mode.
    for (QAction* a : {w->ActionUartQuery, w->ActionEnCfg, w->ActionEntm})
        QCOMPARE(a->isVisible(), !udp);
    QVERIFY(w->ActionExport->isVisible());
    QVERIFY(w->ActionImport->isVisible());
}

void TestMainWindow::serialModeFromOption() {
    TfrmMain* w = startSession({{"default_use_udp", "0"}});
    QVERIFY(!w->IsUdpMode());
    QVERIFY(w->ActionUseUart->isChecked());
    QVERIFY(qobject_cast<TUartTrx*>(w->CurrentTransportObject()));
    QVERIFY(!w->cxGroupBoxDevs->isVisible());
    QVERIFY(!w->ActionSearch->isVisible());
    QVERIFY(w->ActionUartOpen->isVisible());
}

void TestMainWindow::modeStartsWithBothButtonsHidden() {
    // With both mode buttons hidden, the mode still follows default_use_udp and a send object
    // exists; finishSession closes each pass so the next one starts fresh.
    for (const char* def : {"1", "0"}) {
        TfrmMain* w =
            startSession({{"use_udp_enable", "0"}, {"use_uart_enable", "0"}, {"default_use_udp", def}});
        QVERIFY(!w->ActionUseUdp->isVisible());
        QVERIFY(!w->ActionUseUart->isVisible());
        QCOMPARE(w->IsUdpMode(), QByteArray(def) == "1");
        QVERIFY(w->CurrentSend());
        finishSession();
    }
}

void TestMainWindow::debugSwitch_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("flag");
    // The match is exact: case and a trailing blank both count, so only "debug=on" sets the flag.
    QTest::newRow("on") << "debug=on" << true;
    QTest::newRow("capital D") << "Debug=on" << false;
    QTest::newRow("trailing blank") << "debug=on " << false;
    QTest::newRow("other") << "192.168" << false;
}

void TestMainWindow::debugSwitch() {
    QFETCH(QString, text);
    QFETCH(bool, flag);
    TfrmMain* w = startSession();
    w->cxTextEditPos->setText(text);
    // setText does not emit editingFinished, so it is emitted by hand to run the window's handler.
    emit w->cxTextEditPos->editingFinished();
    QCOMPARE(gbDebug, flag);
    QCOMPARE(w->dxBarLargeButtonUiDebug->isVisible(), flag);
    w->ActionUseUart->trigger(); // the next mode change hides the button, the flag stays
    QVERIFY(!w->dxBarLargeButtonUiDebug->isVisible());
    QCOMPARE(gbDebug, flag);
    // "debug=off" clears the flag that the mode change left set.
    w->cxTextEditPos->setText("debug=off");
    emit w->cxTextEditPos->editingFinished();
    QVERIFY(!gbDebug);
}

void TestMainWindow::debugSwitchFromSendBox() {
    TfrmMain* w = startSession();
    w->activateWindow();
    w->cxTextEdit1->setFocus();
    w->cxTextEdit1->setPlainText("debug=on");
    // A FocusOut event sent straight to the send box runs the same check without a real focus
    // change.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(w->cxTextEdit1, &out);
    QVERIFY(gbDebug);
    QVERIFY(w->dxBarLargeButtonUiDebug->isVisible());
}

void TestMainWindow::splittersRefuseToCollapse() {
    TfrmMain* w = startSession();
    w->resize(1400, 900);
    QVERIFY(!w->cxSplitter1BeforeOpen());
    QVERIFY(!w->cxSplitter1BeforeClose());
    for (QSplitter* s : {w->cxSplitterMain, w->cxSplitterCentre}) {
        QVERIFY(!s->childrenCollapsible());
        QList<int> sizes = s->sizes();
        // The first pane is asked to shrink to nothing; because children are not collapsible,
        // every visible pane must still be at least 80 px wide afterwards.
        sizes[0] = 0;
        s->setSizes(sizes);
        QCoreApplication::processEvents();
        for (int i = 0; i < s->count(); ++i)
            if (s->widget(i)->isVisible())
                QVERIFY2(s->sizes().at(i) >= 80, qPrintable(QString::number(s->sizes().at(i))));
    }
}

void TestMainWindow::searchPortText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("asUser");
    // Unparsable text and an out-of-range number fall back to different ports (48899 and 4464).
    QTest::newRow("letters") << "abc" << 48899 << false;
    QTest::newRow("too big") << "70000" << 4464 << false;
    QTest::newRow("plain") << "1234" << 1234 << false;
    // The programs hold no capability: a normal user falls back to the default port.
    QTest::newRow("below 1024, a normal user") << "999" << 48899 << true;
}

void TestMainWindow::searchPortText() {
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(bool, asUser);
    TfrmMain* w = startSession();
    w->dxBarEditSearchPort->setText(text);
    // The below-1024 refusal only applies to a normal user, so a root run drops the effective uid
    // just around the handler; a non-root run is already a normal user.
    const bool dropRoot = asUser && ::geteuid() == 0;
    if (dropRoot)
        QVERIFY(::seteuid(65534) == 0);
    emit w->dxBarEditSearchPort->editingFinished();
    if (dropRoot)
        QVERIFY(::seteuid(0) == 0);
    auto* udp = qobject_cast<TUdpTrx*>(w->CurrentTransportObject());
    QVERIFY(udp);
    QCOMPARE(int(udp->iSearchPort()), port);
    // For the normal-user row the box is rewritten with the port in force; in the other rows the
    // typed text stays, even "abc".
    QCOMPARE(w->dxBarEditSearchPort->text(), asUser ? QString::number(port) : text);
    if (asUser)
        QTRY_VERIFY(
            w->cxRichEditLog->toPlainText().contains(QStringLiteral("search port 999 is below 1024")));
    QCOMPARE(IniSearch.SearchPort, port);
    w->dxBarEditSearchWord->setText("findme");
    emit w->dxBarEditSearchWord->editingFinished();
    QCOMPARE(udp->sSearchWord(), QString("findme"));
    finishSession();
    // After finishSession the port in force and the search word are in the Search section of
    // Cfg.ini.
    QSettings ini(GetCfgIniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("Search/Port").toInt(), port);
    QCOMPARE(ini.value("Search/Word").toString(), QString("findme"));
}

void TestMainWindow::searchTargetsText() {
    TfrmMain* w = startSession();
    w->dxBarEditSearchTargets->setText(QStringLiteral("10.20.0.255, gateway 192.168.5.7"));
    emit w->dxBarEditSearchTargets->editingFinished();
    auto* udp = qobject_cast<TUdpTrx*>(w->CurrentTransportObject());
    // Only the entries that parse as addresses reach the transport; "gateway" is dropped and named
    // in the log.
    QCOMPARE(udp->ExtraTargets(), (QStringList{"10.20.0.255", "192.168.5.7"}));
    // The settings keep the raw text as typed, unparsed, and 514–517 check that it survives a
    // save, a clear and a load.
    QCOMPARE(IniSearch.ExtraTargets, QStringLiteral("10.20.0.255, gateway 192.168.5.7"));
    QTRY_VERIFY(w->cxRichEditLog->toPlainText().contains(QStringLiteral("ignored: gateway")));
    // Kept for the next start.
    finishSession();
    SaveAllSettings(GetCfgIniPath());
    IniSearch.ExtraTargets.clear();
    LoadAllSettings(GetCfgIniPath());
    QCOMPARE(IniSearch.ExtraTargets, QStringLiteral("10.20.0.255, gateway 192.168.5.7"));
}

void TestMainWindow::baudText() {
    TfrmMain* w = startSession({{"default_use_udp", "0"}});
    auto* uart = qobject_cast<TUartTrx*>(w->CurrentTransportObject());
    QVERIFY(uart);
    // The helper only types, so nothing reaches the port until editingFinished is emitted.
    const auto type = [](QComboBox* ACombo, const QString& AsText) {
        ACombo->lineEdit()->clear();
        QTest::keyClicks(ACombo->lineEdit(), AsText);
    };
    // Typing hands nothing over; the end of editing does.
    type(w->dxBarComboBaud, "57600");
    // 115200 is the rate in force before any edit.
    QCOMPARE(uart->Comm()->BaudRate(), 115200u);
    emit w->dxBarComboBaud->lineEdit()->editingFinished();
    QCOMPARE(uart->Comm()->BaudRate(), 57600u);
    // Refused: the rate in force stays and the box shows it again.
    type(w->dxBarComboBaud, "abc");
    emit w->dxBarComboBaud->lineEdit()->editingFinished();
    QCOMPARE(uart->Comm()->BaudRate(), 57600u);
    QCOMPARE(w->dxBarComboBaud->currentText(), QStringLiteral("57600"));
    // Picking from the list hands over at once.
    const int i9600 = w->dxBarComboBaud->findText("9600");
    w->dxBarComboBaud->setCurrentIndex(i9600);
    // setCurrentIndex does not emit activated, so it is emitted by hand as a pick from the list
    // would.
    emit w->dxBarComboBaud->activated(i9600);
    QCOMPARE(uart->Comm()->BaudRate(), 9600u);
    type(w->dxBarComboCommName, "/dev/ttyFAKE9");
    emit w->dxBarComboCommName->lineEdit()->editingFinished();
    // The path is taken as typed; only the stored name is checked.
    QCOMPARE(uart->Comm()->CommName(), QString("/dev/ttyFAKE9"));
}

namespace {
// Records, when the first object joins the window during a switch (the new transport, still
// under construction), whether the old UDP transport was already off.
class ChildWatch : public QObject {
public:
    // A QPointer, so it becomes null once the old transport is deleted (checked at 586).
    QPointer<TUdpTrx> udp;
    int added = 0;
    bool udpWasActive = true;
    bool eventFilter(QObject*, QEvent* e) override {
        // Only the first ChildAdded event samples the state; later children, added while the
        // switch goes on, are counted but ignored.
        if (e->type() == QEvent::ChildAdded && added++ == 0)
            udpWasActive = udp && udp->GetIsActive();
        // Returning false passes every event on to the window unchanged.
        return false;
    }
};
} // namespace

void TestMainWindow::switchToSerialDeactivatesUdpFirst() {
    TfrmMain* w = startSession();
    auto* udp = qobject_cast<TUdpTrx*>(w->CurrentTransportObject());
    QVERIFY(udp);
    // Bound sockets, as after a search (port 0: nothing is sent, nothing listens on a fixed port).
    QVERIFY(udp->SetIsActive(true));
    // After SetIsActive(true) the transport must either report active or have made no sockets at
    // all.
    QVERIFY(udp->GetIsActive() || udp->findChildren<QUdpSocket*>().isEmpty());
    // A device row and a grid row give the switch something to clear.
    w->cxListViewDevs->addTopLevelItem(new QTreeWidgetItem({"", "10.0.0.2"}));
    w->cxVerticalGridParams->AddCategoryRow("cxGrid_Catg_x", nullptr);
    ChildWatch watch;
    watch.udp = udp;
    // The filter is installed only around the trigger, so only children added by the switch are
    // seen.
    w->installEventFilter(&watch);
    w->ActionUseUart->trigger();
    w->removeEventFilter(&watch);
    QVERIFY(watch.added > 0);
    QVERIFY(qobject_cast<TUartTrx*>(w->CurrentTransportObject()));
    // The old transport was already inactive when the new one's first child event arrived, so it
    // was turned off before the new one was built.
    QVERIFY(!watch.udpWasActive);
    QCOMPARE(w->cxListViewDevs->RowCount(), 0);
    QCOMPARE(w->cxVerticalGridParams->RowCount(), 0);
    QVERIFY(w->ActionUseUdp->isEnabled());
    QVERIFY(w->ActionUseUart->isEnabled());
    // Running pending deferred deletions lets any deleteLater of the old transport finish before
    // the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.udp.isNull()); // the old transport is gone, sockets with it
}

void TestMainWindow::switchBackAndForthLeavesNoTransport() {
    TfrmMain* w = startSession();
    for (int i = 0; i < 5; ++i) {
        w->ActionUseUart->trigger();
        w->ActionUseUdp->trigger();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After five round trips and the flushed deletions exactly one transport remains, and every
    // socket under the window belongs to it.
    QCOMPARE(w->findChildren<TTrx*>().size(), 1);
    auto* udp = qobject_cast<TUdpTrx*>(w->CurrentTransportObject());
    QVERIFY(udp);
    QCOMPARE(w->findChildren<QUdpSocket*>().size(), udp->findChildren<QUdpSocket*>().size());
}

void TestMainWindow::softCfgSurvivesRestart() {
    TfrmMain* w = startSession();
    w->dxBarComboBaud->setCurrentText("57600");
    w->dxBarComboCommName->setCurrentText("/dev/ttyUSB3");
    w->dxBarComboFc->setCurrentText("FC");
    // The parity item's text is read back rather than spelled out, so the test does not depend on
    // the list's wording.
    w->dxBarComboParity->setCurrentIndex(2);
    const QString parity = w->dxBarComboParity->currentText();
    finishSession();
    // SoftCfg.ini belongs in the working folder and Cfg.ini in the program folder, never the other
    // way round.
    QVERIFY(QFile::exists(F.FWorkDir->path() + "/SoftCfg.ini"));
    QVERIFY(!QFile::exists(F.FAppDir->path() + "/SoftCfg.ini"));
    QVERIFY(QFile::exists(F.FAppDir->path() + "/Cfg.ini"));
    QVERIFY(!QFile::exists(F.FWorkDir->path() + "/Cfg.ini"));
    w = startSession();
    QCOMPARE(w->dxBarComboBaud->currentText(), QString("57600"));
    QCOMPARE(w->dxBarComboCommName->currentText(), QString("/dev/ttyUSB3"));
    QCOMPARE(w->dxBarComboFc->currentText(), QString("FC"));
    QCOMPARE(w->dxBarComboParity->currentText(), parity);
}

void TestMainWindow::firstStartWritesCfgIni() {
    startSession();
    finishSession();
    QFile f(F.FAppDir->path() + "/Cfg.ini");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Each of these four section headers must appear in Cfg.ini after the first start.
    for (const char* s : {"[AT]", "[FwUp]", "[Search]", "[System]"})
        QVERIFY2(text.contains(s), s);
    QVERIFY(QFile::exists(F.FAppDir->path() + "/data.db"));
}

void TestMainWindow::errorInHandlerShowsBoxAndWindowStaysUsable() {
    TfrmMain* w = startSession();
    QStringList shown;
    // The sink collects error texts instead of showing a box, so the test can count them.
    TApplication::SetErrorSink([&](const QString& s) { shown << s; });
    // The exception is thrown from a queued callback on the window; it must reach the sink exactly
    // once, and the window must still switch modes afterwards.
    QTimer::singleShot(0, w, [] { throw std::runtime_error("boom in a handler"); });
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), QString("boom in a handler"));
    w->ActionUseUart->trigger();
    QVERIFY(!w->IsUdpMode());
}

// A "Cfg.ini" that cannot be written (here a folder of that name, which stops root as well)
// is named in the log at the start, not lost silently at the end.
void TestMainWindow::unwritableCfgIniNamedInLog() {
    QVERIFY(QDir(F.FAppDir->path()).mkdir("Cfg.ini"));
    TfrmMain* w = startSession();
    const QString log = w->cxRichEditLog->toPlainText();
    QVERIFY2(log.contains(F.FAppDir->path() + "/Cfg.ini cannot be written"), qPrintable(log));
    // SoftCfg.ini in the working folder is still writable, so the log must not name it.
    QVERIFY(!log.contains("SoftCfg.ini cannot"));
}

void TestMainWindow::logSaveOutcomeInLog() {
    TfrmMain* w = startSession();
    // Both signals are emitted directly, so no file is written or read.
    emit w->cxRichEditLog->logSaved("/tmp/a.txt");
    emit w->cxRichEditLog->logSaveFailed("/nowhere/b.txt", "No such file or directory");
    const QString log = w->cxRichEditLog->toPlainText();
    // The pattern wants a line containing ">[Success]", with the message alone on the next line;
    // 660 asks the same of ">[Warn]".
    QVERIFY2(log.contains(QRegularExpression(">\\[Success\\][^\n]*\nLog saved to /tmp/a.txt")),
             qPrintable(log));
    QVERIFY2(log.contains(QRegularExpression(
                 ">\\[Warn\\][^\n]*\nThe log cannot be saved to /nowhere/b.txt: No such file or directory")),
             qPrintable(log));
}

// main is written by hand so the application object is a TApplication, whose SetErrorSink one test
// uses.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMainWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainwindow.moc"
