/*
 * Tests a TFTP read server against curl, atftp and a raw client that builds packets by hand,
 * checking bytes, options, block rollover, retries, cancellation and stopping. init builds a fresh
 * server for each test. Its read hook records every requested name and then, by FMode, refuses,
 * grants without a stream, or serves FImage past a four-byte tag. The completion and status hooks
 * append to lists under FLock, and tests read those lists afterwards. A test that changes FImage
 * or server settings must do so before its first request, because the hook copies FImage only when
 * a request arrives.
 */
#include "FwUpNetns.h"
#include "RawTftpClient.h"
#include "fwup/TftpServer.h"
#include "fwup/UdpEndpoint.h"

#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Fills the first n/4*4 bytes with 32-bit words from a seeded generator, so the same seed always
// yields the same image. The 0 to 3 leftover bytes take the low byte of their own index. Example:
// n = 1502 fills 1500 bytes, then bytes 1500 and 1501 become char(1500) and char(1501).
QByteArray RandomBytes(qint64 n, quint32 seed) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    g.fillRange(reinterpret_cast<quint32*>(b.data()), n / 4);
    for (qint64 i = (n / 4) * 4; i < n; ++i)
        b[i] = char(i);
    return b;
}

} // namespace

class TstTftpSrv : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void curlFetch_data();
    void curlFetch();
    void atftpFetch_data();
    void atftpFetch();
    void curlRefused_data();
    void curlRefused();
    void writeRequestRefused();
    void rolloverPast65535Blocks();
    void optionsNegotiated();
    void unknownTransferIdAnsweredWithoutDisturbing();
    void duplicateAckIgnored();
    void severalTransfersAtOnce();
    void repeatedRequestStartsNoSecondTransfer();
    void silentClientGivesUp();
    void cancelledTransferTellsTheClient();
    void newRequestFromSameAddressReplacesTransfer();
    void stopReturnsUnderFlood_data();
    void stopReturnsUnderFlood();

private:
    int Curl(const QStringList& extra, const QString& name, const QString& out);

    QTemporaryDir FDir;
    std::unique_ptr<TTftpServer> FSvr;
    QByteArray FImage; // the served file: a tag, then the image
    // Set by a test before it sends a request. Grant serves FImage. Deny returns with grant
    // untouched, so the request is refused. NoStream sets grant but hands back no device.
    enum { Grant, Deny, NoStream } FMode = Grant;
    // Guards the three lists below, which the server hooks append to.
    QMutex FLock;
    // One entry per finished transfer: whether it succeeded, and the peer's IP.
    QList<QPair<bool, QString>> FCompleted;
    QStringList FRequested;
    QStringList FStatus;
};

void TstTftpSrv::initTestCase() {
    QVERIFY(FDir.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        QSKIP("curl is missing");
}

void TstTftpSrv::init() {
    // 200,000 seeded bytes behind the tag "AB12". The hook seeks past the tag, so every client
    // must receive exactly FImage.mid(4).
    FImage = QByteArray("AB12") + RandomBytes(200000, 7);
    FMode = Grant;
    FCompleted.clear();
    FRequested.clear();
    FSvr = std::make_unique<TTftpServer>();
    FSvr->SetBindings({{SVR, 69}});
    FSvr->OnReadFile = [this](const QString& name, const TPeerInfo&, bool& grant,
                              std::unique_ptr<QIODevice>& s) {
        {
            // The name is recorded before the mode is checked, so refused requests are counted
            // too; curlRefused depends on that.
            QMutexLocker g(&FLock);
            FRequested << name;
        }
        if (FMode == Deny)
            return;
        grant = true;
        if (FMode == NoStream)
            return;
        auto buf = std::make_unique<QBuffer>();
        buf->setData(FImage);
        buf->open(QIODevice::ReadOnly);
        buf->seek(4); // the tag is never sent
        // The device passes to the server through s; the hook keeps no pointer to it.
        s = std::move(buf);
    };
    FStatus.clear();
    FSvr->OnStatus = [this](const QString& AsText) {
        QMutexLocker g(&FLock);
        FStatus << AsText;
    };
    FSvr->OnTransferComplete = [this](bool ok, const TPeerInfo& p) {
        QMutexLocker g(&FLock);
        FCompleted.append({ok, p.PeerIP});
    };
    QString err;
    // If Start fails, the test stops here and shows the server's own error text.
    QVERIFY2(FSvr->Start(&err), qPrintable(err));
}

void TstTftpSrv::cleanup() {
    FSvr.reset();
}

// Runs curl silently with its own 60 s limit and writes the file to out. Returns curl's exit code,
// or -1 if curl has not ended after 90 s, which is longer than curl's own limit.
int TstTftpSrv::Curl(const QStringList& extra, const QString& name, const QString& out) {
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                                QStringLiteral("60"), QStringLiteral("-o"), out}
                                        << extra << QStringLiteral("tftp://%1/%2").arg(SVR, name));
    if (!p.waitForFinished(90000))
        return -1;
    return p.exitCode();
}

static QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TstTftpSrv::curlFetch_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("default block size") << QStringList();
    QTest::newRow("blksize 1468") << QStringList{QStringLiteral("--tftp-blksize"), QStringLiteral("1468")};
    QTest::newRow("no options") << QStringList{QStringLiteral("--tftp-no-options")};
}

void TstTftpSrv::curlFetch() {
    QFETCH(QStringList, extra);
    const QString out = FDir.filePath(QStringLiteral("curl.out"));
    // The hook ignores the name, so any name fetches the image; the exact name is checked in
    // FRequested below.
    QCOMPARE(Curl(extra, QStringLiteral("any-name.bin"), out), 0);
    QCOMPARE(ReadAll(out), FImage.mid(4));
    // Completion may be reported after curl has already exited, so this polls instead of comparing
    // once.
    QTRY_COMPARE(FCompleted.size(), 1);
    QCOMPARE(FCompleted[0], qMakePair(true, SVR));
    QCOMPARE(FRequested, QStringList{QStringLiteral("any-name.bin")});
}

void TstTftpSrv::atftpFetch_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("default block size") << QStringList();
    QTest::newRow("blksize 1468 and tsize")
        << QStringList{QStringLiteral("--option"), QStringLiteral("blksize 1468"), QStringLiteral("--option"),
                       QStringLiteral("tsize")};
}

