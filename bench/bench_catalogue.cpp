// Times the catalogue work done on every device query: DefQueryOrders and one pass over
// QueryCatgs, on a generated catalogue of 2,000 commands with 5 parameters each.
#include "GenCatalogue.h"
#include "catalogue/DmDatabase.h"
#include "model/Order.h"
#include "settings/Public.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// 130 categories on three levels, combo boxes only.
const TGenShape SHAPE{2000, 5, 10, 4, 2, false, true};
// With 15 runs, ms[7] in Report is the true median.
constexpr int RUNS = 15;

// Each run is timed separately; after sorting, the first, middle and last entries give min, median
// and max.
void Report(const char* AsWhat, const std::function<void()>& AWork) {
    std::vector<double> ms;
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer t;
        t.start();
        AWork();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s min %8.2f ms   median %8.2f ms   max %8.2f ms  (%d runs)\n", AsWhat, ms.front(),
                ms[ms.size() / 2], ms.back(), RUNS);
}
} // namespace

int main() {
    QTemporaryDir dir;
    // Set before TDmDatabase is constructed, and cleared again with an empty string before main
    // returns.
    SetAppDirOverride(dir.path());
    QElapsedTimer t;
    t.start();
    TDmDatabase db;
    std::printf("first start (tables + options)     %8.2f ms\n", t.nsecsElapsed() / 1e6);
    {
        // The scope destroys this second connection before db's own queries are timed.
        TSqliteDb raw;
        raw.Open(db.DbFile());
        t.restart();
        const QStringList catgs = GenerateCatalogue(raw, SHAPE);
        std::printf("generate %d categories, %d commands, %d parameters: %.2f ms\n", int(catgs.size()),
                    SHAPE.iCommands, SHAPE.iCommands * SHAPE.iParams, t.nsecsElapsed() / 1e6);
    }

    // One untimed pass counts the join rows and fills orders, so the printed counts describe what
    // the timed loops below work on.
    int rows = 0;
    for (TSqlQuery& q = db.QueryCCP(); !q.Eof(); q.Next())
        ++rows;
    TOrders orders;
    db.DefQueryOrders(orders);
    int params = 0;
    // Sums each query order's parameter count across all orders.
    for (const TOrderPtr& o : orders)
        params += OrderCast<TQueryOrder>(o)->Params().Count();
    std::printf("join rows %d -> %d query orders, %d parameters\n", rows, orders.Count(), params);

    Report("QueryCCP (step through rows)", [&] {
        // The empty body leaves only the stepping through rows to be timed.
        for (TSqlQuery& q = db.QueryCCP(); !q.Eof(); q.Next()) {
        }
    });
    Report("DefQueryOrders", [&] { db.DefQueryOrders(orders); });
    Report("QueryCatgs (read grid fields)", [&] {
        // Four text fields and the expand flag are read on each row, as the report's label says.
        QString sink;
        for (TSqlQuery& q = db.QueryCatgs(); !q.Eof(); q.Next()) {
            sink = q.AsString(QStringLiteral("catg_name")) + q.AsString(QStringLiteral("catg_own_category")) +
                   q.AsString(QStringLiteral("catg_caption")) + q.AsString(QStringLiteral("catg_hint"));
            (void)q.AsInteger(QStringLiteral("catg_expand"));
        }
    });
    Report("QueryOptBool", [&] {
        // Each run makes 100 calls, so the per-call time is the printed figure divided by 100.
        for (int i = 0; i < 100; ++i)
            (void)db.QueryOptBool(QStringLiteral("use_udp_enable"));
    });
    std::printf("(QueryOptBool figure is for 100 calls)\n");
    SetAppDirOverride(QString());
    return 0;
}
