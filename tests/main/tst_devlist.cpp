// The device pane on its own: marks and icons from the reachability probe, the select
// buttons, the click rules, the find box and the context menu, over a fake transport.
#include "DevListDriver.h"
#include "FakeTrx.h"
#include "TransportTestUtil.h"

#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <atomic>

// Receives what the pane asks the desktop to open.
class TUrlSink : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in the order received; contextMenuEntries compares the whole list
    // after choosing the web page entry.
    QList<QUrl> urls;
public slots:
    // Registered through QDesktopServices::setUrlHandler by the slot name "open", so it must stay
    // a slot with this name and a single QUrl parameter.
    void open(const QUrl& AUrl) { urls << AUrl; }
};

// Each test slot gets a fresh transport, recording view, log and pane from init, and cleanup tears
// them down again, so no marks, probes or devices carry over between tests.
class TestDevList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void marksAndIcons();
    void macShownWhole();
    void noProbeCountsAsReachable();
    void autoSingleClick();
    void columnZeroClickTogglesOnly();
    void clickBelowTheLastRowChangesNothing();
    void unreachableDeviceCannotBeOperated();
    void columnAtX_data();
    void columnAtX();
    void findAndEnter();
    void contextMenuEntries();
    void probesBoundedAndLateResultsDropped();

private:
    // Devices 10.0.0.1 .. n answer the probe unless listed in FUnreachable.
    void AddDevs(const QStringList& AIps);
    // Row i of the list as the view holds it; the tests read it in list order, which is the order
    // the devices were added.
    QTreeWidgetItem* Row(int i) const { return FPane->cxListViewDevs->topLevelItem(i); }
    QList<int> Icons() const;
    QString Marks() const;

    // Transport, view and log are held here so the pane can be handed plain pointers to them and
    // they outlive it.
    std::unique_ptr<TFakeTrx> FTrx;
    std::unique_ptr<TRecordingView> FView;
    std::unique_ptr<TRichEditCtrl> FLog;
    std::unique_ptr<TDevListPane> FPane;
    // Read by the probe lambda on every call, so a test sets it before AddDevs for it to take
    // effect.
    QStringList FUnreachable;
    // When set, every probe answers NoProbe, overriding FUnreachable.
    bool FbNoProbe = false;
    // Every device the pane asked to query, in order, collected from queryRequested.
    QList<TDevicePtr> FQueried;
};

void TestDevList::init() {
    FTrx = std::make_unique<TFakeTrx>();
    FView = std::make_unique<TRecordingView>();
    FLog = std::make_unique<TRichEditCtrl>(FView.get(), QString());
    FPane = std::make_unique<TDevListPane>();
    FPane->SetTransport(FTrx.get());
    FPane->SetLog(FLog.get());
    FUnreachable.clear();
    FbNoProbe = false;
    FQueried.clear();
    // The outcome is chosen at call time: NoProbe first, then NoReply for a listed address, else
    // Reply; sReason is filled in every case, so each test's remedy or warning text has a reason
    // to show.
    FPane->SetProbe([this](const QString& AsIp) {
        TPingOutcome o;
        o.result = FbNoProbe                     ? TPingResult::NoProbe
                   : FUnreachable.contains(AsIp) ? TPingResult::NoReply
                                                 : TPingResult::Reply;
        o.sReason = QStringLiteral("not permitted");
        return o;
    });
    // Records the query instead of performing it, so a test can count queries and compare the
    // device asked for.
    connect(FPane.get(), &TDevListPane::queryRequested, this,
            [this](const TDevicePtr& ADev) { FQueried << ADev; });
    FPane->resize(420, 400);
    FPane->show();
    QVERIFY(QTest::qWaitForWindowExposed(FPane.get()));
}

// The pane goes first, so it never outlives the transport and log it was handed.
void TestDevList::cleanup() {
    FPane.reset();
    FLog.reset();
    FView.reset();
    FTrx.reset();
}

