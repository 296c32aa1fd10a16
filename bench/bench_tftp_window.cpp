// One TFTP transfer to Debian's atftp through a relay that adds a delay each way, in a private
// network namespace: this server or an atftpd binary, with a window size. Prints the seconds of
// the transfer; bench_tftp_window.sh pairs runs with farm-bench. Needs root.
//   bench_tftp_window [--server tool|PATH_TO_ATFTPD] [--window N] [--size-mb N] [--delay-us N]
//                     [--blksize N]

#include "UdpRelay.h"
#include "fwup/TftpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <sched.h>
#include <unistd.h>

namespace {

// Both are loopback addresses: the server listens on the first and the relay on the second, so the
// client, which asks RELAY_IP, reaches the server only through the delaying relay.
const QString SVR_IP = QStringLiteral("127.0.0.1");
const QString RELAY_IP = QStringLiteral("127.0.0.2");

// Prints the reason to stderr and returns 1, so main can exit with status 1 in one statement.
int Fail(const char* AsWhy) {
    std::fprintf(stderr, "bench_tftp_window: %s\n", AsWhy);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString server = QStringLiteral("tool");
    int window = 1, sizeMb = 16, delayUs = 1000, blksize = 1468;
    const QStringList args = app.arguments();
    // Options are read in pairs; a trailing option without a value is ignored silently, so
    // "--window 8 --size-mb" sets only the window. A value that is not a number becomes 0 through
    // toInt.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == QLatin1String("--server"))
            server = v;
        else if (k == QLatin1String("--window"))
            window = v.toInt();
        else if (k == QLatin1String("--size-mb"))
            sizeMb = v.toInt();
        else if (k == QLatin1String("--delay-us"))
            delayUs = v.toInt();
        else if (k == QLatin1String("--blksize"))
            blksize = v.toInt();
        else
            return Fail("unknown option");
    }
    // The conditions short-circuit: without root no unshare is tried. The new network namespace
    // starts with lo down, and the processes started later (ip, atftpd, atftp) inherit it.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)
        return Fail("needs root for a private network namespace");

    // Removed with its contents when main returns. Others may read and enter the directory.
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    // sizeMb << 20 bytes: 16 gives 16,777,216 bytes, filled as 4,194,304 32-bit words. The fixed
    // seed 7 gives the same content on every run.
    QByteArray image(qint64(sizeMb) << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    {
        // Scoped so the file is closed, and its data written, before any server opens it.
        QFile f(imagePath);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
            return Fail("cannot write the image");
    }
    QFile::setPermissions(imagePath, QFile::ReadOwner | QFile::ReadOther);

    // Both exist in either mode so the cleanup after the transfer can stop whichever one was
    // started.
    TTftpServer tool;
    QProcess atftpd;
    if (server == QLatin1String("tool")) {
        tool.SetBindings({{SVR_IP, 69}});
        // Every read request, whatever file name it asks for, gets a fresh QFile on the image;
        // grant is false when the open fails.
        tool.OnReadFile = [&](const QString&, const TPeerInfo&, bool& grant, std::unique_ptr<QIODevice>& s) {
            auto f = std::make_unique<QFile>(imagePath);
            grant = f->open(QIODevice::ReadOnly);
            s = std::move(f);
        };
        if (!tool.Start())
            return Fail("the server cannot start");
    } else {
        // --no-fork keeps atftpd as the child QProcess started, so it can be terminated at the
        // end; it serves the temporary directory and its log goes to /dev/null.
        atftpd.start(server, {QStringLiteral("--daemon"), QStringLiteral("--no-fork"),
                              QStringLiteral("--user"), QStringLiteral("root"), QStringLiteral("--group"),
                              QStringLiteral("root"), QStringLiteral("--bind-address"), SVR_IP,
                              QStringLiteral("--port"), QStringLiteral("69"), QStringLiteral("--logfile"),
                              QStringLiteral("/dev/null"), dir.path()});
        if (!atftpd.waitForStarted())
            return Fail("atftpd does not start");
        // waitForStarted returns once the process runs, not once it listens, so the pause comes
        // before the client's first request.
        QThread::msleep(300);
    }
    QString err;
    // The same TImpair goes to both directions, so a round trip through the relay gets delayUs
    // twice: 2 ms at the default 1000.
    const TUdpRelay::TImpair delay{delayUs, 0, 0, 0};
    TUdpRelay relay({RELAY_IP, 69, SVR_IP, 69, delay, delay, 1});
    if (!relay.Start(&err))
        return Fail(qPrintable(err));

    const QString out = dir.filePath(QStringLiteral("out.bin"));
    // Started before the client is launched, so the time includes atftp's start and exit.
    QElapsedTimer t;
    t.start();
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QStringLiteral("atftp"),
                 {QStringLiteral("--option"), QStringLiteral("windowsize %1").arg(window),
                  QStringLiteral("--option"), QStringLiteral("blksize %1").arg(blksize), QStringLiteral("-g"),
                  QStringLiteral("-r"), QStringLiteral("image.bin"), QStringLiteral("-l"), out, RELAY_IP,
                  QStringLiteral("69")});
    // Waits at most 600000 ms, ten minutes; a timeout or a nonzero exit code makes ok false. The
    // time is taken before the cleanup, so shutting down is not counted.
    const bool ok = client.waitForFinished(600000) && client.exitCode() == 0;
    const double secs = t.nsecsElapsed() / 1e9;
    relay.Stop();
    tool.Stop();
    // Only an atftpd that was started is still running here; it gets a terminate request and up to
    // 3 s to exit.
    if (atftpd.state() != QProcess::NotRunning) {
        atftpd.terminate();
        atftpd.waitForFinished(3000);
    }
    QFile got(out);
    // The whole copy is compared with the image in memory; a failed transfer and a differing copy
    // give the same message.
    if (!ok || !got.open(QIODevice::ReadOnly) || got.readAll() != image)
        return Fail("the transfer failed or the copy differs");
    // sizeMb × 1.048576 converts MiB to decimal MB: 16 MiB in 2 s prints 8.4 MB/s.
    std::printf("%s window %d, %d MiB, blksize %d, %d us each way: %.2f s, %.1f MB/s\n",
                server == QLatin1String("tool") ? "tool" : "atftpd", window, sizeMb, blksize, delayUs, secs,
                sizeMb * 1.048576 / secs);
    return 0;
}
