// The demo modules in the window: offered after a search that found nothing, started from the
// offer and stopped from the search drop-down, marked in the title bar and the device list,
// queried like real modules, gone with the window. The search that finds nothing broadcasts,
// so the test runs in a network namespace of its own (root) and is skipped otherwise.
#include "SessionFixture.h"

#include "DevListDriver.h"
#include "GridDriver.h"
#include "i18n/LanguageRes.h"
#include "main/DemoControl.h"
#include "main/DevListPane.h"
#include "settings/IniSys.h"
#include "workflow/DemoFleet.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QToolBar>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include <cstdio>

namespace {
QToolButton* SearchButton(TfrmMain* AW) {
    return qobject_cast<QToolButton*>(AW->dxBarManager1Bar1->widgetForAction(AW->ActionSearch));
}

// A click on the search button itself (not its drop-down arrow).
void ClickSearch(TfrmMain* AW) {
    QToolButton* b = SearchButton(AW);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

QMessageBox* OfferBox(TfrmMain* AW) {
    auto* box = AW->findChild<QMessageBox*>(QStringLiteral("DemoOfferBox"));
    return box && box->isVisible() ? box : nullptr;
}

void ClickButton(QAbstractButton* AButton) {
    QTest::mouseClick(AButton, Qt::LeftButton, {}, AButton->rect().center());
}

// Opens the search drop-down by its arrow and clicks AAction in it. The menu runs a loop of
// its own: the entry is clicked from inside it.
bool ClickSearchMenuEntry(TfrmMain* AW, QAction* AAction) {
    QToolButton* b = SearchButton(AW);
    bool clicked = false;
    QTimer::singleShot(200, AW, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->actions().contains(AAction))
            return;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(AAction).center());
        clicked = true;
    });
    QStyleOptionToolButton opt;
    opt.initFrom(b);
    opt.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    opt.features = QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
    const QRect arrow = b->style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButtonMenu, b);
    QTest::mouseClick(b, Qt::LeftButton, {}, arrow.center());
    return QTest::qWaitFor([&] { return clicked; }, 3000);
}

int RowOfIp(TcxListView* AList, const QString& AsIp) {
    for (int i = 0; i < AList->RowCount(); ++i)
        if (AList->topLevelItem(i)->text(1) == AsIp)
            return i;
    return -1;
}

// True when nobody holds the port on the address any more.
bool PortFree(const QString& AsIp, quint16 AiPort) {
    QUdpSocket s;
    return s.bind(QHostAddress(AsIp), AiPort);
}
} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void offerDeclinedForGood();
    void offerAcceptedStartsMarksAndStops();

private:
    TSessionFixture F;
};

void TestDemo::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(F.CopySampleCatalogue());
    IniSys.DemoOffer = true;
}

void TestDemo::cleanup() {
    F.Cleanup();
}

void TestDemo::offerDeclinedForGood() {
    TfrmMain* w = F.Start();
    ClickSearch(w);
    QMessageBox* box = OfferBox(w);
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("12")));
    ClickButton(box->checkBox());
    ClickButton(box->button(QMessageBox::No));
    QTRY_VERIFY(!OfferBox(w));
    QVERIFY(!IniSys.DemoOffer);
    QVERIFY(!w->Demo()->IsRunning());
    ClickSearch(w);
    QVERIFY(!OfferBox(w));
    QCOMPARE(w->cxListViewDevs->RowCount(), 0);
}

void TestDemo::offerAcceptedStartsMarksAndStops() {
    TfrmMain* w = F.Start();
    const QString plainTitle = w->windowTitle();
    ClickSearch(w);
    QMessageBox* box = OfferBox(w);
    QVERIFY(box);
    ClickButton(box->button(QMessageBox::Yes));
    QTRY_COMPARE(w->cxListViewDevs->RowCount(), TDemoFleet::DEFAULT_COUNT);
    QVERIFY(w->Demo()->IsRunning());
    QCOMPARE(w->windowTitle(), QStringLiteral("%1 [%2]").arg(plainTitle, GetResString(resDemoTitle)));
    QVERIFY(w->cxGroupBoxDevs->cxLabelBanner->isVisible());
    QVERIFY(w->cxGroupBoxDevs->cxLabelBanner->text().contains(QStringLiteral("12")));
    QCOMPARE(w->Demo()->ActionDemo->text(), GetResString(resCptDemoStop));

    // The module of the second subnet is marked unreachable, the others are not.
    TcxListView* list = w->cxListViewDevs;
    const TDemoLayout layout = w->Demo()->Fleet()->Layout();
    QCOMPARE(layout.Unreachable, QStringList{QStringLiteral("127.78.0.1")});
    QTRY_COMPARE(w->cxGroupBoxDevs->PendingProbes(), 0);
    for (int i = 0; i < list->RowCount(); ++i) {
        const bool far = list->topLevelItem(i)->text(1) == QLatin1String("127.78.0.1");
        QCOMPARE(list->RowIcon(list->topLevelItem(i)) == TcxListView::icoUnreachable, far);
    }

    // A click queries a module: the grid shows its own values.
    const int row = RowOfIp(list, QStringLiteral("127.77.0.3"));
    QVERIFY(row >= 0);
    ClickDevRow(list, row, 1);
    QTRY_COMPARE(CellText(w->cxVerticalGridParams, QStringLiteral("MODNAME")), QStringLiteral("Cold-Store"));
    QTRY_VERIFY(GridSettled(w->cxVerticalGridParams));
    QCOMPARE(CellText(w->cxVerticalGridParams, QStringLiteral("MAC")), QStringLiteral("02A0B1C2D3E6"));

    // Stopped from the drop-down: the modules vanish with their rows and marks.
    QVERIFY(ClickSearchMenuEntry(w, w->Demo()->ActionDemo));
    QTRY_VERIFY(!w->Demo()->IsRunning());
    QCOMPARE(list->RowCount(), 0);
    QCOMPARE(w->windowTitle(), plainTitle);
    QVERIFY(!w->cxGroupBoxDevs->cxLabelBanner->isVisible());
    QVERIFY(PortFree(layout.Ips.first(), layout.iSearchPort));

    // Started again from the drop-down, they end with the window.
    QVERIFY(ClickSearchMenuEntry(w, w->Demo()->ActionDemo));
    QTRY_COMPARE(list->RowCount(), TDemoFleet::DEFAULT_COUNT);
    const TDemoLayout again = w->Demo()->Fleet()->Layout();
    QVERIFY(!PortFree(again.Ips.first(), again.iSearchPort));
    w->close();
    F.Finish();
    QVERIFY(PortFree(again.Ips.first(), again.iSearchPort));
}

int main(int argc, char** argv) {
    // The search that finds nothing must broadcast nowhere.
    if (!EnterPrivateNetwork()) {
        std::puts("SKIP: needs root for a network namespace of its own");
        return TEST_SKIP_CODE;
    }
    QApplication app(argc, argv);
    TestDemo t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_demo.moc"
