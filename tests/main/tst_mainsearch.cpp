// The window's search across network namespaces: run by test_search_netns.sh inside the tool
// namespace, with MODULES simulated modules answering in the module namespace.
#include "SessionFixture.h"

#include "DevListDriver.h"
#include "GridDriver.h"
#include "TransportTestUtil.h"
#include "fwup/DevFwUp.h"
#include "i18n/LanguageRes.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/FrmDevFwUp.h"
#include "main/LogViewWidget.h"
#include "settings/IniFwUp.h"
#include "settings/IniOpt.h"
#include "transport/UdpSvr.h"
#include "transport/UdpTrx.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

class TestMainSearch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchListsEveryModuleOnce();
    void closingDuringTheSearchPause();
    void clickQueryExpandAndEdit();
    void randomActionsInsidePauses();
    void foreignSubnetModuleListed();
    void probesBoundedUnderFlood();
    void queryUnderFlood();

private:
    TSessionFixture F;
    int FiModules = 0;
};

void TestMainSearch::init() {
    FiModules = qEnvironmentVariableIntValue("MODULES");
    if (FiModules <= 0)
        QSKIP("needs the namespaces of test_search_netns.sh");
    F.Init(DEFAULT_SEARCH_PORT);
    // The modules answer from the same catalogue.
    QVERIFY(F.CopySampleCatalogue());
}

void TestMainSearch::cleanup() {
    if (FiModules > 0)
        F.Cleanup();
}

void TestMainSearch::searchListsEveryModuleOnce() {
    TfrmMain* w = F.Start();
    QVERIFY(w->IsUdpMode());
    for (int round = 0; round < 2; ++round) {
        bool disabledDuringPause = false;
        QTimer::singleShot(100, w, [&] { disabledDuringPause = !w->ActionSearch->isEnabled(); });
        w->ActionSearch->trigger();
        QVERIFY(disabledDuringPause);
        QVERIFY(w->ActionSearch->isEnabled());
        QTRY_COMPARE(w->cxListViewDevs->RowCount(), FiModules);
        QSet<QString> ips;
        for (int i = 0; i < w->cxListViewDevs->RowCount(); ++i) {
            const QTreeWidgetItem* row = w->cxListViewDevs->topLevelItem(i);
            ips.insert(row->text(1));
            QVERIFY(!row->text(3).isEmpty()); // MAC
        }
        QCOMPARE(ips.size(), FiModules); // each module once, also after a second search
    }
}

void TestMainSearch::closingDuringTheSearchPause() {
    TfrmMain* w = F.Start();
    QTimer::singleShot(50, w, [w] { w->close(); });
    w->ActionSearch->trigger();
    QVERIFY(!w->CurrentSend()); // the window shut down inside the pause, nothing crashed
    F.Finish();
}

void TestMainSearch::clickQueryExpandAndEdit() {
    TfrmMain* w = F.Start();
    w->ActionSearch->trigger();
    TcxListView* list = w->cxListViewDevs;
    QTRY_COMPARE(list->RowCount(), FiModules);
    TcxVerticalGrid* grid = w->cxVerticalGridParams;
    ClickDevRow(list, 0, 1);
    QTRY_COMPARE(CellText(grid, QStringLiteral("MODNAME")), QStringLiteral("SE-Bridge"));
    QTRY_VERIFY(grid->isEnabled());
    QCOMPARE(grid->ValueStyle(CmdRow(grid, QStringLiteral("HOSTNAME"))), cxStyleQueryResultSuccess);
    // The collapsed category is asked when it opens.
    QCOMPARE(grid->ValueStyle(CmdRow(grid, QStringLiteral("REGPKT"))), cxStyleWaitQueryResult);
    QVERIFY(ClickExpandButton(grid, grid->RowByName(QStringLiteral("cxGrid_Catg_adv"))));
    QTRY_COMPARE(grid->ValueStyle(CmdRow(grid, QStringLiteral("REGPKT"))), cxStyleQueryResultSuccess);
    // One edit goes to both selected modules.
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    list->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QVERIFY(EditCellText(grid, CmdRow(grid, QStringLiteral("HOSTNAME")), 0, QStringLiteral("line-3")));
    const QString log = QStringLiteral("Set success-%1-[HOSTNAME]");
    QTRY_VERIFY(w->cxRichEditLog->toPlainText().contains(log.arg(list->topLevelItem(1)->text(3))));
    QTRY_VERIFY(w->cxRichEditLog->toPlainText().contains(log.arg(list->topLevelItem(2)->text(3))));
    QVERIFY(!w->cxRichEditLog->toPlainText().contains(log.arg(list->topLevelItem(0)->text(3))));
}

