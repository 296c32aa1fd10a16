/*
 * Checks TMultiOrderParse, which turns text received from a module into results. GetArrOrder
 * splits each receipt into lines and pairs a line with the order whose echoed command line came
 * just before it. GetQueryOrder and GetSaveOrder decode a paired reply into a status and, for a
 * query, parameter values, and AddNewDev recognizes a search answer and adds a device. The list's
 * sPriorRcv carries the last line across receipts, so a reply in a later receipt can still pair
 * with an earlier echo. Helpers build order lists from short specs, find a result's index and
 * supply a fixed binding.
 */
#include "model/ParseImpl.h"

#include <QtTest>

namespace {

// Builds an order list from "Q:word" (query), "S:word=values" (set) and "M:word" (manager).
void Build(TOrders& AOrders, const QStringList& ASpecs) {
    for (const QString& spec : ASpecs) {
        // The first character picks the kind and the body starts at index 2. A set body is split
        // at its first '=', so 'S:NET=\"a b\",2' gives the word NET and the values '\"a b\",2';
        // any other letter becomes a manager order.
        const QString body = spec.mid(2);
        if (spec.startsWith('Q')) {
            AOrders.AddQuery(body);
        } else if (spec.startsWith('S')) {
            const qsizetype eq = body.indexOf('=');
            AOrders.AddSave(body.left(eq), body.mid(eq + 1));
        } else {
            std::dynamic_pointer_cast<TManagerOrder>(AOrders.AddEx(TManagerOrder::Class()))
                ->setSCmdWord(body);
        }
    }
}

// Compares shared pointers, so it finds the very object held in the list, or returns -1.
int IndexOf(const TOrders& AOrders, const TOrderPtr& AOrder) {
    for (int i = 0; i < AOrders.Count(); ++i)
        if (AOrders.GetItem(i) == AOrder)
            return i;
    return -1;
}

// These are the values newDev expects to see copied into the device's binding fields.
TrBinding MakeBinding() {
    TrBinding b;
    b.sLocalIP = QStringLiteral("10.1.0.1");
    b.iLocalPort = 48899;
    b.sPeerIP = QStringLiteral("10.1.0.7");
    b.iPeerPort = 48899;
    b.iIndex = 2;
    return b;
}

} // namespace

class TestParse : public QObject {
    Q_OBJECT
private slots:
    void arrOrder_data();
    void arrOrder();
    void arrOrderNullList();
    void queryReply_data();
    void queryReply();
    void queryStatusOverwritten();
    void saveReply_data();
    void saveReply();
    void echoThenDecode();
    void newDev_data();
    void newDev();
    void interfacesShareOneParser();
};

