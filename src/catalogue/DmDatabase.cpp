/*
 * Wraps the catalogue database: it picks and opens the user's file, creating it from the installed
 * copy when missing, adds any missing tables and default options inside one transaction, and
 * serves the option, category, command/parameter and perform queries. Each query method reopens
 * its own member query object and returns it by reference, so a later call to the same method
 * reuses the object the caller may still be reading. Option reads all go through QueryOptKeyExist
 * and writes through InsOptItem. DefQueryOrders turns the joined category, command and parameter
 * rows into TOrders, dropping the repeats the join produces. The global DmDatabase is cleared only
 * by the destructor of the instance it points at.
 */
#include "catalogue/DmDatabase.h"

#include "model/Order.h"
#include "settings/Public.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

// Set outside this file; the destructor resets it only when it points at the object being
// destroyed, so destroying another instance leaves it alone.
TDmDatabase* DmDatabase = nullptr;

namespace {
// One default option: its key, the caption stored beside it, and the opt_type text.
struct TrDefOpt {
    const char* sKey;
    const char* sCaption;
    const char* sType;
};

// Stored in opt_type: the text defaults below are written with OEM, the feature switches with
// their own sType, which is SYS for each of them.
const char* const OPT_TYPE_OEM = "OEM";
const char* const OPT_TYPE_SYS = "SYS";

// Written only when the key is absent, so values already in the file are never overwritten.
const char* const DEF_COMPANY_NAME = "QLX IOT";
const char* const DEF_COMPANY_SHORT_NAME = "QLX";
const char* const DEF_WEBSITE = "https://www.example.com/";
const char* const DEF_TECHNICAL_SUPPORT = "https://www.example.com/support/";

// Feature switches, all on by default.
const TrDefOpt DEF_FLAGS[] = {
    {"eth_fw_up_enable", "ETH固件升级（1:启用 0:禁用）", OPT_TYPE_SYS},
    {"use_uart_enable", "通过串口操作（1:启用 0:禁用）", OPT_TYPE_SYS},
    {"use_udp_enable", "通过网络操作（1:启用 0:禁用）", OPT_TYPE_SYS},
    {"default_use_udp", "默认用UDP（1:是 0:否）", OPT_TYPE_SYS},
    {"multi_lang_enable", "切换语言（1:启用 0:禁用）", OPT_TYPE_SYS},
};

// The key is bound, never pasted into the text: a key in double quotes that happens to name
// a column would compare the column with itself and match every row.
const QString SQL_QUERY_OPT = QStringLiteral("SELECT *\r\n"
                                             "FROM \"option\"\r\n"
                                             "WHERE opt_key = ?");

// opt_key is the primary key, so writing a key that already exists replaces its row instead of
// failing. The four placeholders are bound in order: key, value, caption, type.
const QString SQL_INS_OPT = QStringLiteral("INSERT\r\n"
                                           "OR REPLACE INTO option (\r\n"
                                           "\topt_key,\r\n"
                                           "\topt_value,\r\n"
                                           "\topt_caption,\r\n"
                                           "\topt_type\r\n"
                                           ")\r\n"
                                           "VALUES\r\n"
                                           "\t(\r\n"
                                           "\t\t?,\r\n"
                                           "\t\t?,\r\n"
                                           "\t\t?,\r\n"
                                           "\t\t?\r\n"
                                           "\t)");

// Sorted by parent, then by order within the parent, so each parent's children arrive together and
// in their order.
const QString SQL_QUERY_CATGS = QStringLiteral("SELECT *\r\n"
                                               "FROM \"category\"\r\n"
                                               "ORDER BY\r\n"
                                               "category.catg_own_category ASC,\r\n"
                                               "category.catg_order ASC");

// Walks the tree from the categories under 'Dev' down four more levels (a to e); the LEFT JOINs
// keep shorter branches, with NULL for missing levels. A command joins when its category is any
// level of the path, so a command owned by a category with two leaf children b1 and b2 appears
// once per path, that is twice, each time times its parameter rows. Commands in categories deeper
// than e are not reached. DefQueryOrders removes the repeats.
const QString SQL_QUERY_CCP = QStringLiteral("SELECT *\r\n"
                                             "FROM category AS a\r\n"
                                             "LEFT JOIN\r\n"
                                             "category AS b ON b.catg_own_category = a.catg_name\r\n"
                                             "LEFT JOIN\r\n"
                                             "category AS c ON c.catg_own_category = b.catg_name\r\n"
                                             "LEFT JOIN\r\n"
                                             "category AS d ON d.catg_own_category = c.catg_name\r\n"
                                             "LEFT JOIN\r\n"
                                             "category AS e ON e.catg_own_category = d.catg_name\r\n"
                                             "LEFT JOIN\r\n"
                                             "cmd ON cmd_own_category = a.catg_name OR\r\n"
                                             "cmd_own_category = b.catg_name OR\r\n"
                                             "cmd_own_category = c.catg_name OR\r\n"
                                             "cmd_own_category = d.catg_name OR\r\n"
                                             "cmd_own_category = e.catg_name\r\n"
                                             "LEFT JOIN\r\n"
                                             "param ON param_own_cmd = cmd_name\r\n"
                                             "WHERE a.catg_own_category = 'Dev'\r\n"
                                             "ORDER BY a.catg_order,\r\n"
                                             "b.catg_order,\r\n"
                                             "c.catg_order,\r\n"
                                             "d.catg_order,\r\n"
                                             "e.catg_order,\r\n"
                                             "cmd_order,\r\n"
                                             "param_order");

// Perform rows in pfm_order order.
const QString SQL_QUERY_PFM = QStringLiteral("SELECT\r\n"
                                             "\t*\r\n"
                                             "FROM\r\n"
                                             "\t\"perform\"\r\n"
                                             "ORDER BY\r\n"
                                             "\tperform.pfm_order");
} // namespace

