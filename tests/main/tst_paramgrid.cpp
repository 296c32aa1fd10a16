/*
 * Checks that the parameter grid is built from a catalogue, laid out and edited correctly. Each
 * test writes a throwaway SQLite catalogue in the program's schema, row by row. A fake transport
 * with one selected device is the build target: the device's query orders are filled from the
 * catalogue, and BuildGridByDev turns them into category, command and cell rows. Some tests check
 * where the built rows hang, whether they are expanded and what kind each cell is. Others drive
 * TcxVerticalGrid directly, adding and moving rows, hit-testing painted positions, and sending
 * mouse and key events to open, commit or cancel cell editors. Anything that hit-tests or clicks
 * calls Show first, so that the rows have real rectangles.
 */
#include "FakeTrx.h"
#include "TestSupport.h"
#include "catalogue/DmDatabase.h"
#include "main/GridBuilder.h"
#include "main/GridImages.h"
#include "main/GridModel.h"
#include "main/GridOps.h"
#include "main/ParamGrid.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Makes an SQL literal: a null string becomes NULL, anything else is single-quoted with each quote
// doubled, so O'x becomes 'O''x' and an empty string becomes ''.
QString Q(const QString& s) {
    return s.isNull() ? QStringLiteral("NULL")
                      : QLatin1Char('\'') + QString(s).replace("'", "''") + QLatin1Char('\'');
}

// A catalogue file of the program's schema, filled row by row.
class TCatalogue {
public:
    // The schema text is run as soon as the object exists, in a file inside its own temporary
    // folder.
    TCatalogue() {
        FsPath = FDir.filePath(QStringLiteral("cat.db"));
        Exec(TDmDatabase::TableText());
    }
    void Exec(const QString& AsSql) {
        TSqliteDb db;
        db.Open(FsPath);
        // A scratch file: no disk sync per row.
        db.Exec(QStringLiteral("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;") + AsSql);
    }
    // The caption is the upper-cased name and the hint is "hint " + name; a null AsExpand writes
    // SQL NULL, so Catg("n", "Dev", 4, QString()) stores catg_expand NULL.
    void Catg(const QString& AsName, const QString& AsParent, double AOrder, const QString& AsExpand = "1") {
        Exec(QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_hint, catg_own_category, "
                            "catg_order, catg_expand) VALUES (%1, %2, %3, %4, %5, %6)")
                 .arg(Q(AsName), Q(AsName.toUpper()), Q("hint " + AsName), Q(AsParent))
                 .arg(AOrder)
                 .arg(AsExpand.isNull() ? QStringLiteral("NULL") : Q(AsExpand)));
    }
    void Cmd(const QString& AsName, const QString& AsCatg, double AOrder) {
        Exec(QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES (%1, %2, %3)")
                 .arg(Q(AsName), Q(AsCatg))
                 .arg(AOrder));
    }
    // The optional and default values are null by default, and Q turns them into NULL columns.
    void Param(const QString& AsCmd, double AOrder, const QString& AsName, const QString& AsType,
               const QString& AsOptional = QString(), const QString& AsDef = QString()) {
        Exec(
            QStringLiteral(
                "INSERT INTO param (param_own_cmd, param_order, param_name, param_caption, param_hint, "
                "param_type, param_optional, param_def) VALUES (%1, %2, %3, %4, %5, %6, %7, %8)")
                .arg(Q(AsCmd))
                .arg(AOrder)
                .arg(Q(AsName), Q("Cpt " + AsName), Q("Hint " + AsName), Q(AsType), Q(AsOptional), Q(AsDef)));
    }
    // The database object is made on the first call and the same object is returned afterwards.
    TDmDatabase& Db() {
        if (!FDb)
            FDb = std::make_unique<TDmDatabase>(FsPath);
        return *FDb;
    }

private:
    QTemporaryDir FDir;
    QString FsPath;
    std::unique_ptr<TDmDatabase> FDb;
};

// A grid, a transport with one selected device, and the build the window does on a query.
struct TSession {
    TFakeTrx trx;
    // Depends on declaration order: trx is built before dev asks it for a device, and the true
    // marks that device as selected.
    TDevicePtr dev = trx.AddDev(QStringLiteral("127.0.0.2"), true);
    TcxVerticalGrid grid;

    // The device's orders are filled from the catalogue before the build. Afterwards every
    // parameter cell is set to its catalogue default, because the build leaves values empty, as
    // 953 shows.
    void Build(TDmDatabase& ADb, const TCaptionTranslator& ATr = {}) {
        ADb.DefQueryOrders(dev->Orders());
        BuildGridByDev(&grid, &trx, &ADb, dev, ATr);
        // As if the module had answered with the catalogue's defaults.
        for (TGridRow* row : grid.Rows())
            for (int i = 0; i < row->CellCount(); ++i)
                if (row->Cell(i).Param)
                    grid.SetCellValue(row, i, row->Cell(i).Param->sParamDef());
    }
    void Show() {
        grid.resize(900, 700);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }
    // Returns null when no row has that command word's name; several tests rely on this to prove a
    // row is absent.
    TGridRow* Cmd(const QString& AsWord) const { return grid.RowByName(TQueryOrder::GetCmdRowName(AsWord)); }
    TGridRow* Catg(const QString& AsName) const {
        return grid.RowByName(TDmDatabase::GetCatgRowName(AsName));
    }
    // Only meaningful once the grid is shown and laid out.
    QPoint CellCentre(const QString& AsWord, int AiCell) const {
        return grid.CellRect(Cmd(AsWord), AiCell).center();
    }
};

