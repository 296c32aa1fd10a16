// The sample catalogue built beside the programs: it loads, its schema is the program's own,
// and its content meets what the grid, the perform toolbar and the module simulator expect.
#include "TestSupport.h"
#include "catalogue/DmDatabase.h"
#include "model/Order.h"
#include "settings/Public.h"
#include "util/ProFun.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Every param_type in the sample must be one of these kinds, and everyParameterIsUsable also
// requires each kind to occur at least once, so a kind added here must appear in the catalogue
// too.
const QStringList EDITOR_KINDS = {"TcxComboBoxProperties", "TcxRadioGroupProperties", "TcxTextEditProperties",
                                  "TcxMaskEditProperties"};

// Maps each table name to its CREATE statement; sqlite_sequence is skipped because SQLite adds it
// by itself for AUTOINCREMENT tables. Comparing the SQL text means column order, types and
// constraints must match exactly.
QHash<QString, QString> Schema(const QString& AsFile) {
    TSqliteDb db;
    db.Open(AsFile);
    TSqlQuery q(db);
    QHash<QString, QString> tables;
    for (q.Open("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'");
         !q.Eof(); q.Next())
        tables.insert(q.AsString("name"), q.AsString("sql"));
    return tables;
}
} // namespace

class TstSampleCatalogue : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // FDb is the program's own view of the copied catalogue; FRaw is a second plain connection to
    // the same file (FDb->DbFile()) for direct SQL checks.
    std::unique_ptr<TDmDatabase> FDb;
    std::unique_ptr<TSqliteDb> FRaw;

    // Returns column "v" of the first row, or an empty string when there is none, so every query
    // passed in must alias its result as v.
    QString Scalar(const QString& AsSql) {
        TSqlQuery q(*FRaw);
        q.Open(AsSql);
        return q.Eof() ? QString() : q.AsString("v");
    }

