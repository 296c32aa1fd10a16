/*
 * Drives the firmware upgrade procedure TDevFwUp through its three steps: entering upgrade state,
 * verifying upgrade info and transferring the file. It runs against a fake subject that records
 * registered observers, mode switches, BOOTP replies and given-up transfers. Time comes from FNow
 * through SetClock, and the tests call TimerGlbTimer by hand, so every countdown is driven step by
 * step. Captions, enable changes and end results are collected from the procedure's signals. init
 * gives each test a fresh procedure and cleared IniFwUp settings, and Started runs the
 * start-button path before a test feeds in BOOTP requests, file reads and transfer results. Two
 * tests use a real TFwUpSvr instead, one to check duplicate module registration and one to check
 * logging after its view is gone.
 */
#include "FakeFwUpSubject.h"
#include "fwup/DevFwUp.h"
#include "fwup/FwUpSvr.h"
#include "settings/IniFwUp.h"

#include <QIODevice>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Twelve hex digits with no separators, the form the procedure stores and reports;
// startButtonNormalisesMac turns a spaced lower-case input into this string.
const QString MAC = QStringLiteral("02A0B1C2D3E4");
const QString DEV_IP = QStringLiteral("10.9.0.2");
const QString SVR_IP = QStringLiteral("10.9.0.1");
// Every test file starts with these four bytes. A request whose sname holds other bytes ends the
// procedure (tagMismatchEnds), and the file stream skips these four bytes (readGrant).
const QByteArray TAG("AB12");

// The procedure alone: unregistering must not stop the stand-in server.
struct TFakeSubject : TFakeFwUpSubject {
    TFakeSubject() { stopWhenUnused = false; }
};

// Builds a client request (op 1, Ethernet, six-byte address) with the MAC in chaddr and the tag in
// sname, copying at most the 64 bytes sname holds. The remaining fields get arbitrary values so
// that replyCarriesAddresses can check they are echoed back.
TBootpPacket Request(const QString& mac, const QByteArray& tag) {
    TBootpPacket p;
    p.ucOp = 1;
    p.ucHType = 1;
    p.ucHLen = 6;
    p.ulXID = BootpToNet32(0xCAFE0001);
    p.ulGIAddr = BootpIpField(QStringLiteral("10.1.2.3"));
    const QByteArray m = QByteArray::fromHex(mac.toLatin1());
    std::memcpy(p.pucCHAddr, m.constData(), 6);
    std::memcpy(p.pcSName, tag.constData(), size_t(qMin<qsizetype>(tag.size(), 64)));
    std::memcpy(p.pcFile, "image.bin", 9);
    p.NiAddr = BootpIpField(QStringLiteral("1.2.3.4"));
    return p;
}

// By default the request comes from a client without an address on port 68. Any other peer address
// or port is ignored, as requestNotFromUnconfiguredClientIgnored shows. The final 1 is the value
// the recorded reply carries as its second member.
TIdSocketHandle FromModule(const QString& peerIp = QStringLiteral("0.0.0.0"), quint16 peerPort = 68) {
    return TIdSocketHandle{SVR_IP, 67, peerIp, peerPort, 1};
}

// Holds one StepCaptionChanged emission: step index, text, error flag and a TDevFwUp step state.
struct TCaption {
    int step;
    QString text;
    bool error;
    int state;
};

} // namespace

class TstDevFwUp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void serverOutlivesItsLogView();
    void startUpChecks_data();
    void startUpChecks();
    void startButtonNormalisesMac();
    void startButtonStopsWhenServerFails();
    void macMismatchKeepsWaiting();
    void macMismatchThenTimeout();
    void tagMismatchEnds();
    void noMacCheckAcceptsAnyMac();
    void requestNotFromUnconfiguredClientIgnored_data();
    void requestNotFromUnconfiguredClientIgnored();
    void replyCarriesAddresses();
    void readGrant_data();
    void readGrant();
    void unopenableFileGrantedWithoutStream();
    void transferEnd_data();
    void transferEnd();
    void countdownBootp();
    void countdownTftpRestartsOnSecondRequest();
    void sameModuleTwice();
    void fileEntrySetting();