// "name>parent" for every category row: parent "DEV" is the device row, "-" the top level.
QStringList Placement(const TSession& s) {
    QStringList out;
    for (TGridRow* r : s.grid.Rows()) {
        if (!r->sName().startsWith(QLatin1String("cxGrid_Catg_")))
            continue;
        QString parent = QStringLiteral("-");
        if (r->Parent())
            parent = r->Parent()->sName() == TDevice::GetDevRowName(QString())
                         ? QStringLiteral("DEV")
                         : r->Parent()->sName().mid(QStringLiteral("cxGrid_Catg_").size());
        out << r->sName().mid(QStringLiteral("cxGrid_Catg_").size()) + QLatin1Char('>') + parent;
    }
    return out;
}

// A query order with command word X and AiParams text-edit parameters owned by X; 0 gives an order
// with no parameters.
std::shared_ptr<TQueryOrder> OrderWith(int AiParams) {
    auto order = std::make_shared<TQueryOrder>();
    order->setSCmdWord(QStringLiteral("X"));
    for (int i = 0; i < AiParams; ++i) {
        TOdrParam* p = order->Params().Add();
        p->setSParamOwnCmd(QStringLiteral("X"));
        p->setSParamType(QStringLiteral("TcxTextEditProperties"));
    }
    return order;
}
} // namespace

class TestParamGrid : public QObject {
    Q_OBJECT
private slots:
    void emptyCatalogueLeavesTwoRows();
    void noDeviceLeavesGridEmpty();
    void categoriesHangUnderTheirParents_data();
    void categoriesHangUnderTheirParents();
    void commandRowsAndOddCatalogueInput();
    void expansionAndVisibility();
    void cellFilling_data();
    void cellFilling();
    void paramsByGridRow_data();
    void paramsByGridRow();
    void cmdWordByGridRow();
    void captionTranslationKeys();
    void sampleCatalogueBuildsEveryCommand();
    void rowApi();
    void hitTest();
    void mousePressTogglesOnlyOnExpandButton();
    void editCommitAndCancel_data();
    void editCommitAndCancel();
    void enterAndTabWalkCells();
    void radioClickSelectsOption();
    void comboChoiceCommits();
    void keyboardExpansionIsReported();
    void changeHandlerMayRebuildGrid();

private:
    // A small catalogue: a category with two commands and a collapsed one with one command.
    void FillBasic(TCatalogue& ACat);
};

// A's cells default to 1, y and 3, so after Build its row joins as "1,y,3"; B's mask cell has no
// default; uart is stored collapsed.
void TestParamGrid::FillBasic(TCatalogue& ACat) {
    ACat.Catg("net", "Dev", 1, "1");
    ACat.Catg("uart", "Dev", 2, "0");
    ACat.Cmd("A", "net", 1);
    ACat.Cmd("B", "net", 2);
    ACat.Cmd("U", "uart", 3);
    ACat.Param("A", 1, "a1", "TcxTextEditProperties", "", "1");
    ACat.Param("A", 2, "a2", "TcxComboBoxProperties", "x,y,z", "y");
    ACat.Param("A", 3, "a3", "TcxTextEditProperties", "", "3");
    ACat.Param("B", 1, "b1", "TcxRadioGroupProperties", "Hex,ASCII", "Hex");
    ACat.Param("B", 2, "b2", "TcxMaskEditProperties");
    ACat.Param("U", 1, "u1", "TcxTextEditProperties", "", "9600");
}

void TestParamGrid::emptyCatalogueLeavesTwoRows() {
    TCatalogue cat;
    TSession s;
    // A second selected device: the refresh reports 2 for two selected devices.
    s.trx.AddDev(QStringLiteral("127.0.0.3"), true);
    const int selected = RefreshDevsRow(&s.grid, &s.trx);
    QCOMPARE(selected, 2);
    s.Build(cat.Db());
    // With no catalogue rows the build leaves only the devices row and the device row.
    QCOMPARE(s.grid.RowCount(), 2);
    const QList<TGridRow*> rows = s.grid.Rows();
    QCOMPARE(rows[0]->sName(), TDevices::GetDevsRowName(s.trx.GetDevices()));
    QCOMPARE(rows[0]->iImage(), GRID_IMAGE_SELECTION);
    QCOMPARE(rows[0]->HeaderStyle(), cxStyleImp);
    QCOMPARE(rows[1]->sName(), TDevice::GetDevRowName(s.dev->DsMac()));
    QCOMPARE(rows[1]->sCaption(), TDevice::GetDevRowCaption(s.dev->DsMac()));
    QCOMPARE(rows[1]->sHint(), s.dev->DsMac());
    QCOMPARE(rows[1]->iImage(), GRID_IMAGE_DEVICE);
    QCOMPARE(rows[1]->HeaderStyle(), cxStyleCatgDef);
    // A later refresh finds the row again and keeps it first.
    s.grid.AddCategoryRow(QStringLiteral("extra"), nullptr);
    s.grid.MoveRowToTop(s.grid.RowByName(QStringLiteral("extra")));
    QCOMPARE(RefreshDevsRow(&s.grid, &s.trx), 2);
    QCOMPARE(s.grid.Rows().first(), rows[0]);
    QCOMPARE(s.grid.RowCount(), 3);
}

void TestParamGrid::noDeviceLeavesGridEmpty() {
    TCatalogue cat;
    FillBasic(cat);
    TSession s;
    s.Build(cat.Db());
    QVERIFY(s.grid.RowCount() > 2);
    QSignalSpy cleared(&s.grid, &TcxVerticalGrid::rowsCleared);
    // With a null device the grid is cleared, rowsCleared fires once and nothing is rebuilt.
    BuildGridByDev(&s.grid, &s.trx, &cat.Db(), nullptr, {});
    QCOMPARE(s.grid.RowCount(), 0);
    QCOMPARE(cleared.count(), 1);
    QVERIFY(s.grid.RowByName(TQueryOrder::GetCmdRowName("A")) == nullptr);
}

