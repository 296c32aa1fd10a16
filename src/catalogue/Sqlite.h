#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

// A failure of the database; the message names the file and what was being done.
class TDbError : public std::runtime_error {
public:
    explicit TDbError(const QString& AsMessage);
    QString sMessage() const { return FsMessage; }

private:
    QString FsMessage;
};

// One connection to one database file.
class TSqliteDb {
public:
    TSqliteDb() = default;
    ~TSqliteDb();
    TSqliteDb(const TSqliteDb&) = delete;
    TSqliteDb& operator=(const TSqliteDb&) = delete;

    // Opens read-write, creating a missing file; with AbReadOnly an existing file that is never
    // changed. The header is read at once, so a file that is not a database fails here and not
    // at some later statement.
    void Open(const QString& AsFileName, bool AbReadOnly = false);
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    QString FileName() const { return FsFileName; }
    sqlite3* Handle() const { return FDb; }
    // Changes with every Open, so statements of an earlier connection are not reused.
    quint64 Generation() const { return FiGeneration; }

    // Runs a text of one or more statements that return no rows.
    void Exec(const QString& AsSql);
    // Ends an open transaction without its changes; never throws (used on error paths).
    void Rollback() noexcept;

    // Throws TDbError with the connection's last error, naming the file and AsWhat.
    [[noreturn]] void Fail(const QString& AsWhat) const;
    [[noreturn]] void Fail(const QString& AsWhat, const QString& AsDetail) const;

private:
    sqlite3* FDb = nullptr;
    QString FsFileName;
    quint64 FiGeneration = 0;
};

// One prepared statement; finalized with the object.
class TSqliteStmt {
public:
    TSqliteStmt(TSqliteDb& ADb, const QString& AsSql);
    ~TSqliteStmt();
    TSqliteStmt(const TSqliteStmt&) = delete;
    TSqliteStmt& operator=(const TSqliteStmt&) = delete;

    // AiIndex counts from 1, as in SQL.
    void Bind(int AiIndex, const QString& AsValue);
    int BindCount() const;
    // True when a row is ready; false at the end.
    bool Step();
    void Reset();

    int ColumnCount() const;
    QString ColumnName(int AiCol) const;
    bool IsNull(int AiCol) const;
    QString AsString(int AiCol) const; // NULL gives an empty text
    qint64 AsInteger(int AiCol) const; // SQLite's own conversion: NULL and non-numbers give 0

private:
    TSqliteDb& FDb;
    sqlite3_stmt* FStmt = nullptr;
    QString FsSql;
};

// A forward-only result set read by column name, positioned on its first row after Open.
// Opening again discards the previous result; a statement text used again is prepared once.
class TSqlQuery {
public:
    explicit TSqlQuery(TSqliteDb& ADb);

    void Open(const QString& AsSql, const QStringList& AParams = {});
    // Runs a statement that returns no rows.
    void ExecSql(const QString& AsSql, const QStringList& AParams = {});
    // Ends the result; the statement stays prepared for the next Open.
    void Close();
    // Ends the result and frees the statement (before its connection closes).
    void Release();
    bool Active() const { return FbActive; }
    bool Eof() const { return !FbActive || FbEof; }
    void Next();

    // Names compare without regard to case; with duplicate names (joins) the first column
    // counts. An unknown name throws.
    bool HasField(const QString& AsName) const;
    QString AsString(const QString& AsName) const;
    qint64 AsInteger(const QString& AsName) const;
    bool IsNull(const QString& AsName) const;

private:
    void Prepare(const QString& AsSql, const QStringList& AParams);
    int FieldIndex(const QString& AsName) const;
    void CheckRow(const QString& AsName) const;

    TSqliteDb& FDb;
    std::unique_ptr<TSqliteStmt> FStmt;
    QString FsSql;
    quint64 FiGeneration = 0;
    QHash<QString, int> FFields;
    bool FbActive = false;
    bool FbEof = true;
};