private:
    // Returns null when the start button fails, so QVERIFY(Started()) stops the test there.
    std::shared_ptr<TDevFwUp> Started(const QByteArray& content = QByteArray("AB12firmware-image"));
    QList<TCaption> Captions();
    QString WriteFile(const QByteArray& content);

    QTemporaryDir FDir;
    std::shared_ptr<TFakeSubject> FSubject;
    std::shared_ptr<TDevFwUp> FProc;
    QList<TCaption> FCaptions;
    QList<bool> FEnables;
    QList<bool> FEnded;
    // Milliseconds returned by the injected clock; the countdown tests show that 1000 is one
    // second.
    qint64 FNow = 0;
    int FiFile = 0;
};

QString TstDevFwUp::WriteFile(const QByteArray& content) {
    // The counter gives fw1.bin, fw2.bin and so on, so each call writes a new file in FDir.
    const QString path = FDir.filePath(QStringLiteral("fw%1.bin").arg(++FiFile));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
    return path;
}

void TstDevFwUp::init() {
    // IniFwUp is global, and StartUp and setSEdtFile write to it, so it is reset to keep one
    // test's path and IP out of the next.
    IniFwUp = TIniFwUp();
    FSubject = std::make_shared<TFakeSubject>();
    FProc = TDevFwUp::Create(FSubject);
    FCaptions.clear();
    FEnables.clear();
    FEnded.clear();
    FNow = 0;
    // The clock must be installed before the procedure starts so that every deadline is measured
    // against FNow.
    FProc->SetClock([this] { return FNow; });
    connect(FProc.get(), &TDevFwUp::StepCaptionChanged, this,
            [this](int s, const QString& t, bool e, int st) {
                FCaptions.append({s, t, e, st});
            });
    connect(FProc.get(), &TDevFwUp::bEnableChanged, this, [this](bool b) { FEnables << b; });
    connect(FProc.get(), &TDevFwUp::ProcedureEnded, this,
            [this](bool ok, int, const QString&) { FEnded << ok; });
}

void TstDevFwUp::cleanup() {
    // Empties the fake's observer list before releasing the procedure, then runs deferred deletes
    // so objects queued with deleteLater are gone before the next init.
    FSubject->observers.clear();
    FProc.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<TCaption> TstDevFwUp::Captions() {
    // Delivers any posted events first. Clearing the list means each call returns only the
    // captions emitted since the previous call.
    QCoreApplication::sendPostedEvents();
    QList<TCaption> c = FCaptions;
    FCaptions.clear();
    return c;
}

std::shared_ptr<TDevFwUp> TstDevFwUp::Started(const QByteArray& content) {
    FProc->ParamInit(WriteFile(content), MAC, DEV_IP, SVR_IP, 1);
    FProc->setBNoChkMac(false);
    if (!FProc->cxButtonStartUpClick())
        return nullptr;
    // Drops the start-up captions and enable changes so the test sees only what its own inputs
    // cause.
    Captions();
    QCoreApplication::sendPostedEvents();
    FEnables.clear();
    return FProc;
}

void TstDevFwUp::startUpChecks_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("devIp");
    QTest::addColumn<QString>("svrIp");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    // A valid MAC is twelve hex digits with no separators, and lower case is accepted. The file
    // must hold at least the four tag bytes: three bytes fail, four pass.
    QTest::newRow("valid") << MAC << DEV_IP << SVR_IP << QByteArray("AB12x") << true;
    QTest::newRow("lower-case mac") << MAC.toLower() << DEV_IP << SVR_IP << QByteArray("AB12x") << true;
    QTest::newRow("mac with colons") << QStringLiteral("02:A0:B1:C2:D3:E4") << DEV_IP << SVR_IP
                                     << QByteArray("AB12x") << false;
    QTest::newRow("mac with dashes") << QStringLiteral("02-A0-B1-C2-D3-E4") << DEV_IP << SVR_IP
                                     << QByteArray("AB12x") << false;
    QTest::newRow("bad module ip") << MAC << QStringLiteral("10.9.0") << SVR_IP << QByteArray("AB12x")
                                   << false;
    QTest::newRow("bad local ip") << MAC << DEV_IP << QStringLiteral("host") << QByteArray("AB12x") << false;
    QTest::newRow("3-byte file") << MAC << DEV_IP << SVR_IP << QByteArray("AB1") << false;
    QTest::newRow("4-byte file") << MAC << DEV_IP << SVR_IP << QByteArray("AB12") << true;
}

