// The transport base: batch sender, sending to selected devices, reply and search handling,
// and what happens when things vanish during a pause.
#include "FakeTrx.h"
#include "TransportTestUtil.h"
#include "transport/Trx.h"

#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {

// Several devices for the side-by-side sender, each with its own list. An entry of ALists
// holds a device's orders separated by spaces ("Q+:A S:B=1"); "~" first makes a device
// outside the registry (as the serial one), "null" gives no list at all.
struct TTogether {
    // Made on the heap and held by no smart pointer, so a test can delete it, or deleteLater it,
    // in the middle of a pause. guard then turns null, and the destructor's delete of guard.data()
    // deletes nothing.
    TFakeTrx* trx = new TFakeTrx;
    QPointer<TFakeTrx> guard{trx};
    // Holds the devices of "~" specs. They come from outside.Add() rather than trx->AddDev, so
    // clearing or deleting trx's registry leaves them going, which the "registry cleared" and
    // "transport deleted" rows rely on.
    TDevices outside;
    // Parallel to ALists: devs[i] and lists[i] belong to spec i. A device's index in devs is the
    // device number used in log, PerDevice and Statuses.
    std::vector<TDevicePtr> devs;
    // The input to SendOrdersTogether. pOrders points at the device's own order list, or is null
    // for a "null" spec.
    std::vector<TrDevOrders> lists;
    // Per send: the device's index, the words sent, how many earlier sends had had their
    // pause by then (equal within one round).
    QList<std::tuple<int, QString, int>> log;
    // Optional per-test hook, called after each logged send with that send's index in log.
    // togetherChangesDuringPause uses index 0 to make its change during the first pause.
    std::function<void(int)> onSend;

    explicit TTogether(const QStringList& ALists) {
        for (int i = 0; i < ALists.size(); ++i) {
            QString spec = ALists[i];
            TDevicePtr d;
            // The "~" is stripped before the rest is read, so "~Q+:A" builds the orders "Q+:A" on
            // an outside device.
            if (spec.startsWith(QLatin1Char('~'))) {
                spec.remove(0, 1);
                d = outside.Add();
            } else {
                d = trx->AddDev(QStringLiteral("10.0.0.%1").arg(i + 1), true);
            }
            devs.push_back(d);
            // The device stays in devs and keeps its index, but the sender gets no list for it, so
            // its PerDevice entry is "".
            if (spec == QLatin1String("null")) {
                lists.push_back(TrDevOrders{d, nullptr});
                continue;
            }
            // Splitting with SkipEmptyParts turns an empty spec "" into no orders at all. That
            // device then gets an empty list rather than a null one.
            Build(d->Orders(), spec.split(QLatin1Char(' '), Qt::SkipEmptyParts));
            lists.push_back(TrDevOrders{d, &d->Orders()});
        }
        // The lambda keeps this, so a TTogether must stay at the address it was built at for as
        // long as trx can send.
        trx->onSend = [this](int i) {
            const TFakeTrx::TSent& s = trx->sent[i];
            // Maps the sent device back to its position in devs by pointer equality. A device not
            // found there would be logged as devs.size().
            const int dev = int(std::find(devs.begin(), devs.end(), s.dev) - devs.begin());
            // The third field counts true entries in trx->paused at the moment of this send. Sends
            // made before the next pause all see the same count, which is how together() splits
            // the log into rounds. With two devices and one order per batch the counts run
            // 0,0,2,2,4,4.
            log.append({dev, Words(s.text), int(trx->paused.count(true))});
            // Passes the index into log, not into trx->sent.
            if (onSend)
                onSend(int(log.size()) - 1);
        };
    }
    // After a "delete" or "deleteLater" change guard is already null, so nothing is deleted twice.
    ~TTogether() { delete guard.data(); }

    // Each device's transmissions as "A;B|C".
    QStringList PerDevice() const {
        // out gets exactly one entry per device, in devs order. Example: a log of (0,"A;B"),
        // (1,"A"), (0,"C") gives {"A;B|C", "A"}, and a device that sent nothing gives "".
        QStringList out;
        for (int d = 0; d < int(devs.size()); ++d) {
            QStringList texts;
            for (const auto& [dev, words, settled] : log)
                if (dev == d)
                    texts << words;
            out << texts.join(QLatin1Char('|'));
        }
        return out;
    }
    QStringList Statuses() const {
        // One StatusLetters string per device in devs order. This lets together() require the
        // side-by-side run to leave every order in the same state as the one-device runs.
        QStringList out;
        for (const TDevicePtr& d : devs)
            out << StatusLetters(d->Orders());
        return out;
    }
};

} // namespace

