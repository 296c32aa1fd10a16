// A search answered by many simulated modules: time from Search until every module is
// registered, against the time the simulator needed to send all replies; the tool's CPU
// time for it; the event loop's latency meanwhile. Prints figures only.
//
// Namespace mode (as root, what tests/e2e/bench_search.sh sets up): MODSIM_CTL names the
// simulator's control socket, MODULES how many answer the broadcast.
// Loopback mode (no root; "--loopback"): the simulator runs here on loopback ports and the
// modules announce themselves instead of answering a broadcast.
// BENCH_ROUNDS (default 5), BENCH_LOG=0 to search without a log view.
#include "TransportTestUtil.h"
#include "log/RichEditCtrl.h"
#include "main/LogViewWidget.h"
#include "transport/UdpTrx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Gaps between ticks of a 1 ms timer: how long the event loop was busy elsewhere.
class TLatencyProbe {
public:
    TLatencyProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            if (FLast >= 0) {
                const double gap = (now - FLast) / 1e6;
                FMax = std::max(FMax, gap);
                FSum += gap;
                ++FN;
            }
            FLast = now;
        });
    }
    void Start() {
        FMax = FSum = 0;
        FN = 0;
        FLast = -1;
        FClock.start();
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    double MaxMs() const { return FMax; }
    double MeanMs() const { return FN ? FSum / FN : 0; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = -1;
    double FMax = 0, FSum = 0;
    int FN = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool loopback = app.arguments().contains(QStringLiteral("--loopback"));
    int modules = qEnvironmentVariableIntValue("MODULES");
    if (modules <= 0)
        modules = 1000;
    const int rounds = std::max(
        1, qEnvironmentVariableIntValue("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 5);
    const bool withLog = qEnvironmentVariable("BENCH_LOG") != QLatin1String("0");

    TSimulator sim;
    QString why;
    if (loopback) {
        if (!sim.Start({QStringLiteral("--loopback-ports"), QString::number(modules),
                        QStringLiteral("--timeout"), QStringLiteral("900")},
                       &why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
    } else {
        const QString ctl = qEnvironmentVariable("MODSIM_CTL");
        if (ctl.isEmpty()) {
            std::fprintf(stderr, "run through tests/e2e/bench_search.sh (as root), or with --loopback\n");
            return 2;
        }
        if (!sim.Attach(ctl, &why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
    }

    TcxRichEdit view;
    TUdpTrx trx;
    if (withLog)
        trx.CreatLogCtrl(&view);
    if (loopback) {
        trx.UdpSvr()->SetLocalIpSource([](QStringList& AList) {
            AList = QStringList{QStringLiteral("127.0.0.1")};
            return 1;
        });
        trx.UdpSvr()->F5Bindings(0);
    }
    TLatencyProbe probe;

    std::printf("search benchmark: %d modules, %s, log view %s\n", modules,
                loopback ? "loopback (modules announce themselves)" : "network namespaces (broadcast)",
                withLog ? "on" : "off");
    std::printf(
        "all_ms: Search until every module is registered; sim_ms: the simulator sending all replies;\n"
        "cpu_ms: this process meanwhile; loop_max/mean: gaps between ticks of a 1 ms timer\n");
    std::printf("%5s %10s %10s %10s %10s %10s %10s %8s\n", "round", "found", "all_ms", "sim_ms", "cpu_ms",
                "loop_max", "loop_mean", "rx_lost");
    for (int r = 1; r <= rounds; ++r) {
        sim.Cmd(QStringLiteral("reset"));
        if (loopback)
            trx.Devices().Clear();
        probe.Start();
        const double cpu0 = CpuMs();
        QElapsedTimer t;
        t.start();
        if (loopback)
            sim.Cmd(QStringLiteral("announce udp 127.0.0.1 %1").arg(trx.UdpSvr()->Binding(0).iLocalPort));
        else
            trx.Search();
        double allMs = -1;
        while (t.elapsed() < 10000) {
            // Blocks until something happens (the 1 ms probe at the latest): no busy waiting.
            app.processEvents(QEventLoop::WaitForMoreEvents);
            if (trx.Devices().Count() >= modules) {
                allMs = t.nsecsElapsed() / 1e6;
                break;
            }
        }
        const double cpu = CpuMs() - cpu0;
        probe.Stop();
        const double simMs =
            sim.Stat(loopback ? QStringLiteral("last_announce_ms") : QStringLiteral("last_search_ms"));
        const int found = trx.Devices().Count();
        std::printf("%5d %10d %10.1f %10.1f %10.1f %10.2f %10.3f %8d\n", r, found, allMs, simMs, cpu,
                    probe.MaxMs(), probe.MeanMs(), modules - found);
        std::fflush(stdout);
        view.clearLines();
    }
    if (loopback)
        sim.Cmd(QStringLiteral("quit"));
    return 0;
}
