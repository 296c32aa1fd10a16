/*
 * Wraps the SQLite C interface in three layers. TSqliteDb owns one connection and turns every
 * failure into a TDbError naming the file. TSqliteStmt owns one prepared statement and reads
 * columns by index. TSqlQuery keeps one TSqliteStmt, reuses it while the SQL text and the
 * connection's generation stay the same, and maps lower-cased column names to indexes. Statements
 * are reset as soon as a result ends, so a finished or closed query does not keep the file locked.
 */
#include "catalogue/Sqlite.h"

#include <sqlite3.h>

namespace {
// Long enough to ride out a short write of another program on the same file, short enough
// that a file locked for good is reported instead of freezing the window.
constexpr int BUSY_TIMEOUT_MS = 1000;

// Shortens SQL for error messages to its first line, with " ..." when more follows: "SELECT
// a\nFROM t" gives "SELECT a ...", while a one-line text comes back trimmed and whole.
QString FirstLine(const QString& AsSql) {
    const QString s = AsSql.trimmed();
    int i = 0;
    while (i < s.size() && s.at(i) != QLatin1Char('\r') && s.at(i) != QLatin1Char('\n'))
        ++i;
    return i == s.size() ? s : s.left(i) + QStringLiteral(" ...");
}
} // namespace

// The QString copy is kept beside the std::string that what() returns, so sMessage() hands back
// the text without converting it again.
TDbError::TDbError(const QString& AsMessage)
    : std::runtime_error(AsMessage.toStdString()), FsMessage(AsMessage) {}

// ---------------------------------------------------------------------------------------------
TSqliteDb::~TSqliteDb() {
    Close();
}

// Closing first lets Open be called on a connection that is already open. The generation is raised
// before the open attempt, so even a failed reopen invalidates statements prepared on the earlier
// handle.
void TSqliteDb::Open(const QString& AsFileName, bool AbReadOnly) {
    Close();
    FsFileName = AsFileName;
    ++FiGeneration;
    sqlite3* db = nullptr;
    // The read-only flags leave out SQLITE_OPEN_CREATE, so a missing file fails here instead of
    // being created empty.
    const int rc = sqlite3_open_v2(
        AsFileName.toUtf8().constData(), &db,
        AbReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails. Its message is more precise
        // than the bare code text, and the handle must still be closed; sqlite3_close accepts a
        // null pointer.
        const QString detail =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw TDbError(QStringLiteral("Database \"%1\": cannot open it: %2").arg(AsFileName, detail));
    }
    FDb = db;
    // Extended result codes make sqlite3_errmsg and the thrown detail report the finer error.
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, BUSY_TIMEOUT_MS);
    char* err = nullptr;
    if (sqlite3_exec(FDb, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
        const QString detail = QString::fromUtf8(err ? err : sqlite3_errmsg(FDb));
        sqlite3_free(err);
        // Closing before throwing keeps IsOpen false, so later calls fail with "not open" instead
        // of using a half-opened handle.
        Close();
        throw TDbError(QStringLiteral("Database \"%1\": cannot open it: %2").arg(AsFileName, detail));
    }
}

void TSqliteDb::Close() {
    if (!FDb)
        return;
    // The _v2 form waits for statements still alive instead of failing.
    sqlite3_close_v2(FDb);
    FDb = nullptr;
}