// Each receipt goes through GetArrOrder in turn; "matches" lists, over all receipts,
// "index=sNewRcv" of every result entry as it stands right after its call.
void TestParse::arrOrder_data() {
    QTest::addColumn<QStringList>("orders");
    QTest::addColumn<QString>("prior");
    QTest::addColumn<QStringList>("receipts");
    QTest::addColumn<QStringList>("matches");
    QTest::addColumn<QString>("finalPrior");

    const QStringList demo{"Q:DEMO"};
    // An echo matches an order's sent text with or without its carriage return. Empty lines are
    // skipped and do not replace the prior line.
    QTest::newRow("echo and reply") << demo << "" << QStringList{"AT+DEMO\r\r\n+OK=DHCP\r\n"}
                                    << QStringList{"0=+OK=DHCP"} << "+OK=DHCP";
    QTest::newRow("split after echo") << demo << "" << QStringList{"AT+DEMO\r\r\n", "+OK=DHCP\r\n"}
                                      << QStringList{"0=+OK=DHCP"} << "+OK=DHCP";
    QTest::newRow("module framing") << demo << "" << QStringList{"AT+DEMO\r\r\n+OK=DHCP\r\n\r\n"}
                                    << QStringList{"0=+OK=DHCP"} << "+OK=DHCP";
    QTest::newRow("empty lines keep prior")
        << demo << "" << QStringList{"AT+DEMO\r\n\r\n", "", "\r\n\r\n+OK=1"} << QStringList{"0=+OK=1"}
        << "+OK=1";
    QTest::newRow("prior from earlier call")
        << demo << "AT+DEMO\r" << QStringList{"+OK=5\r\n"} << QStringList{"0=+OK=5"} << "+OK=5";
    // Only the CR LF pair ends a line, so a lone CR or LF leaves echo and reply in one line that
    // matches nothing.
    QTest::newRow("lone CR stays in line")
        << demo << "" << QStringList{"AT+DEMO\r+OK=1\r\n", "+OK=2\r\n"} << QStringList{} << "+OK=2";
    QTest::newRow("lone LF stays in line")
        << demo << "" << QStringList{"AT+DEMO\n+OK=1\r\n"} << QStringList{} << "AT+DEMO\n+OK=1";
    // The unfinished tail of a receipt still becomes the prior line, so a reply in the next
    // receipt pairs with it. The LF from the split pair stays at the start of the reply.
    QTest::newRow("pair split across receipts")
        << demo << "" << QStringList{"AT+DEMO\r", "\n+OK=1\r\n"} << QStringList{"0=\n+OK=1"} << "\n+OK=1";
    // Pieces of one line in different receipts are not joined, so neither piece counts as an echo.
    QTest::newRow("line split across receipts")
        << demo << "" << QStringList{"AT+DE", "MO\r\n+OK=1\r\n"} << QStringList{} << "+OK=1";
    QTest::newRow("case-sensitive") << demo << "" << QStringList{"at+demo\r\n+OK=1\r\n"} << QStringList{}
                                    << "+OK=1";
    QTest::newRow("unknown command still prior")
        << demo << "" << QStringList{"AT+NONE\r\n+OK=1\r\nAT+DEMO\r\n+OK=2"} << QStringList{"0=+OK=2"}
        << "+OK=2";
    // Results come in the order of the lines, not the order of the list.
    QTest::newRow("two queries in line order")
        << QStringList{"Q:A", "Q:B"} << "" << QStringList{"AT+B\r\n+OK=2\r\nAT+A\r\n+OK=1\r\n"}
        << QStringList{"1=+OK=2", "0=+OK=1"} << "+OK=1";
    // A line after an echo is taken as that order's reply even when it is itself an echo, and it
    // still serves as the echo for the next line.
    QTest::newRow("reply that is an echo")
        << QStringList{"Q:A", "Q:B"} << "" << QStringList{"AT+A\r\nAT+B\r\n+OK=1\r\n"}
        << QStringList{"0=AT+B", "1=+OK=1"} << "+OK=1";
    // Two replies for one order add it twice. Both entries show the later text because the same
    // object is shared.
    QTest::newRow("same order twice")
        << QStringList{"Q:A"} << "" << QStringList{"AT+A\r\n+OK=1\r\nAT+A\r\n+OK=2\r\n"}
        << QStringList{"0=+OK=2", "0=+OK=2"} << "+OK=2";
    // Of two set orders with the same sent text, the first in the list is chosen each time.
    QTest::newRow("duplicate set orders")
        << QStringList{"Q:A", "S:A=1", "S:A=1"} << ""
        << QStringList{"AT+A=1\r\n+OK\r\n", "AT+A=1\r\n+ERR\r\n"} << QStringList{"1=+OK", "1=+ERR"} << "+ERR";
    QTest::newRow("set and manager") << QStringList{"S:NET=\"a b\",2", "M:Z"} << ""
                                     << QStringList{"AT+NET=\"a b\",2\r\n+OK\r\nAT+Z\r\n+OK\r\n"}
                                     << QStringList{"0=+OK", "1=+OK"} << "+OK";
    // A receipt without any non-empty line leaves the prior line as it was.
    QTest::newRow("empty text") << demo << "AT+DEMO" << QStringList{""} << QStringList{} << "AT+DEMO";
    QTest::newRow("only line ends") << demo << "AT+DEMO" << QStringList{"\r\n\r\n"} << QStringList{}
                                    << "AT+DEMO";
    // With no orders nothing matches, yet the prior line still follows the received text.
    QTest::newRow("empty list") << QStringList{} << "" << QStringList{"AT+A\r\n+OK=1"} << QStringList{}
                                << "+OK=1";
}

