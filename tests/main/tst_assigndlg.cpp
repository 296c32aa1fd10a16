// Modules that share an address, in the window: their mark in the device list, the context
// menu's "Assign addresses..." with the modules it is for, and the dialog's preview as typed
// into it (first address and count, then the table), over a fake transport.
#include "DevListDriver.h"
#include "FakeTrx.h"

#include "i18n/LanguageRes.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/FrmAssign.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

namespace {
const QString SHARED = QStringLiteral("192.168.1.50");

TPingOutcome Reachable(const QString&) {
    TPingOutcome o;
    o.result = TPingResult::Reply;
    return o;
}

// Every row of the preview as "MAC old new result".
QStringList Rows(const TFrmAssign& ADlg) {
    QStringList out;
    for (int i = 0; i < ADlg.tvPreview->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = ADlg.tvPreview->topLevelItem(i);
        out << QStringList{r->text(0), r->text(1), r->text(2), r->text(3)}.join(QLatin1Char(' ')).trimmed();
    }
    return out;
}

// Replaces a line edit's text as the operator does: click, select all, type.
void Type(QLineEdit* AEdit, const QString& AsText) {
    QTest::mouseClick(AEdit, Qt::LeftButton);
    QTest::keyClick(AEdit, Qt::Key_A, Qt::ControlModifier);
    if (AsText.isEmpty())
        QTest::keyClick(AEdit, Qt::Key_Delete);
    else
        QTest::keyClicks(AEdit, AsText);
}
} // namespace

class TestAssignDlg : public QObject {
    Q_OBJECT
private slots:
    void sharedMarkAndMenu();
    void previewByFirstAddress_data();
    void previewByFirstAddress();
    void previewByTable();
};

// Three modules at one address carry the mark (the third marks the first two as well); one
// alone does not. The menu entry opens for the modules at the clicked row's address, or for
// the marked ones when the clicked row is marked.
void TestAssignDlg::sharedMarkAndMenu() {
    TFakeTrx trx;
    TDevListPane pane;
    pane.SetTransport(&trx);
    pane.SetProbe(Reachable);
    pane.resize(420, 400);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.LvDevsAdd(trx.AddDev(SHARED, false));
    pane.LvDevsAdd(trx.AddDev(QStringLiteral("192.168.1.51"), false));
    QTRY_COMPARE(pane.cxListViewDevs->RowCount(), 2);
    QCOMPARE(pane.cxListViewDevs->SharedMark(pane.cxListViewDevs->topLevelItem(0)), 0);
    pane.LvDevsAdd(trx.AddDev(SHARED, false));
    pane.LvDevsAdd(trx.AddDev(SHARED, false));
    QTRY_COMPARE(pane.cxListViewDevs->RowCount(), 4);
    QTRY_COMPARE(pane.PendingProbes(), 0);
    TcxListView* list = pane.cxListViewDevs;
    QList<int> marks;
    for (int i = 0; i < 4; ++i)
        marks << list->SharedMark(list->topLevelItem(i));
    QCOMPARE(marks, (QList<int>{3, 0, 3, 3}));
    QCOMPARE(list->topLevelItem(0)->toolTip(1), GetResString(resLvSharedHint).arg(3));
    QVERIFY(list->topLevelItem(1)->toolTip(1).isEmpty());
    QVERIFY(!list->topLevelItem(2)->icon(1).isNull() && list->topLevelItem(1)->icon(1).isNull());

    QSignalSpy asked(&pane, &TDevListPane::assignRequested);
    QMenu* menu = pane.dxBarPopupMenuLv;
    const auto choose = [&](int AiRow) {
        pane.cxListViewDevsContextPopup(list->visualItemRect(list->topLevelItem(AiRow)).center());
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pane.dxBarButtonLvAssign).center());
        QTRY_VERIFY(!menu->isVisible());
    };
    choose(2);
    QCOMPARE(asked.size(), 1);
    const auto devs = asked.takeFirst().at(0).value<QList<TDevicePtr>>();
    QCOMPARE(devs, (QList<TDevicePtr>{trx.Devices().GetItem(0), trx.Devices().GetItem(2),
                                      trx.Devices().GetItem(3)}));
    ClickDevRow(list, 1, 0);
    ClickDevRow(list, 3, 0);
    QCOMPARE(trx.Devices().SelectedCount(), 2);
    choose(3);
    QCOMPARE(asked.takeFirst().at(0).value<QList<TDevicePtr>>(),
             (QList<TDevicePtr>{trx.Devices().GetItem(1), trx.Devices().GetItem(3)}));
}

void TestAssignDlg::previewByFirstAddress_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QStringList>("newIps"); // in MAC order; empty when refused
    QTest::addColumn<QString>("why");
    QTest::newRow("all three") << "10.80.0.11" << 3 << ""
                               << "" << QStringList{"10.80.0.11", "10.80.0.12", "10.80.0.13"} << "";
    QTest::newRow("two of them, mask and gateway")
        << "10.80.0.11" << 2 << "255.255.255.0"
        << "10.80.0.1" << QStringList{"10.80.0.11", "10.80.0.12"} << "";
    QTest::newRow("past the subnet's last host") << "10.80.0.253" << 3 << "255.255.255.0"
                                                 << "" << QStringList{} << "no host address";
    QTest::newRow("not an address") << "10.80.0.300" << 3 << ""
                                    << "" << QStringList{} << "no IPv4 address";
    QTest::newRow("bad mask") << "10.80.0.11" << 3 << "255.0.255.0"
                              << "" << QStringList{} << "no subnet mask";
    QTest::newRow("gateway among the modules") << "10.80.0.11" << 3 << "255.255.255.0"
                                               << "10.80.0.12" << QStringList{} << "gateway";
    QTest::newRow("the address of another module")
        << "192.168.1.48" << 2 << ""
        << "" << QStringList{} << "192.168.1.49 is the address of the module 02AA00000003";
}

