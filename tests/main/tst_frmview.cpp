// The UI inspector on a running main window: the list, the search, the property table with
// its editors, and the frame flash.
#include "SessionFixture.h"

#include "main/DevListPane.h"
#include "main/FrmView.h"
#include "main/PropInspector.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QtTest>

// Each private slot is one test: QtTest runs init before it and cleanup after it, so every test
// works on a freshly started main window and a new inspector.
class TestFrmView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsTheWindowsComponents();
    void searchAndEnter();
    void inspectAndEdit();
    void editorsByType_data();
    void editorsByType();
    void flashOnlyAroundWidgets();

private:
    TfrmView* Open();
    int Row(const QString& AsName) const;
    void Click(int AiRow);

    TSessionFixture F;
    TfrmMain* FW = nullptr;
    TfrmView* FV = nullptr;
};

void TestFrmView::init() {
    F.Init(0);
    FW = F.Start();
    // Later mouse clicks rely on mapped geometry, so the test waits until the window is actually
    // exposed on screen.
    QVERIFY(QTest::qWaitForWindowExposed(FW));
}

void TestFrmView::cleanup() {
    // FV is dropped before the fixture tears the window down, because the inspector dies with it;
    // the check then proves the next test will get a new instance.
    FV = nullptr;
    F.Cleanup(); // the inspector goes with the window
    QVERIFY(!TfrmView::Instance());
}

TfrmView* TestFrmView::Open() {
    // Open feeds the position editor the text debug=on and only then triggers the debug button,
    // and every test calls Open before touching FV.
    FW->cxTextEditPosPropertiesEditValueChanged(QStringLiteral("debug=on"));
    FW->dxBarLargeButtonUiDebug->trigger();
    FV = TfrmView::Instance();
    return FV;
}

int TestFrmView::Row(const QString& AsName) const {
    // Exact, case-sensitive match; with duplicate names the first row wins, and a missing name
    // gives -1.
    const auto found = FV->cxListBoxComponents->findItems(AsName, Qt::MatchExactly);
    return found.isEmpty() ? -1 : FV->cxListBoxComponents->row(found.first());
}

void TestFrmView::Click(int AiRow) {
    QListWidget* list = FV->cxListBoxComponents;
    // The list is scrolled first so that the item's visual rect lies inside the viewport and the
    // click reaches it.
    list->scrollToItem(list->item(AiRow));
    // Clicks the item's centre in viewport coordinates, so selection goes through the same mouse
    // path a user takes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(AiRow)).center());
}

void TestFrmView::listsTheWindowsComponents() {
    QVERIFY(Open());
    QVERIFY(FV->isVisible());
    QVERIFY(FV->isWindow());
    QCOMPARE(FV->size(), QSize(479, 525));
    QCOMPARE(FV->windowTitle(), QString::fromUtf8("属性"));
    QCOMPARE(FV->RzSplitter1->sizes().value(0), 231);
    QListWidget* list = FV->cxListBoxComponents;
    QCOMPARE(list->item(0)->text(), QStringLiteral("frmMain"));
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    for (const char* n : {"cxVerticalGridParams", "cxGroupBoxDevs", "cxButton10", "ActionSearch",
                          "dxBarPopupMenuLang", "cxLocalizer1", "cxTextEditPos"})
        QVERIFY2(names.contains(QLatin1String(n)), n);
    // No row may be blank, so unnamed objects must be skipped when the list is built.
    QVERIFY(!names.contains(QString()));
    // Objects whose names start with qt_ must be left out of the list.
    QVERIFY(!names.filter(QRegularExpression(QStringLiteral("^qt_"))).size());
    // Children come after their owner, in the order they were made.
    QVERIFY(names.indexOf("cxGroupBoxDevs") < names.indexOf("cxListViewDevs"));
    QVERIFY(names.indexOf("cxListViewDevs") < names.indexOf("cxButton8"));
    QVERIFY(names.indexOf("cxButton8") < names.indexOf("cxButton4"));

    // One window per process; a new showing lists what was made since.
    auto* late = new QObject(FW);
    late->setObjectName(QStringLiteral("lateTimer"));
    // The unnamed child checks the rescan again: the count grows by exactly one, for lateTimer
    // alone.
    auto* unnamed = new QObject(FW);
    Q_UNUSED(unnamed);
    // Triggering while the inspector exists reuses the same window and rebuilds its list, with new
    // objects appended at the end.
    FW->dxBarLargeButtonUiDebug->trigger();
    QCOMPARE(TfrmView::Instance(), FV);
    QCOMPARE(list->item(list->count() - 1)->text(), QStringLiteral("lateTimer"));
    QCOMPARE(list->count(), names.size() + 1);
    // Closing only hides the inspector; Instance keeps returning it until cleanup destroys the
    // main window.
    FV->close();
    QVERIFY(!FV->isVisible());
    QCOMPARE(TfrmView::Instance(), FV);
}