void TstDevFwUp::startUpChecks() {
    QFETCH(QString, mac);
    QFETCH(QString, devIp);
    QFETCH(QString, svrIp);
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    const QString file = WriteFile(content);
    // On success StartUp registers exactly one observer, records one mode switch "MAC devIp index"
    // and saves the path and module IP in IniFwUp. On failure none of this happens.
    QCOMPARE(FProc->StartUp(file, mac, devIp, svrIp, 2), ok);
    QCOMPARE(FSubject->observers.size(), ok ? 1 : 0);
    // The expected text uses MAC, so the lower-case row shows the MAC is upper-cased before the
    // switch.
    QCOMPARE(FSubject->modeSwitches,
             ok ? QStringList{QStringLiteral("%1 %2 2").arg(MAC, devIp)} : QStringList());
    QCOMPARE(IniFwUp.FwUpPath, ok ? file : QString());
    QCOMPARE(IniFwUp.FwUpDevIp, ok ? devIp : QString());
}

void TstDevFwUp::startButtonNormalisesMac() {
    // The button path accepts spaces in the MAC, whereas StartUp itself refuses colons and dashes.
    FProc->ParamInit(WriteFile("AB12x"), QStringLiteral("02 a0 b1 c2 d3 e4"), DEV_IP, SVR_IP, -1);
    QVERIFY(FProc->cxButtonStartUpClick());
    QCOMPARE(FSubject->modeSwitches, QStringList{QStringLiteral("%1 %2 -1").arg(MAC, DEV_IP)});
    QCOMPARE(IniFwUp.FwUpDevMac, MAC);
    const QList<TCaption> c = Captions();
    // Four captions: step 1's title, step 2, step 3 still waiting, and step 1 again as active
    // because its countdown has begun.
    QCOMPARE(c.size(), 4);
    QCOMPARE(c[0].text, QStringLiteral("1. Enter upgrade state"));
    QCOMPARE(c[2].text, QStringLiteral("3. Transfer the file"));
    QCOMPARE(c[2].state, int(fsWaiting));
    // The wait for the module's request is under way.
    QCOMPARE(c[3].step, 0);
    QCOMPARE(c[3].state, int(fsActive));
    QCOMPARE(FEnables, QList<bool>{true});
    QVERIFY(FProc->GetbEnable());
}

void TstDevFwUp::startButtonStopsWhenServerFails() {
    FSubject->active = false;
    FSubject->startOk = false;
    FProc->ParamInit(WriteFile("AB12x"), MAC, DEV_IP, SVR_IP, -1);
    QVERIFY(!FProc->cxButtonStartUpClick());
    QCOMPARE(FSubject->starts, 1);
    QVERIFY(FSubject->modeSwitches.isEmpty());
    QVERIFY(!FProc->GetbEnable());
}