void TstTftpSrv::atftpFetch() {
    QFETCH(QStringList, extra);
    // Skipped per test rather than in initTestCase, because only these rows need atftp.
    if (QStandardPaths::findExecutable(QStringLiteral("atftp")).isEmpty())
        QSKIP("atftp is missing");
    const QString out = FDir.filePath(QStringLiteral("atftp.out"));
    QFile::remove(out);
    QProcess p;
    // atftp runs under timeout 60, so a hung client ends before the 90 s wait below.
    p.start(QStringLiteral("timeout"),
            QStringList{QStringLiteral("60"), QStringLiteral("atftp")}
                << extra
                << QStringList{QStringLiteral("-g"), QStringLiteral("-r"), QStringLiteral("fw.bin"),
                               QStringLiteral("-l"), out, SVR, QStringLiteral("69")});
    QVERIFY(p.waitForFinished(90000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(ReadAll(out), FImage.mid(4));
    QTRY_COMPARE(FCompleted.size(), 1);
    QVERIFY(FCompleted[0].first);
}

void TstTftpSrv::curlRefused_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("curlExit");
    // curl exits with 69 on a TFTP access violation and with 68 on "file not found". The second
    // row shows that a granted request with no stream is answered as not found.
    QTest::newRow("not granted: access violation") << int(Deny) << 69;
    QTest::newRow("granted, file unopenable: not found") << int(NoStream) << 68;
}

void TstTftpSrv::curlRefused() {
    QFETCH(int, mode);
    QFETCH(int, curlExit);
    // The row stores the mode as an int; it is cast back to the enum here.
    FMode = decltype(FMode)(mode);
    QCOMPARE(Curl({}, QStringLiteral("fw.bin"), FDir.filePath(QStringLiteral("refused.out"))), curlExit);
    QCOMPARE(FRequested.size(), 1);
    QVERIFY(FCompleted.isEmpty());
}

void TstTftpSrv::writeRequestRefused() {
    TRawClient c;
    // A write request: a big-endian two-byte opcode, then the name and the mode, each ended by a
    // NUL byte.
    QByteArray wrq(2, 0);
    qToBigEndian<quint16>(Tftp::WRQ, wrq.data());
    wrq += QByteArray("upload.bin") + '\0' + "octet" + '\0';
    c.sock.writeDatagram(wrq, QHostAddress(SVR), 69);
    const QByteArray r = c.Recv();
    QCOMPARE(TRawClient::Op(r), quint16(Tftp::ERROR));
    QCOMPARE(TRawClient::Num(r), quint16(Tftp::ErrAccess));
    // Write requests never reach the read hook.
    QVERIFY(FRequested.isEmpty());
}

void TstTftpSrv::rolloverPast65535Blocks() {
    // At the default 512-byte block size, the 16-bit block number passes 65535 and wraps partway
    // through. The transfer only completes if the server and curl agree on the rollover.
    FImage = QByteArray("AB12") + RandomBytes(40 * 1024 * 1024, 11); // 81,920 blocks of 512
    const QString out = FDir.filePath(QStringLiteral("big.out"));
    QCOMPARE(Curl({}, QStringLiteral("big.bin"), out), 0);
    const QByteArray got = ReadAll(out);
    // Sizes are compared first so a mismatch gives a short message. The full comparison uses
    // QVERIFY so that 40 MiB is never printed.
    QCOMPARE(got.size(), FImage.size() - 4);
    QVERIFY(got == FImage.mid(4));
    // The output is deleted at once to free the disk space.
    QFile::remove(out);
    QTRY_COMPARE(FCompleted.size(), 1);
    QVERIFY(FCompleted[0].first);
}

void TstTftpSrv::optionsNegotiated() {
    FImage = QByteArray("AB12") + RandomBytes(2500, 3);
    TRawClient c;
    // blksize, tsize and timeout should be granted, and the unknown option dropped. tsize 0 asks
    // the server to report the size.
    c.SendRrq("fw.bin", {"blksize", "1000", "tsize", "0", "timeout", "3", "unknown", "1"});
    const QByteArray oack = c.Recv();
    QCOMPARE(TRawClient::Op(oack), quint16(Tftp::OACK));
    const QList<QByteArray> f = oack.mid(2).split('\0');
    // tsize comes back as 2500, the image without its tag. Only the first six fields are checked.
    QCOMPARE(f.mid(0, 6), (QList<QByteArray>{"blksize", "1000", "tsize", "2500", "timeout", "3"}));
    QByteArray got;
    // ACK 0 acknowledges the OACK; only after it does DATA 1 follow.
    c.Ack(0);
    for (quint16 b = 1;; ++b) {
        const QByteArray d = c.Recv();
        QCOMPARE(TRawClient::Op(d), quint16(Tftp::DATA));
        QCOMPARE(TRawClient::Num(d), b);
        got += d.mid(4);
        c.Ack(b);
        // A block shorter than the negotiated 1000 bytes ends the transfer. Here 2500 bytes arrive
        // as 1000, 1000 and 500.
        if (d.size() - 4 < 1000)
            break;
    }
    QCOMPARE(got, FImage.mid(4));
    QTRY_COMPARE(FCompleted.size(), 1);
    QVERIFY(FCompleted[0].first);
}

void TstTftpSrv::unknownTransferIdAnsweredWithoutDisturbing() {
    // 1500 bytes gives three blocks: 512, 512 and 476.
    FImage = QByteArray("AB12") + RandomBytes(1500, 5);
    TRawClient c;
    c.SendRrq("fw.bin");
    const QByteArray d1 = c.Recv();
    QCOMPARE(TRawClient::Num(d1), quint16(1));
    QUdpSocket intruder;
    // The intruder uses a new port, so its transfer ID is unknown to the server.
    QVERIFY(intruder.bind(QHostAddress(SVR), 0));
    // The intruder sends an ACK to the transfer's own address and port. The server must answer
    // with an unknown-TID error and go on serving the real client.
    intruder.writeDatagram(Tftp::MakeAck(1), c.tidAddr, c.tidPort);
    QVERIFY(intruder.waitForReadyRead(3000));
    QByteArray e(int(intruder.pendingDatagramSize()), 0);
    intruder.readDatagram(e.data(), e.size());
    QCOMPARE(TRawClient::Op(e), quint16(Tftp::ERROR));
    QCOMPARE(TRawClient::Num(e), quint16(Tftp::ErrUnknownTid));
    QByteArray got = d1.mid(4);
    c.Ack(1);
    // Block 1 was already taken above, so the loop starts at block 2.
    for (quint16 b = 2;; ++b) {
        const QByteArray d = c.Recv();
        QCOMPARE(TRawClient::Num(d), b);
        got += d.mid(4);
        c.Ack(b);
        if (d.size() - 4 < 512)
            break;
    }
    QCOMPARE(got, FImage.mid(4));
    QTRY_COMPARE(FCompleted.size(), 1);
    QVERIFY(FCompleted[0].first);
}

void TstTftpSrv::duplicateAckIgnored() {
    // Retransmission far away, so any second copy would come from the duplicate ACK.
    FSvr->SetMinTimeoutMs(3000);
    // The client also asks for a 5 s timeout below, so no retransmission can fall within this
    // test's waits.
    FSvr->SetDefaultTimeoutMs(5000);
    FImage = QByteArray("AB12") + RandomBytes(1500, 9);
    TRawClient c;
    c.SendRrq("fw.bin", {"timeout", "5"});
    QCOMPARE(TRawClient::Op(c.Recv()), quint16(Tftp::OACK));
    c.Ack(0);
    QCOMPARE(TRawClient::Num(c.Recv()), quint16(1));
    c.Ack(1);
    // A second ACK 1 and a stale ACK 0 must each be ignored; neither may send a block again.
    c.Ack(1);
    c.Ack(0);
    QCOMPARE(TRawClient::Num(c.Recv()), quint16(2));
    // 500 ms of silence, far inside the 3 s minimum timeout: a second DATA 2 here could only come
    // from a duplicate ACK.
    QVERIFY(c.Recv(500).isEmpty());
}

void TstTftpSrv::severalTransfersAtOnce() {
    // Three curl processes fetch 3 MiB each at the same time, under different names.
    FImage = QByteArray("AB12") + RandomBytes(3 * 1024 * 1024, 13);
    QList<QProcess*> procs;
    for (int i = 0; i < 3; ++i) {
        auto* p = new QProcess(this);
        p->start(QStringLiteral("curl"),
                 {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"),
                  QStringLiteral("-o"), FDir.filePath(QStringLiteral("multi%1.out").arg(i)),
                  QStringLiteral("tftp://%1/m%2.bin").arg(SVR).arg(i)});
        procs << p;
    }
    for (int i = 0; i < 3; ++i) {
        QVERIFY(procs[i]->waitForFinished(90000));
        QCOMPARE(procs[i]->exitCode(), 0);
        QVERIFY(ReadAll(FDir.filePath(QStringLiteral("multi%1.out").arg(i))) == FImage.mid(4));
    }
    QTRY_COMPARE(FCompleted.size(), 3);
    // The processes have this test object as parent; they are deleted here so they do not pile up
    // across tests.
    qDeleteAll(procs);
}

void TstTftpSrv::repeatedRequestStartsNoSecondTransfer() {
    // 700 bytes gives two blocks: 512 and 188.
    FImage = QByteArray("AB12") + RandomBytes(700, 17);
    TRawClient c;
    c.SendRrq("fw.bin");
    // The same request is sent twice from the same port. The second copy must not start a new
    // transfer.
    c.SendRrq("fw.bin");
    const QByteArray d1 = c.Recv();
    QCOMPARE(TRawClient::Num(d1), quint16(1));
    QVERIFY(c.Recv(300).isEmpty()); // no DATA 1 of a second transfer
    c.Ack(1);
    const QByteArray d2 = c.Recv();
    QCOMPARE(TRawClient::Num(d2), quint16(2));
    c.Ack(2);
    QCOMPARE(d1.mid(4) + d2.mid(4), FImage.mid(4));
    QTRY_COMPARE(FCompleted.size(), 1);
    QVERIFY(FCompleted[0].first);
    // The read hook ran once, so the repeated request never reached it.
    QCOMPARE(FRequested.size(), 1);
}

void TstTftpSrv::silentClientGivesUp() {
    // 200 ms timeout and two retries, so the server gives up within about a second once the client
    // goes quiet.
    FSvr->SetDefaultTimeoutMs(200);
    FSvr->SetMaxRetries(2);
    QList<qint64> progress;
    // The hook captures the local list by reference; every read of it goes through FLock.
    FSvr->OnProgress = [&](const TPeerInfo&, qint64 AiDone, qint64) {
        QMutexLocker g(&FLock);
        progress << AiDone;
    };
    TRawClient c;
    c.SendRrq("fw.bin");
    QCOMPARE(TRawClient::Num(c.Recv()), quint16(1));
    // Block 1 is acknowledged and block 2 never is. The server resends block 2 until its retries
    // run out, then reports failure.
    c.Ack(1);
    QCOMPARE(TRawClient::Num(c.Recv()), quint16(2));
    QTRY_COMPARE_WITH_TIMEOUT(FCompleted.size(), 1, 5000);
    QCOMPARE(FCompleted[0], qMakePair(false, SVR));
    QCOMPARE(FSvr->ActiveTransfers(), 0);
    // The bytes acknowledged before the failure are reported, whatever the progress steps.
    QMutexLocker g(&FLock);
    // 512 is the one acknowledged block. value() gives 0 if no progress was reported at all.
    QCOMPARE(progress.value(progress.size() - 1), qint64(512));
}

// Cancelled at the operator's word: the client gets an error, the count of acknowledged bytes
// is returned, no completion is reported; a second cancel finds nothing.
void TstTftpSrv::cancelledTransferTellsTheClient() {
    TRawClient c;
    c.SendRrq("fw.bin");
    for (quint16 block = 1; block <= 2; ++block) {
        QCOMPARE(TRawClient::Num(c.Recv()), block);
        c.Ack(block);
    }
    QCOMPARE(TRawClient::Num(c.Recv()), quint16(3));
    // Two acknowledged blocks make 1024 bytes. Block 3 was sent but never acknowledged, so it does
    // not count.
    QCOMPARE(FSvr->Cancel(SVR), qint64(1024));
    const QByteArray err = c.Recv();
    QCOMPARE(TRawClient::Op(err), quint16(Tftp::ERROR));
    QVERIFY(err.contains("cancelled"));
    QCOMPARE(FSvr->ActiveTransfers(), 0);
    // -1 means no transfer from that address is running.
    QCOMPARE(FSvr->Cancel(SVR), qint64(-1));
    // This gives any late completion time to arrive before the check that none was reported.
    QTest::qWait(300);
    QMutexLocker g(&FLock);
    QVERIFY(FCompleted.isEmpty());
    QCOMPARE(FStatus.filter(QStringLiteral("cancelled after 1024 bytes")).size(), 1);
}

// With one transfer per address (the upgrade server's setting), a second request from a new
// port replaces the running transfer: one completion, from the transfer that finished.
void TstTftpSrv::newRequestFromSameAddressReplacesTransfer() {
    FSvr->SetOneTransferPerAddress(true);
    // 150 ms timeout and two retries: the abandoned first transfer would fail within about half a
    // second if it were still running.
    FSvr->SetDefaultTimeoutMs(150);
    FSvr->SetMaxRetries(2);
    // 1300 bytes gives three blocks: 512, 512 and 276.
    FImage = QByteArray("AB12") + RandomBytes(1300, 21);
    TRawClient first;
    first.SendRrq("fw.bin");
    // The first client takes DATA 1 and never acknowledges it.
    QCOMPARE(TRawClient::Num(first.Recv()), quint16(1));
    TRawClient second;
    // The second client sends from its own port at the same address, which triggers the
    // replacement.
    second.SendRrq("fw.bin");
    QByteArray got;
    for (quint16 block = 1;; ++block) {
        const QByteArray d = second.Recv();
        QCOMPARE(TRawClient::Num(d), block);
        got += d.mid(4);
        second.Ack(block);
        if (d.size() - 4 < 512)
            break;
    }
    QCOMPARE(got, FImage.mid(4));
    QTRY_COMPARE(FCompleted.size(), 1);
    // Well past the first transfer's retries (3 x 150 ms): it must not report.
    QTest::qWait(800);
    QMutexLocker g(&FLock);
    QCOMPARE(FCompleted, (QList<QPair<bool, QString>>{{true, SVR}}));
    QVERIFY(FStatus.filter(QStringLiteral("replaced by a new request")).size() == 1);
    QCOMPARE(FSvr->ActiveTransfers(), 0);
}

// Receive loops read a bounded number of datagrams per turn: a sender faster than the
// handler (here a slow hook) must not keep a stop from being seen.
void TstTftpSrv::stopReturnsUnderFlood_data() {
    // One row floods the TFTP server's port; the other floods a separate UDP endpoint on port
    // 6767.
    QTest::addColumn<bool>("bootpPort");
    QTest::newRow("TFTP server") << false;
    QTest::newRow("BOOTP endpoint") << true;
}

void TstTftpSrv::stopReturnsUnderFlood() {
    QFETCH(bool, bootpPort);
    // Busy-waits for 50 µs on each datagram, so the handler is slower than the flooding thread.
    const auto slowHook = [](const QByteArray&, const TIdSocketHandle&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    std::unique_ptr<TUdpEndpoint> endpoint;
    quint16 port = 69;
    if (bootpPort) {
        // The server is destroyed so that only the endpoint is receiving in this row.
        FSvr.reset();
        endpoint = std::make_unique<TUdpEndpoint>(quint16(6767), false);
        endpoint->SetBindings({SVR});
        endpoint->OnRead = slowHook;
        QVERIFY(endpoint->Open());
        port = 6767;
    } else {
        FSvr->OnUDPRead = slowHook;
    }
    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::thread flooder([&] {
        QUdpSocket s;
        s.bind(QHostAddress(SVR), 0);
        // Nine bytes of junk. The length is given explicitly because the literal begins with a NUL
        // byte.
        const QByteArray junk("\x00\x09garbage", 9);
        while (flooding) {
            for (int i = 0; i < 64; ++i)
                s.writeDatagram(junk, QHostAddress(SVR), port);
            sent += 64;
        }
    });
    // Stop is only called once the flood has plainly overtaken the handler.
    QTRY_VERIFY(sent > 20000);
    // Stop runs on another thread so the test can give up on it after a bounded wait instead of
    // hanging.
    auto stopped = std::async(std::launch::async, [&] {
        if (endpoint)
            endpoint->Close();
        else
            FSvr->Stop();
    });
    // Generous: a loop that never checks its stop flag never returns while the flood lasts.
    const bool returned = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Records the count at the moment of the verdict, for the failure message.
    const long sentAtStop = sent;
    // The flood is ended and the thread joined before any failure is reported, so the thread never
    // outlives the locals it captured.
    flooding = false;
    flooder.join();
    // Waits for Stop or Close to finish before the endpoint and the server can be destroyed.
    stopped.wait();
    QVERIFY2(returned, qPrintable(QStringLiteral("still receiving after %1 datagrams").arg(sentAtStop)));
}

FWUP_NETNS_TEST_MAIN(TstTftpSrv)
#include "tst_tftpsrv.moc"