void TestParamGrid::categoriesHangUnderTheirParents_data() {
    // Categories as "name>parent" in insertion order (catg_order = position); expected placement
    // in grid order.
    QTest::addColumn<QStringList>("catgs");
    QTest::addColumn<QStringList>("placed");
    // Only an exact "Dev" hangs a category under the device row; an unknown parent puts it at the
    // top level.
    QTest::newRow("Dev and unknown parent")
        << QStringList{"a>Dev", "b>nowhere"} << QStringList{"a>DEV", "b>-"};
    // Lower-case "dev" names a category: x goes under the category called dev when one exists
    // (890) and to the top level when none does (892).
    QTest::newRow("lower-case dev is a category name")
        << QStringList{"dev>Dev", "x>dev", "y>Dev"} << QStringList{"dev>DEV", "x>dev", "y>DEV"};
    QTest::newRow("lower-case dev without such category") << QStringList{"x>dev"} << QStringList{"x>-"};
    // "aa" sorts before "zz": the child of "aa" comes before "aa" itself in the query.
    QTest::newRow("parent sorts before grandparent")
        << QStringList{"zz>Dev", "aa>zz", "cc>aa"} << QStringList{"zz>DEV", "aa>zz", "cc>aa"};
    QTest::newRow("siblings keep catalogue order")
        << QStringList{"p>Dev", "s2>p", "s1>p", "s3>p"} << QStringList{"p>DEV", "s2>p", "s1>p", "s3>p"};
    // x, y and self form cycles, so each goes to the top level; z's parent y still exists, so z
    // stays under y.
    QTest::newRow("cycle members go to the top level")
        << QStringList{"k>Dev", "x>y", "y>x", "z>y", "self>self"}
        << QStringList{"k>DEV", "x>-", "y>-", "z>y", "self>-"};
}

void TestParamGrid::categoriesHangUnderTheirParents() {
    QFETCH(QStringList, catgs);
    QFETCH(QStringList, placed);
    TCatalogue cat;
    for (int i = 0; i < catgs.size(); ++i) {
        const QStringList np = catgs[i].split('>');
        // The catg_order is the 1-based position, and the expand value keeps its default "1".
        cat.Catg(np[0], np[1], i + 1);
    }
    TSession s;
    s.Build(cat.Db());
    QStringList got = Placement(s);
    QCOMPARE(got.size(), placed.size());
    // Grid order: compare as sets per parent, then sibling order where one parent has several.
    QCOMPARE(QSet<QString>(got.begin(), got.end()), QSet<QString>(placed.begin(), placed.end()));
    for (const QString& parent : {QStringLiteral("p")}) {
        QStringList a, b;
        for (const QString& g : got)
            if (g.endsWith('>' + parent))
                a << g;
        for (const QString& e : placed)
            if (e.endsWith('>' + parent))
                b << e;
        QCOMPARE(a, b);
    }
    // The extra 2 are the devices row and the device row.
    QCOMPARE(s.grid.RowCount(), 2 + placed.size());
}

void TestParamGrid::commandRowsAndOddCatalogueInput() {
    TCatalogue cat;
    cat.Catg("net", "Dev", 1);
    cat.Cmd("A", "net", 1);
    cat.Cmd("LOOSE", "nocatg", 2); // never reached by the join: no row
    cat.Cmd("EMPTY", "net", 3);    // no parameters: a row with no cells
    cat.Param("A", 1, "p", "TcxTextEditProperties", "", "v");
    cat.Param("ORPHAN", 1, "q", "TcxTextEditProperties"); // parameter of no command
    TSession s;
    s.Build(cat.Db());
    // Orders the catalogue cannot produce: a repeated word and an unknown category.
    s.dev->Orders().AddQuery("A");
    auto top = s.dev->Orders().AddQuery("TOP");
    top->setSCatg("missing");
    TOdrParam* odd = top->Params().Add();
    odd->setSParamType("TWhatEver");
    // An unknown type and an unclosed quote must not stop the build: the cell becomes gekNone with
    // no value.
    odd->setSParamOptional("\"unclosed");
    // This direct build skips TSession::Build's default filling, so the cells stay empty.
    BuildGridByDev(&s.grid, &s.trx, &cat.Db(), s.dev, {});
    QVERIFY(s.Cmd("A"));
    QCOMPARE(s.Cmd("A")->Parent(), s.Catg("net"));
    QCOMPARE(s.Cmd("A")->CellCount(), 1);
    QCOMPARE(s.Cmd("A")->ValueStyle(), cxStyleWaitQueryResult);
    // Until the module answers, its catalogue default "v" is not shown as its value.
    QVERIFY(s.Cmd("A")->Cell(0).Value.isNull());
    QCOMPARE(s.Cmd("EMPTY")->CellCount(), 0);
    // A row with no cells joins to an empty string, unlike a lone empty cell, which gives "\"\"".
    QCOMPARE(GetsParamsByGridRow(&s.grid, s.Cmd("EMPTY")), QString());
    QVERIFY(!s.Cmd("LOOSE"));
    QVERIFY(s.Cmd("TOP"));
    QVERIFY(!s.Cmd("TOP")->Parent());
    QCOMPARE(s.Cmd("TOP")->Cell(0).Kind, gekNone);
    QVERIFY(s.Cmd("TOP")->Cell(0).Value.isNull());
    int aRows = 0;
    for (TGridRow* r : s.grid.Rows())
        aRows += r->sName() == TQueryOrder::GetCmdRowName("A");
    QCOMPARE(aRows, 1);
    s.Show(); // painting odd rows must not fail either
    s.grid.viewport()->repaint();
}