// The preview follows what is typed; a plan the checks refuse names why and cannot start.
void TestAssignDlg::previewByFirstAddress() {
    QFETCH(QString, first);
    QFETCH(int, count);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QStringList, newIps);
    QFETCH(QString, why);
    TFakeTrx trx;
    // Listed out of MAC order: the plan numbers them in MAC order.
    const TDevicePtr c = trx.AddDev(SHARED, false), a = trx.AddDev(SHARED, false),
                     b = trx.AddDev(SHARED, false);
    trx.AddDev(QStringLiteral("192.168.1.49"), false);
    a->setDsMac(QStringLiteral("02AA00000000"));
    b->setDsMac(QStringLiteral("02AA00000001"));
    c->setDsMac(QStringLiteral("02AA00000002"));
    TFrmAssign dlg(&trx, nullptr, {c, a, b});
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(dlg.edtFirst->text(), SHARED);
    Type(dlg.edtFirst, first);
    dlg.spnCount->setFocus();
    QTest::keyClick(dlg.spnCount, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dlg.spnCount, QString::number(count));
    Type(dlg.edtMask, mask);
    Type(dlg.edtGateway, gateway);
    const QStringList macs{QStringLiteral("02AA00000000"), QStringLiteral("02AA00000001"),
                           QStringLiteral("02AA00000002")};
    QStringList want;
    for (int i = 0; i < 3; ++i)
        want << (i < newIps.size() ? QStringLiteral("%1 %2 %3 %4")
                                         .arg(macs[i], SHARED, newIps[i], GetResString(resAssignPlanned))
                                   : QStringLiteral("%1 %2").arg(macs[i], SHARED));
    QCOMPARE(Rows(dlg), want);
    QCOMPARE(dlg.Plan().size(), newIps.size());
    QVERIFY2(why.isEmpty() ? dlg.lblStatus->text().isEmpty() : dlg.lblStatus->text().contains(why),
             qPrintable(dlg.lblStatus->text()));
    // No UDP transport here: a plan is shown but cannot start.
    QVERIFY(!dlg.btnStart->isEnabled());
}

// The table starts from the numbering; the operator types each module's address into it. A
// module left empty keeps its own, an address typed twice is refused.
void TestAssignDlg::previewByTable() {
    TFakeTrx trx;
    const TDevicePtr a = trx.AddDev(SHARED, false), b = trx.AddDev(SHARED, false);
    TFrmAssign dlg(&trx, nullptr, {a, b});
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    Type(dlg.edtFirst, QStringLiteral("10.80.0.21"));
    QTest::mouseClick(dlg.rbTable, Qt::LeftButton, {}, QPoint(5, dlg.rbTable->height() / 2));
    QVERIFY(dlg.rbTable->isChecked());
    QVERIFY(!dlg.edtFirst->isEnabled());
    const QString planned = QLatin1Char(' ') + GetResString(resAssignPlanned);
    const QString rowA = a->DsMac() + " " + SHARED, rowB = b->DsMac() + " " + SHARED;
    QCOMPARE(Rows(dlg), (QStringList{rowA + " 10.80.0.21" + planned, rowB + " 10.80.0.22" + planned}));
    QTreeWidget* tv = dlg.tvPreview;
    const auto typeCell = [&](int AiRow, const QString& AsText) {
        const QRect r = tv->visualItemRect(tv->topLevelItem(AiRow));
        const QPoint at(tv->header()->sectionViewportPosition(TFrmAssign::colNew) + 5, r.center().y());
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tv->viewport(), Qt::LeftButton, {}, at);
        // The view deletes its editor once the text is committed.
        QPointer<QWidget> editor = QApplication::focusWidget();
        QVERIFY(qobject_cast<QLineEdit*>(editor.data()));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        if (AsText.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, AsText);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits the editor's text on its next turn.
        QTRY_VERIFY(!editor || !editor->isVisible());
        QCoreApplication::processEvents();
    };
    typeCell(1, QStringLiteral("10.80.0.21"));
    QVERIFY(dlg.Plan().isEmpty());
    QVERIFY2(dlg.lblStatus->text().contains(QStringLiteral("two modules")),
             qPrintable(dlg.lblStatus->text()));
    QCOMPARE(Rows(dlg), (QStringList{rowA + " 10.80.0.21", rowB + " 10.80.0.21"}));
    typeCell(0, QString());
    QCOMPARE(Rows(dlg), (QStringList{rowA, rowB + " 10.80.0.21" + planned}));
    QCOMPARE(dlg.Plan().size(), 1);
    QCOMPARE(dlg.Plan().first().Dev, b);
    QVERIFY(dlg.lblStatus->text().isEmpty());
    typeCell(0, QStringLiteral("10.80.0.9"));
    QCOMPARE(dlg.Plan().size(), 2);
    QCOMPARE(Rows(dlg), (QStringList{rowA + " 10.80.0.9" + planned, rowB + " 10.80.0.21" + planned}));
}

QTEST_MAIN(TestAssignDlg)
#include "tst_assigndlg.moc"
