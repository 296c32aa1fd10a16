/*
 * Tests how TDmDatabase picks its file, creates the schema and default options, reads and writes
 * options, and reports errors. Each test runs in a fresh temporary folder set as the program
 * folder. Some tests also redirect XDG_CONFIG_HOME to steer the fallback to the user's folder. The
 * helpers open their own TSqliteDb connections to inspect or change the file apart from the tested
 * object. Environment and permission changes are undone before any comparison, so a failing check
 * cannot leave them behind.
 */
#include "catalogue/DmDatabase.h"
#include "settings/Public.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {
// The ten option keys a first start writes; option row counts are checked against this size.
const QStringList DEFAULT_KEYS = {
    "company_name",     "company_short_name", "website",        "technical_support", "product_name",
    "eth_fw_up_enable", "use_uart_enable",    "use_udp_enable", "default_use_udp",   "multi_lang_enable",
};

// Runs one statement on a file behind the module's back, as someone editing it by hand.
void RawExec(const QString& AsFile, const QString& AsSql) {
    TSqliteDb db;
    db.Open(AsFile);
    db.Exec(AsSql);
}

// The statement must name its count column "n"; the value comes from the first row.
qint64 RawCount(const QString& AsFile, const QString& AsSql) {
    TSqliteDb db;
    db.Open(AsFile);
    TSqlQuery q(db);
    q.Open(AsSql);
    return q.AsInteger(QStringLiteral("n"));
}

// Returns an empty array if the file cannot be opened; used for byte-for-byte comparisons.
QByteArray ReadAll(const QString& AsFile) {
    QFile f(AsFile);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A database with only an option table holding a marker company name.
void MakeMarkedDb(const QString& AsFile, const QString& AsMarker) {
    // The table has the full option shape, so TDmDatabase can read company_name back as the marker
    // and tell which file it opened.
    RawExec(AsFile,
            QStringLiteral("CREATE TABLE \"option\" (opt_key varchar NOT NULL, opt_value varchar NOT NULL, "
                           "opt_caption varchar, opt_type varchar, PRIMARY KEY (opt_key));"
                           "INSERT INTO option VALUES ('company_name', '%1', '', 'OEM');")
                .arg(AsMarker));
}
} // namespace

class TstDmDatabase : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> FDir;
    QString Path(const QString& AsName) const { return FDir->filePath(AsName); }