private slots:
    // The built data.db is copied into the temporary directory and the app directory is pointed
    // there before TDmDatabase is constructed, so the tests work on a copy; FRaw is opened only
    // after FDb because it takes its path from FDb->DbFile().
    void initTestCase() {
        const QString built = BuildDir() + "/data.db";
        QVERIFY2(QFile::exists(built), qPrintable("not built: " + built));
        QVERIFY(QFile::copy(built, FDir.filePath("data.db")));
        SetAppDirOverride(FDir.path());
        FDb = std::make_unique<TDmDatabase>();
        FRaw = std::make_unique<TSqliteDb>();
        FRaw->Open(FDb->DbFile());
    }
    // FRaw is closed first, then FDb, and the override is cleared last.
    void cleanupTestCase() {
        FRaw.reset();
        FDb.reset();
        SetAppDirOverride(QString());
    }

    void schemaIsTheProgramsOwn() {
        QTemporaryDir fresh;
        // Constructing and destroying a TDmDatabase in an empty directory makes a fresh data.db,
        // the schema the program creates itself; the override is restored before comparing so FDb
        // keeps its sample copy.
        SetAppDirOverride(fresh.path());
        { TDmDatabase db; }
        SetAppDirOverride(FDir.path());
        const auto expected = Schema(fresh.filePath("data.db"));
        QCOMPARE(expected.size(), 5);
        QCOMPARE(Schema(FDb->DbFile()), expected);
    }

    void holdsItsOptionsAlready() {
        // The option table is already filled with 15 rows, readable through QueryOptStr and
        // QueryOptBool.
        QCOMPARE(Scalar("SELECT count(*) AS v FROM option"), QString("15"));
        QCOMPARE(FDb->QueryOptStr("company_short_name"), QString("QLX"));
        QCOMPARE(FDb->QueryOptStr("product_name"), QString("ETH"));
        QVERIFY(FDb->QueryOptBool("default_use_udp"));
    }

    void oneQueryOrderPerCommandWithParamsInOrder() {
        TOrders orders;
        FDb->DefQueryOrders(orders);
        // Scalar returns text, so the order count is turned into a string for the comparison.
        QCOMPARE(QString::number(orders.Count()), Scalar("SELECT count(*) AS v FROM cmd"));
        QVERIFY(orders.Count() >= 20);
        int maxParams = 0, minParams = 99;
        for (const TOrderPtr& o : orders) {
            auto q = OrderCast<TQueryOrder>(o);
            QVERIFY(q);
            QStringList got;
            for (int i = 0; i < q->Params().Count(); ++i)
                got << q->Params().GetItem(i)->sParamName();
            QStringList want;
            TSqlQuery p(*FRaw);
            // The expected parameter names come straight from the param table, sorted by
            // param_order, and must equal the order's own list name by name and position.
            for (p.Open("SELECT param_name FROM param WHERE param_own_cmd = ? ORDER BY param_order",
                        {q->sCmdWord()});
                 !p.Eof(); p.Next())
                want << p.AsString("param_name");
            QCOMPARE(got, want);
            QCOMPARE(q->sCatg(), Scalar("SELECT cmd_own_category AS v FROM cmd WHERE cmd_name = '" +
                                        q->sCmdWord() + "'"));
            maxParams = qMax(maxParams, got.size());
            minParams = qMin(minParams, got.size());
        }
        // Together these require at least one command without parameters and a widest command with
        // exactly five.
        QCOMPARE(minParams, 0);
        QCOMPARE(maxParams, 5);
    }

    void everyParameterIsUsable() {
        QSet<QString> kinds;
        TSqlQuery q(*FRaw);
        for (q.Open("SELECT * FROM param"); !q.Eof(); q.Next()) {
            const QString where = q.AsString("param_own_cmd") + "." + q.AsString("param_name");
            const QString kind = q.AsString("param_type");
            const QString def = q.AsString("param_def");
            const QString choices = q.AsString("param_optional");
            QVERIFY2(EDITOR_KINDS.contains(kind), qPrintable(where));
            QVERIFY2(!def.isEmpty(), qPrintable(where + ": the simulator needs a starting value"));
            kinds.insert(kind);
            // Radio groups split their choices with SplitByComma, combo boxes with a plain comma
            // split; either way the default must be one of the choices, and text and mask editors
            // must have no choices at all.
            if (kind == "TcxRadioGroupProperties") {
                QVERIFY2(SplitByComma(choices).contains(def), qPrintable(where));
            } else if (kind == "TcxComboBoxProperties") {
                QVERIFY2(choices.split(',').contains(def), qPrintable(where));
            } else {
                QVERIFY2(choices.isEmpty(), qPrintable(where));
            }
        }
        QCOMPARE(kinds.size(), EDITOR_KINDS.size());
        // At least one combo box must list a quoted choice containing a space, matched by LIKE
        // '%"% %"%'.
        QVERIFY(!Scalar("SELECT param_optional AS v FROM param WHERE param_type = 'TcxComboBoxProperties' "
                        "AND param_optional LIKE '%\"% %\"%'")
                     .isEmpty());
    }

    void categoryTreeHasDepthAndACollapsedRow() {
        QHash<QString, QString> parent;
        for (TSqlQuery& q = FDb->QueryCatgs(); !q.Eof(); q.Next())
            parent.insert(q.AsString("catg_name"), q.AsString("catg_own_category"));
        int deepest = 0;
        for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
            int depth = 1;
            // Walks up from a category until the parent is "Dev": a category directly under "Dev"
            // has depth 1, one under such a category depth 2. A missing parent or more than 5
            // levels fails the test, which also ends any loop in the data.
            for (QString p = it.value(); p != "Dev"; p = parent.value(p))
                QVERIFY2(++depth <= 5 && parent.contains(p), qPrintable(it.key()));
            deepest = qMax(deepest, depth);
        }
        QCOMPARE(deepest, 3);
        // At least one category row must be stored collapsed (catg_expand = 0).
        QVERIFY(!Scalar("SELECT catg_name AS v FROM category WHERE catg_expand = 0").isEmpty());
    }

    void performMacrosCoverTheirForms() {
        QStringList bold, empty, crlf;
        // The perform macros must include at least one bold entry (pfm_bolda 1), one with empty
        // content and one whose content holds a line break written as [0d][0a].
        for (TSqlQuery& q = FDb->QueryPfm(); !q.Eof(); q.Next()) {
            if (q.AsInteger("pfm_bolda") == 1)
                bold << q.AsString("pfm_name");
            if (q.AsString("pfm_content").isEmpty())
                empty << q.AsString("pfm_name");
            if (q.AsString("pfm_content").contains("[0d][0a]"))
                crlf << q.AsString("pfm_name");
        }
        QVERIFY(!bold.isEmpty());
        QVERIFY(!empty.isEmpty());
        QVERIFY(!crlf.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstSampleCatalogue)
#include "tst_SampleCatalogue.moc"
