#include "FwUpNetns.h"
#include "RawTftpClient.h"
#include "UdpRelay.h"
#include "fwup/TftpServer.h"

#include <QBuffer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// Windowed transfers: Debian's atftp asks for a window with --option "windowsize N". Loss and
// reordering come from a seeded relay between the client and the server.
class TstTftpWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void atftpByteExact_data();
    void atftpByteExact();
    void atftpThroughLossAndReordering_data();
    void atftpThroughLossAndReordering();
    void windowAboveTheCap_data();
    void windowAboveTheCap();
    void acksOutOfOrderTwiceAndEarly();
    void timeoutResendsFromLastAck();

private:
    int Atftp(const QString& AsHost, int AiWindow, const QStringList& AExtra, const QString& AsOut);
    QList<QByteArray> Window(TRawClient& c, int AiMax, int AiMs = 300);
    bool StartWindowOf4(TRawClient& c);

    QTemporaryDir FDir;
    std::unique_ptr<TTftpServer> FSvr;
    QByteArray FImage;
    QMutex FLock;
    QList<bool> FCompleted;
    QStringList FStatus;
    QString FClientOut;
};

namespace {

const QString RELAY = QStringLiteral("10.9.2.1");

QByteArray Image(qint64 n, quint32 seed) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qint64 i = 0; i < n; ++i)
        b[i] = char(g.generate());
    return b;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
}

} // namespace

void TstTftpWindow::initTestCase() {
    QVERIFY(FDir.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("atftp")).isEmpty())
        QSKIP("atftp is missing");
}

void TstTftpWindow::init() {
    FCompleted.clear();
    FStatus.clear();
    FSvr = std::make_unique<TTftpServer>();
    FSvr->SetBindings({{SVR, 69}});
    FSvr->OnReadFile = [this](const QString&, const TPeerInfo&, bool& grant, std::unique_ptr<QIODevice>& s) {
        grant = true;
        auto buf = std::make_unique<QBuffer>();
        buf->setData(FImage);
        buf->open(QIODevice::ReadOnly);
        s = std::move(buf);
    };
    FSvr->OnStatus = [this](const QString& AsText) {
        QMutexLocker g(&FLock);
        FStatus << AsText;
    };
    FSvr->OnTransferComplete = [this](bool ok, const TPeerInfo&) {
        QMutexLocker g(&FLock);
        FCompleted << ok;
    };
}

void TstTftpWindow::cleanup() {
    FSvr.reset();
}

int TstTftpWindow::Atftp(const QString& AsHost, int AiWindow, const QStringList& AExtra,
                         const QString& AsOut) {
    QFile::remove(AsOut);
    QStringList args{QStringLiteral("120"), QStringLiteral("atftp")};
    if (AiWindow > 0)
        args << QStringLiteral("--option") << QStringLiteral("windowsize %1").arg(AiWindow);
    args << AExtra << QStringLiteral("-g") << QStringLiteral("-r") << QStringLiteral("fw.bin")
         << QStringLiteral("-l") << AsOut << AsHost << QStringLiteral("69");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("timeout"), args);
    const bool ended = p.waitForFinished(150000);
    FClientOut = QString::fromLocal8Bit(p.readAll());
    return ended ? p.exitCode() : -1;
}

void TstTftpWindow::atftpByteExact_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("window");
    // One past 32 MiB in blocks of 512: the block number rolls over inside a window.
    for (const qint64 size : {0LL, 1LL, 511LL, 512LL, 513LL, 32LL * 1024 * 1024 + 1})
        for (const int window : {1, 8, 16, 64})
            QTest::addRow("%lld bytes, window %d", size, window) << size << window;
}