// Each table is created only if missing, so running the text on an existing file keeps its tables
// and data. catg_name and cmd_name are unique, option and perform are keyed by name, while param
// has no uniqueness rule, so repeated parameter rows are possible.
QString TDmDatabase::TableText() {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"category\" (\r\n"
                          "\"catg_id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
                          "\"catg_name\"  varchar NOT NULL,\r\n"
                          "\"catg_caption\"  varchar,\r\n"
                          "\"catg_hint\"  varchar,\r\n"
                          "\"catg_own_category\"  varchar NOT NULL,\r\n"
                          "\"catg_order\"  REAL NOT NULL,\r\n"
                          "\"catg_enable\"  INTEGER,\r\n"
                          "\"catg_visible\"  INTEGER,\r\n"
                          "\"catg_expand\"  INTEGER DEFAULT 0,\r\n"
                          "CONSTRAINT \"分类名\" UNIQUE (\"catg_name\" ASC)\r\n"
                          ");"
                          "CREATE TABLE IF NOT EXISTS \"cmd\" (\r\n"
                          "\"cmd_id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
                          "\"cmd_name\"  varchar NOT NULL,\r\n"
                          "\"cmd_own_category\"  varchar NOT NULL,\r\n"
                          "\"cmd_order\"  REAL NOT NULL,\r\n"
                          "CONSTRAINT \"命令字\" UNIQUE (\"cmd_name\" ASC)\r\n"
                          ");"
                          "CREATE TABLE IF NOT EXISTS \"param\" (\r\n"
                          "\"param_id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
                          "\"param_name\"  varchar NOT NULL,\r\n"
                          "\"param_caption\"  varchar,\r\n"
                          "\"param_hint\"  varchar,\r\n"
                          "\"param_type\"  varchar,\r\n"
                          "\"param_optional\"  varchar,\r\n"
                          "\"param_def\"  varchar,\r\n"
                          "\"param_own_cmd\"  varchar,\r\n"
                          "\"param_order\"  REAL NOT NULL\r\n"
                          ");"
                          "CREATE TABLE IF NOT EXISTS \"perform\" (\r\n"
                          "\"pfm_name\"  varchar NOT NULL,\r\n"
                          "\"pfm_caption\"  varchar,\r\n"
                          "\"pfm_bolda\"  INTEGER NOT NULL DEFAULT 0,\r\n"
                          "\"pfm_content\"  varchar,\r\n"
                          "\"pfm_order\"  REAL NOT NULL,\r\n"
                          "PRIMARY KEY (\"pfm_name\" ASC)\r\n"
                          ");"
                          "CREATE TABLE IF NOT EXISTS \"option\" (\r\n"
                          "\"opt_key\"  varchar NOT NULL,\r\n"
                          "\"opt_value\"  varchar NOT NULL,\r\n"
                          "\"opt_caption\"  varchar,\r\n"
                          "\"opt_type\"  varchar,\r\n"
                          "PRIMARY KEY (\"opt_key\" ASC)\r\n"
                          ");");
}

// Opens the user's catalogue with its defaults; any error from DataModuleCreate propagates out of
// the constructor.
TDmDatabase::TDmDatabase() {
    DataModuleCreate();
}

// Opens the given file directly, skipping table creation and defaults; a path that is not a
// regular file, a directory included, throws TDbError before anything opens.
TDmDatabase::TDmDatabase(const QString& AsDbFile) {
    if (!QFileInfo(AsDbFile).isFile())
        throw TDbError(QStringLiteral("Catalogue file \"%1\" does not exist").arg(AsDbFile));
    FDb.Open(AsDbFile, true);
}