void TestParamGrid::expansionAndVisibility() {
    TCatalogue cat;
    cat.Catg("a", "Dev", 1, "1");
    cat.Catg("b", "a", 2, "0");
    cat.Catg("c", "b", 3, "1");
    cat.Catg("n", "Dev", 4, QString()); // NULL reads as 0
    // An empty string reads as collapsed, just as NULL does.
    cat.Catg("e", "Dev", 5, "");
    for (const char* c : {"a", "b", "c", "n", "e"}) {
        cat.Cmd(QString(c).toUpper(), c, 1);
        cat.Param(QString(c).toUpper(), 1, "p", "TcxTextEditProperties");
    }
    TSession s;
    s.Build(cat.Db());
    QVERIFY(s.grid.IsRowExpanded(s.Catg("a")));
    QVERIFY(!s.grid.IsRowExpanded(s.Catg("b")));
    QVERIFY(s.grid.IsRowExpanded(s.Catg("c")));
    QVERIFY(!s.grid.IsRowExpanded(s.Catg("n")));
    QVERIFY(!s.grid.IsRowExpanded(s.Catg("e")));
    // The view agrees with the rows after the batched build.
    QVERIFY(s.grid.isExpanded(s.grid.GridModel()->IndexOf(s.Catg("a"))));
    QVERIFY(!s.grid.isExpanded(s.grid.GridModel()->IndexOf(s.Catg("b"))));
    // A row counts as visible only when every ancestor is expanded; B's parent b is collapsed, and
    // C's grandparent b is collapsed.
    QVERIFY(GetCmdRowVisiable(s.Cmd("A")));
    QVERIFY(!GetCmdRowVisiable(s.Cmd("B"))); // directly under a collapsed category
    QVERIFY(!GetCmdRowVisiable(s.Cmd("C"))); // expanded category, collapsed parent
    QVERIFY(GetCmdRowVisiable(s.Catg("b"))); // its own state does not count
    for (const char* w : {"A", "B", "C", "N", "E"})
        QCOMPARE(s.Cmd(w)->ValueStyle(), cxStyleWaitQueryResult);
    s.grid.SetRowExpanded(s.Catg("b"), true);
    QVERIFY(GetCmdRowVisiable(s.Cmd("C")));
    s.grid.SetRowExpanded(s.Catg("a"), false);
    QVERIFY(!GetCmdRowVisiable(s.Cmd("A")));
    // SetRowExpanded changes the view as well as the row's own state.
    QVERIFY(!s.grid.isExpanded(s.grid.GridModel()->IndexOf(s.Catg("a"))));
}

void TestParamGrid::cellFilling_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("optional");
    QTest::addColumn<QString>("def");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QVariant>("value");
    const QString combo = "TcxComboBoxProperties";
    const QString radio = "TcxRadioGroupProperties";
    QTest::newRow("combo CJK") << combo << QStringLiteral("静态IP,DHCP") << "DHCP" << int(gekComboBox)
                               << QStringList{QStringLiteral("静态IP"), "DHCP"} << QVariant("DHCP");
    // An unquoted list splits on blanks as well as commas; 1017 shows that quotes keep a blank
    // inside one item.
    QTest::newRow("combo blank splits")
        << combo << "a b,c"
        << "" << int(gekComboBox) << QStringList{"a", "b", "c"} << QVariant("");
    QTest::newRow("combo quoted") << combo << "\"a b\",c"
                                  << "c" << int(gekComboBox) << QStringList{"a b", "c"} << QVariant("c");
    QTest::newRow("radio") << radio << "Hex,ASCII"
                           << "Hex" << int(gekRadioGroup) << QStringList{"Hex", "ASCII"} << QVariant("Hex");
    // Empty fields from leading, doubled or trailing commas are dropped.
    QTest::newRow("radio drops empty fields")
        << radio << ",Hex,,ASCII,"
        << "ASCII" << int(gekRadioGroup) << QStringList{"Hex", "ASCII"} << QVariant("ASCII");
    // A text cell ignores the optional list and takes the default as its value.
    QTest::newRow("text") << "TcxTextEditProperties"
                          << "ignored"
                          << "80" << int(gekTextEdit) << QStringList{} << QVariant("80");
    // A mask cell starts with no value even though a default is given.
    QTest::newRow("mask starts empty") << "TcxMaskEditProperties"
                                       << ""
                                       << "2.1" << int(gekMaskEdit) << QStringList{} << QVariant();
    // A type the grid does not know gives gekNone, with no items and no value.
    QTest::newRow("unknown type") << "TcxSpinEditProperties"
                                  << "1,2"
                                  << "1" << int(gekNone) << QStringList{} << QVariant();
    QTest::newRow("no type") << QString() << QString() << QString() << int(gekNone) << QStringList{}
                             << QVariant();
}

void TestParamGrid::cellFilling() {
    QFETCH(QString, type);
    QFETCH(QString, optional);
    QFETCH(QString, def);
    QFETCH(int, kind);
    QFETCH(QStringList, items);
    QFETCH(QVariant, value);
    TCatalogue cat;
    cat.Catg("c", "Dev", 1);
    cat.Cmd("W", "c", 1);
    cat.Param("W", 1, "p", type, optional, def);
    TSession s;
    s.Build(cat.Db());
    const TGridCell& built = s.Cmd("W")->Cell(0);
    QCOMPARE(built.sCaption, QStringLiteral("Cpt p"));
    // The built cell points at the device order's own parameter object.
    QCOMPARE(built.Param, s.dev->Orders().FindQueryCmd("W")->Params().GetItem(0));
    // The widget's own filling of a cell (a device's grid empties it until the module answers).
    TcxVerticalGrid g;
    const auto order = s.dev->Orders().FindQueryCmd("W");
    TGridRow* row = g.AddCommandRow(QStringLiteral("cxGrid_Cmd_W"), nullptr, order);
    QCOMPARE(g.AddCell(row, order->Params().GetItem(0)), 0);
    const TGridCell& cell = row->Cell(0);
    QCOMPARE(int(cell.Kind), kind);
    QCOMPARE(cell.Items, items);
    QCOMPARE(cell.Value.isNull(), value.isNull());
    QCOMPARE(cell.Value.toString(), value.toString());
    QCOMPARE(cell.sHint, QStringLiteral("Hint p"));
    // An empty or null value in a single cell joins as "\"\"", as in the mask and unknown-type
    // rows.
    const QString joined = value.toString().isEmpty() ? QStringLiteral("\"\"") : value.toString();
    QCOMPARE(GetsParamsByGridRow(&g, row), joined);
}