// Each address becomes a fake device added to the pane; waiting for PendingProbes to reach zero
// means icons, marks and warnings already reflect the probe results when the caller checks them.
void TestDevList::AddDevs(const QStringList& AIps) {
    for (const QString& ip : AIps)
        FPane->LvDevsAdd(FTrx->AddDev(ip, false));
    QTRY_COMPARE(FPane->PendingProbes(), 0);
}

// One RowIcon value per row in list order; the tests here expect 4 on an unreachable row.
QList<int> TestDevList::Icons() const {
    QList<int> out;
    for (int i = 0; i < FPane->cxListViewDevs->RowCount(); ++i)
        out << FPane->cxListViewDevs->RowIcon(Row(i));
    return out;
}

// One letter per row: M marked, - not; a lower-case s/u after it: selected or not.
QString TestDevList::Marks() const {
    QString s;
    for (int i = 0; i < FPane->cxListViewDevs->RowCount(); ++i) {
        s += FPane->cxListViewDevs->RowMarked(Row(i)) ? QLatin1Char('M') : QLatin1Char('-');
        s += FPane->DevOfLvItem(Row(i))->DbChecked() ? QLatin1Char('s') : QLatin1Char('u');
    }
    return s;
}

void TestDevList::marksAndIcons() {
    FUnreachable = {QStringLiteral("10.0.0.3")};
    QSignalSpy changed(FPane.get(), &TDevListPane::devsCheckChanged);
    AddDevs({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    // Only the third row, the listed unreachable address, gets icon 4; the reachable ones start at
    // 0.
    QCOMPARE(Icons(), (QList<int>{0, 0, 4}));
    // The warning: text, colon, CR LF, then IP, name and MAC in brackets.
    const QString mac = FPane->DevOfLvItem(Row(2))->DsMac();
    QTRY_COMPARE(FView->Count(GetResString(resDevDiffNetwork)), 1);
    const int at = FView->Find(GetResString(resDevDiffNetwork));
    QCOMPARE(FView->lines[at].sText, GetResString(resDevDiffNetwork) + QLatin1Char(':'));
    QCOMPARE(FView->lines[at + 1].sText, QStringLiteral("[10.0.0.3,M,%1]").arg(mac));

    FPane->cxButton8->click(); // select all: every row marked, the unreachable one not selected
    QCOMPARE(Marks(), QStringLiteral("MsMsMu"));
    QCOMPARE(Icons(), (QList<int>{1, 1, 4}));
    QCOMPARE(FTrx->Devices().SelectedCount(), 2);
    QCOMPARE(changed.count(), 1); // told once for the whole list
    FPane->cxButton4->click();    // invert
    QCOMPARE(Marks(), QStringLiteral("-u-u-u"));
    QCOMPARE(Icons(), (QList<int>{0, 0, 4}));
    // Marking all and then unmarking all brings the list back to the state the invert left it in.
    FPane->SetDevsChecked(TDevListPane::scMarkAll);
    FPane->SetDevsChecked(TDevListPane::scUnmarkAll);
    QCOMPARE(Marks(), QStringLiteral("-u-u-u"));
}

// A 12-character MAC must fit in column 3 with 8 pixels to spare, so the view never elides it.
void TestDevList::macShownWhole() {
    AddDevs({"10.0.0.1"});
    TcxListView* list = FPane->cxListViewDevs;
    const QString mac = FPane->DevOfLvItem(Row(0))->DsMac();
    QCOMPARE(mac.size(), 12);
    // What the view draws: no elision of the column's text.
    const int width = list->header()->sectionSize(3);
    QVERIFY2(list->fontMetrics().horizontalAdvance(mac) + 8 <= width,
             qPrintable(QStringLiteral("%1 px for %2").arg(width).arg(mac)));
}

void TestDevList::noProbeCountsAsReachable() {
    FbNoProbe = true;
    AddDevs({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    QCOMPARE(Icons(), (QList<int>{0, 0, 0}));
    // A missing probe is reported once for the whole search, and no device is treated as on
    // another network.
    QCOMPARE(FView->Count(PingRemedyText()), 1); // once, not per device
    QCOMPARE(FView->Count(GetResString(resDevDiffNetwork)), 0);
    FPane->cxButton8->click();
    // Without a probe, select all selects all three devices, since none counts as unreachable.
    QCOMPARE(FTrx->Devices().SelectedCount(), 3);
}

// After select all, one auto-single click on row 1 leaves only that row marked and selected
// ("-uMs-u") and queries it once.
void TestDevList::autoSingleClick() {
    AddDevs({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    FPane->cxButton8->click();
    FPane->cxCheckBoxAutoSingle->setChecked(true);
    ClickDevRow(FPane->cxListViewDevs, 1, 3);
    QCOMPARE(Marks(), QStringLiteral("-uMs-u"));
    QCOMPARE(FQueried.size(), 1);
    QCOMPARE(FQueried[0], FPane->DevOfLvItem(Row(1)));
    // In the selection column too, auto-single marks and queries.
    ClickDevRow(FPane->cxListViewDevs, 2, 0);
    QCOMPARE(Marks(), QStringLiteral("-u-uMs"));
    QCOMPARE(FQueried.size(), 2);
}

void TestDevList::columnZeroClickTogglesOnly() {
    AddDevs({"10.0.0.1", "10.0.0.2"});
    ClickDevRow(FPane->cxListViewDevs, 0, 0);
    QCOMPARE(Marks(), QStringLiteral("Ms-u"));
    QVERIFY(FQueried.isEmpty());
    ClickDevRow(FPane->cxListViewDevs, 0, 0);
    QCOMPARE(Marks(), QStringLiteral("-u-u"));
    ClickDevRow(FPane->cxListViewDevs, 1, 1); // the IP column queries, marks nothing
    QCOMPARE(Marks(), QStringLiteral("-u-u"));
    QCOMPARE(FQueried.size(), 1);
    QCOMPARE(FQueried[0], FPane->DevOfLvItem(Row(1)));
    ClickDevRow(FPane->cxListViewDevs, 1, 1, Qt::RightButton); // only the left button
    QCOMPARE(FQueried.size(), 1);
}

// The row must be queried once first, so a later count of one shows the clicks below the list
// added nothing.
void TestDevList::clickBelowTheLastRowChangesNothing() {
    AddDevs({"10.0.0.1", "10.0.0.2"});
    TcxListView* list = FPane->cxListViewDevs;
    ClickDevRow(list, 1, 1);
    QCOMPARE(FQueried.size(), 1);
    const QRect last = list->visualItemRect(Row(1));
    // At least 20 pixels must be free below the last row, so a click 15 below it lands on empty
    // viewport and not on a row.
    QVERIFY(last.bottom() + 20 < list->viewport()->height());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(DevColumnX(list, 0), last.bottom() + 15));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(DevColumnX(list, 1), last.bottom() + 15));
    QCOMPARE(FQueried.size(), 1);
    QCOMPARE(Marks(), QStringLiteral("-u-u"));
}

// Both a query click and a mark click on the unreachable row are refused, each one logging the
// warning again.
void TestDevList::unreachableDeviceCannotBeOperated() {
    FUnreachable = {QStringLiteral("10.0.0.2")};
    AddDevs({"10.0.0.1", "10.0.0.2"});
    const int warnings = FView->Count(GetResString(resDevDiffNetwork));
    ClickDevRow(FPane->cxListViewDevs, 1, 1);
    ClickDevRow(FPane->cxListViewDevs, 1, 0);
    QVERIFY(FQueried.isEmpty());
    QCOMPARE(Marks(), QStringLiteral("-u-u"));
    QCOMPARE(Icons(), (QList<int>{0, 4}));
    QCOMPARE(FView->Count(GetResString(resDevDiffNetwork)), warnings + 2); // one per attempt
    // Its mark may change, but it never becomes selected and keeps icon 4.
    Row(1)->setCheckState(0, Qt::Checked);
    QCOMPARE(Marks(), QStringLiteral("-uMu"));
    QCOMPARE(Icons(), (QList<int>{0, 4}));
    // No context menu either.
    FPane->cxListViewDevsContextPopup(FPane->cxListViewDevs->visualItemRect(Row(1)).center());
    QVERIFY(!FPane->dxBarPopupMenuLv->isVisible());
}

void TestDevList::columnAtX_data() {
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("column");
    // Columns 38, 100, name, 90, 60 wide; the name column fills the rest.
    QTest::newRow("negative") << 0 << -5 << 0;
    QTest::newRow("first") << 0 << 0 << 0;
    QTest::newRow("edge of IP") << 0 << 38 << 1;
    QTest::newRow("inside IP") << 0 << 137 << 1;
    QTest::newRow("scrolled into name") << 100 << 40 << 2;
    QTest::newRow("scrolled into MAC") << 300 << 0 << -3; // computed from the name width
    QTest::newRow("far right") << 0 << 100000 << 5;
}

void TestDevList::columnAtX() {
    QFETCH(int, scroll);
    QFETCH(int, x);
    QFETCH(int, column);
    AddDevs({"10.0.0.1"});
    TcxListView* list = FPane->cxListViewDevs;
    // A narrow list scrolls: the name column keeps its minimum.
    list->header()->setSectionResizeMode(2, QHeaderView::Interactive);
    list->header()->resizeSection(2, 400);
    list->setFixedWidth(200);
    QCoreApplication::processEvents();
    list->horizontalScrollBar()->setValue(scroll);
    // The scroll must have taken effect unclamped, else the x positions below are measured against
    // the wrong offset.
    QCOMPARE(list->horizontalScrollBar()->value(), scroll);
    if (column == -3) {
        // 38 + 100 + 400 = 538 is the MAC column's left edge.
        QCOMPARE(FPane->LvColumnAtX(537 - scroll), 2);
        QCOMPARE(FPane->LvColumnAtX(538 - scroll), 3);
        return;
    }
    QCOMPARE(FPane->LvColumnAtX(x), column);
}

// Typing selects the first row whose text contains the find text, and each Return moves the
// selection on to the next match.
void TestDevList::findAndEnter() {
    AddDevs({"192.168.1.5", "10.0.0.2", "192.168.1.9"});
    TcxListView* list = FPane->cxListViewDevs;
    QCOMPARE(FPane->cxTextEditPos->text(), QStringLiteral("Find device ..."));
    FPane->cxTextEditPos->setText(QStringLiteral("168.1"));
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{Row(0)});
    QTest::keyClick(FPane->cxTextEditPos, Qt::Key_Return);
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{Row(2)});
    QTest::keyClick(FPane->cxTextEditPos, Qt::Key_Return); // past the last match: unchanged
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{Row(2)});
    // Upper case on both sides: "ab" finds a MAC with AB (the fake's MACs start with 02AA).
    FPane->cxTextEditPos->setText(QStringLiteral("2aa0000000"));
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{Row(0)});
    FPane->cxTextEditPos->setText(QStringLiteral("nothing"));
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(FQueried.isEmpty()); // finding selects, it does not query
    // A click into the box selects its whole text.
    QTest::mouseClick(FPane->cxTextEditPos, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_COMPARE(FPane->cxTextEditPos->selectedText(), QStringLiteral("nothing"));
}

// Each entry is chosen on the menu opened over row 1, and must act on that row's device alone.
void TestDevList::contextMenuEntries() {
    AddDevs({"10.0.0.1", "10.0.0.2"});
    FPane->AddPerformEntry(QStringLiteral("RESTART"), QStringLiteral("Restart"), QStringLiteral("AT+Z\r"));
    TUrlSink sink;
    // Web page requests reach the sink rather than a browser; the handler is removed at the end
    // because the sink is local.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    QSignalSpy fwup(FPane.get(), &TDevListPane::fwUpRequested);
    QMenu* menu = FPane->dxBarPopupMenuLv;
    const auto entry = [menu](const QString& AsCaption) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == AsCaption)
                return a;
        return nullptr;
    };
    // A mouse click, as the operator chooses: the menu closes before the entry triggers.
    const auto choose = [&](const QString& AsCaption) {
        QAction* a = entry(AsCaption);
        QVERIFY(a);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    };
    QVERIFY(!FPane->dxBarButtonLvFwUp->isVisible());
    const TDevicePtr dev = FPane->DevOfLvItem(Row(1));
    const auto open = [&] {
        FPane->cxListViewDevsContextPopup(FPane->cxListViewDevs->visualItemRect(Row(1)).center());
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(FPane->dxBarPopupMenuLvTitle->text(), dev->DsMac());
    };
    open();
    choose(QStringLiteral("读取参数"));
    QCOMPARE(FQueried, QList<TDevicePtr>{dev});
    menu->hide();
    open();
    choose(QStringLiteral("打开网页"));
    QCOMPARE(sink.urls, QList<QUrl>{QUrl(QStringLiteral("http://10.0.0.2"))});
    menu->hide();
    open();
    choose(QStringLiteral("Restart"));
    QCOMPARE(FTrx->sent.size(), 1);
    QCOMPARE(FTrx->sent[0].dev, dev); // that one device only
    QCOMPARE(FTrx->sent[0].text, QStringLiteral("AT+Z\r"));
    menu->hide();
    // The firmware entry stays hidden until firmware upgrade is enabled, and shows on the next
    // opening.
    FPane->SetFwUpEnabled(true);
    open();
    QVERIFY(FPane->dxBarButtonLvFwUp->isVisible());
    choose(QStringLiteral("升级固件"));
    QCOMPARE(fwup.count(), 1);
    QCOMPARE(fwup[0][0].value<TDevicePtr>(), dev);
    // The registry emptied while the menu was open: the entry does nothing.
    open();
    FTrx->Devices().Clear();
    choose(QStringLiteral("Restart"));
    QCOMPARE(FTrx->sent.size(), 1);
    menu->hide();
    // No menu below the last row.
    FPane->cxListViewDevsContextPopup(QPoint(50, FPane->cxListViewDevs->viewport()->height() - 2));
    QVERIFY(!menu->isVisible());
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// Each probe blocks on the semaphore, so probes pile up until the pane's pool is full; running
// counts those under way and peak keeps the highest count seen.
void TestDevList::probesBoundedAndLateResultsDropped() {
    std::atomic<int> running{0}, peak{0};
    QSemaphore gate;
    FPane->SetProbe([&](const QString&) {
        const int now = ++running;
        int seen = peak.load();
        // compare_exchange_weak reloads seen on failure, so the loop retries until peak is at
        // least now, even when another probe thread raised it in between.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        gate.acquire();
        --running;
        TPingOutcome o;
        o.result = TPingResult::NoReply;
        return o;
    });
    for (int i = 0; i < 200; ++i)
        FPane->LvDevsAdd(FTrx->AddDev(QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1), false));
    // Waits until the pool is full; the count must then stop at MAX_PROBES, since every probe is
    // still held at the gate.
    QTRY_COMPARE(running.load(), TDevListPane::MAX_PROBES);
    QCOMPARE(FPane->ProbePool()->activeThreadCount(), TDevListPane::MAX_PROBES);
    // A new search empties the list: results still under way are dropped.
    FPane->ClearRows();
    FTrx->Devices().Clear();
    // 1000 permits exceed the 200 probes, so every blocked and every queued probe passes the gate
    // without waiting.
    gate.release(1000);
    QVERIFY(FPane->ProbePool()->waitForDone(5000));
    // Delivers the results that finished after the list was cleared; with the rows and devices
    // gone they must add neither warnings nor rows, though every probe answered NoReply.
    QCoreApplication::processEvents();
    QCOMPARE(peak.load(), TDevListPane::MAX_PROBES);
    QCOMPARE(FView->Count(GetResString(resDevDiffNetwork)), 0);
    QCOMPARE(FPane->cxListViewDevs->RowCount(), 0);
}

QTEST_MAIN(TestDevList)
#include "tst_devlist.moc"
