// Giving modules addresses of their own, without a network: the catalogue's options that name
// the address command (the sample catalogue's, and the faults of others), the plan in MAC
// order, and the value text a module's address command is set to.
#include "TestCatalogue.h"
#include "TestSupport.h"

#include "transport/Trx.h"
#include "workflow/AssignPlan.h"
#include "workflow/SetJob.h"

#include <QtTest>

class TestAssignPlan : public QObject {
    Q_OBJECT
private slots:
    void sampleCatalogueNamesItsAddressCommand();
    void addressOptionFaults_data();
    void addressOptionFaults();
    void planInMacOrder();
    void setTextKeepsOtherFields();
};

// Reads the address options from the data.db in the build folder. In IPCFG, address, mask and
// gateway sit at parameters 2 to 4, parameter 1 is fixed to STATIC, and there are four parameters
// in all.
void TestAssignPlan::sampleCatalogueNamesItsAddressCommand() {
    TDmDatabase db(BuildDir() + QStringLiteral("/data.db"));
    TAddrCommand cmd;
    QString why;
    QVERIFY2(ReadAddrCommand(&db, cmd, why), qPrintable(why));
    QCOMPARE(cmd.sCmdWord, QStringLiteral("IPCFG"));
    QCOMPARE(cmd.iIpPos, 2);
    QCOMPARE(cmd.iMaskPos, 3);
    QCOMPARE(cmd.iGatewayPos, 4);
    QCOMPARE(cmd.Fixed, (QMap<int, QString>{{1, QStringLiteral("STATIC")}}));
    QCOMPARE(cmd.iParamCount, 4);
    // The fixed value is one the module's mode field offers.
    TOrders all;
    db.DefQueryOrders(all);
    // GetItem(0) is parameter 1, so Params() counts from zero while the option positions count
    // from one.
    QVERIFY(all.FindQueryCmd(QStringLiteral("IPCFG"))
                ->Params()
                .GetItem(0)
                ->sParamOptional()
                .split(',')
                .contains(QStringLiteral("STATIC")));
}

// Each row stores its key=value options next to a NETCFG command of three parameters. An empty why
// means ReadAddrCommand must accept; otherwise its message must contain that text.
void TestAssignPlan::addressOptionFaults_data() {
    QTest::addColumn<QStringList>("options"); // key=value
    QTest::addColumn<QString>("why");         // empty: accepted
    QTest::newRow("older catalogue without them") << QStringList{} << "does not say which command holds";
    QTest::newRow("address only") << QStringList{"addr_cmd=NETCFG", "addr_ip_pos=1"} << "";
    QTest::newRow("no address position") << QStringList{"addr_cmd=NETCFG"} << "addr_ip_pos is missing";
    QTest::newRow("position no number")
        << QStringList{"addr_cmd=NETCFG", "addr_ip_pos=two"} << "not a position";
    // Every position given, whether address, gateway or fixed, is checked against the command's
    // parameter count.
    QTest::newRow("position beyond the command")
        << QStringList{"addr_cmd=NETCFG", "addr_ip_pos=1", "addr_gateway_pos=4"}
        << "parameter 4 of NETCFG, which has 3";
    QTest::newRow("no such command") << QStringList{"addr_cmd=LANADDR", "addr_ip_pos=1"} << "no command";
    QTest::newRow("fixed field without value")
        << QStringList{"addr_cmd=NETCFG", "addr_ip_pos=1", "addr_fixed=3"} << "position=value";
    QTest::newRow("fixed field beyond the command")
        << QStringList{"addr_cmd=NETCFG", "addr_ip_pos=1", "addr_fixed=5=ON"} << "parameter 5";
}

// Catalogues of other modules: missing or ill-fitting options are named, never guessed.
void TestAssignPlan::addressOptionFaults() {
    QFETCH(QStringList, options);
    QFETCH(QString, why);
    // A fresh catalogue is built for each row, so options never carry over between rows.
    TTestCatalogue cat;
    cat.AddCatg(QStringLiteral("net"), QStringLiteral("Dev"), 1);
    cat.AddCmd(QStringLiteral("NETCFG"), QStringLiteral("net"), 1);
    for (int i = 1; i <= 3; ++i)
        cat.AddParam(QStringLiteral("NETCFG"), i, QStringLiteral("p%1").arg(i));
    for (const QString& o : options)
        cat.Db()->InsOptItem(o.section('=', 0, 0), o.section('=', 1), QString(), QStringLiteral("NET"));
    TAddrCommand cmd;
    QString got;
    QCOMPARE(ReadAddrCommand(cat.Db(), cmd, got), why.isEmpty());
    // An empty why is contained in any text, so accepted rows pass this check whatever message is
    // left.
    QVERIFY2(got.contains(why), qPrintable(got));
    // Every rejection message must also name the addr_cmd option.
    if (!why.isEmpty())
        QVERIFY2(got.contains(QStringLiteral("addr_cmd")), qPrintable(got));
}