// Each private slot is one test run by QTEST_GUILESS_MAIN. A slot named X_data supplies the rows
// that X reads with QFETCH, and X runs once per row.
class TestTrx : public QObject {
    Q_OBJECT
private slots:
    void batch_data();
    void batch();
    void emptyBatchDoesNotPause();
    void ordersAppendedDuringPauseAreNotSent();
    void sendOrdersToSelectedDevices();
    void sendStrToDevs_data();
    void sendStrToDevs();
    void sendOrderToDevKeepsStatus();
    void replyEvents();
    void repliesWithoutHandlers();
    void repliesCutAnywhere_data();
    void repliesCutAnywhere();
    void stopEndsTheBatches();
    void searchReplies_data();
    void searchReplies();
    void transportDestroyedDuringPause_data();
    void transportDestroyedDuringPause();
    void registryClearedDuringPause();
    void orderListClearedDuringPause();
    void transportDestroyedInEventHandler();
    void together_data();
    void together();
    void togetherChangesDuringPause_data();
    void togetherChangesDuringPause();
};

void TestTrx::batch_data() {
    // orders use Build's notation. maxCount is the batch size, where 0 puts all visible orders in
    // one transmission. sends lists the expected transmissions, with ";" between the words of one.
    // statuses has one letter per order, in list order.
    QTest::addColumn<QStringList>("orders");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QStringList>("sends");
    QTest::addColumn<QString>("statuses");

    const QStringList three{"Q+:A", "Q+:B", "Q+:C"};
    // Only this row uses a longer pause (80 ms); the rest use 1 ms, so the ordering checks in
    // batch() hold for both.
    QTest::newRow("one per batch") << three << 1 << 80 << QStringList{"A", "B", "C"} << "WWW";
    QTest::newRow("two per batch") << three << 2 << 1 << QStringList{"A;B", "C"} << "WWW";
    QTest::newRow("zero: all in one") << three << 0 << 1 << QStringList{"A;B;C"} << "WWW";
    // With room for five, A and B wait in a batch that never fills. The hidden C is skipped, and
    // the two still go out together when the list ends, while C keeps the unsent letter U.
    QTest::newRow("hidden last, rest flushed at end")
        << QStringList{"Q+:A", "Q+:B", "Q-:C"} << 5 << 1 << QStringList{"A;B"} << "WWU";
    // A hidden query is passed over without using up a batch: maxCount is 1, yet the save order is
    // the only transmission, its parameters intact.
    QTest::newRow("hidden query skipped, set sent")
        << QStringList{"Q-:A", "S:B=1,2"} << 1 << 1 << QStringList{"B=1,2"} << "UW";
    // A manager order ("M:") counts as a sendable order and takes its own batch ahead of the
    // query.
    QTest::newRow("manager orders included")
        << QStringList{"M:Z", "Q+:A"} << 1 << 1 << QStringList{"Z", "A"} << "WW";
    // Nothing to send: no transmission, no pause and an empty status string.
    QTest::newRow("empty list") << QStringList{} << 1 << 1 << QStringList{} << "";
    // Only hidden orders: no transmission, and both keep the unsent letter.
    QTest::newRow("nothing visible") << QStringList{"Q-:A", "Q-:B"} << 1 << 1 << QStringList{} << "UU";
}

void TestTrx::batch() {
    QFETCH(QStringList, orders);
    QFETCH(int, maxCount);
    QFETCH(int, delayMs);
    QFETCH(QStringList, sends);
    QFETCH(QString, statuses);

    // One selected device, its own list and the fake transport that records each transmission. The
    // checks cover which words went out and to whom, the final statuses, one pause per
    // transmission, and the status each order had when its text was written.
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    Build(dev->Orders(), orders);
    // Points the fake at this list, so each recorded send carries the list's statuses, read below
    // as trx.sent[i].statuses.
    trx.watched = &dev->Orders();
    // maxCount arrives as quint16; the "zero" row passes 0 unchanged.
    trx.SendOrdersToDev(dev, &dev->Orders(), quint16(maxCount), delayMs);

    QStringList got;
    for (const auto& s : trx.sent) {
        got << Words(s.text);
        // Every transmission goes to the one device asked for.
        QCOMPARE(s.dev, dev);
    }
    QCOMPARE(got, sends);
    QCOMPARE(StatusLetters(dev->Orders()), statuses);
    // Every batch is followed by its pause, before the next batch goes out.
    QCOMPARE(trx.paused, QList<bool>(sends.size(), true));
    // Each order already waits for its result when its text goes out.
    int pos = 0;
    // pos walks the list once, forward only, so the words must appear in list order, and the while
    // loop steps over hidden orders. In the "hidden query skipped" row, the word "B=1,2" skips pos
    // 0 ("A") and then checks statuses[1] of sent[0].
    for (int i = 0; i < trx.sent.size(); ++i) {
        const QStringList words = got[i].split(QLatin1Char(';'));
        for (const QString& w : words) {
            while (Words(dev->Orders().GetItem(pos)->sToSendText()) != w)
                ++pos;
            // The order must already be osWaitResult in the statuses recorded when its own
            // transmission went out, not only after the whole run.
            QCOMPARE(trx.sent[i].statuses[pos], osWaitResult);
        }
    }
}

