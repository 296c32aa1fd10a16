/*
 * Checks how TDmDatabase builds query orders from the category, cmd and param tables, and how it
 * reads the perform table. Each test gets a fresh temporary program folder and a new database in
 * it. The test fills rows with raw SQL over a second connection, then calls DefQueryOrders or a
 * query method. It checks the command words in order, the parameter order and the copied parameter
 * fields. A failed rebuild must leave the given orders as they were.
 */
#include "catalogue/DmDatabase.h"
#include "model/Order.h"
#include "settings/Public.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
struct TrParamRow {
    QString sCmd;
    int iOrder;
    QString sName;
};

// Collects the parameter names in the order the order holds them, so the comparisons check
// param_order sorting.
QStringList ParamNames(const TQueryOrder& AOrder) {
    QStringList names;
    for (int i = 0; i < AOrder.Params().Count(); ++i)
        names << AOrder.Params().GetItem(i)->sParamName();
    return names;
}

// Keeps only query orders; OrderCast yields null for the other kinds, which are skipped.
QStringList QueryWords(const TOrders& AOrders) {
    QStringList words;
    for (const TOrderPtr& o : AOrders)
        if (auto q = OrderCast<TQueryOrder>(o))
            words << q->sCmdWord();
    return words;
}
} // namespace

class TstCatalogueQueries : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TDmDatabase> FDb;

    // Opens a separate connection to the same file for each statement, so rows are written
    // independently of the tested object.
    void Exec(const QString& AsSql) {
        TSqliteDb raw;
        raw.Open(FDb->DbFile());
        raw.Exec(AsSql);
    }
    void AddCatg(const QString& AsName, const QString& AsParent, double AdOrder) {
        // Names are spliced straight into the SQL, so test names must not contain quotes.
        Exec(QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_own_category, catg_order, "
                            "catg_expand) VALUES ('%1', 'Caption %1', '%2', %3, 1)")
                 .arg(AsName, AsParent)
                 .arg(AdOrder));
    }
    void AddCmd(const QString& AsName, const QString& AsCatg, double AdOrder) {
        Exec(QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES ('%1', '%2', %3)")
                 .arg(AsName, AsCatg)
                 .arg(AdOrder));
    }
    void AddParam(const QString& AsCmd, double AdOrder, const QString& AsName) {
        // Every parameter gets the same type and option list; only the name-derived columns and
        // the owner differ, which lets tests tell rows apart by name.
        Exec(QStringLiteral(
                 "INSERT INTO param (param_name, param_caption, param_hint, param_type, param_optional, "
                 "param_def, param_own_cmd, param_order) VALUES ('%2', 'cap %2', 'hint %2', "
                 "'TcxComboBoxProperties', 'A,\"B C\"', 'def %2', '%1', %3)")
                 .arg(AsCmd, AsName)
                 .arg(AdOrder));
    }