void TestAssignPlan::planInMacOrder() {
    TDevices devs;
    TrBinding b;
    b.sPeerIP = QStringLiteral("192.168.1.50");
    b.iPeerPort = 48899;
    for (const char* mac : {"02AA000000C3", "02aa000000a1", "02AA000000B2"})
        devs.AddEx(b.sPeerIP, QString::fromLatin1(mac), {}, {}, b);
    const QList<TDevicePtr> list(devs.begin(), devs.end());
    QList<TAssignItem> plan;
    QString why;
    QVERIFY(PlanFromFirst(list, QStringLiteral("10.80.0.254"), plan, why));
    QStringList got;
    for (const TAssignItem& it : plan)
        got << it.sMac + QLatin1Char('>') + it.sNewIp;
    QCOMPARE(got,
             (QStringList{"02aa000000a1>10.80.0.254", "02AA000000B2>10.80.0.255", "02AA000000C3>10.80.1.0"}));
    QVERIFY(!CheckPlan(plan, devs, QStringLiteral("255.255.255.0"), QString(), why));
    QVERIFY(!PlanFromFirst(list, QStringLiteral("255.255.255.254"), plan, why));
    // Table keys match MACs written with dashes and in any case. 02-aa-00-00-00-b2 finds the third
    // module added (GetItem(2), counting from zero), and only modules listed in the table enter
    // the plan.
    QVERIFY(PlanFromTable(list, {{QStringLiteral("02-aa-00-00-00-b2"), QStringLiteral("10.80.0.12")}}, plan,
                          why));
    QCOMPARE(plan.size(), 1);
    QCOMPARE(plan.first().Dev, devs.GetItem(2));
    // A table MAC that matches no module fails the whole plan, and why names it.
    QVERIFY(
        !PlanFromTable(list, {{QStringLiteral("02AA000000D4"), QStringLiteral("10.80.0.12")}}, plan, why));
    QVERIFY(why.contains(QStringLiteral("02AA000000D4")));
}

// The address fields and the fixed ones replaced, every other field as the module reported it;
// an empty mask or gateway keeps the module's own.
void TestAssignPlan::setTextKeepsOtherFields() {
    TDevices devs;
    const TDevicePtr dev =
        devs.AddEx(QStringLiteral("192.168.1.50"), QStringLiteral("02AA000000A1"), {}, {}, {});
    // The module's own IPCFG query holds five fields, the fifth a quoted text with a blank, and it
    // counts as unread until its status is set.
    auto read = dev->Orders().AddQuery(QStringLiteral("IPCFG"));
    for (int i = 0; i < 5; ++i)
        read->Params().Add();
    read->Params().SetParamsValue(PARAM_VALUE_QUERIED,
                                  QStringLiteral("DHCP,192.168.1.50,255.255.0.0,192.168.1.1,\"dns a\""));
    TAddrCommand cmd;
    cmd.sCmdWord = QStringLiteral("IPCFG");
    cmd.iIpPos = 2;
    cmd.iMaskPos = 3;
    cmd.iGatewayPos = 4;
    cmd.Fixed = {{1, QStringLiteral("STATIC")}};
    // AddrFields keys fields by 1-based position, while EditedValuesText takes 0-based keys, hence
    // the shift: address position 2 becomes key 1.
    const auto text = [&](const QString& AsMask, const QString& AsGateway) {
        QMap<int, QString> fields;
        const QMap<int, QString> byPos = AddrFields(cmd, QStringLiteral("10.80.0.11"), AsMask, AsGateway);
        for (auto it = byPos.cbegin(); it != byPos.cend(); ++it)
            fields.insert(it.key() - 1, it.value());
        return EditedValuesText(*dev, cmd.sCmdWord, fields);
    };
    // Not read yet: another module's values must never fill the other fields.
    QVERIFY(text(QString(), QString()).isNull());
    read->setOrderStatus(osSuccess);
    QCOMPARE(text(QString(), QString()),
             QStringLiteral("STATIC,10.80.0.11,255.255.0.0,192.168.1.1,\"dns a\""));
    QCOMPARE(text(QStringLiteral("255.255.255.0"), QStringLiteral("10.80.0.1")),
             QStringLiteral("STATIC,10.80.0.11,255.255.255.0,10.80.0.1,\"dns a\""));
}

QTEST_GUILESS_MAIN(TestAssignPlan)
#include "tst_assignplan.moc"
