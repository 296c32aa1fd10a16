// Reply matching and value splitting speed: a device with many commands answering a whole
// query batch in one receipt, receipts of one line each, and search replies. Prints figures.
#include "model/ParseImpl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// Converts nanoseconds to microseconds per item. For example, 3,000,000 ns over 200 items gives 15
// us; n <= 0 gives 0.
double UsPer(qint64 ns, int n) {
    return n > 0 ? double(ns) / 1000.0 / n : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int commands = 300;
    TMultiOrderParse parser{QStringLiteral("findmodule")};
    TOrders orders;
    // Each of the 300 query orders gets 6 parameters, one for each value in its reply.
    for (int i = 0; i < commands; ++i) {
        auto q = orders.AddQuery(QStringLiteral("CMD%1").arg(i));
        for (int p = 0; p < 6; ++p)
            q->Params().Add();
    }
    QStringList replies;
    for (int i = 0; i < commands; ++i)
        replies << QStringLiteral("AT+CMD%1\r\r\n+OK=1,115200,8,NONE,\"my module %1\",ON\r\n").arg(i);
    // The replies are joined with no separator, so one receipt carries all 300 answers.
    const QString batch = replies.join(QString());

    QElapsedTimer t;
    const int rounds = 200;
    int matched = 0;
    t.start();
    // matched adds up over all 200 rounds, so a full match on every round gives 60,000.
    for (int r = 0; r < rounds; ++r)
        matched += int(parser.GetArrOrder(&orders, batch).size());
    const qint64 batchNs = t.nsecsElapsed();
    std::printf(
        "one receipt answering %d commands: %.1f us per receipt, %.2f us per answered order (%d matched)\n",
        commands, UsPer(batchNs, rounds), UsPer(batchNs, rounds * commands), matched);

    t.restart();
    // Each reply is passed alone against the full 300-order list, 10 times over, giving 3,000
    // receipts.
    for (int r = 0; r < 10; ++r)
        for (const QString& reply : replies)
            parser.GetArrOrder(&orders, reply);
    const qint64 singleNs = t.nsecsElapsed();
    std::printf("one receipt per command, %d-order list: %.2f us per receipt\n", commands,
                UsPer(singleNs, 10 * commands));

    t.restart();
    for (int r = 0; r < rounds; ++r)
        for (const TOrderPtr& o : orders)
            if (auto q = OrderCast<TQueryOrder>(o))
                parser.GetQueryOrder(q.get(), &q->Params(), q->sNewRcv());
    const qint64 decodeNs = t.nsecsElapsed();
    std::printf("query reply decoding (6 values): %.2f us per reply\n", UsPer(decodeNs, rounds * commands));

    const int searches = 20000;
    TDevices devs;
    t.restart();
    for (int i = 0; i < searches; ++i) {
        parser.AddNewDev(
            &devs, QStringLiteral("10.%1.%2.7,02A0B1C2D3E4,Module,V1.0\r\n").arg(i / 256 % 256).arg(i % 256),
            TrBinding());
        // Clearing at 1,000 devices keeps the list from growing across all 20,000 replies.
        if (devs.Count() >= 1000)
            devs.Clear();
    }
    const qint64 searchNs = t.nsecsElapsed();
    std::printf("search reply to device: %.2f us per reply\n", UsPer(searchNs, searches));
    return 0;
}