void TstTftpWindow::atftpByteExact() {
    QFETCH(qint64, size);
    QFETCH(int, window);
    FImage = Image(size, quint32(size));
    QString err;
    QVERIFY2(FSvr->Start(&err), qPrintable(err));
    const QString out = FDir.filePath(QStringLiteral("out.bin"));
    QCOMPARE(Atftp(SVR, window, {}, out), 0);
    QVERIFY(ReadAll(out) == FImage);
    QTRY_COMPARE(FCompleted, QList<bool>{true});
    QMutexLocker g(&FLock);
    // Lock-step unless a window was asked for: the server names the window it granted.
    QCOMPARE(FStatus.join('\n').contains(QStringLiteral("window %1)").arg(window)), window > 1);
}

void TstTftpWindow::atftpThroughLossAndReordering_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("loss");
    QTest::addColumn<double>("reorder");
    const struct {
        const char* name;
        double loss, reorder;
    } impairments[] = {{"1 % loss", 0.01, 0}, {"5 % loss", 0.05, 0}, {"reordering", 0, 0.05}};
    for (const auto& imp : impairments)
        for (const qint64 size : {513LL, 200000LL})
            for (const int window : {1, 16})
                QTest::addRow("%s, %lld bytes, window %d", imp.name, size, window)
                    << size << window << imp.loss << imp.reorder;
}

void TstTftpWindow::atftpThroughLossAndReordering() {
    QFETCH(qint64, size);
    QFETCH(int, window);
    QFETCH(double, loss);
    QFETCH(double, reorder);
    FImage = Image(size, quint32(size) + 1);
    QString err;
    QVERIFY2(FSvr->Start(&err), qPrintable(err));
    // TFTP_RELAY_SEED repeats a failing run. atftp acknowledges a gap only once and now and
    // then gives up under 5 % loss on its own: it gets one more try with another seed, and
    // the server must deliver the whole image either way.
    const bool fixedSeed = qEnvironmentVariableIsSet("TFTP_RELAY_SEED");
    QString failures;
    for (int attempt = 0; attempt < (fixedSeed ? 1 : 2); ++attempt) {
        const quint32 seed = fixedSeed ? quint32(qEnvironmentVariableIntValue("TFTP_RELAY_SEED"))
                                       : QRandomGenerator::global()->generate();
        // The option exchange passes: atftp aborts on an OACK sent again after a lost ACK 0.
        const TUdpRelay::TImpair imp{200, loss, reorder, 2};
        TUdpRelay relay({RELAY, 69, SVR, 69, imp, imp, seed});
        QVERIFY2(relay.Start(&err), qPrintable(err));
        const QString out = FDir.filePath(QStringLiteral("lossy.bin"));
        const int rc = Atftp(RELAY, window, {QStringLiteral("--tftp-timeout"), QStringLiteral("1")}, out);
        if (rc == 0) {
            QVERIFY2(ReadAll(out) == FImage, qPrintable(QStringLiteral("TFTP_RELAY_SEED=%1").arg(seed)));
            if (!failures.isEmpty())
                qWarning("the client failed once: %s", qPrintable(failures));
            return;
        }
        failures +=
            QStringLiteral("TFTP_RELAY_SEED=%1 exit %2: %3\n").arg(seed).arg(rc).arg(FClientOut.right(400));
    }
    QFAIL(qPrintable(failures));
    // The server's side is not waited for: when the last acknowledgement is lost it resends
    // the last block until its retries end, as every TFTP server must.
}

void TstTftpWindow::windowAboveTheCap_data() {
    QTest::addColumn<int>("cap");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QByteArray>("granted"); // empty: not in the OACK
    QTest::newRow("default cap") << 0 << QByteArray("1000") << QByteArray("64");
    QTest::newRow("cap 8") << 8 << QByteArray("16") << QByteArray("8");
    QTest::newRow("below the cap") << 8 << QByteArray("3") << QByteArray("3");
    QTest::newRow("zero is no window") << 0 << QByteArray("0") << QByteArray();
    QTest::newRow("past 65535 is no window") << 0 << QByteArray("65536") << QByteArray();
}