// Closing the window, switching the transport, searching again, querying a module or starting
// its upgrade at a random moment: inside the search pause, a query's batch pauses, an upgrade's
// countdown or none. Rounds from PAUSE_ROUNDS (default 100; the sanitizer run sets it).
void TestMainSearch::randomActionsInsidePauses() {
    const int rounds =
        qEnvironmentVariableIntValue("PAUSE_ROUNDS") > 0 ? qEnvironmentVariableIntValue("PAUSE_ROUNDS") : 100;
    IniOpt.ATSendOrdersDelayMs = 30; // many short batch pauses
    IniFwUp.FwUpPath = F.FAppDir->filePath(QStringLiteral("fw.bin"));
    {
        QFile fw(IniFwUp.FwUpPath);
        QVERIFY(fw.open(QIODevice::WriteOnly));
        fw.write("AB12" + QByteArray(4096, 'f'));
    }
    QRandomGenerator rnd(16);
    int closed = 0, switched = 0, upgrades = 0, counting = 0;
    for (int round = 0; round < rounds; ++round) {
        QPointer<TfrmMain> w = F.Start();
        const auto act = [&rnd, w, &closed, &switched, &upgrades, &counting] {
            if (!w)
                return;
            TcxListView* list = w->cxListViewDevs;
            switch (rnd.bounded(5)) {
            case 0:
                ++closed;
                w->close();
                break;
            case 1:
                ++switched;
                w->ActionUseUart->trigger();
                break;
            case 2:
                w->ActionSearch->trigger();
                break;
            case 3:
                // Its countdown runs on through the next actions.
                if (list->RowCount() > 0) {
                    ++upgrades;
                    TFrmDevFwUp* dlg = w->OpenFwUpDialogFor(
                        list->DevOfRow(list->topLevelItem(int(rnd.bounded(list->RowCount())))));
                    dlg->cxCheckBoxNoChkMac->setChecked(false);
                    dlg->cxButtonStartUp->click();
                    if (dlg->Procedure()->GetbEnable())
                        ++counting;
                }
                break;
            default:
                if (list->RowCount() > 0)
                    ClickDevRow(list, int(rnd.bounded(list->RowCount())), 1);
            }
        };
        QTimer::singleShot(int(rnd.bounded(700)), w, act);
        QTimer::singleShot(int(rnd.bounded(1400)), w, act);
        QTimer::singleShot(int(rnd.bounded(2100)), w, act);
        if (w)
            w->ActionSearch->trigger();
        if (w && w->IsUdpMode() && w->cxListViewDevs->RowCount() > 0)
            ClickDevRow(w->cxListViewDevs, 0, 1);
        QTest::qWait(int(rnd.bounded(300)));
        F.Finish();
    }
    qInfo("%d rounds: %d closed, %d switched, %d upgrades started, %d of them counting down", rounds, closed,
          switched, upgrades, counting);
    QVERIFY(closed > 0 && switched > 0 && counting > 0);
}

// FOREIGN_IP: a module outside the tool's subnet that answers by broadcast.
void TestMainSearch::foreignSubnetModuleListed() {
    const QString foreign = qEnvironmentVariable("FOREIGN_IP");
    if (foreign.isEmpty())
        QSKIP("needs FOREIGN_IP (test_devlist_netns.sh)");
    TfrmMain* w = F.Start();
    w->ActionSearch->trigger();
    auto* udp = qobject_cast<TUdpTrx*>(w->CurrentTransportObject());
    QVERIFY(udp->UdpSvr()->ReceivesBroadcast());
    TcxListView* list = w->cxListViewDevs;
    QTRY_COMPARE(list->RowCount(), FiModules + 1);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < list->RowCount(); ++i)
        if (list->topLevelItem(i)->text(1) == foreign)
            row = list->topLevelItem(i);
    QVERIFY(row);
    // Listed, but the probe cannot reach it: icon 4 and the warning.
    QTRY_COMPARE(list->RowIcon(row), int(TcxListView::icoUnreachable));
    QVERIFY(w->cxRichEditLog->toPlainText().contains(GetResString(resDevDiffNetwork).trimmed()));
    QVERIFY(w->cxRichEditLog->toPlainText().contains(QStringLiteral("[%1,").arg(foreign)));
    // The search word the tool broadcast itself is not taken for a reply.
    QCOMPARE(udp->Devices().Count(), FiModules + 1);
}