// A zero-delay timer fires as soon as any event loop runs. loopRan staying false shows an empty
// list returns from SendOrdersToDev without entering the pause, even with 50 ms asked for.
void TestTrx::emptyBatchDoesNotPause() {
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    bool loopRan = false;
    QTimer::singleShot(0, &trx, [&] { loopRan = true; });
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 50);
    QVERIFY(!loopRan);
    QVERIFY(trx.sent.isEmpty());
}

// Two orders go out one per batch, and X is appended during the first pause. The sender still
// makes only its two transmissions and X stays osUnExecuted; Count() of 3 proves the append
// happened.
void TestTrx::ordersAppendedDuringPauseAreNotSent() {
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    Build(dev->Orders(), {"Q+:A", "Q+:B"});
    trx.onSend = [&](int i) {
        // Index 0 is the first transmission, so the timer fires inside the pause that follows it.
        if (i == 0)
            QTimer::singleShot(0, &trx,
                               [&] { dev->Orders().AddSave(QStringLiteral("X"), QStringLiteral("1")); });
    };
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 5);
    QCOMPARE(trx.sent.size(), 2);
    QCOMPARE(dev->Orders().Count(), 3);
    QCOMPARE(dev->Orders().GetItem(2)->OrderStatus(), osUnExecuted);
}

void TestTrx::sendOrdersToSelectedDevices() {
    TFakeTrx trx;
    const TDevicePtr a = trx.AddDev(QStringLiteral("10.0.0.1"), true);
    trx.AddDev(QStringLiteral("10.0.0.2"), false);
    const TDevicePtr c = trx.AddDev(QStringLiteral("10.0.0.3"), true);
    TOrders list;
    Build(list, {"Q+:A", "Q+:B"});
    trx.SendOrdersToDevs(&list, 1, 1);
    // 4 = two selected devices × two one-order batches.
    QCOMPARE(trx.sent.size(), 4);
    QCOMPARE(trx.sent[0].dev, a);
    QCOMPARE(trx.sent[1].dev, a);
    QCOMPARE(trx.sent[2].dev, c);
    QCOMPARE(trx.sent[3].dev, c);
    QCOMPARE(Words(trx.sent[2].text), QStringLiteral("A"));
    QCOMPARE(Words(trx.sent[3].text), QStringLiteral("B"));
}

void TestTrx::sendStrToDevs_data() {
    // checked makes one device per entry with that selected flag. receivers are the addresses
    // expected to get the text, in send order.
    QTest::addColumn<QList<bool>>("checked");
    QTest::addColumn<QStringList>("receivers");
    QTest::newRow("none selected") << QList<bool>{false, false} << QStringList{};
    QTest::newRow("no devices") << QList<bool>{} << QStringList{};
    QTest::newRow("in registration order")
        << QList<bool>{true, false, true} << QStringList{"10.0.0.0", "10.0.0.2"};
}

void TestTrx::sendStrToDevs() {
    QFETCH(QList<bool>, checked);
    QFETCH(QStringList, receivers);
    // A manager order with command word Z goes to every selected device as the single text
    // "AT+Z\r". With no devices, or none selected, nothing is sent.
    TFakeTrx trx;
    for (int i = 0; i < checked.size(); ++i)
        trx.AddDev(QStringLiteral("10.0.0.%1").arg(i), checked[i]);
    TOrders list;
    // AddEx returns the order through its base type; the cast reaches the manager order's setter.
    std::dynamic_pointer_cast<TManagerOrder>(list.AddEx(TManagerOrder::Class()))
        ->setSCmdWord(QStringLiteral("Z"));
    trx.SendOrderToDevs(list.GetItem(0));
    QStringList got;
    for (const auto& s : trx.sent) {
        got << s.dev->DsIp();
        QCOMPARE(s.text, QStringLiteral("AT+Z\r"));
    }
    QCOMPARE(got, receivers);
}