private slots:
    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        SetAppDirOverride(FDir->path());
    }
    void cleanup() {
        SetAppDirOverride(QString());
        FDir.reset();
    }

    // data.db wins when both files exist. EthCare.db is used only when it is alone. With neither
    // file, a new data.db is created holding the default options.
    void fileChoice_data() {
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("hasEthCare");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QString>("expectedCompany");
        QTest::newRow("both") << true << true << "data.db"
                              << "DATA";
        QTest::newRow("data.db only") << true << false << "data.db"
                                      << "DATA";
        QTest::newRow("EthCare.db only") << false << true << "EthCare.db"
                                         << "ETHCARE";
        QTest::newRow("neither") << false << false << "data.db"
                                 << "QLX IOT";
    }
    void fileChoice() {
        QFETCH(bool, hasData);
        QFETCH(bool, hasEthCare);
        QFETCH(QString, expectedFile);
        QFETCH(QString, expectedCompany);
        if (hasData)
            MakeMarkedDb(Path("data.db"), "DATA");
        if (hasEthCare)
            MakeMarkedDb(Path("EthCare.db"), "ETHCARE");
        TDmDatabase db;
        QCOMPARE(db.DbFile(), Path(expectedFile));
        QCOMPARE(db.QueryOptStr("company_name"), expectedCompany);
        // The chosen file is the only one touched; EthCare.db alone never spawns a data.db.
        QCOMPARE(QFile::exists(Path("data.db")), hasData || !hasEthCare);
        QCOMPARE(QFile::exists(Path("EthCare.db")), hasEthCare);
    }

    // Installed in a folder the user cannot write: the first start copies the installed
    // catalogue into the user's folder and works on the copy; the next start reuses it.
    void readOnlyProgramFolderCopiesCatalogue_data() {
        QTest::addColumn<QString>("installed");
        QTest::newRow("data.db") << "data.db";
        QTest::newRow("EthCare.db") << "EthCare.db";
    }
    void readOnlyProgramFolderCopiesCatalogue() {
        QFETCH(QString, installed);
        // Permission bits do not stop root, so the read-only case cannot be produced.
        if (geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        MakeMarkedDb(Path(installed), "INSTALLED");
        const QByteArray before = ReadAll(Path(installed));
        QTemporaryDir homeDir;
        const QString home = homeDir.path();
        // The old value is kept so it can be restored; the user's folder is derived from this
        // variable.
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.toUtf8());
        // Drops the owner's write bit, so the program folder cannot hold a new or edited
        // catalogue.
        QVERIFY(QFile::setPermissions(FDir->path(), QFile::ReadOwner | QFile::ExeOwner));
        QString firstFile, secondFile, company;
        {
            TDmDatabase db;
            firstFile = db.DbFile();
            db.InsOptItem("company_name", "EDITED", "", "OEM");
        }
        {
            TDmDatabase db;
            secondFile = db.DbFile();
            company = db.QueryOptStr("company_name");
        }
        // Restores write access and the environment before any QCOMPARE, since a failing compare
        // returns at once and would leave the folder undeletable.
        QFile::setPermissions(FDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_HOME", oldHome);
        // The copy is always named data.db under atconfig, even when the installed file was
        // EthCare.db.
        QCOMPARE(firstFile, home + "/atconfig/data.db");
        QCOMPARE(secondFile, firstFile);
        QCOMPARE(company, QString("EDITED"));
        // The edit went to the copy; the installed file keeps its original bytes.
        QCOMPARE(ReadAll(Path(installed)), before);
    }

    // A first start with no file creates data.db, all five tables, and every default option with
    // its value, caption and type.
    void firstStartCreatesTablesAndOptions() {
        {
            TDmDatabase db;
            QCOMPARE(db.QueryOptStr("company_name"), QString("QLX IOT"));
            QCOMPARE(db.QueryOptStr("company_short_name"), QString("QLX"));
            QCOMPARE(db.QueryOptStr("product_name"), gsProductName);
            QVERIFY(db.QueryOptStr("website").startsWith("https://"));
            QVERIFY(db.QueryOptStr("technical_support").startsWith("https://"));
            // Each flag defaults to "1", which QueryOptBool reads as true.
            for (const char* flag : {"eth_fw_up_enable", "use_uart_enable", "use_udp_enable",
                                     "default_use_udp", "multi_lang_enable"})
                QVERIFY2(db.QueryOptBool(flag), flag);
            TSqlQuery& q = db.QueryOpt("eth_fw_up_enable");
            QCOMPARE(q.AsString("opt_caption"), QString("ETH固件升级（1:启用 0:禁用）"));
            QCOMPARE(q.AsString("opt_type"), QString("SYS"));
            QCOMPARE(db.QueryOpt("website").AsString("opt_type"), QString("OEM"));
            QCOMPARE(db.QueryOpt("company_name").AsString("opt_caption"), QString("公司名称"));
        }
        const QString file = Path("data.db");
        // Exactly the default keys are written, nothing more.
        QCOMPARE(RawCount(file, "SELECT count(*) AS n FROM option"), qint64(DEFAULT_KEYS.size()));
        QCOMPARE(RawCount(file, "SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name IN "
                                "('category', 'cmd', 'param', 'perform', 'option')"),
                 qint64(5));
        // SQLite keeps the statement from the table name on, with its CR LF lines.
        TSqliteDb raw;
        raw.Open(file);
        TSqlQuery q(raw);
        q.Open("SELECT sql FROM sqlite_master WHERE name = 'cmd'");
        // The stored statement must match character for character, including the CR LF line ends
        // and the constraint name.
        QCOMPARE(q.AsString("sql"), QString("CREATE TABLE \"cmd\" (\r\n"
                                            "\"cmd_id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
                                            "\"cmd_name\"  varchar NOT NULL,\r\n"
                                            "\"cmd_own_category\"  varchar NOT NULL,\r\n"
                                            "\"cmd_order\"  REAL NOT NULL,\r\n"
                                            "CONSTRAINT \"命令字\" UNIQUE (\"cmd_name\" ASC)\r\n"
                                            ")"));
        q.Open("SELECT sql FROM sqlite_master WHERE name = 'option'");
        QCOMPARE(q.AsString("sql"), QString("CREATE TABLE \"option\" (\r\n"
                                            "\"opt_key\"  varchar NOT NULL,\r\n"
                                            "\"opt_value\"  varchar NOT NULL,\r\n"
                                            "\"opt_caption\"  varchar,\r\n"
                                            "\"opt_type\"  varchar,\r\n"
                                            "PRIMARY KEY (\"opt_key\" ASC)\r\n"
                                            ")"));
    }

    // A restart keeps edited values and writes back only the deleted defaults.
    void restartKeepsValuesAndRestoresDeletedOptions() {
        { TDmDatabase db; }
        const QString file = Path("data.db");
        RawExec(file, "UPDATE option SET opt_value = '0' WHERE opt_key = 'use_uart_enable';"
                      "UPDATE option SET opt_value = 'ACME' WHERE opt_key = 'company_short_name';"
                      "DELETE FROM option WHERE opt_key IN ('default_use_udp', 'website');");
        // Two starts show that the second start neither adds rows nor overwrites the restored
        // values.
        for (int start = 0; start < 2; ++start) {
            TDmDatabase db;
            QCOMPARE(db.QueryOptStr("use_uart_enable"), QString("0"));
            QVERIFY(!db.QueryOptBool("use_uart_enable"));
            QCOMPARE(db.QueryOptStr("company_short_name"), QString("ACME"));
            QCOMPARE(db.QueryOptStr("default_use_udp"), QString("1"));
            QCOMPARE(db.QueryOptStr("website"), QString("https://www.example.com/"));
        }
        // After both starts the table again holds exactly the ten default keys.
        QCOMPARE(RawCount(file, "SELECT count(*) AS n FROM option"), qint64(DEFAULT_KEYS.size()));
    }

    // Only the exact text "1" reads as true; padded, prefixed or worded values are false.
    void queryOptBool_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("01") << "01" << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("blank 1") << " 1" << false;
        QTest::newRow("1 blank") << "1 " << false;
        QTest::newRow("empty") << "" << false;
    }
    void queryOptBool() {
        QFETCH(QString, value);
        QFETCH(bool, expected);
        TDmDatabase db;
        db.InsOptItem("flag", value, "caption", "SYS");
        QCOMPARE(db.QueryOptBool("flag"), expected);
        // b starts opposite to the expectation, so a call that failed to write it would be caught.
        bool b = !expected;
        QVERIFY(db.QueryOptKeyExist("flag", b));
        QCOMPARE(b, expected);
    }

    // A missing key gives false, an empty string and an empty query, and the out parameters of
    // QueryOptKeyExist keep their values.
    void missingAndEmptyKeys() {
        TDmDatabase db;
        QVERIFY(!db.QueryOptBool("no_such_key"));
        QCOMPARE(db.QueryOptStr("no_such_key"), QString());
        QVERIFY(db.QueryOpt("no_such_key").Eof());
        QString s = "untouched";
        bool b = true;
        QVERIFY(!db.QueryOptKeyExist("no_such_key", s));
        QVERIFY(!db.QueryOptKeyExist("no_such_key", b));
        QCOMPARE(s, QString("untouched"));
        QVERIFY(b);

        // A key whose value is empty still exists and overwrites the out string with empty.
        db.InsOptItem("empty_key", QString(), "", "");
        QVERIFY(db.QueryOptKeyExist("empty_key", s));
        QCOMPARE(s, QString());
    }

    // The bool overload stores "1" or "0". Each insert replaces the row with the same key, caption
    // included, so the key keeps a single row.
    void insOptItemReplacesAndWritesFlags() {
        TDmDatabase db;
        db.InsOptItem("k", true, "c1", "SYS");
        QCOMPARE(db.QueryOptStr("k"), QString("1"));
        db.InsOptItem("k", false, "c2", "OEM");
        QCOMPARE(db.QueryOptStr("k"), QString("0"));
        db.InsOptItem("k", "text", "c3", "OEM"); // a literal is text, not a flag
        QCOMPARE(db.QueryOptStr("k"), QString("text"));
        QCOMPARE(db.QueryOpt("k").AsString("opt_caption"), QString("c3"));
        QCOMPARE(RawCount(db.DbFile(), "SELECT count(*) AS n FROM option WHERE opt_key = 'k'"), qint64(1));
    }

    // Keys and values with quotes, column names, SQL fragments, CJK text and control characters.
    void hostileTextsRoundTrip_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("single quote") << "it's"
                                      << "O'Brien's";
        QTest::newRow("double quotes") << "\"quoted\""
                                       << "say \"hi\"";
        QTest::newRow("column name as key") << "opt_key"
                                            << "opt_value";
        QTest::newRow("quoted column name") << "\"opt_key\""
                                            << "x";
        QTest::newRow("injection") << "k'); DROP TABLE option; --"
                                   << "v'); DELETE FROM option; --";
        QTest::newRow("cjk and line ends") << "键\r\n名"
                                           << "值,\t\"1\"";
    }
    // Each text must come back unchanged and add exactly one row; the row count shows the
    // fragments were stored as data and not run as SQL.
    void hostileTextsRoundTrip() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        TDmDatabase db;
        db.InsOptItem(key, value, "cap'tion", "ty\"pe");
        QCOMPARE(db.QueryOptStr(key), value);
        TSqlQuery& q = db.QueryOpt(key);
        QCOMPARE(q.AsString("opt_key"), key);
        QCOMPARE(q.AsString("opt_caption"), QString("cap'tion"));
        q.Next();
        QVERIFY(q.Eof()); // exactly one row, never "every row"
        QCOMPARE(RawCount(db.DbFile(), "SELECT count(*) AS n FROM option"), qint64(DEFAULT_KEYS.size() + 1));
    }

    // A 4096-byte file of 'x' is no SQLite database. The error must name the file and carry the
    // "not a database" reason.
    void corruptFileGivesClearError() {
        QFile f(Path("data.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        try {
            TDmDatabase db;
            QFAIL("no error for a file that is not a database");
        } catch (const TDbError& e) {
            QVERIFY2(e.sMessage().contains(Path("data.db")), qPrintable(e.sMessage()));
            QVERIFY2(e.sMessage().contains("not a database"), qPrintable(e.sMessage()));
        }
    }

    // A program folder that cannot be written falls back to the user's folder; here that
    // cannot be made either (its parent is a file).
    void unusableFolderGivesClearError_data() {
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<bool>("dataIsFolder");
        QTest::newRow("missing folders") << "missing/sub" << false;
        QTest::newRow("data.db is a folder") << "" << true;
    }
    // Two ways the program folder fails: its folders do not exist, or data.db is a directory. The
    // user's folder is placed under a plain file, so it cannot be created either.
    void unusableFolderGivesClearError() {
        QFETCH(QString, appDir);
        QFETCH(bool, dataIsFolder);
        const QString dir = Path(appDir);
        SetAppDirOverride(dir);
        if (dataIsFolder)
            QVERIFY(QDir(dir).mkdir("data.db"));
        QFile blocker(Path("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        // The config folder's parent is a regular file, so creating the fallback folder must fail.
        qputenv("XDG_CONFIG_HOME", Path("blocker/config").toUtf8());
        // The expected path is computed under the same overrides the constructor sees.
        const QString expected = GetDataDbPath();
        QString message;
        try {
            TDmDatabase db;
        } catch (const TDbError& e) {
            message = e.sMessage();
        }
        qputenv("XDG_CONFIG_HOME", oldHome);
        QVERIFY2(message.contains(expected), qPrintable(message));
        // When data.db is a directory, the program-folder path is reported. When the folders are
        // missing, the fallback path under the config folder is reported.
        QCOMPARE(expected,
                 dataIsFolder ? QDir(dir).filePath("data.db") : Path("blocker/config/atconfig/data.db"));
        // A failed start must not create the missing program folders.
        QVERIFY(!QFile::exists(Path("missing")));
    }

    // A query against a table lacking the needed column must throw an error naming the file and
    // the column.
    void failingStatementNamesFile() {
        TDmDatabase db;
        // A hand-made catalogue whose perform table lacks the ordering column.
        RawExec(db.DbFile(), "DROP TABLE perform; CREATE TABLE perform (pfm_name varchar);");
        try {
            db.QueryPfm();
            QFAIL("no error for a failing statement");
        } catch (const TDbError& e) {
            QVERIFY2(e.sMessage().contains(db.DbFile()), qPrintable(e.sMessage()));
            QVERIFY2(e.sMessage().contains("pfm_order"), qPrintable(e.sMessage()));
        }
        // The module stays usable after the error.
        QCOMPARE(db.QueryOptStr("company_short_name"), QString("QLX"));
    }

    // The option table lacks opt_caption, so inserting the defaults fails. Afterwards only that
    // table and its key index remain, so the tables created during the start are undone with it.
    void failedStartLeavesFileAsItWas() {
        // An option table of another shape: inserting the defaults fails.
        RawExec(Path("data.db"), "CREATE TABLE option (opt_key varchar PRIMARY KEY, opt_value varchar);");
        try {
            TDmDatabase db;
            QFAIL("no error for an option table without opt_caption");
        } catch (const TDbError& e) {
            QVERIFY2(e.sMessage().contains(Path("data.db")), qPrintable(e.sMessage()));
            QVERIFY2(e.sMessage().contains("opt_caption"), qPrintable(e.sMessage()));
        }
        QCOMPARE(RawCount(Path("data.db"), "SELECT count(*) AS n FROM sqlite_master"),
                 qint64(2)); // table + index
        // No default option row survives the failed start.
        QCOMPARE(RawCount(Path("data.db"), "SELECT count(*) AS n FROM option"), qint64(0));
    }

    void setDatabaseSwitchesFiles() {
        TDmDatabase db;
        MakeMarkedDb(Path("other.db"), "OTHER");
        // A query is opened on the first file before switching, so the switch happens while that
        // query exists.
        db.QueryCatgs();
        db.SetDatabase(Path("other.db"));
        QCOMPARE(db.DbFile(), Path("other.db"));
        QCOMPARE(db.QueryOptStr("company_name"), QString("OTHER"));
    }

    // A database opened by path is used as is: no defaults are added and data.db is not created. A
    // missing path throws and is not created.
    void namedFileIsOpenedUnchanged() {
        MakeMarkedDb(Path("tool.db"), "TOOL");
        {
            TDmDatabase db(Path("tool.db"));
            QCOMPARE(db.QueryOptStr("company_name"), QString("TOOL"));
            QCOMPARE(db.QueryOptStr("product_name"), QString()); // no default options added
        }
        QCOMPARE(RawCount(Path("tool.db"), "SELECT count(*) AS n FROM option"), qint64(1));
        QVERIFY(!QFile::exists(Path("data.db"))); // the program folder's catalogue is not touched
        QVERIFY_THROWS_EXCEPTION(TDbError, TDmDatabase(Path("missing.db")));
        QVERIFY(!QFile::exists(Path("missing.db")));
    }

    // Categories come grouped by parent and then by catg_order. catg_expand reads as an integer
    // even when it is stored as NULL or empty text.
    void catgsInParentThenOrder() {
        TDmDatabase db;
        RawExec(db.DbFile(), "INSERT INTO category (catg_name, catg_caption, catg_own_category, catg_order, "
                             "catg_expand) VALUES"
                             "('net', 'Net', 'Dev', 2, 1), ('sys', 'Sys', 'Dev', 1, NULL),"
                             "('net_b', 'B', 'net', 2, 0), ('net_a', 'A', 'net', 1, '');");
        TSqlQuery& q = db.QueryCatgs();
        QStringList names;
        QList<qint64> expand;
        for (; !q.Eof(); q.Next()) {
            names << q.AsString("catg_name");
            // The upper-case column name shows that the column lookup ignores case.
            expand << q.AsInteger("CATG_EXPAND");
        }
        QCOMPARE(names, QStringList({"sys", "net", "net_a", "net_b"}));
        QCOMPARE(expand, QList<qint64>({0, 1, 0, 0})); // NULL and empty read as 0
    }

    void catgRowName() {
        // The row name is a fixed prefix plus the category name; an empty name gives the prefix
        // alone.
        QCOMPARE(TDmDatabase::GetCatgRowName("net"), QString("cxGrid_Catg_net"));
        QCOMPARE(TDmDatabase::GetCatgRowName(""), QString("cxGrid_Catg_"));
    }
};

QTEST_GUILESS_MAIN(TstDmDatabase)
#include "tst_DmDatabase.moc"