// A number from /proc/self/status ("Threads:", "VmRSS:" in KB, ...); -1 when missing.
qint64 ProcessStatus(const char* AsField) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(AsField))
            return line.mid(qsizetype(qstrlen(AsField))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// FLOOD: MODULES modules whose namespace ignores ICMP echo, so every probe waits its timeout.
void TestMainSearch::probesBoundedUnderFlood() {
    if (qEnvironmentVariableIntValue("FLOOD") <= 0)
        QSKIP("needs FLOOD (test_devlist_netns.sh)");
    TfrmMain* w = F.Start();
    const int threadsBefore = int(ProcessStatus("Threads:"));
    int peakProbes = 0, peakThreads = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        peakProbes = qMax(peakProbes, w->cxGroupBoxDevs->ProbePool()->activeThreadCount());
        peakThreads = qMax(peakThreads, int(ProcessStatus("Threads:")));
    });
    sampler.start(5);
    w->ActionSearch->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->cxListViewDevs->RowCount(), FiModules, 30000);
    QTRY_VERIFY(w->cxGroupBoxDevs->PendingProbes() < FiModules - 2 * TDevListPane::MAX_PROBES);
    sampler.stop();
    qInfo("rows %d, peak probes %d, threads before %d, peak %d", w->cxListViewDevs->RowCount(), peakProbes,
          threadsBefore, peakThreads);
    QCOMPARE(peakProbes, TDevListPane::MAX_PROBES);
    QVERIFY(peakThreads <= threadsBefore + TDevListPane::MAX_PROBES + 4);
    // Closing with probes still queued ends promptly.
    w->close();
    F.Finish();
}

namespace {
// Every command row of the grid: its query state and first value.
QMap<QString, QString> GridState(const TcxVerticalGrid* AGrid) {
    QMap<QString, QString> out;
    for (TGridRow* row : AGrid->Rows())
        if (row->IsCommand())
            out.insert(row->sName(), QStringLiteral("%1 %2")
                                         .arg(int(AGrid->ValueStyle(row)))
                                         .arg(AGrid->CellValue(row, 0).toString()));
    return out;
}
} // namespace

// FLOOD_GO: test_window_flood.sh floods the search port once this file exists. The search and
// a module's query give the same grid as before the flood; the log stays within its budget.
// Prints the largest event-loop gap, the datagrams handled per second and memory.
void TestMainSearch::queryUnderFlood() {
    const QString go = qEnvironmentVariable("FLOOD_GO");
    if (go.isEmpty())
        QSKIP("needs FLOOD_GO (test_window_flood.sh)");
    TfrmMain* w = F.Start();
    TcxVerticalGrid* grid = w->cxVerticalGridParams;
    const auto searchAndQuery = [&] {
        w->ActionSearch->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w->cxListViewDevs->RowCount(), FiModules, 30000);
        ClickDevRow(w->cxListViewDevs, 0, 1);
        QTRY_COMPARE_WITH_TIMEOUT(CellText(grid, QStringLiteral("MODNAME")), QStringLiteral("SE-Bridge"),
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(grid->isEnabled(), 30000);
    };
    searchAndQuery();
    QTest::qWait(1000); // late replies
    const QMap<QString, QString> quiet = GridState(grid);
    const qint64 quietRss = ProcessStatus("VmRSS:");

    QFile(go).open(QIODevice::WriteOnly);
    const quint64 before = TUdpSvr::ReceivedTotal();
    QTRY_VERIFY_WITH_TIMEOUT(TUdpSvr::ReceivedTotal() > before + 10000, 20000);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, maxGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    connect(&probe, &QTimer::timeout, this, [&] {
        maxGap = qMax(maxGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    probe.start(2);
    const quint64 start = TUdpSvr::ReceivedTotal();
    searchAndQuery();
    QTRY_COMPARE_WITH_TIMEOUT(GridState(grid), quiet, 30000);
    probe.stop();
    const double secs = qMax<qint64>(1, clock.elapsed()) / 1000.0;
    const TcxRichEdit* log = w->cxRichEditLog;
    qInfo(
        "under the flood: largest event-loop gap %lld ms; %.0f datagrams handled/s over %.1f s; log %lld of "
        "%lld budget characters; resident memory %lld KB (quiet %lld KB, peak %lld KB)",
        maxGap, double(TUdpSvr::ReceivedTotal() - start) / secs, secs, qint64(log->charCount()),
        qint64(log->charBudget()), ProcessStatus("VmRSS:"), quietRss, ProcessStatus("VmHWM:"));
    QVERIFY(log->charCount() <= log->charBudget());
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMainSearch t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainsearch.moc"