void TestFrmView::searchAndEnter() {
    Open();
    QListWidget* list = FV->cxListBoxComponents;
    QStringList grids;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(QLatin1String("grid"), Qt::CaseInsensitive))
            grids << list->item(i)->text();
    // grids holds every name containing grid in any case, in list order, so grids.first() is the
    // row typing must select.
    QVERIFY(grids.size() >= 1);
    QVERIFY(grids.contains("cxVerticalGridParams"));
    // Typing selects the first match without inspecting it, in any case.
    for (const char* text : {"GRID", "Grid", "grid"}) {
        // The editor is cleared each time so keyClicks types the whole search word and does not
        // append it to the previous one.
        FV->cxTextEdit1->clear();
        QTest::keyClicks(FV->cxTextEdit1, QLatin1String(text));
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->text(), grids.first());
        // Nothing has been inspected since Open, so the null shows that typing only selects.
        QCOMPARE(FV->Inspector->InspectedObject(), nullptr);
    }
    // Enter walks down through the matches and inspects each; after the last it stays.
    for (int i = 1; i < grids.size(); ++i) {
        // Typing already selected grids[0], so with three matches two presses of Enter reach
        // grids[1] and grids[2]; with one match the loop is skipped.
        QTest::keyClick(FV->cxTextEdit1, Qt::Key_Return);
        QCOMPARE(list->selectedItems().first()->text(), grids[i]);
        QCOMPARE(FV->Inspector->InspectedObject()->objectName(), grids[i]);
    }
    QObject* last = FV->Inspector->InspectedObject();
    QTest::keyClick(FV->cxTextEdit1, Qt::Key_Return);
    QCOMPARE(list->selectedItems().first()->text(), grids.last());
    QCOMPARE(FV->Inspector->InspectedObject(), last);
    // A text that names nothing leaves no selection; an empty list ignores the search.
    QTest::keyClicks(FV->cxTextEdit1, QStringLiteral("zzz"));
    // keyClicks appends, so the search text becomes gridzzz, which matches no name and clears the
    // selection.
    QVERIFY(list->selectedItems().isEmpty());
    // With the list emptied, Enter must leave the inspected object unchanged.
    list->clear();
    FV->cxTextEdit1->setText(QStringLiteral("grid"));
    QTest::keyClick(FV->cxTextEdit1, Qt::Key_Return);
    QCOMPARE(FV->Inspector->InspectedObject(), last);
}

void TestFrmView::inspectAndEdit() {
    Open();
    Click(Row(QStringLiteral("cxGroupBoxDevs")));
    TPropModel* model = FV->Inspector->Model();
    QCOMPARE(model->Object(), FW->cxGroupBoxDevs);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("objectName"));
    const int title = model->RowOf(QStringLiteral("title"));
    // Row 0 is objectName, so a valid title row must be greater than 0.
    QVERIFY(title > 0);
    QCOMPARE(model->index(title, 1).data().toString(), FW->cxGroupBoxDevs->title());
    // Through the editor the table opens for the cell.
    const QModelIndex cell = model->index(title, 1);
    FV->Inspector->setCurrentIndex(cell);
    // The cell is made current before edit so the delegate opens its editor on it; findChild then
    // picks up that QLineEdit inside the table.
    FV->Inspector->edit(cell);
    auto* line = FV->Inspector->findChild<QLineEdit*>();
    QVERIFY(line);
    line->setText(QStringLiteral("Modules"));
    QTest::keyClick(line, Qt::Key_Return);
    // The commit can reach the group box only after events are processed, so the comparison polls.
    QTRY_COMPARE(FW->cxGroupBoxDevs->title(), QStringLiteral("Modules"));
    QCOMPARE(cell.data().toString(), QStringLiteral("Modules"));
    // Read-only properties cannot be edited; a value that does not fit is refused.
    const QModelIndex width = model->index(model->RowOf(QStringLiteral("width")), 1);
    // QWidget's width property has no setter, so the model must not flag the cell editable.
    QVERIFY(!(model->flags(width) & Qt::ItemIsEditable));
    const QModelIndex maxSize = model->index(model->RowOf(QStringLiteral("maximumSize")), 1);
    // Text that does not parse as a size is refused and setData returns false; 500 x 4000 parses
    // and is written to the widget.
    QVERIFY(!model->setData(maxSize, QStringLiteral("wide"), Qt::EditRole));
    QVERIFY(model->setData(maxSize, QStringLiteral("500 x 4000"), Qt::EditRole));
    QCOMPARE(FW->cxGroupBoxDevs->maximumSize(), QSize(500, 4000));
    // An action is inspected like any object; the inspected object going away empties the table.
    auto* gone = new QObject(FW);
    gone->setObjectName(QStringLiteral("shortLived"));
    // A rescan puts shortLived in the list before it is clicked.
    FW->dxBarLargeButtonUiDebug->trigger();
    Click(Row(QStringLiteral("shortLived")));
    QCOMPARE(model->Object(), gone);
    delete gone;
    // The table must empty at once on deletion, with no event loop turn, so the model has to
    // follow the object's destruction.
    QCOMPARE(model->rowCount(), 0);
}