void TestTrx::sendOrderToDevKeepsStatus() {
    // Sending one order on its own writes "AT+<word>\r" and leaves its status alone: osSuccess
    // before and after. The batch sender, by contrast, sets osWaitResult.
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    const auto q = dev->Orders().AddQuery(QStringLiteral("LANCFG"));
    q->setOrderStatus(osSuccess);
    trx.SendOrderToDev(dev, q);
    QCOMPARE(trx.sent.size(), 1);
    QCOMPARE(trx.sent[0].text, QStringLiteral("AT+LANCFG\r"));
    QCOMPARE(q->OrderStatus(), osSuccess);
}

void TestTrx::replyEvents() {
    // Two queries and one save on one device. Replies arrive in two receipts, and each completed
    // order raises its handler once, in reply order.
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    const auto a = dev->Orders().AddQuery(QStringLiteral("A"));
    // A gets two parameter slots; its reply "1,2" is read back below as GetParamsValue(0).
    a->Params().Add();
    a->Params().Add();
    const auto b = dev->Orders().AddQuery(QStringLiteral("B"));
    const auto s = dev->Orders().AddSave(QStringLiteral("C"), QStringLiteral("9"));
    QStringList events;
    // Logs command word, numeric status and first parameter value for each query event.
    trx.RegisterOnRcvQuery([&](const TDevicePtr& ADev, const std::shared_ptr<TQueryOrder>& AOrder) {
        QCOMPARE(ADev, dev);
        events << QStringLiteral("Q:%1:%2:%3")
                      .arg(AOrder->sCmdWord())
                      .arg(AOrder->OrderStatus())
                      .arg(AOrder->Params().GetParamsValue(0));
    });
    trx.RegisterOnRcvSave([&](const TDevicePtr&, const std::shared_ptr<TSaveOrder>& AOrder) {
        events << QStringLiteral("S:%1:%2").arg(AOrder->sCmdWord()).arg(AOrder->OrderStatus());
    });
    // The second query's reply comes in a later receipt than its echo.
    trx.PerformParseOrder(dev, QStringLiteral("AT+A\r\r\n+OK=1,2\r\nAT+B\r"));
    // The second receipt completes B with "+ERR=-2", giving osFailure and an empty first
    // parameter. It then carries C's echo and a plain "+OK" for the save.
    trx.PerformParseOrder(dev, QStringLiteral("\r\n+ERR=-2\r\nAT+C=9\r\r\n+OK\r\n"));
    // Statuses are compared as the enum's numbers, formatted the same way as in the handler.
    QCOMPARE(events, (QStringList{QStringLiteral("Q:A:%1:1,2").arg(osSuccess),
                                  QStringLiteral("Q:B:%1:").arg(osFailure),
                                  QStringLiteral("S:C:%1").arg(osSuccess)}));
}

void TestTrx::repliesWithoutHandlers() {
    // With no handler registered, a reply still updates the order: status osSuccess, and the value
    // after "+OK=" in its first parameter.
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    const auto a = dev->Orders().AddQuery(QStringLiteral("A"));
    a->Params().Add();
    trx.PerformParseOrder(dev, QStringLiteral("AT+A\r\r\n+OK=DHCP\r\n"));
    QCOMPARE(a->OrderStatus(), osSuccess);
    QCOMPARE(a->Params().GetParamsValue(0), QStringLiteral("DHCP"));
}

