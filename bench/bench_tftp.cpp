// TFTP transfer time of a 16 MB image to curl across a namespace pair: this server against
// Debian's in.tftpd (tftpd-hpa) serving the same file on the same link, with the default
// block size and with blksize 1468. Needs root; prints figures, asserts nothing.
//   bench_tftp [SIZE_MB] [RUNS]

#include "fwup/TftpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The two ends of the veth pair share one /24.
const QString SVR_IP = QStringLiteral("10.88.0.1");
const QString CLI_IP = QStringLiteral("10.88.0.2");

// True only if the program finishes within the timeout (default 120 s), exits normally and returns
// 0. Its stderr goes to this process's stderr.
bool Run(const QString& prog, const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(prog, args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Seconds for one curl fetch from the client namespace; negative on failure.
double Fetch(const QString& cliNs, int port, const QStringList& opts, const QString& out, qint64 size) {
    // Removing the old output first means a stale file from an earlier run cannot pass the size
    // check.
    QFile::remove(out);
    QElapsedTimer t;
    t.start();
    // The time includes starting ip and curl in the client namespace, not only the transfer.
    const bool ok = Run(QStringLiteral("ip"),
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), cliNs,
                                    QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("-o"), out}
                            << opts << QStringLiteral("tftp://%1:%2/image.bin").arg(SVR_IP).arg(port));
    const double s = t.nsecsElapsed() / 1e9;
    // A run counts only if curl succeeded and the received file has exactly the image's size.
    return ok && QFile(out).size() == size ? s : -1;
}