void TstDevFwUp::macMismatchKeepsWaiting() {
    QVERIFY(Started());
    // A request from another MAC does not end the procedure. It only annotates step 2 without an
    // error, leaves step 1 counting down and sends no reply.
    FProc->HandleBootpPkt(Request(QStringLiteral("0200000000FF"), TAG), FromModule());
    QList<TCaption> c = Captions();
    QCOMPARE(c.size(), 1);
    QCOMPARE(c[0].step, 1);
    QCOMPARE(c[0].text, QStringLiteral("2. Verify upgrade info(MAC does not match: 0200000000FF)"));
    QVERIFY(!c[0].error);
    QCOMPARE(c[0].state, int(fsWaiting));
    QCOMPARE(FProc->StepState(0), fsActive);
    QVERIFY(FProc->GetbEnable());
    QVERIFY(FSubject->replies.isEmpty());
    // The right MAC afterwards is answered, and the step 2 caption drops the earlier mismatch
    // note.
    FProc->HandleBootpPkt(Request(MAC, TAG), FromModule());
    QCOMPARE(FSubject->replies.size(), 1);
    c = Captions();
    QCOMPARE(c.size(), 2);
    QCOMPARE(c[1].text, QStringLiteral("2. Verify upgrade info")); // the other MAC is history
    QCOMPARE(c[1].state, int(fsActive));
}

// Only other modules asked: the timeout names the last of them.
void TstDevFwUp::macMismatchThenTimeout() {
    QVERIFY(Started());
    FProc->HandleBootpPkt(Request(QStringLiteral("0200000000FF"), TAG), FromModule());
    // 31000 ms is the first tick past the 30 s limit (countdownBootp). The failure on step 1 still
    // names the last MAC that did not match.
    FNow = 31000;
    FProc->TimerGlbTimer();
    const QList<TCaption> c = Captions();
    QCOMPARE(c.size(), 2);
    QCOMPARE(c[1].text,
             QStringLiteral("1. Enter upgrade state(Timeout30s,failure; MAC does not match: 0200000000FF)"));
    QCOMPARE(c[1].state, int(fsFailed));
    QCOMPARE(FProc->EndReason(), feTimeout);
}

void TstDevFwUp::tagMismatchEnds() {
    QVERIFY(Started());
    // "XY12" differs from the file's leading "AB12", so the procedure ends as failed without a
    // reply.
    FProc->HandleBootpPkt(Request(MAC, "XY12"), FromModule());
    const QList<TCaption> c = Captions();
    QCOMPARE(c.size(), 2);
    // The module asked, so it is in upgrade mode: the countdown ends there.
    QCOMPARE(c[0].text, QStringLiteral("1. Enter upgrade state(success)"));
    QCOMPARE(c[0].state, int(fsDone));
    QCOMPARE(c[1].text, QStringLiteral("2. Verify upgrade info(Firmware does not match)"));
    QVERIFY(c[1].error);
    QCOMPARE(c[1].state, int(fsFailed));
    QVERIFY(!FProc->GetbEnable());
    QCOMPARE(FEnables, QList<bool>{false});
    QCOMPARE(FEnded, QList<bool>{false});
    QCOMPARE(FProc->EndReason(), feTagMismatch);
    QVERIFY(FSubject->replies.isEmpty());
}

void TstDevFwUp::noMacCheckAcceptsAnyMac() {
    QVERIFY(Started());
    FProc->setBNoChkMac(true);
    // Turning the MAC check off after start still takes effect. The reply gives the stranger the
    // configured module IP.
    FProc->HandleBootpPkt(Request(QStringLiteral("0200000000FF"), TAG), FromModule());
    QCOMPARE(FSubject->replies.size(), 1);
    TBootpPacket r;
    QVERIFY(r.FromBytes(FSubject->replies[0].first));
    QCOMPARE(BootpFieldIp(r.ulYIAddr), DEV_IP);
}

void TstDevFwUp::requestNotFromUnconfiguredClientIgnored_data() {
    QTest::addColumn<QString>("peerIp");
    QTest::addColumn<int>("peerPort");
    QTest::newRow("module with an address") << QStringLiteral("192.168.1.50") << 68;
    QTest::newRow("other source port") << QStringLiteral("0.0.0.0") << 6868;
}