void TestTrx::repliesCutAnywhere_data() {
    // Each piece goes to the parser in its own call. events lists "word:ok|fail:first parameter"
    // per query event, joined by ";".
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("events");
    const QString both = QStringLiteral("A:ok:12;B:ok:x");
    QTest::newRow("whole") << QStringList{"AT+A\r\r\n+OK=12\r\nAT+B\r\r\n+OK=x\r\n"} << both;
    QTest::newRow("at line ends") << QStringList{"AT+A\r", "\r\n", "+OK=12\r\n",
                                                 "AT+B\r", "\r\n", "+OK=x\r\n"}
                                  << both;
    // Cuts fall inside "+OK", inside the value "12", and between the "\r" and "\n" of the last
    // line end.
    QTest::newRow("inside the reply")
        << QStringList{"AT+A\r\r\n+O", "K=1", "2\r\nAT+B\r\r\n+OK=x\r", "\n"} << both;
    QTest::newRow("inside the echo") << QStringList{"AT+", "A\r\r\n+OK=12\r\nAT", "+B\r\r\n+OK=x\r\n"}
                                     << both;
    // Holds one string; the test body feeds it one character per call, chosen by this row's data
    // tag.
    QTest::newRow("one character each") << QStringList{"AT+A\r\r\n+OK=12\r\n"} << QStringLiteral("A:ok:12");
    // Each receipt starts with a stray line end before the echo, which must not disturb the
    // parsing.
    QTest::newRow("leading line end")
        << QStringList{"\r\nAT+A\r\r\n+OK=12\r\n", "\r\nAT+B\r\r\n+OK=x\r\n"} << both;
    // A module that never ends its last line is still heard, once it has been quiet.
    QTest::newRow("unterminated") << QStringList{"AT+A\r\r\n+OK=12"} << QStringLiteral("A:ok:12");
}

void TestTrx::repliesCutAnywhere() {
    QFETCH(QStringList, pieces);
    QFETCH(QString, events);
    // Both queries have one parameter slot; the handler records each query event in the row's
    // format.
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    dev->Orders().AddQuery(QStringLiteral("A"))->Params().Add();
    dev->Orders().AddQuery(QStringLiteral("B"))->Params().Add();
    QStringList got;
    trx.RegisterOnRcvQuery([&](const TDevicePtr&, const std::shared_ptr<TQueryOrder>& AOrder) {
        got << QStringLiteral("%1:%2:%3")
                   .arg(AOrder->sCmdWord(), AOrder->OrderStatus() == osSuccess ? "ok" : "fail",
                        AOrder->Params().GetParamsValue(0));
    });
    if (QTest::currentDataTag() == QLatin1String("one character each"))
        for (const QChar c : pieces.first())
            trx.PerformParseOrder(dev, QString(c));
    else
        for (const QString& piece : pieces)
            trx.PerformParseOrder(dev, piece);
    // Polls for up to five tail waits while the event loop turns. Rows whose last line ends are
    // complete right after the calls. "unterminated" needs the parser's own quiet-time timer to
    // deliver the final "+OK=12".
    QTRY_COMPARE_WITH_TIMEOUT(got.join(';'), events, TTrx::TAIL_WAIT_MS * 5);
}

void TestTrx::stopEndsTheBatches() {
    // The stop flag is shared. Setting it during the first pause ends the sequence after one
    // transmission, and the same flag, still set, makes a later call send nothing.
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    Build(dev->Orders(), {"Q+:A", "Q+:B", "Q+:C", "Q+:D"});
    // A shared bool, so code outside the sender can set it while the sender sits in its pause.
    const TStopFlag stop = std::make_shared<bool>(false);
    // Someone ends the sender during its first pause.
    trx.onSend = [&](int i) {
        if (i == 0)
            QTimer::singleShot(0, &trx, [&] { *stop = true; });
    };
    // The sequence is built from the list's iterators as they are at call time.
    trx.SendOrderSeqToDev(dev, {dev->Orders().begin(), dev->Orders().end()}, 1, 5, stop);
    // Only A went out; B stays osUnExecuted.
    QCOMPARE(trx.sent.size(), 1);
    QCOMPARE(dev->Orders().GetItem(1)->OrderStatus(), osUnExecuted);
    // A sender already stopped sends nothing at all.
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 5);
    // The call above passes no stop flag and sends all four orders one per batch: 1 + 4 = 5.
    QCOMPARE(trx.sent.size(), 5);
    // The flag set in the first run is still true, so nothing goes out and the count stays 5.
    trx.SendOrderSeqToDev(dev, {dev->Orders().begin(), dev->Orders().end()}, 1, 5, stop);
    QCOMPARE(trx.sent.size(), 5);
}

void TestTrx::searchReplies_data() {
    // A search reply is four comma-separated fields: address, MAC, name, version, with a trailing
    // "\r\n" allowed. A fifth field or a MAC written with dashes is refused.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("valid") << "10.1.0.7,02A0B1C2D3E4,Module,V1.0\r\n" << true;
    QTest::newRow("five fields") << "10.1.0.7,02A0B1C2D3E4,Module,V1.0,x" << false;
    QTest::newRow("bad MAC") << "10.1.0.7,02-A0-B1-C2-D3-E4,Module,V1.0" << false;
    QTest::newRow("garbage") << QString::fromUtf8("\xef\xbf\xbd\x01,,") << false;
}

