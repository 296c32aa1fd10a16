/*
 * Checks the order model: how each order kind builds the text it sends, how TOrders creates,
 * indexes, searches and releases its items, and how OrderCast decides an order's kind. Orders are
 * created through the list with AddQuery, AddSave or AddEx and come back as shared pointers. A
 * test can therefore hold one after the list is cleared or destroyed and check that it then
 * reports no collection. TSpecialQueryOrder derives from TQueryOrder but registers its own class
 * record, so the tests can show that kind checks go by the class reference and not by C++
 * inheritance alone.
 */
#include "model/Order.h"

#include <QtTest>

namespace {

// A query order kind of its own: it must not count as a query order.
class TSpecialQueryOrder : public TQueryOrder {
public:
    // Returns the address of one function-local static record, so every call yields the same
    // pointer and comparing classes by address is stable. The record's factory lets AddEx build a
    // TSpecialQueryOrder from the class alone.
    static TOrderClass Class() {
        static const TOrderClassRec rec{"TSpecialQueryOrder",
                                        [] { return TOrderPtr(std::make_shared<TSpecialQueryOrder>()); }};
        return &rec;
    }
};

} // namespace

class TestOrder : public QObject {
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void wordSettersSetText();
    void addQuery();
    void addSave_data();
    void addSave();
    void setCmdParamsReachesExistingParams();
    void addEx();
    void orderCast();
    void findQueryCmd_data();
    void findQueryCmd();
    void clearKeepsPriorAndDetaches();
    void destroyedListDetaches();
};

// Each row compares a built string with the exact text expected on the wire. Commands end in a
// carriage return, and save values follow '=' verbatim, so even '%1' placeholders and quotes pass
// through untouched. A search word is sent bare, with no prefix or terminator.
void TestOrder::encode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("query") << TQueryOrder::EncodeToSend("DEMO") << "AT+DEMO\r";
    QTest::newRow("set") << TSaveOrder::EncodeToSend("DEMO", "DHCP,192.168.0.7")
                         << "AT+DEMO=DHCP,192.168.0.7\r";
    QTest::newRow("set empty") << TSaveOrder::EncodeToSend("DEMO", "") << "AT+DEMO=\r";
    QTest::newRow("set verbatim") << TSaveOrder::EncodeToSend("DEMO", "%1 \"%2\"") << "AT+DEMO=%1 \"%2\"\r";
    QTest::newRow("manager") << TManagerOrder::EncodeToSend("ENTM") << "AT+ENTM\r";
    QTest::newRow("search") << TSearchOrder::EncodeToSend("findmodule") << "findmodule";
    // The last row checks the grid row name, which is the command word behind a fixed prefix.
    QTest::newRow("row name") << TQueryOrder::GetCmdRowName("DEMO") << "cxGrid_Cmd_DEMO";
}

void TestOrder::encode() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// Each order kind's word setter rebuilds sToSendText at once, with the same framing its
// EncodeToSend uses. A query also keeps the bare word for later matching.
void TestOrder::wordSettersSetText() {
    TSearchOrder search;
    search.setSSearchWord(QStringLiteral("findmodule"));
    QCOMPARE(search.sToSendText(), QStringLiteral("findmodule"));
    TManagerOrder manager;
    manager.setSCmdWord(QStringLiteral("Z"));
    QCOMPARE(manager.sToSendText(), QStringLiteral("AT+Z\r"));
    TQueryOrder query;
    query.setSCmdWord(QStringLiteral("WANN"));
    QCOMPARE(query.sToSendText(), QStringLiteral("AT+WANN\r"));
    QCOMPARE(query.sCmdWord(), QStringLiteral("WANN"));
}

