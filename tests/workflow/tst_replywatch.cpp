// Replies due from sent orders and raw texts: reported once a module when they do not come in
// time, late when they come after that.
#include "FakeTrx.h"
#include "workflow/ReplyWatch.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// A command's echo followed by its reply line, each ended by CRLF.
QString Reply(const QString& AsCommand, const QString& AsReply) {
    return AsCommand + QStringLiteral("\r\n") + AsReply + QStringLiteral("\r\n");
}

// Collects the command words of the query orders in a noReply argument. Orders of any other kind
// are skipped.
QStringList Words(const QVariant& AOrders) {
    QStringList out;
    for (const TOrderPtr& o : AOrders.value<QList<TOrderPtr>>())
        if (const auto q = OrderCast<TQueryOrder>(o))
            out << q->sCmdWord();
    return out;
}

// Short so the tests can wait past it several times in a few hundred milliseconds.
constexpr int TIMEOUT = 60;
} // namespace

class TestReplyWatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void silentModuleReportedOnceThenLate();
    void answeredOrDroppedOrdersNotReported();
    void rawTextAnsweredByAnyText();
    void pendingTakenWhenTheMediumIsLost();

private:
    std::unique_ptr<TFakeTrx> FTrx;
    std::unique_ptr<TReplyWatch> FWatch;
    TDevicePtr FA, FB;
    // Adds a query with one parameter and marks it expanded, so sending it asks the module.
    std::shared_ptr<TQueryOrder> Ask(const TDevicePtr& ADev, const QString& AsWord) {
        auto q = ADev->Orders().AddQuery(AsWord);
        q->Params().Add();
        q->setBExpand(true);
        return q;
    }
    void Send(const TDevicePtr& ADev, std::vector<TOrderPtr> AOrders) {
        FTrx->SendOrderSeqToDev(ADev, std::move(AOrders), 1, 0);
    }
};

void TestReplyWatch::init() {
    FTrx = std::make_unique<TFakeTrx>();
    FA = FTrx->AddDev(QStringLiteral("127.0.0.2"), true);
    FB = FTrx->AddDev(QStringLiteral("127.0.0.3"), true);
    // The watch is attached after the devices exist and sees every send and reply that goes
    // through FTrx.
    FWatch = std::make_unique<TReplyWatch>();
    FWatch->setTimeoutMs(TIMEOUT);
    FWatch->Attach(FTrx.get());
}

void TestReplyWatch::cleanup() {
    // The watch goes before the transport it is attached to.
    FWatch.reset();
    FTrx.reset();
    FA.reset();
    FB.reset();
}

// Orders sent at different moments, a module answering some: one report a module naming
// exactly the unanswered ones, none for the module that answered, and a reply after the
// report is late once.
void TestReplyWatch::silentModuleReportedOnceThenLate() {
    QSignalSpy silent(FWatch.get(), &TReplyWatch::noReply);
    // Three queries for FA and one for FB, with a1 sent half a timeout before the others.
    const auto a1 = Ask(FA, QStringLiteral("IP")), a2 = Ask(FA, QStringLiteral("NAME")),
               a3 = Ask(FA, QStringLiteral("PORT")), b1 = Ask(FB, QStringLiteral("IP"));
    Send(FA, {a1});
    QTest::qWait(TIMEOUT / 2);
    Send(FA, {a2, a3});
    Send(FB, {b1});
    FTrx->PerformParseOrder(FA, Reply(QStringLiteral("AT+NAME"), QStringLiteral("+OK=n")));
    FTrx->PerformParseOrder(FB, Reply(QStringLiteral("AT+IP"), QStringLiteral("+OK=1.2.3.4")));
    // Both unanswered FA queries come in one report, although they were sent at different moments.
    QTRY_COMPARE(silent.count(), 1);
    QTest::qWait(2 * TIMEOUT);
    QCOMPARE(silent.count(), 1);
    QCOMPARE(silent[0][0].value<TDevicePtr>(), FA);
    // a2 was answered and a1 and a3 were not, so the report names IP and PORT in that order.
    QCOMPARE(Words(silent[0][1]), (QStringList{"IP", "PORT"}));
    FTrx->PerformParseOrder(FA, Reply(QStringLiteral("AT+PORT"), QStringLiteral("+OK=80")));
    // A late reply still completes its order.
    QCOMPARE(a3->OrderStatus(), osSuccess);
    // TakeLate returns true once and clears the mark. a2 was answered in time and was never late.
    QVERIFY(FWatch->TakeLate(a3.get()));
    QVERIFY(!FWatch->TakeLate(a3.get()));
    QVERIFY(!FWatch->TakeLate(a2.get()));
    // Sent again, it is due afresh: a reply in time is not late.
    Send(FA, {a1});
    FTrx->PerformParseOrder(FA, Reply(QStringLiteral("AT+IP"), QStringLiteral("+OK=1.2.3.5")));
    QVERIFY(!FWatch->TakeLate(a1.get()));
}