void TestTrx::searchReplies() {
    QFETCH(QString, reply);
    QFETCH(bool, accepted);
    // The reply arrives on binding index 1 from 10.1.0.7. An accepted reply both raises the
    // new-device handler and enters the registry; a refused one does neither.
    TFakeTrx trx;
    QList<TDevicePtr> added;
    trx.RegisterOnNewDev([&](const TDevicePtr& ADev) { added << ADev; });
    TrBinding b;
    b.sLocalIP = QStringLiteral("10.1.0.1");
    b.iLocalPort = 48899;
    b.sPeerIP = QStringLiteral("10.1.0.7");
    b.iPeerPort = 48899;
    b.iIndex = 1;
    trx.PerformParseSearch(reply, b);
    QCOMPARE(added.size(), accepted ? 1 : 0);
    QCOMPARE(trx.Devices().Count(), accepted ? 1 : 0);
    if (accepted) {
        // The device keeps the binding it came through and the MAC as written in the reply.
        QCOMPARE(added[0]->BindIndex(), 1);
        QCOMPARE(added[0]->DsMac(), QStringLiteral("02A0B1C2D3E4"));
    }
}

void TestTrx::transportDestroyedDuringPause_data() {
    // "delete" destroys the transport directly inside the pause; "deleteLater" leaves the
    // destruction to the event loop.
    QTest::addColumn<bool>("later");
    QTest::newRow("delete") << false;
    QTest::newRow("deleteLater") << true;
}

void TestTrx::transportDestroyedDuringPause() {
    QFETCH(bool, later);
    // A 30 ms pause follows the first of three one-order batches, and the transport is destroyed 1
    // ms into it. SendOrdersToDevs must return without touching it again: exactly one send, and
    // the second device is never reached.
    auto* trx = new TFakeTrx;
    QPointer<TFakeTrx> guard(trx);
    const TDevicePtr dev = trx->AddDev(QStringLiteral("10.0.0.7"), true);
    const TDevicePtr other = trx->AddDev(QStringLiteral("10.0.0.8"), true);
    Build(dev->Orders(), {"Q+:A", "Q+:B", "Q+:C"});
    int sends = 0;
    // onSend is a member of the transport and is destroyed with it. trx is copied into the timer's
    // functor rather than read through the captured frame.
    trx->onSend = [&, trx](int) {
        ++sends;
        // A timer with no context object is not cancelled by trx's destruction, so it runs in the
        // pause's event loop and destroys the transport there.
        QTimer::singleShot(1, [trx, later] {
            if (later)
                trx->deleteLater();
            else
                delete trx;
        });
    };
    trx->SendOrdersToDevs(&dev->Orders(), 1, 30);
    // Keeps the event loop turning until the deferred deletion of the "deleteLater" row has
    // happened.
    QTRY_VERIFY(!guard);
    QCOMPARE(sends, 1);
    // The devices outlive their registry while held; their orders stay usable.
    QVERIFY(!dev->Collection());
    // A went out and still waits for its reply; B was never sent.
    QCOMPARE(dev->Orders().GetItem(0)->OrderStatus(), osWaitResult);
    QCOMPARE(dev->Orders().GetItem(1)->OrderStatus(), osUnExecuted);
}

void TestTrx::registryClearedDuringPause() {
    // The registry is emptied during the first pause while the test still holds the device. The
    // sender stops after its one transmission instead of sending B.
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    Build(dev->Orders(), {"Q+:A", "Q+:B"});
    trx.onSend = [&](int) { QTimer::singleShot(0, &trx, [&] { trx.Devices().Clear(); }); };
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 10);
    QCOMPARE(trx.sent.size(), 1);
}

void TestTrx::orderListClearedDuringPause() {
    // During the first pause the list is emptied and refilled with X. The sender stops after A,
    // and X, now at index 0, is never sent.
    TFakeTrx trx;
    const TDevicePtr dev = trx.AddDev(QStringLiteral("10.0.0.7"), true);
    Build(dev->Orders(), {"Q+:A", "Q+:B", "Q+:C"});
    trx.onSend = [&](int i) {
        if (i == 0)
            QTimer::singleShot(0, &trx, [&] {
                dev->Orders().Clear();
                Build(dev->Orders(), {"Q+:X"});
            });
    };
    trx.SendOrdersToDev(dev, &dev->Orders(), 1, 10);
    QCOMPARE(trx.sent.size(), 1);
    QCOMPARE(dev->Orders().GetItem(0)->OrderStatus(), osUnExecuted);
}