void TestOrder::addQuery() {
    TOrders orders;
    // A fresh list's item class is the base TOrder class.
    QCOMPARE(orders.ItemClass(), TOrder::Class());
    // AddQuery appends a new query in its initial state: unexecuted, with no parameters, not
    // expanded, and with no received text or category.
    auto q = orders.AddQuery(QStringLiteral("DEMO"));
    QVERIFY(q);
    QCOMPARE(q->sToSendText(), QStringLiteral("AT+DEMO\r"));
    QCOMPARE(q->OrderStatus(), osUnExecuted);
    QCOMPARE(q->OrderClass(), TQueryOrder::Class());
    QCOMPARE(q->Params().Count(), 0);
    QVERIFY(!q->bExpand());
    QVERIFY(q->sNewRcv().isEmpty() && q->sCatg().isEmpty());
    QCOMPARE(orders.Count(), 1);
    // The list stores the very object it returned, and the order points back at its list. Indexes
    // outside 0..Count-1 give null instead of failing.
    QCOMPARE(orders.GetItem(0).get(), static_cast<TOrder*>(q.get()));
    QCOMPARE(q->Collection(), &orders);
    QVERIFY(orders.GetItem(1) == nullptr);
    QVERIFY(orders.GetItem(-1) == nullptr);
}

void TestOrder::addSave_data() {
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("text");
    QTest::newRow("two values") << "DHCP,192.168.0.7"
                                << "AT+DEMO=DHCP,192.168.0.7\r";
    QTest::newRow("empty") << ""
                           << "AT+DEMO=\r";
    QTest::newRow("quoted") << "\"a b\",c"
                            << "AT+DEMO=\"a b\",c\r";
}

void TestOrder::addSave() {
    QFETCH(QString, values);
    QFETCH(QString, text);
    TOrders orders;
    // A query with the same word is added first, so the save lands at index 1; this shows AddSave
    // appends rather than replacing an order of the same word.
    orders.AddQuery(QStringLiteral("DEMO"));
    auto s = orders.AddSave(QStringLiteral("DEMO"), values);
    QCOMPARE(orders.Count(), 2);
    QCOMPARE(orders.GetItem(1).get(), static_cast<TOrder*>(s.get()));
    QCOMPARE(s->sToSendText(), text);
    QCOMPARE(s->sCmdWord(), QStringLiteral("DEMO"));
    QCOMPARE(s->OrderClass(), TSaveOrder::Class());
    QCOMPARE(s->OrderStatus(), osUnExecuted);
    // AddSave puts the values into the sent text only and creates no parameter items.
    QCOMPARE(s->Params().Count(), 0);
}

void TestOrder::setCmdParamsReachesExistingParams() {
    TSaveOrder s;
    s.Params().Add();
    s.Params().Add();
    // Two items already exist, so the values are split into them with the quotes around 'x y'
    // removed, and the third field has no item to go into. The sent text keeps the values exactly
    // as given, quotes included.
    s.SetCmdParams(QStringLiteral("NET"), QStringLiteral("\"x y\",2,3"));
    QCOMPARE(s.Params().GetItem(0)->sParamChanged(), QStringLiteral("x y"));
    QCOMPARE(s.Params().GetItem(1)->sParamChanged(), QStringLiteral("2"));
    QCOMPARE(s.sToSendText(), QStringLiteral("AT+NET=\"x y\",2,3\r"));
}

void TestOrder::addEx() {
    TOrders orders;
    // A null class adds nothing and returns null.
    QVERIFY(orders.AddEx(nullptr) == nullptr);
    QCOMPARE(orders.Count(), 0);
    // AddEx builds an object of whatever type the class record's factory makes, and each new item
    // starts unexecuted.
    auto base = orders.AddEx(TOrder::Class());
    auto manager = orders.AddEx(TManagerOrder::Class());
    auto special = orders.AddEx(TSpecialQueryOrder::Class());
    QCOMPARE(orders.Count(), 3);
    QCOMPARE(base->OrderClass(), TOrder::Class());
    QVERIFY(dynamic_cast<TManagerOrder*>(manager.get()));
    QVERIFY(dynamic_cast<TSpecialQueryOrder*>(special.get()));
    QCOMPARE(special->OrderClass(), TSpecialQueryOrder::Class());
    for (const TOrderPtr& o : orders)
        QCOMPARE(o->OrderStatus(), osUnExecuted);
}

