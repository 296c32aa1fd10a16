// Times the catalogue work done on every device query: DefQueryOrders and one pass over
// QueryCatgs, on a generated catalogue of 2,000 commands with 5 parameters each.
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
constexpr int COMMANDS = 2000;
constexpr int PARAMS = 5;
constexpr int TOPS = 10, SUBS = 4, SUBSUBS = 2; // 130 categories, three levels
constexpr int RUNS = 15;

QStringList Generate(TSqliteDb& ADb) {
    QStringList catgs;
    TSqlQuery ins(ADb);
    const QString insCatg = QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_hint, "
                                           "catg_own_category, catg_order, catg_expand) "
                                           "VALUES (?, ?, ?, ?, ?, 1)");
    auto addCatg = [&](const QString& name, const QString& parent, int order) {
        ins.ExecSql(insCatg, {name, "Caption " + name, "Hint " + name, parent, QString::number(order)});
        catgs << name;
    };
    ADb.Exec(QStringLiteral("BEGIN"));
    for (int t = 0; t < TOPS; ++t) {
        const QString top = QStringLiteral("t%1").arg(t, 2, 10, QLatin1Char('0'));
        addCatg(top, QStringLiteral("Dev"), t);
        for (int s = 0; s < SUBS; ++s) {
            const QString sub = top + QStringLiteral("_s%1").arg(s);
            addCatg(sub, top, s);
            for (int u = 0; u < SUBSUBS; ++u)
                addCatg(sub + QStringLiteral("_u%1").arg(u), sub, u);
        }
    }
    for (int c = 0; c < COMMANDS; ++c) {
        const QString word = QStringLiteral("CMD%1").arg(c, 4, 10, QLatin1Char('0'));
        ins.ExecSql(
            QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES (?, ?, ?)"),
            {word, catgs.at(c % catgs.size()), QString::number(c)});
        for (int p = 0; p < PARAMS; ++p)
            ins.ExecSql(
                QStringLiteral("INSERT INTO param (param_name, param_caption, param_hint, param_type, "
                               "param_optional, param_def, param_own_cmd, param_order) "
                               "VALUES (?, ?, ?, 'TcxComboBoxProperties', 'A,B,\"C D\"', 'A', ?, ?)"),
                {QStringLiteral("p%1").arg(p), QStringLiteral("Param %1").arg(p),
                 QStringLiteral("Hint %1").arg(p), word, QString::number(p)});
    }
    ADb.Exec(QStringLiteral("COMMIT"));
    return catgs;
}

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
    SetAppDirOverride(dir.path());
    QElapsedTimer t;
    t.start();
    TDmDatabase db;
    std::printf("first start (tables + options)     %8.2f ms\n", t.nsecsElapsed() / 1e6);
    {
        TSqliteDb raw;
        raw.Open(db.DbFile());
        t.restart();
        const QStringList catgs = Generate(raw);
        std::printf("generate %d categories, %d commands, %d parameters: %.2f ms\n", int(catgs.size()),
                    COMMANDS, COMMANDS * PARAMS, t.nsecsElapsed() / 1e6);
    }

    int rows = 0;
    for (TSqlQuery& q = db.QueryCCP(); !q.Eof(); q.Next())
        ++rows;
    TOrders orders;
    db.DefQueryOrders(orders);
    int params = 0;
    for (const TOrderPtr& o : orders)
        params += OrderCast<TQueryOrder>(o)->Params().Count();
    std::printf("join rows %d -> %d query orders, %d parameters\n", rows, orders.Count(), params);

    Report("QueryCCP (step through rows)", [&] {
        for (TSqlQuery& q = db.QueryCCP(); !q.Eof(); q.Next()) {
        }
    });
    Report("DefQueryOrders", [&] { db.DefQueryOrders(orders); });
    Report("QueryCatgs (read grid fields)", [&] {
        QString sink;
        for (TSqlQuery& q = db.QueryCatgs(); !q.Eof(); q.Next()) {
            sink = q.AsString(QStringLiteral("catg_name")) + q.AsString(QStringLiteral("catg_own_category")) +
                   q.AsString(QStringLiteral("catg_caption")) + q.AsString(QStringLiteral("catg_hint"));
            (void)q.AsInteger(QStringLiteral("catg_expand"));
        }
    });
    Report("QueryOptBool", [&] {
        for (int i = 0; i < 100; ++i)
            (void)db.QueryOptBool(QStringLiteral("use_udp_enable"));
    });
    std::printf("(QueryOptBool figure is for 100 calls)\n");
    SetAppDirOverride(QString());
    return 0;
}