void TestFrmView::editorsByType_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("before"); // shown value
    QTest::addColumn<QString>("typed");  // given to the editor
    QTest::addColumn<QString>("after");
    // Each row gives the tag, object, property, expected editor class, shown value, typed value
    // and value after commit; in the size row, typed 20, 10 comes back as 20 x 10.
    const char* const rows[][7] = {
        {"bool", "cxCheckBoxAutoSingle", "checked", "QComboBox", "False", "True", "True"},
        {"int", "cxTextEditPos", "maxLength", "QSpinBox", "32767", "12", "12"},
        // The window keeps its opacity in 8 bits: 0.2 is 51/255.
        {"double", "frmMain", "windowOpacity", "QDoubleSpinBox", "1", "0.2", "0.2"},
        {"text", "ActionSearch", "text", "QLineEdit", "Search Dev", "Find", "Find"},
        {"enumeration", "cxTextEditPos", "echoMode", "QComboBox", "Normal", "Password", "Password"},
        {"flags", "cxTextEditPos", "alignment", "QLineEdit", "AlignLeading|AlignVCenter",
         "AlignHCenter|AlignTop", "AlignHCenter|AlignTop"},
        {"size", "cxButton10", "minimumSize", "QLineEdit", "0 x 0", "20, 10", "20 x 10"},
    };
    // The first column names the data row, so a failure reports which value type broke.
    for (const auto& r : rows)
        QTest::newRow(r[0]) << r[1] << r[2] << r[3] << r[4] << r[5] << r[6];
}

void TestFrmView::editorsByType() {
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QString, editor);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    Open();
    Click(Row(object));
    TPropModel* model = FV->Inspector->Model();
    const int row = model->RowOf(property);
    QVERIFY(row >= 0);
    const QModelIndex cell = model->index(row, 1);
    QCOMPARE(cell.data().toString(), before);
    QVERIFY(model->flags(cell) & Qt::ItemIsEditable);
    FV->Inspector->setCurrentIndex(cell);
    FV->Inspector->edit(cell);
    // indexWidget is null for an editor opened through edit(), so the fallback takes the focus
    // widget in the viewport and then the application's.
    QWidget* ed = FV->Inspector->indexWidget(cell);
    if (!ed)
        ed = FV->Inspector->viewport()->focusWidget() ? FV->Inspector->viewport()->focusWidget()
                                                      : QApplication::focusWidget();
    QVERIFY(ed);
    // The exact class name is compared, so a subclass of the expected editor would not pass.
    QCOMPARE(QString::fromLatin1(ed->metaObject()->className()), editor);
    if (auto* box = qobject_cast<QComboBox*>(ed))
        box->setCurrentText(typed);
    else if (auto* spin = qobject_cast<QSpinBox*>(ed))
        spin->setValue(typed.toInt());
    else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(ed))
        dspin->setValue(typed.toDouble());
    else if (auto* line = qobject_cast<QLineEdit*>(ed))
        line->setText(typed);
    FV->Inspector->setCurrentIndex(model->index(0, 0)); // ends the edit, committing it
    QCOMPARE(cell.data().toString(), after);
    // The property is read straight from the object and formatted with the model's own ValueText,
    // so the cell and the real value must agree.
    const QVariant v = model->Object()->property(property.toLatin1().constData());
    QCOMPARE(TPropModel::ValueText(model->Property(row), v), after);
}

void TestFrmView::flashOnlyAroundWidgets() {
    Open();
    QWidget* frame = FV->FlashFrame();
    // The flash frame exists but stays hidden until something is inspected.
    QVERIFY(!frame->isVisible());
    // The main window: a frame around it, gone again shortly after.
    Click(0);
    QCOMPARE(FV->Inspector->InspectedObject(), FW);
    QVERIFY(frame->isVisible());
    // For a top-level window the frame matches frameGeometry, which includes the window
    // decoration.
    QCOMPARE(frame->geometry(), FW->frameGeometry());
    // QTRY_VERIFY polls until the timed hide happens.
    QTRY_VERIFY(!frame->isVisible());
    // A control: the frame lies where it is on the screen.
    Click(Row(QStringLiteral("cxButton10")));
    QVERIFY(frame->isVisible());
    // For a child control the frame is placed at its top-left mapped to global coordinates, with
    // the control's size.
    QCOMPARE(frame->geometry(), QRect(FW->cxButton10->mapToGlobal(QPoint(0, 0)), FW->cxButton10->size()));
    QVERIFY(frame->mask().contains(QPoint(1, 1)));
    // The mask covers the border pixel (1,1) but not the centre, so the flash is an outline and
    // the control stays visible through it.
    QVERIFY(!frame->mask().contains(QRect(QPoint(0, 0), frame->size()).center()));
    QTRY_VERIFY(!frame->isVisible());
    // An action is inspected without a frame.
    Click(Row(QStringLiteral("ActionSearch")));
    QCOMPARE(FV->Inspector->InspectedObject(), FW->ActionSearch);
    // The previous flash has already gone, so the frame stays hidden because an action is not a
    // widget.
    QVERIFY(!frame->isVisible());
}

// QTEST_MAIN creates the application object the widgets need, and the moc include supplies the
// meta-object code for the slots.
QTEST_MAIN(TestFrmView)
#include "tst_frmview.moc"