void TstDevFwUp::requestNotFromUnconfiguredClientIgnored() {
    QFETCH(QString, peerIp);
    QFETCH(int, peerPort);
    QVERIFY(Started());
    // Both the matching request and a tag mismatch are ignored from such a peer. No caption
    // appears, so even a wrong tag cannot end the procedure this way.
    FProc->HandleBootpPkt(Request(MAC, TAG), FromModule(peerIp, quint16(peerPort)));
    FProc->HandleBootpPkt(Request(MAC, "XY12"), FromModule(peerIp, quint16(peerPort)));
    QVERIFY(Captions().isEmpty());
    QVERIFY(FSubject->replies.isEmpty());
    QVERIFY(FProc->GetbEnable());
}

void TstDevFwUp::replyCarriesAddresses() {
    QVERIFY(Started());
    const TBootpPacket req = Request(MAC, TAG);
    FProc->HandleBootpPkt(req, FromModule());
    QCOMPARE(FSubject->replies.size(), 1);
    QCOMPARE(FSubject->replies[0].second, 1);
    const QByteArray in = req.ToBytes();
    const QByteArray out = FSubject->replies[0].first;
    QCOMPARE(out.size(), 300);
    QCOMPARE(quint8(out[0]), quint8(2));
    QCOMPARE(out.mid(12, 4), QByteArray::fromHex("0a090002"));
    QCOMPARE(out.mid(16, 4), QByteArray::fromHex("0a090002"));
    QCOMPARE(out.mid(20, 4), QByteArray::fromHex("0a090001"));
    QCOMPARE(out.mid(1, 11), in.mid(1, 11));
    QCOMPARE(out.mid(24), in.mid(24));
    const QList<TCaption> c = Captions();
    QCOMPARE(c.size(), 2);
    QCOMPARE(c[0].text, QStringLiteral("1. Enter upgrade state(success)"));
    QCOMPARE(c[1].text, QStringLiteral("2. Verify upgrade info"));
    QCOMPARE(c[1].state, int(fsActive));
    QVERIFY(FProc->GetbEnable());
}

void TstDevFwUp::readGrant_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("granted");
    QTest::newRow("image after the tag") << QByteArray("AB12firmware-image") << DEV_IP << true;
    QTest::newRow("5-byte file: one byte") << QByteArray("AB12z") << DEV_IP << true;
    QTest::newRow("4-byte file: nothing to send") << QByteArray("AB12") << DEV_IP << false;
    QTest::newRow("another address") << QByteArray("AB12firmware-image") << QStringLiteral("10.9.0.3")
                                     << false;
}

void TstDevFwUp::readGrant() {
    QFETCH(QByteArray, content);
    QFETCH(QString, peer);
    QFETCH(bool, granted);
    QVERIFY(Started(content));
    FProc->HandleBootpPkt(Request(MAC, TAG), FromModule());
    Captions();
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    // The read is granted only to the module's IP after an accepted request. The stream starts
    // after the tag, so "AB12z" sends just "z", and a four-byte file has nothing to send and is
    // refused.
    FProc->HandleReadFile(TPeerInfo{peer, 50000}, grant, stream);
    QCOMPARE(grant, granted);
    QCOMPARE(bool(stream), granted);
    const QList<TCaption> c = Captions();
    if (!granted) {
        QVERIFY(c.isEmpty());
        return;
    }
    QCOMPARE(stream->readAll(), content.mid(4));
    QCOMPARE(c.size(), 2);
    QCOMPARE(c[0].text, QStringLiteral("2. Verify upgrade info(success)"));
    QCOMPARE(c[1].text, QStringLiteral("3. Transfer the file(Please wait patiently...)"));
    // Both waits are over: ticks show nothing more.
    FNow += 60000;
    FProc->TimerGlbTimer();
    QVERIFY(Captions().isEmpty());
}

void TstDevFwUp::unopenableFileGrantedWithoutStream() {
    QVERIFY(Started());
    // The file is removed after start. The read is still granted, but with no stream.
    QVERIFY(QFile::remove(IniFwUp.FwUpPath));
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    FProc->HandleReadFile(TPeerInfo{DEV_IP, 50000}, grant, stream);
    QVERIFY(grant);
    QVERIFY(!stream);
}