void TestTrx::transportDestroyedInEventHandler() {
    // The first query event deletes the transport from inside the parser. Parsing must stop there,
    // so B's reply, already in the same receipt, raises no second event.
    auto* trx = new TFakeTrx;
    QPointer<TFakeTrx> guard(trx);
    const TDevicePtr dev = trx->AddDev(QStringLiteral("10.0.0.7"), true);
    dev->Orders().AddQuery(QStringLiteral("A"));
    dev->Orders().AddQuery(QStringLiteral("B"));
    int events = 0;
    trx->RegisterOnRcvQuery([&](const TDevicePtr&, const std::shared_ptr<TQueryOrder>&) {
        ++events;
        delete trx;
    });
    trx->PerformParseOrder(dev, QStringLiteral("AT+A\r\r\n+OK=1\r\nAT+B\r\r\n+OK=2\r\n"));
    QVERIFY(!guard);
    QCOMPARE(events, 1);
}

void TestTrx::together_data() {
    // lists gives one spec per device in TTogether's notation; sends is the expected PerDevice()
    // result.
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<QStringList>("sends");

    const QString abc = QStringLiteral("Q+:A Q+:B Q+:C");
    // With one order per batch, two devices interleave A, A, B, B, C, C over three rounds.
    QTest::newRow("one per batch") << QStringList{abc, abc} << 1 << QStringList{"A|B|C", "A|B|C"};
    QTest::newRow("two per batch") << QStringList{abc, abc, abc} << 2
                                   << QStringList{"A;B|C", "A;B|C", "A;B|C"};
    QTest::newRow("zero: all in one") << QStringList{abc, abc} << 0 << QStringList{"A;B;C", "A;B;C"};
    // A shorter list drops out once done while the rest go on: three rounds, with device 0 sending
    // in the first only.
    QTest::newRow("lists of different length")
        << QStringList{"Q+:A", abc, "Q+:A Q+:B"} << 1 << QStringList{"A", "A|B|C", "A|B"};
    // Each list skips its hidden queries. The save keeps its parameters, and the manager order Z
    // takes its own batch before B.
    QTest::newRow("skipped orders") << QStringList{"Q-:A S:B=1,2 Q+:C", "Q+:A Q-:B Q-:C", "M:Z Q-:A Q+:B"}
                                    << 1 << QStringList{"B=1,2|C", "A", "Z|B"};
    // Device 0 flushes A;B at the end of its list, C being hidden. Device 1 fills a batch of three
    // and sends D in the next round.
    QTest::newRow("hidden last, rest flushed at end")
        << QStringList{"Q+:A Q+:B Q-:C", "Q+:A Q+:B Q+:C Q+:D"} << 3 << QStringList{"A;B", "A;B;C|D"};
    // An empty list, a null list and a list of hidden orders each send nothing and do not hold up
    // the device that does.
    QTest::newRow("empty and missing lists")
        << QStringList{"", abc, "null", "Q-:A Q-:B"} << 1 << QStringList{"", "A|B|C", "", ""};
    QTest::newRow("nothing to send") << QStringList{"", "Q-:A"} << 2 << QStringList{"", ""};
    // No devices: no transmissions and no rounds.
    QTest::newRow("no devices") << QStringList{} << 1 << QStringList{};
    // A device outside the registry is served the same as a registered one.
    QTest::newRow("outside the registry")
        << QStringList{"~" + abc, abc} << 2 << QStringList{"A;B|C", "A;B|C"};
}

