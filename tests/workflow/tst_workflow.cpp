// The operator's jobs on a transport without a medium: what goes on the wire, in which
// order, and how replies become outcomes.
#include "FakeTrx.h"
#include "TestCatalogue.h"
#include "TransportTestUtil.h"
#include "log/RichEditCtrl.h"
#include "workflow/ImportJob.h"
#include "workflow/Outcome.h"
#include "workflow/QueryJob.h"
#include "workflow/RawSendJob.h"
#include "workflow/SerialRequests.h"
#include "workflow/SetJob.h"
#include "workflow/Targets.h"

#include <QPointer>
#include <QtTest>

namespace {

// A null ADev returns the texts of every transmission. Otherwise only those sent to ADev are
// returned.
QStringList Texts(const TFakeTrx& ATrx, const TDevicePtr& ADev = nullptr) {
    QStringList out;
    for (const TFakeTrx::TSent& s : ATrx.sent)
        if (!ADev || s.dev == ADev)
            out << s.text;
    return out;
}

// The module's echo of a command followed by its reply line.
QString Reply(const QString& AsCommand, const QString& AsReply) {
    return AsCommand + QStringLiteral("\r\n") + AsReply + QStringLiteral("\r\n");
}

} // namespace

class TstWorkflow : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestCatalogue> FCat;
    QPointer<TFakeTrx> FTrx;