// Best and median of the runs; negative when a run failed.
QPair<double, double> Stats(QList<double> v) {
    std::sort(v.begin(), v.end());
    if (v.isEmpty() || v.first() < 0)
        return {-1, -1};
    return {v.first(), v[v.size() / 2]};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number.
    const int sizeMb = argc > 1 ? atoi(argv[1]) : 16;
    const int runs = argc > 2 ? atoi(argv[2]) : 3;
    if (::geteuid() != 0) {
        std::printf("bench_tftp: needs root (network namespaces)\n");
        // 77 is the exit code that Automake-style test drivers report as skipped.
        return 77;
    }
    QTemporaryDir dir;
    ::chmod(dir.path().toLocal8Bit().constData(), 0755); // in.tftpd drops to the tftp user
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    const qint64 size = qint64(sizeMb) * 1024 * 1024;
    {
        QByteArray b(size, Qt::Uninitialized);
        // A fixed seed gives the same image content on every run; size is a whole number of MiB,
        // so size / 4 words fill the buffer exactly.
        QRandomGenerator(1).fillRange(reinterpret_cast<quint32*>(b.data()), size / 4);
        QFile f(image);
        f.open(QIODevice::WriteOnly);
        f.write(b);
        // Readable by others as well as the owner, so in.tftpd can read the image after dropping
        // privileges.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                         QFileDevice::ReadGroup);
    }
    // The process id makes the namespace and link names unique to this run.
    const QString tag = QStringLiteral("bt%1").arg(::getpid());
    const QString svrNs = tag + QStringLiteral("-s"), cliNs = tag + QStringLiteral("-c");
    const QString va = tag + QStringLiteral("a"), vb = tag + QStringLiteral("b");
    auto ip = [](const QStringList& a) { return Run(QStringLiteral("ip"), a); };
    // Kills whatever runs in the server namespace, then deletes both namespaces. Deleting them
    // also removes the veth ends inside them. The result is not checked, so it also works after a
    // partial setup.
    auto cleanup = [&] {
        Run(QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("ip netns pids %1 | xargs -r kill; ip netns del %1; ip netns del %2")
                 .arg(svrNs, cliNs)});
    };
    // The && chain stops at the first failing step.
    bool ok = ip({QStringLiteral("netns"), QStringLiteral("add"), svrNs}) &&
              ip({QStringLiteral("netns"), QStringLiteral("add"), cliNs}) &&
              ip({QStringLiteral("link"), QStringLiteral("add"), va, QStringLiteral("type"),
                  QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), vb}) &&
              ip({QStringLiteral("link"), QStringLiteral("set"), va, QStringLiteral("netns"), svrNs}) &&
              ip({QStringLiteral("link"), QStringLiteral("set"), vb, QStringLiteral("netns"), cliNs}) &&
              ip({QStringLiteral("-n"), svrNs, QStringLiteral("addr"), QStringLiteral("add"),
                  SVR_IP + QStringLiteral("/24"), QStringLiteral("dev"), va}) &&
              ip({QStringLiteral("-n"), cliNs, QStringLiteral("addr"), QStringLiteral("add"),
                  CLI_IP + QStringLiteral("/24"), QStringLiteral("dev"), vb}) &&
              ip({QStringLiteral("-n"), svrNs, QStringLiteral("link"), QStringLiteral("set"), va,
                  QStringLiteral("up")}) &&
              ip({QStringLiteral("-n"), cliNs, QStringLiteral("link"), QStringLiteral("set"), vb,
                  QStringLiteral("up")});
    if (!ok) {
        cleanup();
        std::printf("bench_tftp: cannot set up the namespace pair\n");
        return 1;
    }
    // Our server's sockets are made on this thread after it entered the server namespace.
    const int origNs = ::open("/proc/self/ns/net", O_RDONLY);
    // The original namespace is opened first, so the thread can return to it before cleanup.
    const int nsFd = ::open(QStringLiteral("/run/netns/%1").arg(svrNs).toLocal8Bit().constData(), O_RDONLY);
    ::setns(nsFd, CLONE_NEWNET);

    // The second case makes curl request a block size of 1468.
    const QList<QPair<QString, QStringList>> cases = {
        {QStringLiteral("default block size (512)"), {}},
        {QStringLiteral("blksize 1468"), {QStringLiteral("--tftp-blksize"), QStringLiteral("1468")}},
    };
    const QString out = dir.filePath(QStringLiteral("out.bin"));

    TTftpServer svr;
    // This server takes the standard TFTP port 69; in.tftpd takes 6969.
    svr.SetBindings({{SVR_IP, 69}});
    // Serves the image whatever file name is asked for. grant follows whether the open succeeded,
    // and the opened file is moved into s.
    svr.OnReadFile = [&](const QString&, const TPeerInfo&, bool& grant, std::unique_ptr<QIODevice>& s) {
        auto f = std::make_unique<QFile>(image);
        grant = f->open(QIODevice::ReadOnly);
        s = std::move(f);
    };
    // Setting BENCH_TFTP_STATUS echoes the server's status lines to stderr.
    if (qEnvironmentVariableIsSet("BENCH_TFTP_STATUS"))
        svr.OnStatus = [](const QString& st) { std::fprintf(stderr, "%s\n", qPrintable(st)); };
    QString err;
    if (!svr.Start(&err)) {
        std::printf("bench_tftp: %s\n", qPrintable(err));
        ::setns(origNs, CLONE_NEWNET);
        cleanup();
        return 1;
    }
    // in.tftpd listens beside us on another port, so runs can alternate and both servers
    // see the same load of this shared machine.
    QProcess hpaProc;
    // -a binds in.tftpd to the server address on port 6969, and -s makes the temporary directory
    // its root, so both servers see image.bin by the same name.
    hpaProc.start(QStringLiteral("ip"),
                  {QStringLiteral("netns"), QStringLiteral("exec"), svrNs, QStringLiteral("in.tftpd"),
                   QStringLiteral("-L"), QStringLiteral("-a"), SVR_IP + QStringLiteral(":6969"),
                   QStringLiteral("-s"), dir.path()});
    // A fixed pause, with no readiness check, gives in.tftpd time to bind before the first fetch.
    QThread::msleep(300);
    QList<QPair<double, double>> ours, hpa;
    for (const auto& c : cases) {
        QList<double> a, b;
        for (int i = 0; i < runs; ++i) {
            // The two servers alternate within each run, so both are measured under the same
            // passing load.
            a << Fetch(cliNs, 69, c.second, out, size);
            b << Fetch(cliNs, 6969, c.second, out, size);
        }
        ours << Stats(a);
        hpa << Stats(b);
    }
    // Stops this server while the thread is still in the server namespace, and only then switches
    // back.
    svr.Stop();
    ::setns(origNs, CLONE_NEWNET);
    hpaProc.terminate();
    hpaProc.waitForFinished(3000);
    cleanup();

    std::printf("TFTP %d MB image, curl across a veth pair, %d alternating runs each (best / median)\n",
                sizeMb, runs);
    std::printf("%-26s %22s %22s %12s\n", "case", "this server", "in.tftpd", "ratio");
    for (int i = 0; i < cases.size(); ++i) {
        // Prints "failed", or best / median seconds with a throughput from the best time. For
        // example, 16 MB in 0.80 s shows 20 MB/s.
        auto cell = [&](QPair<double, double> s) {
            return s.first < 0 ? QStringLiteral("failed")
                               : QStringLiteral("%1 / %2 s (%3 MB/s)")
                                     .arg(s.first, 0, 'f', 2)
                                     .arg(s.second, 0, 'f', 2)
                                     .arg(sizeMb / s.first, 0, 'f', 0);
        };
        // Best over best and median over median; for example, 0.80 s against 1.00 s gives 0.80.
        // The ratio shows "-" if either side failed.
        const QString ratio = ours[i].first > 0 && hpa[i].first > 0
                                  ? QStringLiteral("%1 / %2")
                                        .arg(ours[i].first / hpa[i].first, 0, 'f', 2)
                                        .arg(ours[i].second / hpa[i].second, 0, 'f', 2)
                                  : QStringLiteral("-");
        std::printf("%-26s %22s %22s %12s\n", qPrintable(cases[i].first), qPrintable(cell(ours[i])),
                    qPrintable(cell(hpa[i])), qPrintable(ratio));
    }
    std::printf("ratio = time of this server / time of in.tftpd (below 1: this server is faster)\n");
    return 0;
}