// Each device gets what the one-device sender gives it, in rounds: one transmission per
// device, in list order, then one pause, until every list is done.
void TestTrx::together() {
    QFETCH(QStringList, lists);
    QFETCH(int, maxCount);
    QFETCH(QStringList, sends);

    // Reference run: each device alone through the one-device sender with a 1 ms pause, on its own
    // transport and devices.
    TTogether alone(lists);
    for (const TrDevOrders& l : alone.lists)
        alone.trx->SendOrdersToDev(l.Dev, l.pOrders, quint16(maxCount), 1);
    // A second, independent set of devices and transport built from the same specs, so both runs
    // start from the same statuses.
    TTogether side(lists);
    side.trx->SendOrdersTogether(side.lists, quint16(maxCount), 1);

    QCOMPARE(side.PerDevice(), sends);
    QCOMPARE(side.PerDevice(), alone.PerDevice());
    QCOMPARE(side.Statuses(), alone.Statuses());

    // Rounds equal the most transmissions any device makes. "A|B|C" has two "|" and gives 3; ""
    // gives 0.
    int rounds = 0;
    for (const QString& s : sends)
        rounds = qMax(rounds, int(s.isEmpty() ? 0 : s.count(QLatin1Char('|')) + 1));
    // settledAt collects each new pause count in log order. A new value starts a new round and
    // resets lastDev. Within a round, device indices must rise strictly.
    QList<int> settledAt;
    int lastDev = -1;
    for (const auto& [dev, words, settled] : side.log) {
        if (settledAt.isEmpty() || settled != settledAt.last()) {
            settledAt << settled;
            lastDev = -1;
        }
        QVERIFY2(dev > lastDev, "a device sent twice in one round, or out of list order");
        lastDev = dev;
    }
    // One pause count per round: no round split by an extra pause, none merged into another.
    QCOMPARE(settledAt.size(), rounds);
    // The last round has its pause too.
    QCOMPARE(side.trx->paused, QList<bool>(side.log.size(), true));
}

void TestTrx::togetherChangesDuringPause_data() {
    // change names what happens in the first pause. "clear registry"; "clear N", which empties
    // device N's list; "hide N WORD", which unexpands query WORD in device N's list; or "delete" /
    // "deleteLater" for the transport.
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("sends");

    const QString abc = QStringLiteral("Q+:A Q+:B Q+:C");
    // A search clears the registry: its devices stop, one outside it goes on.
    QTest::newRow("registry cleared")
        << QStringList{abc, "~" + abc, "Q+:A Q+:B"} << "clear registry" << QStringList{"A", "A|B|C", "A"};
    // Only device 1's list is emptied: it stops after A, and the other two finish.
    QTest::newRow("one device's list cleared")
        << QStringList{"Q+:A Q+:B", abc, "Q+:A Q+:B"} << "clear 1" << QStringList{"A|B", "A", "A|B"};
    // B is hidden during the first pause, so device 0 sends A then C; device 1 is untouched.
    QTest::newRow("query hidden") << QStringList{abc, "Q+:A Q+:B"} << "hide 0 B" << QStringList{"A|C", "A|B"};
    // Destroying the transport ends every list after the first round, the outside device's
    // included.
    QTest::newRow("transport deleted")
        << QStringList{abc, abc, "~" + abc} << "delete" << QStringList{"A", "A", "A"};
    QTest::newRow("transport deleteLater")
        << QStringList{abc, abc, "~" + abc} << "deleteLater" << QStringList{"A", "A", "A"};
}

// Changes made during the first pause.
void TestTrx::togetherChangesDuringPause() {
    QFETCH(QStringList, lists);
    QFETCH(QString, change);
    QFETCH(QStringList, sends);

    TTogether t(lists);
    TFakeTrx* trx = t.trx;
    t.onSend = [&](int i) {
        // Only the first logged send schedules the change, so it happens once, inside the first
        // pause.
        if (i != 0)
            return;
        // trx is captured by value; change and t by reference.
        QTimer::singleShot(0, [&, trx] {
            if (change == QLatin1String("clear registry")) {
                trx->Devices().Clear();
            } else if (change == QLatin1String("delete")) {
                delete trx;
            } else if (change == QLatin1String("deleteLater")) {
                trx->deleteLater();
            } else {
                // "clear 1" splits into {"clear","1"} and "hide 0 B" into {"hide","0","B"}. The
                // loop below acts only with a third word, so after a clear it hides nothing.
                const QStringList w = change.split(QLatin1Char(' '));
                TOrders& orders = t.devs[size_t(w[1].toInt())]->Orders();
                if (w[0] == QLatin1String("clear"))
                    orders.Clear();
                for (const TOrderPtr& o : orders)
                    if (auto q = OrderCast<TQueryOrder>(o); q && w.size() > 2 && q->sCmdWord() == w[2])
                        q->setBExpand(false);
            }
        });
    };
    // The 20 ms pause gives the zero-delay timer time to run inside the first pause.
    trx->SendOrdersTogether(t.lists, 1, 20);
    QCOMPARE(t.PerDevice(), sends);
    // guard is null exactly for the two delete rows; the other rows leave trx to TTogether's
    // destructor.
    QCOMPARE(!t.guard, change.startsWith(QLatin1String("delete")));
}

QTEST_GUILESS_MAIN(TestTrx)
#include "tst_trx.moc"