// sqlite3_exec runs the statements of the text one after another and stops at the first failure;
// statements before it keep their effect unless a transaction is rolled back.
void TSqliteDb::Exec(const QString& AsSql) {
    if (!FDb)
        throw TDbError(QStringLiteral("Database \"%1\": not open").arg(FsFileName));
    char* err = nullptr;
    if (sqlite3_exec(FDb, AsSql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString detail = QString::fromUtf8(err ? err : sqlite3_errmsg(FDb));
        sqlite3_free(err);
        Fail(QStringLiteral("statement \"%1\"").arg(FirstLine(AsSql)), detail);
    }
}

void TSqliteDb::Rollback() noexcept {
    // Autocommit is off only while a transaction is open, so ROLLBACK is sent only then. Its
    // result is ignored, which keeps the method noexcept on error paths.
    if (FDb && !sqlite3_get_autocommit(FDb))
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TSqliteDb::Fail(const QString& AsWhat) const {
    Fail(AsWhat, FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QStringLiteral("not open"));
}

void TSqliteDb::Fail(const QString& AsWhat, const QString& AsDetail) const {
    throw TDbError(QStringLiteral("Database \"%1\": %2 failed: %3").arg(FsFileName, AsWhat, AsDetail));
}

// ---------------------------------------------------------------------------------------------
TSqliteStmt::TSqliteStmt(TSqliteDb& ADb, const QString& AsSql) : FDb(ADb), FsSql(AsSql) {
    // Checked before preparing, so a closed connection gives an error naming the statement instead
    // of passing a null handle to SQLite.
    if (!FDb.IsOpen())
        FDb.Fail(QStringLiteral("statement \"%1\"").arg(FirstLine(AsSql)));
    const QByteArray sql = AsSql.toUtf8();
    const char* tail = nullptr;
    // Only the first statement of the text is compiled; whatever follows it (left in tail) is not
    // run by this object.
    if (sqlite3_prepare_v2(FDb.Handle(), sql.constData(), int(sql.size()), &FStmt, &tail) != SQLITE_OK) {
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        FDb.Fail(QStringLiteral("statement \"%1\"").arg(FirstLine(AsSql)));
    }
    if (!FStmt) // only blanks or comments
        throw TDbError(QStringLiteral("Database \"%1\": empty statement").arg(FDb.FileName()));
}

TSqliteStmt::~TSqliteStmt() {
    sqlite3_finalize(FStmt);
}

void TSqliteStmt::Bind(int AiIndex, const QString& AsValue) {
    const QByteArray v = AsValue.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because v is freed when Bind
    // returns.
    if (sqlite3_bind_text(FStmt, AiIndex, v.constData(), int(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        FDb.Fail(QStringLiteral("binding value %1 of \"%2\"").arg(AiIndex).arg(FirstLine(FsSql)));
}

int TSqliteStmt::BindCount() const {
    return sqlite3_bind_parameter_count(FStmt);
}

bool TSqliteStmt::Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error belongs to the statement; reset releases its locks before the report.
    const QString detail = QString::fromUtf8(sqlite3_errmsg(FDb.Handle()));
    sqlite3_reset(FStmt);
    // Fail never returns, so Step has no path that ends without a value.
    FDb.Fail(QStringLiteral("statement \"%1\"").arg(FirstLine(FsSql)), detail);
}

void TSqliteStmt::Reset() {
    // Clearing the bindings as well means a later run that binds nothing sees NULLs, not the
    // previous values.
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
}

int TSqliteStmt::ColumnCount() const {
    return sqlite3_column_count(FStmt);
}

QString TSqliteStmt::ColumnName(int AiCol) const {
    return QString::fromUtf8(sqlite3_column_name(FStmt, AiCol));
}

bool TSqliteStmt::IsNull(int AiCol) const {
    return sqlite3_column_type(FStmt, AiCol) == SQLITE_NULL;
}

QString TSqliteStmt::AsString(int AiCol) const {
    // text16 converts the value to UTF-16 first, and bytes16 then gives the length of that form.
    // Halving the byte count gives the UTF-16 units: 10 bytes are 5 characters.
    const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(FStmt, AiCol));
    if (!p)
        return QString();
    return QString::fromUtf16(p, sqlite3_column_bytes16(FStmt, AiCol) / 2);
}

qint64 TSqliteStmt::AsInteger(int AiCol) const {
    return sqlite3_column_int64(FStmt, AiCol);
}

// ---------------------------------------------------------------------------------------------
TSqlQuery::TSqlQuery(TSqliteDb& ADb) : FDb(ADb) {}

void TSqlQuery::Prepare(const QString& AsSql, const QStringList& AParams) {
    Close();
    // The statement is prepared again only for a new text or a reopened connection; otherwise the
    // copy that Close has just reset is reused with its column map.
    if (!FStmt || FsSql != AsSql || FiGeneration != FDb.Generation()) {
        FStmt.reset();
        FFields.clear();
        FsSql.clear();
        FStmt = std::make_unique<TSqliteStmt>(FDb, AsSql);
        FsSql = AsSql;
        FiGeneration = FDb.Generation();
        // Filling from the last column down lets lower indexes overwrite duplicates. For the
        // columns id, name, id the key "id" ends up at 0.
        for (int i = FStmt->ColumnCount() - 1; i >= 0; --i)
            FFields.insert(FStmt->ColumnName(i).toLower(), i); // lowest index wins
    }
    // The value count is checked on every call, reused statements included, so a wrong count
    // throws before anything is bound or run.
    if (AParams.size() != FStmt->BindCount())
        throw TDbError(QStringLiteral("Database \"%1\": statement \"%2\" takes %3 values, got %4")
                           .arg(FDb.FileName(), FirstLine(AsSql))
                           .arg(FStmt->BindCount())
                           .arg(AParams.size()));
    // Every value is bound as text; SQL placeholders count from 1.
    for (int i = 0; i < AParams.size(); ++i)
        FStmt->Bind(i + 1, AParams.at(i));
}

void TSqlQuery::Open(const QString& AsSql, const QStringList& AParams) {
    Prepare(AsSql, AParams);
    FbActive = true;
    // Stepping at once puts the query on its first row, so readers can use AsString right after
    // Open. An empty result is reset immediately.
    FbEof = !FStmt->Step();
    if (FbEof)
        FStmt->Reset(); // no read lock held by a finished result
}

// Any rows are stepped through and discarded, and the reset afterwards ends the statement so it
// holds no lock.
void TSqlQuery::ExecSql(const QString& AsSql, const QStringList& AParams) {
    Prepare(AsSql, AParams);
    while (FStmt->Step()) {
    }
    FStmt->Reset();
}

// Keeps the prepared statement and its column map; only the position and the active flag are
// cleared.
void TSqlQuery::Close() {
    if (FStmt)
        FStmt->Reset();
    FbActive = false;
    FbEof = true;
}

void TSqlQuery::Release() {
    Close();
    FStmt.reset();
    FFields.clear();
    FsSql.clear();
}

void TSqlQuery::Next() {
    // At the end, or with no result open, Next does nothing, so repeated calls past the end are
    // harmless.
    if (Eof())
        return;
    FbEof = !FStmt->Step();
    if (FbEof)
        FStmt->Reset();
}

int TSqlQuery::FieldIndex(const QString& AsName) const {
    // Callers nearly always spell names as stored; lower-casing only on a miss saves a copy.
    int i = FFields.value(AsName, -1);
    // The map keys are lower-case, so "catg_name" is found on the first lookup and "Catg_Name"
    // only on the second.
    if (i < 0)
        i = FFields.value(AsName.toLower(), -1);
    if (i < 0)
        throw TDbError(QStringLiteral("Database \"%1\": no field \"%2\" in the result of \"%3\"")
                           .arg(FDb.FileName(), AsName, FirstLine(FsSql)));
    return i;
}

void TSqlQuery::CheckRow(const QString& AsName) const {
    // Eof is also true before any Open or after Close, so a read then throws here too.
    if (Eof())
        throw TDbError(QStringLiteral("Database \"%1\": field \"%2\" read past the end of \"%3\"")
                           .arg(FDb.FileName(), AsName, FirstLine(FsSql)));
}

bool TSqlQuery::HasField(const QString& AsName) const {
    // Needs no current row; false when nothing has been prepared yet.
    return FStmt && FFields.contains(AsName.toLower());
}

QString TSqlQuery::AsString(const QString& AsName) const {
    CheckRow(AsName);
    return FStmt->AsString(FieldIndex(AsName));
}

qint64 TSqlQuery::AsInteger(const QString& AsName) const {
    CheckRow(AsName);
    return FStmt->AsInteger(FieldIndex(AsName));
}

bool TSqlQuery::IsNull(const QString& AsName) const {
    CheckRow(AsName);
    return FStmt->IsNull(FieldIndex(AsName));
}