void TestParse::arrOrder() {
    QFETCH(QStringList, orders);
    QFETCH(QString, prior);
    QFETCH(QStringList, receipts);
    QFETCH(QStringList, matches);
    QFETCH(QString, finalPrior);

    TOrders list;
    Build(list, orders);
    list.setSPriorRcv(prior);
    TMultiOrderParse parser(QStringLiteral("findmodule"));
    QStringList got;
    for (const QString& receipt : receipts) {
        const QList<TOrderPtr> result = parser.GetArrOrder(&list, receipt);
        for (const TOrderPtr& o : result)
            got << QStringLiteral("%1=%2").arg(IndexOf(list, o)).arg(o->sNewRcv());
    }
    QCOMPARE(got, matches);
    QCOMPARE(list.sPriorRcv(), finalPrior);
    // Matching never touches a status.
    for (const TOrderPtr& o : list)
        QCOMPARE(o->OrderStatus(), osUnExecuted);
}

void TestParse::arrOrderNullList() {
    // A null list gives an empty result.
    TMultiOrderParse parser{QString()};
    QVERIFY(parser.GetArrOrder(nullptr, QStringLiteral("AT+A\r\n+OK\r\n")).isEmpty());
}

// Only a line starting with exactly '+OK=' succeeds. Every '+OK=' and every CR and LF is then
// removed, and the rest is split into the queried values, with missing fields keeping their old
// values; '+OK=a+OK=b,c' becomes 'ab,c', giving 'ab', 'c' and the old 'q2'. A bare '+OK=' writes
// nothing, and any other line fails without writing values.
void TestParse::queryReply_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("values");
    const QStringList old{"q0", "q1", "q2"};
    QTest::newRow("values") << "+OK=DHCP,192.168.0.7" << int(osSuccess)
                            << QStringList{"DHCP", "192.168.0.7", "q2"};
    QTest::newRow("alone") << "+OK=" << int(osSuccess) << old;
    QTest::newRow("error") << "+ERR=-4" << int(osFailure) << old;
    QTest::newRow("set reply") << "+OK" << int(osFailure) << old;
    QTest::newRow("lower case") << "+ok=1" << int(osFailure) << old;
    QTest::newRow("leading blank") << " +OK=1" << int(osFailure) << old;
    QTest::newRow("leading LF") << "\n+OK=1" << int(osFailure) << old;
    QTest::newRow("empty") << "" << int(osFailure) << old;
    QTest::newRow("every prefix removed") << "+OK=a+OK=b,c" << int(osSuccess) << QStringList{"ab", "c", "q2"};
    QTest::newRow("line ends removed") << "+OK=1\r,2\n" << int(osSuccess) << QStringList{"1", "2", "q2"};
    QTest::newRow("empty keeps position") << "+OK=1,,3" << int(osSuccess) << QStringList{"1", "", "3"};
    QTest::newRow("quoted") << "+OK=\"a, b\",\"x\"\"y\"" << int(osSuccess)
                            << QStringList{"a, b", "x\"y", "q2"};
}

void TestParse::queryReply() {
    QFETCH(QString, line);
    QFETCH(int, status);
    QFETCH(QStringList, values);
    TOrders list;
    auto q = list.AddQuery(QStringLiteral("DEMO"));
    // The three items are preset to q0, q1 and q2, so the result shows which ones a reply
    // overwrites.
    for (int i = 0; i < 3; ++i)
        q->Params().Add()->setSParamQueried(QStringLiteral("q%1").arg(i));
    TMultiOrderParse parser{QString()};
    QCOMPARE(int(parser.GetQueryOrder(q.get(), &q->Params(), line)), status);
    QCOMPARE(int(q->OrderStatus()), status);
    QStringList got;
    for (int i = 0; i < 3; ++i)
        got << q->Params().GetItem(i)->sParamQueried();
    QCOMPARE(got, values);
    // Nothing to store into is no error.
    QCOMPARE(int(parser.GetQueryOrder(nullptr, nullptr, line)), status);
}