void TestParamGrid::paramsByGridRow_data() {
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("joined");
    // Empty and null middle values both join as nothing between commas.
    QTest::newRow("empty middle") << QVariantList{"1", "", "3"} << "1,,3";
    QTest::newRow("null middle") << QVariantList{"1", QVariant(), "3"} << "1,,3";
    // Only a row of one empty or null cell is written as a quoted empty string.
    QTest::newRow("single empty") << QVariantList{""} << "\"\"";
    QTest::newRow("single null") << QVariantList{QVariant()} << "\"\"";
    // Values with a blank, a comma or a quote are quoted, with inner quotes doubled: q" becomes
    // "q""".
    QTest::newRow("quoting") << QVariantList{"a b", "x,y", "q\""} << "\"a b\",\"x,y\",\"q\"\"\"";
    QTest::newRow("number") << QVariantList{5, "z"} << "5,z";
    QTest::newRow("no cells") << QVariantList{} << "";
}

void TestParamGrid::paramsByGridRow() {
    QFETCH(QVariantList, values);
    QFETCH(QString, joined);
    TcxVerticalGrid grid;
    auto order = OrderWith(int(values.size()));
    TGridRow* row = grid.AddCommandRow("cxGrid_Cmd_X", nullptr, order);
    for (int i = 0; i < values.size(); ++i) {
        // AddCell returns the new cell's index, here 0, 1, 2 in turn.
        QCOMPARE(grid.AddCell(row, order->Params().GetItem(i)), i);
        grid.SetCellValue(row, i, values[i]);
    }
    QCOMPARE(GetsParamsByGridRow(&grid, row), joined);
}

void TestParamGrid::cmdWordByGridRow() {
    TcxVerticalGrid grid;
    auto order = OrderWith(2);
    // The word comes from the first cell's parameter owner ("OWN"), not from the order's word X.
    order->Params().GetItem(0)->setSParamOwnCmd("OWN");
    TGridRow* catg = grid.AddCategoryRow("cxGrid_Catg_c", nullptr);
    TGridRow* row = grid.AddCommandRow("cxGrid_Cmd_X", catg, order);
    QCOMPARE(GetsCmdWordByGridRow(row), QString()); // no cells yet
    grid.AddCell(row, order->Params().GetItem(0));
    grid.AddCell(row, order->Params().GetItem(1));
    QCOMPARE(GetsCmdWordByGridRow(row), QStringLiteral("OWN"));
    QCOMPARE(GetsCmdWordByGridRow(catg), QString());
    // A category row refuses a cell and returns -1.
    QCOMPARE(grid.AddCell(catg, order->Params().GetItem(0)), -1);
    // A command row with no order and a null parameter still yields an empty word, and so does a
    // null row.
    TGridRow* blind = grid.AddCommandRow("cxGrid_Cmd_Y", catg, nullptr);
    grid.AddCell(blind, nullptr);
    QCOMPARE(GetsCmdWordByGridRow(blind), QString());
    QCOMPARE(GetsCmdWordByGridRow(nullptr), QString());
}

void TestParamGrid::captionTranslationKeys() {
    TCatalogue cat;
    cat.Catg("net", "Dev", 1);
    cat.Cmd("DEMO", "net", 1);
    cat.Param("DEMO", 1, "mode", "TcxTextEditProperties");
    TSession s;
    QStringList keys;
    // The translator gets each key and caption and returns the caption to use.
    s.Build(cat.Db(), [&](const QString& AsKey, const QString& AsCaption) {
        keys << AsKey + '=' + AsCaption;
        return AsKey == "cxGrid_Catg_net" ? QStringLiteral("Netz") : AsCaption;
    });
    // Only two keys are asked for: "cxGrid_Catg_<name>" for the category and
    // "cxGrid_Cmd_<cmd>-<param>" for the cell; the command row asks for none.
    QCOMPARE(keys, (QStringList{"cxGrid_Catg_net=NET", "cxGrid_Cmd_DEMO-mode=Cpt mode"}));
    QCOMPARE(s.Catg("net")->sCaption(), QStringLiteral("Netz"));
    QCOMPARE(s.Cmd("DEMO")->Cell(0).sCaption, QStringLiteral("Cpt mode"));
}

void TestParamGrid::sampleCatalogueBuildsEveryCommand() {
    const QString file = BuildDir() + "/data.db";
    // Skipped, not failed, when the sample catalogue file is absent.
    if (!QFile::exists(file))
        QSKIP("sample catalogue not built (target sample_db)");
    TDmDatabase db(file);
    TSession s;
    s.Build(db);
    int orders = 0;
    for (const TOrderPtr& o : s.dev->Orders()) {
        auto q = OrderCast<TQueryOrder>(o);
        TGridRow* row = s.Cmd(q->sCmdWord());
        QVERIFY2(row, qPrintable(q->sCmdWord()));
        QCOMPARE(row->CellCount(), q->Params().Count());
        // The command word is empty exactly when the order has no parameters.
        QCOMPARE(GetsCmdWordByGridRow(row).isEmpty(), q->Params().Count() == 0);
        ++orders;
    }
    QVERIFY(orders > 0);
    // Every category of the sample hangs below the device: the top level holds two rows.
    int top = 0;
    for (TGridRow* r : s.grid.Rows())
        top += r->Parent() == nullptr;
    QCOMPARE(top, 2);
}