void TestReplyWatch::answeredOrDroppedOrdersNotReported() {
    QSignalSpy silent(FWatch.get(), &TReplyWatch::noReply);
    const auto a1 = Ask(FA, QStringLiteral("IP"));
    const auto a2 = Ask(FA, QStringLiteral("NAME"));
    Send(FA, {a1, a2});
    // An error reply still counts as an answer, so a1 is no longer due.
    FTrx->PerformParseOrder(FA, Reply(QStringLiteral("AT+IP"), QStringLiteral("+ERR=-2")));
    // A new query rebuilds the list: the old orders are nobody's concern.
    FA->Orders().Clear();
    QTest::qWait(3 * TIMEOUT);
    QCOMPARE(silent.count(), 0);
    // An order sent on its own is due too.
    const auto a3 = Ask(FA, QStringLiteral("PORT"));
    // A single SendOrderToDev is watched like a sequence, and its silence is reported once.
    FTrx->SendOrderToDev(FA, a3);
    QTRY_COMPARE(silent.count(), 1);
}

void TestReplyWatch::rawTextAnsweredByAnyText() {
    QSignalSpy silent(FWatch.get(), &TReplyWatch::noReplyText);
    QSignalSpy late(FWatch.get(), &TReplyWatch::lateText);
    // A raw text watch waits for any text from the module, whatever its content.
    FWatch->WatchText(FA, QStringLiteral("AT+X\r\n"));
    FWatch->WatchText(FB, QStringLiteral("AT+X\r\n"));
    // "whatever" satisfies FB, so only FA is reported.
    FTrx->PerformParseOrder(FB, QStringLiteral("whatever\r\n"));
    QTRY_COMPARE(silent.count(), 1);
    QTest::qWait(2 * TIMEOUT);
    QCOMPARE(silent.count(), 1);
    QCOMPARE(silent[0][0].value<TDevicePtr>(), FA);
    // The report carries the raw texts still due from that module.
    QCOMPARE(silent[0][1].toStringList(), QStringList{QStringLiteral("AT+X\r\n")});
    QCOMPARE(late.count(), 0);
    FTrx->PerformParseOrder(FA, QStringLiteral("+OK\r\n"));
    // The second reply after the report adds no late signal, so late is emitted once for the
    // module.
    FTrx->PerformParseOrder(FA, QStringLiteral("+OK\r\n"));
    QCOMPARE(late.count(), 1);
    QCOMPARE(late[0][0].value<TDevicePtr>(), FA);
}

void TestReplyWatch::pendingTakenWhenTheMediumIsLost() {
    QSignalSpy silent(FWatch.get(), &TReplyWatch::noReply);
    const auto a1 = Ask(FA, QStringLiteral("IP")), a2 = Ask(FA, QStringLiteral("NAME"));
    Send(FA, {a1, a2});
    FTrx->PerformParseOrder(FA, Reply(QStringLiteral("AT+IP"), QStringLiteral("+OK=1.2.3.4")));
    // Returns the orders still due (here only a2) and removes them, so the watch does not report
    // them later.
    const QList<TOrderPtr> pending = FWatch->TakePending(FA);
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending[0], TOrderPtr(a2));
    QTest::qWait(3 * TIMEOUT);
    QCOMPARE(silent.count(), 0);
}

QTEST_GUILESS_MAIN(TestReplyWatch)
#include "tst_replywatch.moc"