void TestOrder::orderCast() {
    TOrders orders;
    auto query = orders.AddQuery(QStringLiteral("A"));
    auto special = orders.AddEx(TSpecialQueryOrder::Class());
    TOrderPtr plain = orders.AddEx(TOrder::Class());
    // OrderCast is tried with a matching kind, a wrong kind, a descendant class, a changed class
    // reference, an object lacking the type, and null.
    QVERIFY(OrderCast<TQueryOrder>(TOrderPtr(query)));
    QVERIFY(!OrderCast<TSaveOrder>(TOrderPtr(query)));
    // A descendant's own class does not count as its base class.
    QVERIFY(!OrderCast<TQueryOrder>(special));
    // The class reference decides the kind...
    query->setOrderClass(TManagerOrder::Class());
    QVERIFY(!OrderCast<TQueryOrder>(TOrderPtr(query)));
    // ...but never grants access to members the object does not have.
    plain->setOrderClass(TQueryOrder::Class());
    QVERIFY(!OrderCast<TQueryOrder>(plain));
    QVERIFY(!OrderCast<TQueryOrder>(static_cast<TOrder*>(nullptr)));
}

// The expected index is the first plain query whose word matches exactly, case included. Save
// orders and TSpecialQueryOrder items with the same word are skipped, and -1 means null is
// expected.
void TestOrder::findQueryCmd_data() {
    // Orders are "Q:word" (query), "S:word" (set), "X:word" (query of a descendant class).
    QTest::addColumn<QStringList>("orders");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("found");
    QTest::newRow("exact") << QStringList{"Q:A", "Q:DEMO"} << "DEMO" << 1;
    QTest::newRow("case-sensitive") << QStringList{"Q:DEMO"} << "demo" << -1;
    QTest::newRow("earlier of two") << QStringList{"Q:DEMO", "Q:DEMO"} << "DEMO" << 0;
    QTest::newRow("set never") << QStringList{"S:DEMO"} << "DEMO" << -1;
    QTest::newRow("set before query") << QStringList{"S:DEMO", "Q:DEMO"} << "DEMO" << 1;
    QTest::newRow("descendant never") << QStringList{"X:DEMO"} << "DEMO" << -1;
    QTest::newRow("empty list") << QStringList{} << "DEMO" << -1;
    QTest::newRow("empty word") << QStringList{"Q:"} << "" << 0;
}

void TestOrder::findQueryCmd() {
    QFETCH(QStringList, orders);
    QFETCH(QString, word);
    QFETCH(int, found);
    TOrders list;
    for (const QString& o : orders) {
        // The first character picks the kind, and everything from index 2 on is the word, so 'Q:'
        // gives an empty word. Any other letter becomes a TSpecialQueryOrder whose word is set
        // through its TQueryOrder base.
        const QString w = o.mid(2);
        if (o.startsWith('Q'))
            list.AddQuery(w);
        else if (o.startsWith('S'))
            list.AddSave(w, QStringLiteral("1"));
        else
            std::dynamic_pointer_cast<TQueryOrder>(list.AddEx(TSpecialQueryOrder::Class()))->setSCmdWord(w);
    }
    auto q = list.FindQueryCmd(word);
    if (found < 0)
        QVERIFY(q == nullptr);
    else
        QCOMPARE(static_cast<TOrder*>(q.get()), list.GetItem(found).get());
}

// Clear empties the list but keeps the last received text. Each released order is detached, so a
// still-held pointer reports no collection while its own data stays intact.
void TestOrder::clearKeepsPriorAndDetaches() {
    TOrders orders;
    orders.setSPriorRcv(QStringLiteral("+OK=1"));
    TOrderPtr held = orders.AddQuery(QStringLiteral("A"));
    orders.Clear();
    QCOMPARE(orders.Count(), 0);
    QCOMPARE(orders.sPriorRcv(), QStringLiteral("+OK=1"));
    QVERIFY(held->Collection() == nullptr);
    QVERIFY(!orders.Contains(held.get()));
    QCOMPARE(held->sToSendText(), QStringLiteral("AT+A\r"));
}

// The shared pointer keeps the order alive past the inner scope, and destroying the list detaches
// it.
void TestOrder::destroyedListDetaches() {
    TOrderPtr held;
    {
        TOrders orders;
        held = orders.AddEx(TManagerOrder::Class());
    }
    QVERIFY(held->Collection() == nullptr);
}

QTEST_GUILESS_MAIN(TestOrder)
#include "tst_order.moc"
