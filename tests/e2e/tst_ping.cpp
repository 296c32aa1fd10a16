// Run inside a namespace by tests/util/test_ping.sh: PRESENT_IP answers echo requests,
// ABSENT_IP does not exist; EXPECT is "reply" or "noprobe" (no ICMP socket allowed).
#include "util/PingHost.h"

#include <QtTest>

class TestPing : public QObject {
    Q_OBJECT
private slots:
    void probe();
};

void TestPing::probe() {
    const QString present = qEnvironmentVariable("PRESENT_IP");
    const QString absent = qEnvironmentVariable("ABSENT_IP");
    const QString expect = qEnvironmentVariable("EXPECT");
    if (present.isEmpty())
        QSKIP("run by test_ping.sh");
    const TPingOutcome p = PingHostEx(present);
    const TPingOutcome a = PingHostEx(absent);
    if (expect == "noprobe") {
        QCOMPARE(int(p.result), int(TPingResult::NoProbe));
        QVERIFY(!p.sReason.isEmpty());
        QVERIFY(!PingHost(present));
        QVERIFY(PingRemedyText().contains("ping_group_range"));
        return;
    }
    QCOMPARE(int(p.result), int(TPingResult::Reply));
    QVERIFY(PingHost(present));
    QCOMPARE(int(a.result), int(TPingResult::NoReply));
    QCOMPARE(int(PingHostEx("not an address").result), int(TPingResult::NoReply));
}

QTEST_GUILESS_MAIN(TestPing)
#include "tst_ping.moc"