private slots:
    void init() {
        FCat = std::make_unique<TTestCatalogue>();
        FCat->AddCatg(QStringLiteral("net"), QStringLiteral("Dev"), 1);
        FCat->AddCmd(QStringLiteral("IP"), QStringLiteral("net"), 1);
        FCat->AddParam(QStringLiteral("IP"), 1, QStringLiteral("addr"));
        FCat->AddCmd(QStringLiteral("MASK"), QStringLiteral("net"), 2);
        FCat->AddParam(QStringLiteral("MASK"), 1, QStringLiteral("mask"));
        FCat->AddCmd(QStringLiteral("NAME"), QStringLiteral("net"), 3);
        FCat->AddParam(QStringLiteral("NAME"), 1, QStringLiteral("name"));
        FTrx = new TFakeTrx;
    }
    void cleanup() {
        delete FTrx.data();
        FCat.reset();
    }

    // Prepare builds one query per catalogue command. Only expanded queries are sent, after the
    // echo switch, one per transmission because of the first Send argument.
    void queryOneDeviceSendsEchoThenAskedQueriesInBatches() {
        const TDevicePtr dev = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        TQueryJob job(FTrx, FCat->Db());
        job.Prepare({dev});
        QCOMPARE(dev->Orders().Count(), 3);
        // The window asks only the visible rows.
        dev->Orders().FindQueryCmd(QStringLiteral("MASK"))->setBExpand(false);
        job.Send(1, 0);
        QCOMPARE(Texts(*FTrx), (QStringList{QStringLiteral("AT+E=ON\r"), QStringLiteral("AT+IP\r"),
                                            QStringLiteral("AT+NAME\r")}));
        QCOMPARE(int(job.Asked(dev).size()), 2);
        // The collapsed MASK query is left unexecuted and is not among the asked orders.
        QCOMPARE(dev->Orders().FindQueryCmd(QStringLiteral("MASK"))->OrderStatus(), osUnExecuted);
    }

    void queryRebuildsTheListDroppingEarlierSets() {
        const TDevicePtr dev = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        dev->Orders().AddSave(QStringLiteral("IP"), QStringLiteral("1.2.3.4"));
        TQueryJob job(FTrx, FCat->Db());
        // Prepare rebuilds the device's list, so the earlier set order is gone and only query
        // orders remain.
        job.Prepare({dev});
        for (const TOrderPtr& o : dev->Orders())
            QVERIFY(OrderCast<TQueryOrder>(o));
    }

    void queryOfSeveralDevicesWaitsAndReportsEachOutcome() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        const TDevicePtr b = FTrx->AddDev(QStringLiteral("10.0.0.2"), true);
        TQueryJob job(FTrx, FCat->Db());
        job.Prepare({a, b}, {QStringLiteral("IP"), QStringLiteral("NAME")});
        // With 0 as the first argument, both asked queries go into one transmission after the echo
        // switch.
        job.Send(0, 0);
        QCOMPARE(Texts(*FTrx, a),
                 (QStringList{QStringLiteral("AT+E=ON\r"), QStringLiteral("AT+IP\rAT+NAME\r")}));
        QCOMPARE(Texts(*FTrx, b), Texts(*FTrx, a));
        FTrx->PerformParseOrder(a, Reply(QStringLiteral("AT+IP"), QStringLiteral("+OK=1.2.3.4")) +
                                       Reply(QStringLiteral("AT+NAME"), QStringLiteral("+OK=x")));
        // b answers IP with an error and leaves NAME due, so b is still timeout while a is Ok.
        FTrx->PerformParseOrder(b, Reply(QStringLiteral("AT+IP"), QStringLiteral("+ERR=2")));
        QVERIFY(!job.Wait(20));
        QCOMPARE(job.AnsweredDevices(), 1);
        QCOMPARE(job.DeviceOutcome(a), TOutcome::Ok);
        QCOMPARE(job.DeviceOutcome(b), TOutcome::Timeout);
        FTrx->PerformParseOrder(b, Reply(QStringLiteral("AT+NAME"), QStringLiteral("+OK=y")));
        QVERIFY(job.Wait(20));
        // Once NAME is answered, nothing is due and b's earlier error makes it Fail.
        QCOMPARE(job.DeviceOutcome(b), TOutcome::Fail);
        // The queried value is stored on the query's first parameter.
        QCOMPARE(job.Asked(a).front()->Params().GetItem(0)->sParamQueried(), QStringLiteral("1.2.3.4"));
    }

    void queryStopsQuietlyWhenTheTransportGoes() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        const TDevicePtr b = FTrx->AddDev(QStringLiteral("10.0.0.2"), true);
        TQueryJob job(FTrx, FCat->Db());
        job.Prepare({a, b});
        // The transport is scheduled for deletion at the first send. The QVERIFY just after Send
        // shows that events were processed within Send.
        FTrx->onSend = [this](int) { FTrx->deleteLater(); };
        job.Send(1, 5);
        QVERIFY(!FTrx);
        QElapsedTimer t;
        t.start();
        // With the transport gone, Wait gives up well before its 60000 ms limit and reports false.
        QVERIFY(!job.Wait(60000));
        QVERIFY(t.elapsed() < 30000);
        QCOMPARE(job.DeviceOutcome(a), TOutcome::Timeout);
    }

    void catalogueWordsIgnoreCase() {
        QStringList unknown;
        // Words are matched without regard to case and returned in the catalogue's spelling. Words
        // not found are collected in unknown.
        const QStringList words = TQueryJob::CatalogueWords(
            FCat->Db(), {QStringLiteral("ip"), QStringLiteral("Name"), QStringLiteral("nope")}, unknown);
        QCOMPARE(words, (QStringList{QStringLiteral("IP"), QStringLiteral("NAME")}));
        QCOMPARE(unknown, QStringList{QStringLiteral("nope")});
    }

    void setGoesToEveryDeviceWithAllValues() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        const TDevicePtr b = FTrx->AddDev(QStringLiteral("10.0.0.2"), true);
        FTrx->AddDev(QStringLiteral("10.0.0.3"), false);
        // Only selected devices are returned, in the order they were added.
        const QList<TDevicePtr> selected = SelectedDevices(FTrx->GetDevices());
        QCOMPARE(selected, (QList<TDevicePtr>{a, b}));
        TSetJob job(FTrx);
        // With false as the last argument no echo switch is sent, only one set line per device.
        job.Send(selected, QStringLiteral("CMD"), QStringLiteral("1,5,3"), false);
        QCOMPARE(Texts(*FTrx),
                 (QStringList{QStringLiteral("AT+CMD=1,5,3\r"), QStringLiteral("AT+CMD=1,5,3\r")}));
        QCOMPARE(a->Orders().Count(), 1);
        QCOMPARE(b->Orders().Count(), 1);
        FTrx->PerformParseOrder(a, Reply(QStringLiteral("AT+CMD=1,5,3"), QStringLiteral("+OK")));
        // b is still due, so Wait fails. Results follow the device order, with b as timeout so
        // far.
        QVERIFY(!job.Wait(20));
        const QList<TSetJob::TResult> r = job.Results();
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[0].Outcome, TOutcome::Ok);
        QCOMPARE(r[1].Outcome, TOutcome::Timeout);
        FTrx->PerformParseOrder(b, Reply(QStringLiteral("AT+CMD=1,5,3"), QStringLiteral("+ERR=-4")));
        QVERIFY(job.Wait(20));
        QCOMPARE(job.Results()[1].Outcome, TOutcome::Fail);
        // The refusal text is kept as the result's reply.
        QCOMPARE(job.Results()[1].sReply, QStringLiteral("+ERR=-4"));
    }

    void setWithEchoFirstAndAVanishingTransport() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        const TDevicePtr b = FTrx->AddDev(QStringLiteral("10.0.0.2"), true);
        TSetJob job(FTrx);
        FTrx->onSend = [this](int i) {
            if (i == 2) // the first set order
                delete FTrx.data();
        };
        // The transport is deleted mid-send. a, whose set was under way, ends as timeout, and b,
        // never reached, ends as NotSent.
        job.Send({a, b}, QStringLiteral("X"), QStringLiteral("1"), true);
        QVERIFY(!FTrx);
        const QList<TSetJob::TResult> r = job.Results();
        QCOMPARE(r[0].Outcome, TOutcome::Timeout);
        QCOMPARE(r[1].Outcome, TOutcome::NotSent);
    }

    void echoGoesFirstOnlyWhereNotYetSent() {
        const TDevicePtr queried = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        const TDevicePtr fresh = FTrx->AddDev(QStringLiteral("10.0.0.2"), true);
        TQueryJob query(FTrx, FCat->Db());
        query.Prepare({queried}, {QStringLiteral("IP")});
        query.Send(0, 0);
        FTrx->sent.clear();
        TSetJob job(FTrx);
        // queried already had the echo switch during the query, so only fresh gets "AT+E=ON"
        // first.
        job.Send({queried, fresh}, QStringLiteral("IP"), QStringLiteral("1.2.3.4"), true);
        QCOMPARE(Texts(*FTrx, queried), QStringList{QStringLiteral("AT+IP=1.2.3.4\r")});
        QCOMPARE(Texts(*FTrx, fresh),
                 (QStringList{QStringLiteral("AT+E=ON\r"), QStringLiteral("AT+IP=1.2.3.4\r")}));
        FTrx->sent.clear();
        // The echo switch goes to each device only once, so the second set to fresh is sent
        // without it.
        job.Send({fresh}, QStringLiteral("IP"), QStringLiteral("1.2.3.5"), true);
        QCOMPARE(Texts(*FTrx, fresh), QStringList{QStringLiteral("AT+IP=1.2.3.5\r")});
    }

    void importChunks_data() {
        QTest::addColumn<int>("maxLen");
        QTest::addColumn<QStringList>("wire");
        const QString l1 = QStringLiteral("AT+IP=1.2.3.4\r\n"), l2 = QStringLiteral("AT+NAME=a b\r\n");
        // Maximum length 2 forces one transmission per line, and the blank line goes out as its
        // own "\r\n".
        QTest::newRow("a line a transmission") << 2 << QStringList{l1, QStringLiteral("\r\n"), l2};
        // With room for everything, the lines are joined into one transmission, each ended by
        // CRLF.
        QTest::newRow("all in one") << 1000 << QStringList{l1 + QStringLiteral("\r\n") + l2};
    }
    void importChunks() {
        QFETCH(int, maxLen);
        QFETCH(QStringList, wire);
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), false);
        const TDevicePtr other = FTrx->AddDev(QStringLiteral("10.0.0.2"), true);
        TImportJob job(FTrx);
        job.Send({a}, {QStringLiteral("AT+IP=1.2.3.4"), QString(), QStringLiteral("AT+NAME=a b")}, maxLen, 0,
                 false);
        QCOMPARE(Texts(*FTrx, a), wire);
        QVERIFY(Texts(*FTrx, other).isEmpty());
        // The import target becomes selected and the other device is untouched.
        QVERIFY(a->DbChecked());
        QVERIFY(!other->DbChecked());
    }

    void importMatchesRepliesByLineEvenBehindAnOlderOrder() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        // An earlier edit left an order of the same text: the matcher hands the reply to it.
        a->Orders().AddSave(QStringLiteral("IP"), QStringLiteral("1.2.3.4"));
        TImportJob job(FTrx);
        job.Send({a}, {QStringLiteral("AT+IP=1.2.3.4"), QStringLiteral("AT+NAME=x"), QStringLiteral("ATZ")},
                 1000, 0, true);
        QCOMPARE(Texts(*FTrx).first(), QStringLiteral("AT+E=ON\r"));
        FTrx->PerformParseOrder(a, Reply(QStringLiteral("AT+IP=1.2.3.4"), QStringLiteral("+OK")) +
                                       Reply(QStringLiteral("ATZ"), QStringLiteral("+ERR=1")));
        QVERIFY(!job.Wait(20));
        QVERIFY(job.Incomplete(a));
        const QList<TImportJob::TLineResult> r = job.Results(a);
        // Results list answered lines in reply order first (IP, then ATZ), then the unanswered
        // NAME line as timeout.
        QCOMPARE(r.size(), 3);
        QCOMPARE(r[0].sLine, QStringLiteral("AT+IP=1.2.3.4"));
        QCOMPARE(r[0].Outcome, TOutcome::Ok);
        QCOMPARE(r[1].sLine, QStringLiteral("ATZ"));
        QCOMPARE(r[1].Outcome, TOutcome::Fail);
        QCOMPARE(r[2].sLine, QStringLiteral("AT+NAME=x"));
        QCOMPARE(r[2].Outcome, TOutcome::Timeout);
    }

    void rawSendCollectsWhatEachTargetAnswered() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), false);
        const TDevicePtr b = FTrx->AddDev(QStringLiteral("10.0.0.2"), true);
        TRawSendJob job(FTrx);
        // Raw text goes only to the listed device, whatever the selection.
        job.Send({a}, QStringLiteral("AT+X\r\n"));
        QCOMPARE(Texts(*FTrx, a), QStringList{QStringLiteral("AT+X\r\n")});
        QVERIFY(Texts(*FTrx, b).isEmpty());
        FTrx->PerformParseOrder(a, QStringLiteral("AT+X\r\n"));
        FTrx->PerformParseOrder(b, QStringLiteral("noise"));
        FTrx->PerformParseOrder(a, QStringLiteral("+OK\r\n"));
        job.Wait(2000, 10);
        // The pieces from a are joined in arrival order. The noise from b, which is not a target,
        // is not collected.
        QCOMPARE(job.Received(a), QStringLiteral("AT+X\r\n+OK\r\n"));
        QVERIFY(job.Received(b).isEmpty());
    }

    void serialRequests() {
        // Entry sends "+++" and then "a", and leave sends AT+ENTM. None of these transmissions
        // names a device.
        QVERIFY(EnterConfigState(FTrx));
        LeaveConfigState(FTrx);
        QCOMPARE(Texts(*FTrx),
                 (QStringList{QStringLiteral("+++"), QStringLiteral("a"), QStringLiteral("AT+ENTM\r")}));
        QVERIFY(!FTrx->sent[0].dev);
        // Events were handled between "+++" and "a".
        QVERIFY(FTrx->paused[0]);
    }

    void enterConfigStopsWhenTheTransportGoes() {
        FTrx->onSend = [this](int) { FTrx->deleteLater(); };
        // Entry reports false when the transport is deleted during its first send.
        QVERIFY(!EnterConfigState(FTrx));
        QVERIFY(!FTrx);
    }

    void everyListenerHearsEveryReply() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        a->Orders().AddQuery(QStringLiteral("IP"));
        int handler = 0, first = 0, second = 0;
        // The registered handler and both signal connections are each called exactly once for one
        // reply.
        FTrx->RegisterOnRcvQuery([&](const TDevicePtr&, const std::shared_ptr<TQueryOrder>&) { ++handler; });
        connect(FTrx, &TTrx::rcvQuery, this, [&] { ++first; });
        connect(FTrx, &TTrx::rcvQuery, this, [&] { ++second; });
        FTrx->PerformParseOrder(a, Reply(QStringLiteral("AT+IP"), QStringLiteral("+OK=1")));
        QCOMPARE(handler, 1);
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }

    void outcomeLines_data() {
        QTest::addColumn<bool>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("query ok") << true << int(osSuccess)
                                  << QStringLiteral("Query success-02AA00000000-[IP]");
        QTest::newRow("query fail") << true << int(osFailure)
                                    << QStringLiteral("Query fail-02AA00000000-[IP]");
        // A query still waiting, like an unexecuted set, writes no log line.
        QTest::newRow("query waiting") << true << int(osWaitResult) << QString();
        QTest::newRow("set ok") << false << int(osSuccess) << QStringLiteral("Set success-02AA00000000-[IP]");
        QTest::newRow("set fail") << false << int(osFailure) << QStringLiteral("Set fail-02AA00000000-[IP]");
        QTest::newRow("set unsent") << false << int(osUnExecuted) << QString();
    }
    void outcomeLines() {
        QFETCH(bool, query);
        QFETCH(int, status);
        QFETCH(QString, line);
        TRecordingView view;
        TRichEditCtrl log(&view, QString());
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), true);
        if (query) {
            auto q = a->Orders().AddQuery(QStringLiteral("IP"));
            q->setOrderStatus(TOrderStatus(status));
            LogQueryOutcome(&log, *a, *q);
        } else {
            auto s = a->Orders().AddSave(QStringLiteral("IP"), QStringLiteral("1"));
            s->setOrderStatus(TOrderStatus(status));
            LogSaveOutcome(&log, *a, *s);
        }
        if (line.isEmpty())
            QCOMPARE(view.lines.size(), 0);
        else
            QVERIFY2(view.Find(line) >= 0, qPrintable(view.Text()));
    }

    void worseOutcome_data() {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("worse");
        // Fail outranks Ok, Timeout outranks Fail and NotSent outranks Fail.
        QTest::newRow("ok fail") << int(TOutcome::Ok) << int(TOutcome::Fail) << int(TOutcome::Fail);
        QTest::newRow("timeout fail")
            << int(TOutcome::Timeout) << int(TOutcome::Fail) << int(TOutcome::Timeout);
        QTest::newRow("fail unsent") << int(TOutcome::Fail) << int(TOutcome::NotSent)
                                     << int(TOutcome::NotSent);
    }
    void worseOutcome() {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, worse);
        QCOMPARE(int(WorseOutcome(TOutcome(a), TOutcome(b))), worse);
    }

    // One module heard from two peer addresses counts once; two modules that share a MAC
    // (cloned firmware) at different IPs are two targets.
    void foundDevicesOncePerModule() {
        // Only the peer address changes between the first two adds, whose MACs differ only in
        // case. They count as one module.
        TrBinding b;
        b.sPeerIP = QStringLiteral("10.0.0.1");
        TDevices devs;
        devs.AddEx(QStringLiteral("10.0.0.1"), QStringLiteral("02aa00000001"), QStringLiteral("M"), QString(),
                   b);
        b.sPeerIP = QStringLiteral("10.0.9.1");
        devs.AddEx(QStringLiteral("10.0.0.1"), QStringLiteral("02AA00000001"), QStringLiteral("M"), QString(),
                   b);
        // The same MAC at a second IP is a separate module.
        b.sPeerIP = QStringLiteral("10.0.0.2");
        devs.AddEx(QStringLiteral("10.0.0.2"), QStringLiteral("02AA00000001"), QStringLiteral("M"), QString(),
                   b);
        devs.AddEx(QStringLiteral("10.0.0.3"), QStringLiteral("02AA00000002"), QStringLiteral("M"), QString(),
                   b);
        // Found devices keep the order of first appearance, with the first IP seen for each
        // module.
        const QList<TDevicePtr> found = FoundDevices(devs);
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0]->DsIp(), QStringLiteral("10.0.0.1"));
        QCOMPARE(found[1]->DsIp(), QStringLiteral("10.0.0.2"));
        QCOMPARE(found[2]->DsIp(), QStringLiteral("10.0.0.3"));
    }
};

QTEST_GUILESS_MAIN(TstWorkflow)
#include "tst_workflow.moc"
