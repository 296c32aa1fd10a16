#pragma once

#include "catalogue/Sqlite.h"

#include <QString>

class TOrders;

// The command catalogue and the program's options, kept in one SQLite file in the program
// folder. Created once at start-up; every database error is thrown as TDbError.
class TDmDatabase {
public:
    // Opens (or creates) the catalogue file: see DataModuleCreate.
    TDmDatabase();
    // Opens exactly this existing catalogue file read-only: no tables or options are added and
    // nothing can be written; for tools that are pointed at a catalogue.
    explicit TDmDatabase(const QString& AsDbFile);
    ~TDmDatabase();
    TDmDatabase(const TDmDatabase&) = delete;
    TDmDatabase& operator=(const TDmDatabase&) = delete;

    // "data.db", else "EthCare.db", else a new "data.db" in the settings folder (a copy of
    // the installed catalogue when the program folder is read-only); then the missing tables
    // and default options.
    void DataModuleCreate();
    void DataModuleDestroy();
    void SetDatabase(const QString& AsDbFile);
    QString DbFile() const { return FDb.FileName(); }

    // The five CREATE TABLE statements run at every start.
    static QString TableText();

    TSqlQuery& QueryOpt(const QString& AsKey);
    // True when the key has a row; only then is the out argument written.
    bool QueryOptKeyExist(const QString& AsKey, QString& AsValue);
    bool QueryOptKeyExist(const QString& AsKey, bool& AbValue);
    QString QueryOptStr(const QString& AsKey);
    // A flag is on exactly when its value is "1".
    bool QueryOptBool(const QString& AsKey);
    void InsOptItem(const QString& AsKey, const QString& AsValue, const QString& AsCpt,
                    const QString& AsType);
    void InsOptItem(const QString& AsKey, bool AbValue, const QString& AsCpt, const QString& AsType);
    // Without it a string literal value would pick the Boolean form.
    void InsOptItem(const QString& AsKey, const char* AsValue, const QString& AsCpt, const QString& AsType) {
        InsOptItem(AsKey, QString::fromUtf8(AsValue), AsCpt, AsType);
    }

    // Categories by parent name, then catg_order.
    TSqlQuery& QueryCatgs();
    // One row per path below a top category, per command on it and per parameter.
    TSqlQuery& QueryCCP();
    TSqlQuery& QueryPfm();

    // Rebuilds AOrders as one query order per catalogue command, with its parameters in
    // catalogue order; a command reached on several category paths still gets them once.
    void DefQueryOrders(TOrders& AOrders);

    static QString GetCatgRowName(const QString& AsCatgName);

private:
    void CopyInstalledCatalogue(const QString& AsTarget);
    void CreateTablesAndOptions();
    void ReleaseQueries();

    // Declared before the queries, so it outlives their statements.
    TSqliteDb FDb;
    TSqlQuery FQryCatg{FDb};
    TSqlQuery FQryCCP{FDb};
    TSqlQuery FQryOpt{FDb};
    TSqlQuery FQryPfm{FDb};
    TSqlQuery FQryExec{FDb};
};

// The program-wide instance, set by whoever creates it.
extern TDmDatabase* DmDatabase;