void TstTftpWindow::windowAboveTheCap() {
    QFETCH(int, cap);
    QFETCH(QByteArray, asked);
    QFETCH(QByteArray, granted);
    if (cap)
        FSvr->SetWindowCap(cap);
    FImage = Image(700, 5);
    QString err;
    QVERIFY2(FSvr->Start(&err), qPrintable(err));
    TRawClient c;
    c.SendRrq("fw.bin", {"windowsize", asked, "tsize", "0"});
    const QByteArray oack = c.Recv();
    QCOMPARE(TRawClient::Op(oack), quint16(Tftp::OACK));
    const QList<QByteArray> f = oack.mid(2).split('\0');
    const int at = f.indexOf("windowsize");
    QCOMPARE(at >= 0 ? f.value(at + 1) : QByteArray(), granted);
}

// The next datagrams up to AiMax; stops when none arrives within AiMs.
QList<QByteArray> TstTftpWindow::Window(TRawClient& c, int AiMax, int AiMs) {
    QList<QByteArray> got;
    while (got.size() < AiMax) {
        const QByteArray d = c.Recv(AiMs);
        if (d.isEmpty())
            break;
        got << d;
    }
    return got;
}

// Starts the server and a transfer of FImage at window 4, up to the acknowledged OACK.
bool TstTftpWindow::StartWindowOf4(TRawClient& c) {
    if (!FSvr->Start())
        return false;
    c.SendRrq("fw.bin", {"windowsize", "4"});
    if (TRawClient::Op(c.Recv()) != Tftp::OACK)
        return false;
    c.Ack(0);
    return true;
}

static QList<int> Blocks(const QList<QByteArray>& AData) {
    QList<int> n;
    for (const QByteArray& d : AData)
        n << (TRawClient::Op(d) == Tftp::DATA ? TRawClient::Num(d) : -1);
    return n;
}

void TstTftpWindow::acksOutOfOrderTwiceAndEarly() {
    // Retransmission far away: every datagram seen here answers an acknowledgement.
    FSvr->SetMinTimeoutMs(4000);
    FSvr->SetDefaultTimeoutMs(5000);
    FImage = Image(9 * 512 + 100, 8); // blocks 1..10, the last one short
    TRawClient c;
    QVERIFY(StartWindowOf4(c));
    QCOMPARE(Blocks(Window(c, 10)), (QList<int>{1, 2, 3, 4}));
    // The end of the window, then the same again and a stale one: one window only.
    c.Ack(4);
    c.Ack(4);
    c.Ack(2);
    QCOMPARE(Blocks(Window(c, 10)), (QList<int>{5, 6, 7, 8}));
    // An acknowledgement inside the window: the window is sent again from there.
    c.Ack(6);
    QCOMPARE(Blocks(Window(c, 10)), (QList<int>{7, 8, 9, 10}));
    // Not yet sent: ignored.
    c.Ack(12);
    QVERIFY(Window(c, 10).isEmpty());
    c.Ack(10);
    QTRY_COMPARE(FCompleted, QList<bool>{true});
    QVERIFY(Window(c, 10).isEmpty());
}

void TstTftpWindow::timeoutResendsFromLastAck() {
    FSvr->SetMinTimeoutMs(200);
    FSvr->SetDefaultTimeoutMs(300);
    FImage = Image(20 * 512, 9);
    TRawClient c;
    QVERIFY(StartWindowOf4(c));
    QCOMPARE(Blocks(Window(c, 4)), (QList<int>{1, 2, 3, 4}));
    c.Ack(2);
    QCOMPARE(Blocks(Window(c, 4)), (QList<int>{3, 4, 5, 6}));
    // Silence: the window after the last acknowledged block comes again, not more.
    QCOMPARE(Blocks(Window(c, 4, 2000)), (QList<int>{3, 4, 5, 6}));
}

FWUP_NETNS_TEST_MAIN(TstTftpWindow)
#include "tst_tftpwindow.moc"