void TstDevFwUp::transferEnd_data() {
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("caption");
    QTest::newRow("success") << true << QStringLiteral("3. Transfer the file(success)");
    QTest::newRow("failure") << false << QStringLiteral("3. Transfer the file(failure)");
}

void TstDevFwUp::transferEnd() {
    QFETCH(bool, success);
    QFETCH(QString, caption);
    QVERIFY(Started());
    FProc->HandleBootpPkt(Request(MAC, TAG), FromModule());
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    FProc->HandleReadFile(TPeerInfo{DEV_IP, 1}, grant, stream);
    QVERIFY(grant);
    Captions();
    // A completion reported for another address changes nothing and leaves the procedure enabled.
    FProc->HandleTftpTransferComplete(success, TPeerInfo{QStringLiteral("10.9.0.3"), 1});
    QVERIFY(Captions().isEmpty());
    QVERIFY(FProc->GetbEnable());
    FProc->HandleTftpTransferComplete(success, TPeerInfo{DEV_IP, 1});
    const QList<TCaption> c = Captions();
    QVERIFY(!c.isEmpty());
    QCOMPARE(c.last().step, 2);
    QCOMPARE(c.last().text, caption);
    QCOMPARE(c.last().error, !success);
    // No step is left counting down.
    for (int i = 0; i < TDevFwUp::STEP_COUNT; ++i)
        QVERIFY(FProc->StepState(i) != fsActive);
    // Only a failed transfer is reported to the subject as given up.
    QCOMPARE(FSubject->givenUp.size(), success ? 0 : 1);
    QVERIFY(!FProc->GetbEnable());
    QCOMPARE(FEnded, QList<bool>{success});
    QCOMPARE(FProc->EndReason(), success ? feSuccess : feTransferFailed);
}

void TstDevFwUp::countdownBootp() {
    QVERIFY(Started());
    FNow = 1000;
    // Counted from start at 0: the 1000 tick shows 29s and the 30999 tick still shows 0s. The
    // 31000 tick is the first to time out, and the 32000 tick adds nothing because the procedure
    // has ended, which is why four ticks give three captions.
    FProc->TimerGlbTimer();
    FNow = 30999;
    FProc->TimerGlbTimer();
    FNow = 31000;
    FProc->TimerGlbTimer();
    FNow = 32000;
    FProc->TimerGlbTimer();
    const QList<TCaption> c = Captions();
    QCOMPARE(c.size(), 3);
    QCOMPARE(c[0].text, QStringLiteral("1. Enter upgrade state(29s,Please wait a moment)"));
    QCOMPARE(c[1].text, QStringLiteral("1. Enter upgrade state(0s,Please wait a moment)"));
    QVERIFY(!c[1].error);
    QCOMPARE(c[2].text, QStringLiteral("1. Enter upgrade state(Timeout30s,failure)"));
    QVERIFY(c[2].error);
    QVERIFY(!FProc->GetbEnable());
    QCOMPARE(FEnded, QList<bool>{false});
    QCOMPARE(FProc->EndReason(), feTimeout);
}

void TstDevFwUp::countdownTftpRestartsOnSecondRequest() {
    QVERIFY(Started());
    FNow = 5000;
    // The accepted request at 5000 starts step 2's countdown, so the tick at 15000 shows 30 - 10 =
    // 20s.
    FProc->HandleBootpPkt(Request(MAC, TAG), FromModule());
    FNow = 15000;
    FProc->TimerGlbTimer();
    // A second request at 15000 restarts the countdown, so the tick at 16000 shows 29s instead of
    // 19s.
    FProc->HandleBootpPkt(Request(MAC, TAG), FromModule());
    FNow = 16000;
    FProc->TimerGlbTimer();
    const QList<TCaption> c = Captions();
    QCOMPARE(FSubject->replies.size(), 2);
    // Each accepted request: step 1 done, step 2 under way; then a tick.
    QCOMPARE(c.size(), 6);
    QCOMPARE(c[2].text, QStringLiteral("2. Verify upgrade info(20s,Please wait a moment)"));
    QCOMPARE(c[5].text, QStringLiteral("2. Verify upgrade info(29s,Please wait a moment)"));
    // 47000 is more than 30 s after the restart at 15000, so step 2 times out with an error.
    FNow = 47000;
    FProc->TimerGlbTimer();
    const QList<TCaption> t = Captions();
    QCOMPARE(t.size(), 1);
    QCOMPARE(t[0].text, QStringLiteral("2. Verify upgrade info(Timeout30s,failure)"));
    QVERIFY(t[0].error);
}