// Queries are released before the connection closes.
TDmDatabase::~TDmDatabase() {
    DataModuleDestroy();
    if (DmDatabase == this)
        DmDatabase = nullptr;
}

// File choice: the data path; if it is absent and the GetEthCareDbPath file exists, that file; if
// the chosen file is still absent, the installed catalogue is copied to it. On a fresh machine
// neither exists, so the copy lands at the data path.
void TDmDatabase::DataModuleCreate() {
    QString file = GetDataDbPath();
    if (!QFile::exists(file) && QFile::exists(GetEthCareDbPath()))
        file = GetEthCareDbPath();
    if (!QFile::exists(file))
        CopyInstalledCatalogue(file);
    SetDatabase(file);
    // One transaction: one disk sync at a first start instead of one per row, and a start
    // that fails half way leaves the file as it was.
    FDb.Exec(QStringLiteral("BEGIN"));
    // On any exception the queries are released, the transaction rolled back and the same
    // exception rethrown to the caller.
    try {
        CreateTablesAndOptions();
        FDb.Exec(QStringLiteral("COMMIT"));
    } catch (...) {
        ReleaseQueries();
        FDb.Rollback();
        throw;
    }
}

// Returns without copying when there is no installed path or when it is the target itself, so a
// catalogue is never copied onto itself. QFile::copy does not overwrite, which the caller's
// existence check makes moot.
void TDmDatabase::CopyInstalledCatalogue(const QString& AsTarget) {
    const QString installed = GetInstalledDbPath();
    if (installed.isEmpty() ||
        QFileInfo(installed).absoluteFilePath() == QFileInfo(AsTarget).absoluteFilePath())
        return;
    QFile src(installed);
    if (!src.copy(AsTarget))
        throw TDbError(QStringLiteral("Catalogue \"%1\": cannot copy it to \"%2\": %3")
                           .arg(installed, AsTarget, src.errorString()));
    // The installed file may be read-only; the user's copy must take the start-up's changes.
    QFile::setPermissions(AsTarget,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// Tables first, then each default is inserted only when its key is missing; existing values stay
// even when they differ. product_name takes its default from gsProductName.
void TDmDatabase::CreateTablesAndOptions() {
    FDb.Exec(TableText());

    const struct {
        const char* sKey;
        QString sValue;
        const char* sCaption;
    } texts[] = {
        {"company_name", QString::fromUtf8(DEF_COMPANY_NAME), "公司名称"},
        {"company_short_name", QString::fromUtf8(DEF_COMPANY_SHORT_NAME), "公司短名称"},
        {"website", QString::fromUtf8(DEF_WEBSITE), "网址"},
        {"technical_support", QString::fromUtf8(DEF_TECHNICAL_SUPPORT), "技术支持"},
        {"product_name", gsProductName, "产品名称"},
    };
    for (const auto& o : texts) {
        QString value;
        if (!QueryOptKeyExist(QString::fromUtf8(o.sKey), value))
            InsOptItem(QString::fromUtf8(o.sKey), o.sValue, QString::fromUtf8(o.sCaption),
                       QString::fromUtf8(OPT_TYPE_OEM));
    }
    // Switches are stored as "1"; the bool value read back is discarded, only the key's presence
    // decides.
    for (const TrDefOpt& o : DEF_FLAGS) {
        bool value = false;
        if (!QueryOptKeyExist(QString::fromUtf8(o.sKey), value))
            InsOptItem(QString::fromUtf8(o.sKey), true, QString::fromUtf8(o.sCaption),
                       QString::fromUtf8(o.sType));
    }
}

// Queries are released before the connection closes.
void TDmDatabase::DataModuleDestroy() {
    ReleaseQueries();
    FDb.Close();
}

void TDmDatabase::ReleaseQueries() {
    for (TSqlQuery* q : {&FQryCatg, &FQryCCP, &FQryOpt, &FQryPfm, &FQryExec})
        q->Release();
}

// Releases the queries and closes any previous file before opening the new one, so no query stays
// tied to the old connection.
void TDmDatabase::SetDatabase(const QString& AsDbFile) {
    ReleaseQueries();
    FDb.Close();
    FDb.Open(AsDbFile);
}

// The key is bound as a parameter.
TSqlQuery& TDmDatabase::QueryOpt(const QString& AsKey) {
    FQryOpt.Open(SQL_QUERY_OPT, {AsKey});
    return FQryOpt;
}

// When no row matches, returns false and leaves AsValue unchanged; otherwise the first row's
// opt_value is returned and the query closed.
bool TDmDatabase::QueryOptKeyExist(const QString& AsKey, QString& AsValue) {
    TSqlQuery& q = QueryOpt(AsKey);
    if (q.Eof())
        return false;
    AsValue = q.AsString(QStringLiteral("opt_value"));
    q.Close();
    return true;
}

// Only the exact text "1" is true; "0", "true" or "2" give false, yet the method still returns
// true because the key exists.
bool TDmDatabase::QueryOptKeyExist(const QString& AsKey, bool& AbValue) {
    QString value;
    if (!QueryOptKeyExist(AsKey, value))
        return false;
    AbValue = value == QLatin1String("1");
    return true;
}

// A missing key yields an empty string, which QueryOptBool reads as false.
QString TDmDatabase::QueryOptStr(const QString& AsKey) {
    QString value;
    QueryOptKeyExist(AsKey, value);
    return value;
}

bool TDmDatabase::QueryOptBool(const QString& AsKey) {
    return QueryOptStr(AsKey) == QLatin1String("1");
}

void TDmDatabase::InsOptItem(const QString& AsKey, const QString& AsValue, const QString& AsCpt,
                             const QString& AsType) {
    FQryExec.ExecSql(SQL_INS_OPT, {AsKey, AsValue, AsCpt, AsType});
}

// Stores "1" or "0", the two texts the bool readers compare against.
void TDmDatabase::InsOptItem(const QString& AsKey, bool AbValue, const QString& AsCpt,
                             const QString& AsType) {
    InsOptItem(AsKey, AbValue ? QStringLiteral("1") : QStringLiteral("0"), AsCpt, AsType);
}

TSqlQuery& TDmDatabase::QueryCatgs() {
    FQryCatg.Open(SQL_QUERY_CATGS);
    return FQryCatg;
}

TSqlQuery& TDmDatabase::QueryCCP() {
    FQryCCP.Open(SQL_QUERY_CCP);
    return FQryCCP;
}

TSqlQuery& TDmDatabase::QueryPfm() {
    FQryPfm.Open(SQL_QUERY_PFM);
    return FQryPfm;
}

void TDmDatabase::DefQueryOrders(TOrders& AOrders) {
    TSqlQuery& q = QueryCCP();
    AOrders.Clear();
    // The join repeats a command once per category path below its own category. Its
    // parameters are taken from the first repetition only (a parameter row counts once),
    // otherwise the grid would show every cell again and a set would send each value twice.
    const bool hasParamId = q.HasField(QStringLiteral("param_id"));
    QHash<QString, std::shared_ptr<TQueryOrder>> byWord; // AOrders holds only these after Clear
    QSet<QString> seenParams;
    for (; !q.Eof(); q.Next()) {
        // Category rows without any command come from the LEFT JOIN with an empty cmd_name and are
        // skipped.
        const QString word = q.AsString(QStringLiteral("cmd_name"));
        if (word.isEmpty())
            continue;
        std::shared_ptr<TQueryOrder>& order = byWord[word];
        if (!order) {
            // The category is taken from the first row seen for the command; its repeats reuse
            // this order.
            order = AOrders.AddQuery(word);
            order->setSCatg(q.AsString(QStringLiteral("cmd_own_category")));
        }
        const QString name = q.AsString(QStringLiteral("param_name"));
        // The order was already created above, so a command without parameters still appears, with
        // none.
        if (name.isEmpty())
            continue;
        // param_id identifies a parameter row when the column exists; otherwise command, name and
        // order are joined with the 0x1F character, so "ab"+"c" and "a"+"bc" stay distinct (SET,
        // ip, 1 gives SET␟ip␟1). In that fallback, two parameters of one command with the same
        // name and order count once.
        const QString key =
            hasParamId ? q.AsString(QStringLiteral("param_id"))
                       : word + QChar(0x1F) + name + QChar(0x1F) + q.AsString(QStringLiteral("param_order"));
        if (seenParams.contains(key))
            continue;
        seenParams.insert(key);
        TOdrParam* p = order->Params().Add();
        p->setSParamName(name);
        p->setSParamCaption(q.AsString(QStringLiteral("param_caption")));
        p->setSParamHint(q.AsString(QStringLiteral("param_hint")));
        p->setSParamType(q.AsString(QStringLiteral("param_type")));
        p->setSParamOptional(q.AsString(QStringLiteral("param_optional")));
        p->setSParamDef(q.AsString(QStringLiteral("param_def")));
        p->setSParamOwnCmd(q.AsString(QStringLiteral("param_own_cmd")));
    }
}

// For example, "Net" gives "cxGrid_Catg_Net".
QString TDmDatabase::GetCatgRowName(const QString& AsCatgName) {
    return QStringLiteral("cxGrid_Catg_%1").arg(AsCatgName);
}