void TestParamGrid::rowApi() {
    TcxVerticalGrid grid;
    // Checks every signal and index the model gives the view while rows come, move and go.
    QAbstractItemModelTester tester(grid.GridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    TGridRow* a = grid.AddCategoryRow("a", nullptr);
    TGridRow* a1 = grid.AddCategoryRow("a1", a);
    TGridRow* b = grid.AddCategoryRow("b", nullptr);
    // A command row may only be the parent of cells, so "under" is placed at the top level and
    // comes last.
    TGridRow* cmd = grid.AddCommandRow("cmd", a1, nullptr);
    TGridRow* under = grid.AddCategoryRow("under", cmd); // a command row holds no rows
    QCOMPARE(under->Parent(), nullptr);
    // Rows() lists depth first: a, its child a1, a1's child cmd, then b and under.
    QCOMPARE(grid.Rows(), (QList<TGridRow*>{a, a1, cmd, b, under}));
    grid.MoveRowToTop(b);
    // a1 leaves a and moves to the top level with its child cmd. The top level then reads a1, b,
    // a, under, so model row 2 is a.
    grid.MoveRowToTop(a1); // a nested row moves up as well
    QCOMPARE(grid.Rows(), (QList<TGridRow*>{a1, cmd, b, a, under}));
    QCOMPARE(grid.GridModel()->index(2, 0).internalPointer(), static_cast<void*>(a));
    QCOMPARE(grid.RowByName("b"), b);
    QCOMPARE(grid.RowCount(), 5);
    TGridRow* dup = grid.AddCategoryRow("b", nullptr);
    QVERIFY(dup != b);
    // A duplicate name is still added, but lookups by name keep returning the first row.
    QCOMPARE(grid.RowByName("b"), b); // the first of a name stays the one found
    // Updates stay off until the last of the nested EndUpdate calls.
    grid.BeginUpdate();
    grid.BeginUpdate();
    QVERIFY(!grid.updatesEnabled());
    grid.AddCategoryRow("c", a);
    grid.EndUpdate();
    QVERIFY(!grid.updatesEnabled());
    grid.EndUpdate();
    QVERIFY(grid.updatesEnabled());
    grid.EndUpdate(); // unbalanced: ignored
    QVERIFY(grid.updatesEnabled());
    // 5 rows, plus the duplicate b, plus c.
    QCOMPARE(grid.RowCount(), 7);
    QCOMPARE(grid.HeaderWidth(), 284);
    QSignalSpy cleared(&grid, &TcxVerticalGrid::rowsCleared);
    grid.ClearRows();
    QCOMPARE(grid.RowCount(), 0);
    QCOMPARE(grid.RowByName("a"), nullptr);
    QCOMPARE(cleared.count(), 1);
}

void TestParamGrid::hitTest() {
    TCatalogue cat;
    FillBasic(cat);
    TSession s;
    s.Build(cat.Db());
    s.Show();
    TcxVerticalGrid& g = s.grid;
    const QRect net = g.visualRect(g.GridModel()->IndexOf(s.Catg("net"), 0));
    // The expand button lies in the indentation, half an indentation to the left of the row's
    // first column.
    const QPoint button(net.left() - g.indentation() / 2, net.center().y());
    QCOMPARE(g.HitTest(button).Kind, ghExpandButton);
    QCOMPARE(g.HitTest(button).Row, s.Catg("net"));
    QCOMPARE(g.HitTest(net.center()).Kind, ghHeader);
    // Column 1 of a category row is value area, not a cell.
    QCOMPARE(g.HitTest(g.visualRect(g.GridModel()->IndexOf(s.Catg("net"), 1)).center()).Kind, ghValueArea);
    // A command row has no expand button: its indicator place belongs to the header.
    const QRect a = g.visualRect(g.GridModel()->IndexOf(s.Cmd("A"), 0));
    QCOMPARE(g.HitTest(QPoint(a.left() - g.indentation() / 2, a.center().y())).Kind, ghHeader);
    for (int i = 0; i < 3; ++i) {
        const TGridHit hit = g.HitTest(s.CellCentre("A", i));
        QCOMPARE(hit.Kind, ghCell);
        QCOMPARE(hit.Row, s.Cmd("A"));
        QCOMPARE(hit.iCell, i);
    }
    // Between two cells lies the separator: value area, no cell.
    const QPoint gap((g.CellRect(s.Cmd("A"), 0).right() + g.CellRect(s.Cmd("A"), 1).left()) / 2,
                     s.CellCentre("A", 0).y());
    QCOMPARE(g.HitTest(gap).Kind, ghValueArea);
    // A point two pixels above the viewport's bottom edge, below the last row, hits nothing.
    QCOMPARE(g.HitTest(QPoint(5, g.viewport()->height() - 2)).Kind, ghNone);
    // A radio cell's row is tall enough for its options.
    QVERIFY(g.visualRect(g.GridModel()->IndexOf(s.Cmd("B"), 1)).height() >=
            g.visualRect(g.GridModel()->IndexOf(s.Cmd("A"), 1)).height());
}

void TestParamGrid::mousePressTogglesOnlyOnExpandButton() {
    TCatalogue cat;
    FillBasic(cat);
    TSession s;
    s.Build(cat.Db());
    s.Show();
    TcxVerticalGrid& g = s.grid;
    TGridRow* uart = s.Catg("uart");
    QStringList events;
    // Records the hit kind and uart's expansion state at press, and the expansion state again at
    // release.
    connect(&g, &TcxVerticalGrid::gridMouseDown, &g, [&](const QPoint& p) {
        events << QStringLiteral("down:%1:%2").arg(g.HitTest(p).Kind).arg(g.IsRowExpanded(uart));
    });
    connect(&g, &TcxVerticalGrid::gridMouseUp, &g,
            [&](const QPoint&) { events << QStringLiteral("up:%1").arg(g.IsRowExpanded(uart)); });
    const QRect r = g.visualRect(g.GridModel()->IndexOf(uart, 0));
    const QPoint button(r.left() - g.indentation() / 2, r.center().y());
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, button);
    // uart is still collapsed at press ("0") and expanded at release ("1"), so the toggle happens
    // after gridMouseDown.
    QCOMPARE(events, (QStringList{QStringLiteral("down:%1:0").arg(ghExpandButton), "up:1"}));
    QVERIFY(g.isExpanded(g.GridModel()->IndexOf(uart)));
    QVERIFY(GetCmdRowVisiable(s.Cmd("U")));
    events.clear();
    // A click on the header centre does not toggle; 1245 shows a double click does not either.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(events, (QStringList{QStringLiteral("down:%1:1").arg(ghHeader), "up:1"}));
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(g.IsRowExpanded(uart));  // no expansion by double click
    QVERIFY(g.CurrentRow() != uart); // category rows take no cell focus
}