// Each decode overwrites the status whatever it was before. A failure keeps the values stored by
// the earlier success.
void TestParse::queryStatusOverwritten() {
    TQueryOrder q;
    q.Params().Add();
    TMultiOrderParse parser{QString()};
    parser.GetQueryOrder(&q, &q.Params(), QStringLiteral("+OK=1"));
    QCOMPARE(q.OrderStatus(), osSuccess);
    parser.GetQueryOrder(&q, &q.Params(), QStringLiteral("+ERR"));
    QCOMPARE(q.OrderStatus(), osFailure);
    QCOMPARE(q.Params().GetItem(0)->sParamQueried(), QStringLiteral("1"));
    q.setOrderStatus(osWaitResult);
    parser.GetQueryOrder(&q, &q.Params(), QStringLiteral("+OK=2"));
    QCOMPARE(q.OrderStatus(), osSuccess);
}

// A save succeeds on any line that starts with '+OK', even '+OKAY'. Lower case, empty text or an
// echo counts as a failure.
void TestParse::saveReply_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");
    QTest::newRow("ok") << "+OK" << int(osSuccess);
    QTest::newRow("ok with values") << "+OK=1" << int(osSuccess);
    QTest::newRow("ok with text") << "+OKAY" << int(osSuccess);
    QTest::newRow("error") << "+ERR=-1" << int(osFailure);
    QTest::newRow("lower case") << "+ok" << int(osFailure);
    QTest::newRow("empty") << "" << int(osFailure);
    QTest::newRow("echo") << "AT+A=1" << int(osFailure);
}

void TestParse::saveReply() {
    QFETCH(QString, line);
    QFETCH(int, status);
    TMultiOrderParse parser{QString()};
    // The result does not depend on the order's previous status, and a null order returns the same
    // status.
    for (TOrderStatus before : {osUnExecuted, osFailure, osSuccess, osWaitResult}) {
        TSaveOrder s;
        s.setOrderStatus(before);
        QCOMPARE(int(parser.GetSaveOrder(&s, line)), status);
        QCOMPARE(int(s.OrderStatus()), status);
    }
    QCOMPARE(int(parser.GetSaveOrder(nullptr, line)), status);
}

// The way a transport uses the parser: match, then decode each answered order.
void TestParse::echoThenDecode() {
    TOrders list;
    auto q = list.AddQuery(QStringLiteral("DEMO"));
    q->Params().Add();
    q->Params().Add();
    auto s = list.AddSave(QStringLiteral("DEMO"), QStringLiteral("STATIC,10.0.0.9"));
    TMultiOrderParse parser{QString()};
    // The save's echo carries its values, so each answer pairs with its own order even though both
    // orders share the word DEMO.
    const auto answered = parser.GetArrOrder(&list, QStringLiteral("AT+DEMO\r\r\n+OK=DHCP,\"my host\"\r\n"
                                                                   "AT+DEMO=STATIC,10.0.0.9\r\r\n+OK\r\n"));
    QCOMPARE(answered.size(), 2);
    auto q2 = OrderCast<TQueryOrder>(answered.at(0));
    auto s2 = OrderCast<TSaveOrder>(answered.at(1));
    QVERIFY(q2 == q && s2 == s);
    // Each order's sNewRcv holds exactly the reply line its decoder needs.
    QCOMPARE(parser.GetQueryOrder(q2.get(), &q2->Params(), q2->sNewRcv()), osSuccess);
    QCOMPARE(parser.GetSaveOrder(s2.get(), s2->sNewRcv()), osSuccess);
    QCOMPARE(q->Params().GetItem(0)->sParamQueried(), QStringLiteral("DHCP"));
    QCOMPARE(q->Params().GetItem(1)->sParamQueried(), QStringLiteral("my host"));
    // Writing the values back unchanged sends the text that was read.
    for (int i = 0; i < 2; ++i)
        q->Params().GetItem(i)->setSParamChanged(q->Params().GetItem(i)->sParamQueried());
    QCOMPARE(TSaveOrder::EncodeToSend(q->sCmdWord(), q->Params().sParamsChanged()),
             QStringLiteral("AT+DEMO=DHCP,\"my host\"\r"));
}

