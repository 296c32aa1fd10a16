/*
 * Exercises TSqliteDb and TSqlQuery against a file in a temporary directory: init recreates tables
 * t and u with a known mix of text, NULL and real values before each test, and cleanup closes the
 * connection after it. The tests cover stepping through rows by column name in any letter case,
 * value conversions, duplicate column names from a join, reopening a query, errors raised as
 * TDbError that name the database file, and a query that outlives a close and reopen of its
 * connection.
 */
#include "catalogue/Sqlite.h"

#include <QTemporaryDir>
#include <QtTest>

class TstSqlite : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    TSqliteDb FDb;

private slots:
    void init() {
        // The file stays in FDir between tests, so both tables are dropped before being created
        // again; row 2 holds NULLs and row 3 a text starting with digits, used by conversions.
        FDb.Open(FDir.filePath("t.db"));
        FDb.Exec("DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS u;"
                 "CREATE TABLE t (id INTEGER, name varchar, r REAL);"
                 "CREATE TABLE u (id INTEGER, name varchar);"
                 "INSERT INTO t VALUES (1, 'one', 1.5), (2, NULL, NULL), (3, '12abc', 2.9);"
                 "INSERT INTO u VALUES (1, 'u-one');");
    }
    void cleanup() { FDb.Close(); }

    void stepsThroughRowsByName() {
        TSqlQuery q(FDb);
        q.Open("SELECT * FROM t ORDER BY id");
        QStringList names;
        QList<qint64> ids;
        for (; !q.Eof(); q.Next()) {
            // Column names are given as "NAME" and "Id" against lower-case columns, so lookups
            // must ignore case.
            names << q.AsString("NAME");
            ids << q.AsInteger("Id");
        }
        // The NULL name of row 2 reads as an empty string.
        QCOMPARE(names, QStringList({"one", "", "12abc"}));
        QCOMPARE(ids, QList<qint64>({1, 2, 3}));
        q.Next(); // stays at the end
        QVERIFY(q.Eof());
    }

    void conversions() {
        TSqlQuery q(FDb);
        q.Open("SELECT name, r FROM t WHERE id = ?", {"3"});
        // AsInteger takes the leading digits of '12abc' as 12 and cuts 2.9 down to 2, while
        // AsString of the same real gives "2.9".
        QCOMPARE(q.AsInteger("name"), qint64(12));
        QCOMPARE(q.AsInteger("r"), qint64(2));
        QCOMPARE(q.AsString("r"), QString("2.9"));
        q.Open("SELECT name, r FROM t WHERE id = ?", {"2"});
        // For row 2 the NULL name is reported by IsNull, reads as an empty string and the NULL
        // real as 0.
        QVERIFY(q.IsNull("name"));
        QCOMPARE(q.AsString("name"), QString());
        QCOMPARE(q.AsInteger("r"), qint64(0));
    }

    void joinKeepsFirstOfDuplicateNames() {
        TSqlQuery q(FDb);
        q.Open("SELECT * FROM t LEFT JOIN u ON u.id = t.id ORDER BY t.id");
        // Both t and u have id and name; lookup by name returns the first column with that name,
        // so "name" is t's "one", not u's "u-one".
        QCOMPARE(q.AsString("name"), QString("one"));
        QVERIFY(q.HasField("r"));
    }

    void reopenDiscardsPreviousResult() {
        TSqlQuery q(FDb);
        // After Next moves to row 2, a second Open of the same query starts again at row 1; an
        // empty result is at Eof immediately.
        q.Open("SELECT id FROM t ORDER BY id");
        q.Next();
        q.Open("SELECT id FROM t ORDER BY id");
        QCOMPARE(q.AsInteger("id"), qint64(1));
        q.Open("SELECT id FROM t WHERE id > 99");
        QVERIFY(q.Eof());
    }

    // Each row fails either in Open or, when field is set, in reading that field: an unknown
    // column or a read with no current row.
    void errorsAreThrown_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("field");
        QTest::newRow("syntax") << "SELEKT 1" << QStringList() << "";
        QTest::newRow("missing table") << "SELECT * FROM nowhere" << QStringList() << "";
        QTest::newRow("value count") << "SELECT * FROM t WHERE id = ?" << QStringList() << "";
        QTest::newRow("unknown field") << "SELECT id FROM t" << QStringList() << "name";
        QTest::newRow("read past end") << "SELECT id FROM t WHERE id > 99" << QStringList() << "id";
        QTest::newRow("empty statement") << "  -- nothing" << QStringList() << "";
    }
    void errorsAreThrown() {
        QFETCH(QString, sql);
        QFETCH(QStringList, params);
        QFETCH(QString, field);
        TSqlQuery q(FDb);
        try {
            q.Open(sql, params);
            if (!field.isEmpty())
                q.AsString(field);
            QFAIL("no error");
        } catch (const TDbError& e) {
            // The message must name the database file, and the same query object must still run a
            // new statement afterwards.
            QVERIFY2(e.sMessage().contains(FDir.filePath("t.db")), qPrintable(e.sMessage()));
        }
        q.Open("SELECT count(*) AS n FROM t"); // still usable
        QCOMPARE(q.AsInteger("n"), qint64(3));
    }

    void statementOfClosedConnectionIsNotReused() {
        TSqlQuery q(FDb);
        // q holds a statement from the connection that is then closed; after reopening, Open must
        // prepare it again on the new connection and return row 1. Release is called while FDb is
        // still open.
        q.Open("SELECT id FROM t ORDER BY id");
        FDb.Close();
        FDb.Open(FDir.filePath("t.db"));
        q.Open("SELECT id FROM t ORDER BY id");
        QCOMPARE(q.AsInteger("id"), qint64(1));
        q.Release();
    }
};

QTEST_GUILESS_MAIN(TstSqlite)
#include "tst_Sqlite.moc"