void TestParamGrid::editCommitAndCancel_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<int>("nextCell");
    // A commit moves the focus on to cell 2; Escape leaves it on cell 1 with the old value.
    QTest::newRow("return commits") << int(Qt::Key_Return) << "7" << 1 << 2;
    QTest::newRow("enter commits") << int(Qt::Key_Enter) << "7" << 1 << 2;
    QTest::newRow("tab commits") << int(Qt::Key_Tab) << "7" << 1 << 2;
    QTest::newRow("escape cancels") << int(Qt::Key_Escape) << "7" << 0 << 1;
    // Return with the text unchanged emits nothing but still moves on.
    QTest::newRow("unchanged value") << int(Qt::Key_Return) << "" << 0 << 2;
}

void TestParamGrid::editCommitAndCancel() {
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(int, emitted);
    QFETCH(int, nextCell);
    TCatalogue cat;
    FillBasic(cat);
    TSession s;
    s.Build(cat.Db());
    s.Show();
    TcxVerticalGrid& g = s.grid;
    TGridRow* a = s.Cmd("A");
    QSignalSpy changed(&g, &TcxVerticalGrid::cellValueChanged);
    // One click on the combo cell opens its editor straight away.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, s.CellCentre("A", 1));
    auto* combo = qobject_cast<QComboBox*>(g.CellEditor());
    QVERIFY(combo);
    QVERIFY(g.CellRect(a, 1).contains(combo->geometry()));
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentText(), QStringLiteral("y"));
    if (!typed.isEmpty()) {
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), typed);
    }
    QTest::keyClick(combo->lineEdit(), Qt::Key(key));
    QVERIFY(!g.CellEditor());
    QCOMPARE(changed.count(), emitted);
    if (emitted) {
        QCOMPARE(changed[0][0].value<TGridRow*>(), a);
        QCOMPARE(changed[0][1].toInt(), 1);
        QCOMPARE(g.CellValue(a, 1).toString(), typed);
        // The other cells keep their defaults 1 and 3.
        QCOMPARE(GetsParamsByGridRow(&g, a), QStringLiteral("1,7,3"));
    } else {
        QCOMPARE(g.CellValue(a, 1).toString(), QStringLiteral("y"));
    }
    QCOMPARE(g.CurrentRow(), a);
    QCOMPARE(g.CurrentCell(), nextCell);
    // The parameter itself is the window's business.
    QCOMPARE(a->Cell(1).Param->sParamChanged(), QString());
}

void TestParamGrid::enterAndTabWalkCells() {
    TCatalogue cat;
    FillBasic(cat);
    cat.Catg("z", "Dev", 3, "1");
    cat.Cmd("Z", "z", 4);
    cat.Param("Z", 1, "z1", "TcxTextEditProperties");
    TSession s;
    s.Build(cat.Db());
    s.Show();
    TcxVerticalGrid& g = s.grid;
    g.setFocus();
    // Start on A's last cell. Tab goes to B0 and B1, then to Z0, skipping U under the collapsed
    // uart. Tab on Z0, the last cell, stays put.
    g.FocusCell(s.Cmd("A"), 2);
    // Last cell of A -> B's first cell; B's last -> Z, over the collapsed uart category.
    const QList<QPair<QString, int>> walk{{"B", 0}, {"B", 1}, {"Z", 0}, {"Z", 0}};
    for (const auto& step : walk) {
        QTest::keyClick(&g, Qt::Key_Tab);
        QCOMPARE(g.CurrentRow(), s.Cmd(step.first));
        QCOMPARE(g.CurrentCell(), step.second);
    }
    // Backtab from Z0 goes back to B's last cell.
    QTest::keyClick(&g, Qt::Key_Backtab);
    QCOMPARE(g.CurrentRow(), s.Cmd("B"));
    QCOMPARE(g.CurrentCell(), 1);
    // Enter on a text cell opens its editor; Enter in the editor commits and moves on.
    g.FocusCell(s.Cmd("A"), 0);
    QTest::keyClick(&g, Qt::Key_Return);
    auto* edit = qobject_cast<QLineEdit*>(g.CellEditor());
    QVERIFY(edit);
    // The editor opens with the cell's current value, the default "1".
    QCOMPARE(edit->text(), QStringLiteral("1"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(g.CurrentCell(), 1);
    // Typing on a focused cell starts its edit with that key.
    g.FocusCell(s.Cmd("A"), 2);
    QSignalSpy changed(&g, &TcxVerticalGrid::cellValueChanged);
    // The typed key replaces the old value "3", so the editor opens with "5".
    QTest::keyClick(&g, Qt::Key_5);
    edit = qobject_cast<QLineEdit*>(g.CellEditor());
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("5"));
    g.CommitEditor();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(g.CellValue(s.Cmd("A"), 2).toString(), QStringLiteral("5"));
}

void TestParamGrid::radioClickSelectsOption() {
    TCatalogue cat;
    FillBasic(cat);
    TSession s;
    s.Build(cat.Db());
    s.Show();
    TcxVerticalGrid& g = s.grid;
    TGridRow* b = s.Cmd("B");
    QSignalSpy changed(&g, &TcxVerticalGrid::cellValueChanged);
    // Options sit two per line: Hex left, ASCII right.
    const QRect cell = g.CellRect(b, 0);
    // Clicks land 8 px below the cell top, on the first line of options.
    const QPoint ascii(cell.left() + cell.width() * 3 / 4, cell.top() + 8);
    const QPoint hex(cell.left() + cell.width() / 4, cell.top() + 8);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, hex);
    QCOMPARE(changed.count(), 0); // already selected
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, ascii);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][1].toInt(), 0);
    QCOMPARE(g.CellValue(b, 0).toString(), QStringLiteral("ASCII"));
    QVERIFY(!g.CellEditor()); // radio cells need no editor
    // B's mask cell has no value, so nothing follows the comma.
    QCOMPARE(GetsParamsByGridRow(&g, b), QStringLiteral("ASCII,"));
}