// A search answer is accepted only as exactly four non-empty fields: a four-part dotted address, a
// 12-character MAC with no separators in either case, a name and a version. A part of 256 is
// rejected, and CR and LF anywhere are removed first. A comma inside quotes does not split a
// field, but the quotes stay in the name.
void TestParse::newDev_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("device"); // ip, mac, name, version; empty for none
    const QStringList dev{"192.168.0.7", "02A0B1C2D3E4", "Module", "V1.0"};
    QTest::newRow("four fields") << "192.168.0.7,02A0B1C2D3E4,Module,V1.0\r\n" << dev;
    QTest::newRow("no line end") << "192.168.0.7,02A0B1C2D3E4,Module,V1.0" << dev;
    QTest::newRow("line ends around") << "\r\n192.168.0.7,\r\n02A0B1C2D3E4,Module\r\n,V1.0\n" << dev;
    QTest::newRow("lower-case mac") << "192.168.0.7,02a0b1c2d3e4,Module,V1.0"
                                    << QStringList{"192.168.0.7", "02a0b1c2d3e4", "Module", "V1.0"};
    QTest::newRow("quoted name kept") << "192.168.0.7,02A0B1C2D3E4,\"My, Mod\",V1"
                                      << QStringList{"192.168.0.7", "02A0B1C2D3E4", "\"My, Mod\"", "V1"};
    QTest::newRow("three fields") << "192.168.0.7,02A0B1C2D3E4,Module" << QStringList{};
    QTest::newRow("five fields") << "192.168.0.7,02A0B1C2D3E4,Module,V1.0,extra" << QStringList{};
    QTest::newRow("empty field") << "192.168.0.7,02A0B1C2D3E4,,V1.0" << QStringList{};
    QTest::newRow("dashed mac") << "192.168.0.7,02-A0-B1-C2-D3-E4,Module,V1.0" << QStringList{};
    QTest::newRow("short mac") << "192.168.0.7,02A0B1C2D3,Module,V1.0" << QStringList{};
    QTest::newRow("bad ip") << "192.168.0.256,02A0B1C2D3E4,Module,V1.0" << QStringList{};
    QTest::newRow("three-part ip") << "192.168.0,02A0B1C2D3E4,Module,V1.0" << QStringList{};
    QTest::newRow("fields swapped") << "02A0B1C2D3E4,192.168.0.7,Module,V1.0" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("search word") << "findmodule" << QStringList{};
}

void TestParse::newDev() {
    QFETCH(QString, text);
    QFETCH(QStringList, device);
    TDevices devs;
    auto parser = std::make_shared<TMultiOrderParse>(QStringLiteral("findmodule"));
    const TrBinding b = MakeBinding();
    // On success the device is appended to the list and takes every field of the binding; a null
    // list gives null.
    TDevicePtr dev = parser->AddNewDev(&devs, text, b);
    if (device.isEmpty()) {
        QVERIFY(dev == nullptr);
        QCOMPARE(devs.Count(), 0);
        return;
    }
    QVERIFY(dev);
    QCOMPARE(devs.Count(), 1);
    QCOMPARE(devs.GetItem(0), dev);
    QCOMPARE((QStringList{dev->DsIp(), dev->DsMac(), dev->DsName(), dev->DsVer()}), device);
    QCOMPARE(dev->BindIP(), b.sLocalIP);
    QCOMPARE(dev->BindPeerIP(), b.sPeerIP);
    QCOMPARE(dev->BindPort(), b.iLocalPort);
    QCOMPARE(dev->BindPeerPort(), b.iPeerPort);
    QCOMPARE(dev->BindIndex(), b.iIndex);
    QVERIFY(parser->AddNewDev(nullptr, text, b) == nullptr);
}

void TestParse::interfacesShareOneParser() {
    // Both interface pointers share ownership of the one parser, so it lives while either is held
    // and the weak pointer expires only after the last one is reset.
    std::weak_ptr<TMultiOrderParse> watch;
    IParseOrderPtr order;
    {
        auto parser = std::make_shared<TMultiOrderParse>(QStringLiteral("findmodule"));
        watch = parser;
        IParseSearchPtr search = parser;
        order = parser;
        QCOMPARE(parser->sSearchWord(), QStringLiteral("findmodule"));
    }
    QVERIFY(!watch.expired()); // one reference left
    order.reset();
    QVERIFY(watch.expired());
}

QTEST_GUILESS_MAIN(TestParse)
#include "tst_parse.moc"
