// The window's search across network namespaces: run by test_search_netns.sh inside the tool
// namespace, with MODULES simulated modules answering in the module namespace.
#include "SessionFixture.h"

#include "main/DevListView.h"

#include <QAction>
#include <QtTest>

class TestMainSearch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchListsEveryModuleOnce();
    void closingDuringTheSearchPause();

private:
    TSessionFixture F;
    int FiModules = 0;
};

void TestMainSearch::init() {
    FiModules = qEnvironmentVariableIntValue("MODULES");
    if (FiModules <= 0)
        QSKIP("needs the namespaces of test_search_netns.sh");
    F.Init(DEFAULT_SEARCH_PORT);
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

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMainSearch t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainsearch.moc"