private slots:
    void init() {
        // The override must be set before TDmDatabase is built, so that its file lands in the
        // temporary folder.
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        SetAppDirOverride(FDir->path());
        FDb = std::make_unique<TDmDatabase>();
    }
    void cleanup() {
        // The reverse order matters: the database closes before the override is cleared and the
        // folder is deleted.
        FDb.reset();
        SetAppDirOverride(QString());
        FDir.reset();
    }

    void emptyCatalogueGivesNoOrders() {
        TOrders orders;
        // The prefilled order must vanish, so DefQueryOrders clears the list even when the
        // catalogue yields nothing.
        orders.AddQuery("OLD");
        FDb->DefQueryOrders(orders);
        QCOMPARE(orders.Count(), 0);
        QVERIFY(FDb->QueryCatgs().Eof());
        QVERIFY(FDb->QueryPfm().Eof());
    }

    // IP's category has two subcategories; its three parameters must still appear once each, not
    // once per subcategory.
    void commandUnderCategoryWithSubCategoriesGetsParamsOnce() {
        AddCatg("net", "Dev", 1);
        AddCatg("net_a", "net", 1);
        AddCatg("net_b", "net", 2);
        AddCmd("IP", "net", 5);
        // Stored out of order: param_order decides.
        AddParam("IP", 3, "gw");
        AddParam("IP", 1, "mode");
        AddParam("IP", 2, "addr");
        AddCmd("PORT", "net_a", 1);
        AddParam("PORT", 1, "port");
        TOrders orders;
        FDb->DefQueryOrders(orders);
        QCOMPARE(QueryWords(orders), QStringList({"PORT", "IP"})); // path net/net_a, then cmd_order
        auto ip = orders.FindQueryCmd("IP");
        QVERIFY(ip);
        QCOMPARE(ParamNames(*ip), QStringList({"mode", "addr", "gw"}));
        QCOMPARE(ip->sCatg(), QString("net"));
        QCOMPARE(ParamNames(*orders.FindQueryCmd("PORT")), QStringList({"port"}));
    }

    // Every parameter column is copied into the order unchanged, including the quoted option list.
    void parameterDescriptionIsCopied() {
        AddCatg("sys", "Dev", 1);
        AddCmd("NAME", "sys", 1);
        AddParam("NAME", 1, "name");
        TOrders orders;
        FDb->DefQueryOrders(orders);
        QCOMPARE(orders.Count(), 1);
        auto q = OrderCast<TQueryOrder>(orders.GetItem(0));
        QVERIFY(q);
        // The text to send is "AT+" followed by the command word and a CR.
        QCOMPARE(q->sToSendText(), QString("AT+NAME\r"));
        QCOMPARE(q->OrderStatus(), osUnExecuted);
        const TOdrParam* p = q->Params().GetItem(0);
        QCOMPARE(p->sParamName(), QString("name"));
        QCOMPARE(p->sParamCaption(), QString("cap name"));
        QCOMPARE(p->sParamHint(), QString("hint name"));
        QCOMPARE(p->sParamType(), QString("TcxComboBoxProperties"));
        QCOMPARE(p->sParamOptional(), QString("A,\"B C\""));
        QCOMPARE(p->sParamDef(), QString("def name"));
        QCOMPARE(p->sParamOwnCmd(), QString("NAME"));
        // No value has been queried yet, so this field starts empty.
        QCOMPARE(p->sParamQueried(), QString());
    }

    // Six nested levels, each with one command. Only the first five levels yield commands, while
    // QueryCatgs still lists all six categories.
    void onlyFiveLevelsAreQueried() {
        QString parent = "Dev";
        for (int level = 1; level <= 6; ++level) {
            const QString name = QStringLiteral("L%1").arg(level);
            AddCatg(name, parent, 1);
            AddCmd(QStringLiteral("CMD%1").arg(level), name, level);
            parent = name;
        }
        TOrders orders;
        FDb->DefQueryOrders(orders);
        QCOMPARE(QueryWords(orders), QStringList({"CMD1", "CMD2", "CMD3", "CMD4", "CMD5"}));
        int catgs = 0;
        // QueryCatgs hands back a reference to one query object that is walked in place.
        for (TSqlQuery& q = FDb->QueryCatgs(); !q.Eof(); q.Next())
            ++catgs;
        QCOMPARE(catgs, 6); // the sixth level still gets its grid row
    }

    // Empty categories add nothing. A command without parameters gets an order with zero
    // parameters. A parameter naming no command is ignored.
    void rowsWithoutCommandsOrParamsAddNothing() {
        AddCatg("empty", "Dev", 1);
        AddCatg("empty_sub", "empty", 1);
        AddCatg("bare", "Dev", 2);
        AddCmd("RESET", "bare", 1);
        AddParam("GHOST", 1, "orphan"); // names no command
        TOrders orders;
        FDb->DefQueryOrders(orders);
        QCOMPARE(QueryWords(orders), QStringList({"RESET"}));
        QCOMPARE(orders.FindQueryCmd("RESET")->Params().Count(), 0);
    }

    // Two commands share cmd_order 1; their parameters must still be grouped by owner and not
    // mixed by equal positions.
    void equalCommandOrdersKeepParamsApart() {
        AddCatg("c", "Dev", 1);
        AddCmd("X", "c", 1);
        AddCmd("Y", "c", 1);
        for (int i = 1; i <= 3; ++i) {
            AddParam("X", i, QStringLiteral("x%1").arg(i));
            AddParam("Y", i, QStringLiteral("y%1").arg(i));
        }
        TOrders orders;
        FDb->DefQueryOrders(orders);
        QCOMPARE(orders.Count(), 2);
        QCOMPARE(ParamNames(*orders.FindQueryCmd("X")), QStringList({"x1", "x2", "x3"}));
        QCOMPARE(ParamNames(*orders.FindQueryCmd("Y")), QStringList({"y1", "y2", "y3"}));
    }

    void rebuildReplacesOrdersAndKeepsPriorReply() {
        AddCatg("c", "Dev", 1);
        AddCmd("A", "c", 1);
        AddParam("A", 1, "a");
        TOrders orders;
        orders.setSPriorRcv("+OK=1");
        orders.AddSave("A", "5");
        // Building twice must not duplicate orders. The save order added before is gone too, while
        // the prior reply text survives.
        FDb->DefQueryOrders(orders);
        FDb->DefQueryOrders(orders);
        QCOMPARE(orders.Count(), 1);
        QCOMPARE(orders.FindQueryCmd("A")->Params().Count(), 1);
        QCOMPARE(orders.sPriorRcv(), QString("+OK=1"));
    }

    void failedQueryLeavesOrdersAlone() {
        // Replaces param with a table lacking the expected columns, so the query fails.
        Exec("DROP TABLE param; CREATE TABLE param (x varchar);");
        TOrders orders;
        orders.AddQuery("KEEP");
        // The failure must throw TDbError before the list is touched, so "KEEP" remains.
        QVERIFY_THROWS_EXCEPTION(TDbError, FDb->DefQueryOrders(orders));
        QCOMPARE(QueryWords(orders), QStringList({"KEEP"}));
    }

    // Rows are inserted out of order; pfm_order decides, and pfm_bolda reads back as an integer.
    void performRowsInOrder() {
        Exec("INSERT INTO perform (pfm_name, pfm_caption, pfm_bolda, pfm_content, pfm_order) VALUES "
             "('B', 'b', 0, 'AT+B[0d]', 2), ('A', 'a', 1, '', 1)");
        QStringList names;
        for (TSqlQuery& q = FDb->QueryPfm(); !q.Eof(); q.Next())
            names << q.AsString("pfm_name") + ":" + QString::number(q.AsInteger("pfm_bolda"));
        QCOMPARE(names, QStringList({"A:1", "B:0"}));
    }
};

QTEST_GUILESS_MAIN(TstCatalogueQueries)
#include "tst_CatalogueQueries.moc"