void TestParamGrid::comboChoiceCommits() {
    TCatalogue cat;
    FillBasic(cat);
    TSession s;
    s.Build(cat.Db());
    s.Show();
    TcxVerticalGrid& g = s.grid;
    QSignalSpy changed(&g, &TcxVerticalGrid::cellValueChanged);
    g.EditCell(s.Cmd("A"), 1);
    auto* combo = qobject_cast<QComboBox*>(g.CellEditor());
    QVERIFY(combo);
    // setCurrentIndex alone does not emit activated, so it is emitted by hand as a pick would;
    // index 2 is "z".
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    QVERIFY(!g.CellEditor());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(g.CellValue(s.Cmd("A"), 1).toString(), QStringLiteral("z"));
    // A rebuild while an editor is open drops the editor without a commit.
    g.EditCell(s.Cmd("A"), 0);
    QVERIFY(g.CellEditor());
    // A rebuild while the editor is open closes it without emitting a change, so the count stays
    // 1.
    s.Build(cat.Db());
    QVERIFY(!g.CellEditor());
    QCOMPARE(changed.count(), 1);
}

void TestParamGrid::keyboardExpansionIsReported() {
    TCatalogue cat;
    FillBasic(cat);
    TSession s;
    s.Build(cat.Db());
    s.Show();
    TcxVerticalGrid& g = s.grid;
    QSignalSpy byKey(&g, &TcxVerticalGrid::rowExpandedByKey);
    g.setFocus();
    // The current index is put on uart's header column, where the arrow keys act on expansion.
    g.setCurrentIndex(g.GridModel()->IndexOf(s.Catg("uart"), 0));
    QTest::keyClick(&g, Qt::Key_Right);
    QVERIFY(g.IsRowExpanded(s.Catg("uart")));
    QCOMPARE(byKey.count(), 1);
    QCOMPARE(byKey[0][0].value<TGridRow*>(), s.Catg("uart"));
    // Left collapses without a report, so after Plus expands it again the count is 2.
    QTest::keyClick(&g, Qt::Key_Left);
    QVERIFY(!g.IsRowExpanded(s.Catg("uart")));
    QTest::keyClick(&g, Qt::Key_Plus);
    QCOMPARE(byKey.count(), 2);
    // Program and mouse expansion are not reported as keyboard expansion.
    g.SetRowExpanded(s.Catg("uart"), false);
    g.SetRowExpanded(s.Catg("uart"), true);
    QCOMPARE(byKey.count(), 2);
}

void TestParamGrid::changeHandlerMayRebuildGrid() {
    TCatalogue cat;
    FillBasic(cat);
    TSession s;
    s.Build(cat.Db());
    s.Show();
    TcxVerticalGrid& g = s.grid;
    int rebuilds = 0;
    connect(&g, &TcxVerticalGrid::cellValueChanged, &g, [&] {
        ++rebuilds;
        s.Build(cat.Db());
    });
    // Tab commits, the handler rebuilds: the walk to the next cell stops there.
    g.EditCell(s.Cmd("A"), 0);
    auto* edit = qobject_cast<QLineEdit*>(g.CellEditor());
    QVERIFY(edit);
    QTest::keyClicks(edit, "x");
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(rebuilds, 1);
    // The rebuild replaced every row, so there is no current row to move on from.
    QVERIFY(!g.CurrentRow());
    // A press elsewhere commits first; the press then works on the rebuilt grid.
    g.EditCell(s.Cmd("A"), 2);
    edit = qobject_cast<QLineEdit*>(g.CellEditor());
    QVERIFY(edit);
    QTest::keyClicks(edit, "y");
    // The press first commits "y", which rebuilds the grid; the click is then resolved on the new
    // rows, leaving the rebuilt A current with an editor open.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, s.CellCentre("A", 0));
    QCOMPARE(rebuilds, 2);
    QCOMPARE(g.CurrentRow(), s.Cmd("A"));
    QVERIFY(g.CellEditor());
}

QTEST_MAIN(TestParamGrid)
#include "tst_paramgrid.moc"
