/*
 * Gives a test its own TDmDatabase created inside a QTemporaryDir, then lets it add categories,
 * commands and parameters by writing SQL straight into the database's file. Each helper opens a
 * fresh TSqliteDb on that file instead of going through FDb. The folder outlives the database
 * because of the order in which the members are declared.
 */
#pragma once

// A catalogue of the test's own in a temporary folder, filled statement by statement.

#include "catalogue/DmDatabase.h"
#include "catalogue/Sqlite.h"
#include "settings/Public.h"

#include <QTemporaryDir>

#include <memory>

class TTestCatalogue {
public:
    // An empty catalogue with its tables and default options (the program folder is
    // pointed at the temporary folder meanwhile).
    TTestCatalogue() {
        // The override is set before construction, so the database is created under the temporary
        // folder, and cleared right after, so only construction sees it.
        SetAppDirOverride(FDir.path());
        FDb = std::make_unique<TDmDatabase>();
        SetAppDirOverride(QString());
    }
    TDmDatabase* Db() const { return FDb.get(); }

    // Opens a new connection for each statement and runs AsSql exactly as given, with nothing
    // bound.
    void Exec(const QString& AsSql) {
        TSqliteDb raw;
        raw.Open(FDb->DbFile());
        raw.Exec(AsSql);
    }
    void AddCatg(const QString& AsName, const QString& AsParent, double AdOrder, bool AbExpand = true) {
        // %1 appears twice and both are filled with AsName; for example AddCatg("net", "root",
        // 2.5) inserts name 'net', caption 'Caption net', parent 'root', order 2.5, expand 1.
        Exec(QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_own_category, catg_order, "
                            "catg_expand) VALUES ('%1', 'Caption %1', '%2', %3, %4)")
                 .arg(AsName, AsParent)
                 .arg(AdOrder)
                 .arg(AbExpand ? 1 : 0));
    }
    void AddCmd(const QString& AsName, const QString& AsCatg, double AdOrder) {
        Exec(QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES ('%1', '%2', %3)")
                 .arg(AsName, AsCatg)
                 .arg(AdOrder));
    }
    void AddParam(const QString& AsCmd, double AdOrder, const QString& AsName,
                  const QString& AsType = QStringLiteral("TcxTextEditProperties"),
                  const QString& AsOptional = QString(), const QString& AsDef = QString()) {
        TSqliteDb raw;
        raw.Open(FDb->DbFile());
        // Bound parameters, unlike AddCatg and AddCmd, so names and defaults are stored exactly as
        // passed; caption and hint are derived as "cap NAME" and "hint NAME".
        TSqliteStmt st(raw,
                       QStringLiteral("INSERT INTO param (param_name, param_caption, param_hint, param_type, "
                                      "param_optional, param_def, param_own_cmd, param_order) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        st.Bind(1, AsName);
        st.Bind(2, QStringLiteral("cap ") + AsName);
        st.Bind(3, QStringLiteral("hint ") + AsName);
        st.Bind(4, AsType);
        st.Bind(5, AsOptional);
        st.Bind(6, AsDef);
        st.Bind(7, AsCmd);
        // The order is bound as text, for example 1.5 becomes "1.5".
        st.Bind(8, QString::number(AdOrder));
        st.Step();
    }

private:
    // Declared before FDb, so it is destroyed after it: the database is closed before the folder
    // is removed.
    QTemporaryDir FDir;
    std::unique_ptr<TDmDatabase> FDb;
};