void TstDevFwUp::sameModuleTwice() {
    auto svr = std::make_shared<TFwUpSvr>(0, 0, 0); // never started: no sockets
    auto first = TDevFwUp::Create(svr);
    auto second = TDevFwUp::Create(svr);
    const QString file = WriteFile("AB12image");
    QVERIFY(first->StartUp(file, MAC, DEV_IP, SVR_IP, -1));
    // The server refuses a second procedure for a module IP that is already registered.
    QVERIFY(!second->StartUp(file, MAC, DEV_IP, SVR_IP, -1));
    first->SetbEnable(false); // an ended procedure still holds its module
    QVERIFY(svr->ObserverDevIpExists(DEV_IP));
    QVERIFY(!second->StartUp(file, MAC, DEV_IP, SVR_IP, -1));
    // Only unregistering frees the module IP for another procedure.
    svr->UnregisterObserver(first);
    QVERIFY(!svr->ObserverDevIpExists(DEV_IP));
    QVERIFY(second->StartUp(file, MAC, DEV_IP, SVR_IP, -1));
    first.reset();
    second.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstDevFwUp::fileEntrySetting() {
    IniFwUp.FwUpChkMac = false;
    const QString file = WriteFile("AB12x");
    // A file path that does not exist sets a hint text and clears the stored path, while the
    // binding index is kept as given.
    FProc->ParamInit(FDir.filePath(QStringLiteral("missing.bin")), MAC, DEV_IP, SVR_IP, 3);
    QVERIFY(!FProc->bNoChkMac());
    QCOMPARE(FProc->iBindingIndex(), 3);
    QCOMPARE(FProc->sEdtFileHint(), QStringLiteral("Please specify correct file"));
    QCOMPARE(IniFwUp.FwUpPath, QString());
    // Choosing an existing file stores its path in IniFwUp and shows the path as the hint.
    FProc->setSEdtFile(file);
    QCOMPARE(IniFwUp.FwUpPath, file);
    QCOMPARE(FProc->sEdtFileHint(), file);
}

namespace {
// A log view that only counts appended lines, so the test can check what reached it.
class ViewObject : public QObject, public ILogView {
public:
    int lines = 0;
    QObject* logObject() override { return this; }
    int lineCount() const override { return lines; }
    void clearLines() override { lines = 0; }
    void beginBatch() override {}
    void endBatch() override {}
    void appendLine(const TLogLine&) override { ++lines; }
    void requestScrollToEnd() override {}
};
} // namespace

// The server keeps logging from its threads until it stops: a view that closes first must
// not take the server's writer with it (nor delete it twice).
void TstDevFwUp::serverOutlivesItsLogView() {
    auto* view = new ViewObject;
    {
        TFwUpSvr svr(40009, 40067, 40069);
        svr.CreatLogCtrl(view);
        svr.DoLog("first", ltHint, QString(), haUnknow);
        // A single DoLog call is expected to add two lines to the view.
        QCOMPARE(view->lines, 2);
        // The view is deleted while the server is still alive. Logging afterwards and the server's
        // destruction at the end of the block must neither reach the deleted view nor delete it
        // again.
        delete view;
        svr.DoLog("after the view", ltHint, QString(), haUnknow);
    }
}

QTEST_GUILESS_MAIN(TstDevFwUp)
#include "tst_devfwup.moc"
