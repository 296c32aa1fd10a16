// A search answered by many simulated modules in network namespaces, through the window
// (rows, icons, reachability probes) against the core search that atconfig-cli runs (the
// registry only). Prints figures only. Started by bench/bench_window_search.sh inside the tool
// namespace: MODULES modules answer the broadcast; BENCH_ROUNDS rounds (default 3).
#include "../tests/main/SessionFixture.h"
#include "GapProbe.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"

#include "transport/SendIntf.h"
#include "transport/UdpTrx.h"
#include "workflow/Targets.h"
#include <QGroupBox>

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

// A log view that keeps nothing, as atconfig-cli's without --log: the entries are still built.
class TDiscardView : public ILogView {
public:
    QObject* logObject() override { return &FObj; }
    int lineCount() const override { return 0; }
    void clearLines() override {}
    void beginBatch() override {}
    void endBatch() override {}
    void appendLine(const TLogLine&) override {}
    void requestScrollToEnd() override {}

private:
    QObject FObj;
};

// The core search as the command-line tool runs it: time until every module is registered.
double CoreSearchMs(int AiModules) {
    TDiscardView view;
    TUdpTrx udp;
    udp.CreatLogCtrl(&view);
    TrUdpTrxParam p;
    p._sSearchWord = QString::fromLatin1(DEFAULT_SEARCH_WORD);
    udp.SetTrxParam(&p);
    QElapsedTimer t;
    t.start();
    double ms = -1;
    SearchAndListen(&udp, 20000, [&] {
        if (udp.Devices().Count() >= AiModules && ms < 0)
            ms = t.nsecsElapsed() / 1e6;
        return ms >= 0;
    });
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const int modules = qEnvironmentVariableIntValue("MODULES");
    if (modules <= 0) {
        std::fprintf(stderr, "run through bench/bench_window_search.sh (MODULES and the namespaces)\n");
        return 2;
    }
    const int rounds = std::max(
        1, qEnvironmentVariableIntValue("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3);
    std::printf("%d modules. core_ms: the core search until every module is registered (atconfig-cli's);\n"
                "first_ms / rows_ms: the window's search until the first / every row is listed; ratio:\n"
                "rows_ms / core_ms; probes_ms: until every probe result is shown (the search button's pause\n"
                "of 500 ms included); gap_ms: largest gap between ticks of a 1 ms timer meanwhile\n",
                modules);
    std::printf("%5s %9s %9s %9s %7s %10s %8s %6s\n", "round", "core_ms", "first_ms", "rows_ms", "ratio",
                "probes_ms", "gap_ms", "rows");
    TSessionFixture f;
    f.Init(DEFAULT_SEARCH_PORT);
    TfrmMain* w = f.Start();
    // BENCH_HIDE=log|list|all: leaves panes unpainted, to see where the time goes.
    const QString hide = qEnvironmentVariable("BENCH_HIDE");
    if (hide == QLatin1String("log") || hide == QLatin1String("all"))
        w->cxGroupBoxLog->hide();
    if (hide == QLatin1String("list") || hide == QLatin1String("all"))
        w->cxListViewDevs->hide();
    TGapProbe gap;
    for (int i = 1; i <= rounds; ++i) {
        // The two searches must not share the port: the window's sockets close meanwhile.
        w->CurrentSend()->SetIsActive(false);
        const double core = CoreSearchMs(modules);
        QTest::qWait(300);
        QElapsedTimer t;
        gap.Start();
        t.start();
        double rows = -1, first = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (first < 0 && w->cxListViewDevs->RowCount() > 0)
                first = t.nsecsElapsed() / 1e6;
            if (rows < 0 && w->cxListViewDevs->RowCount() >= modules)
                rows = t.nsecsElapsed() / 1e6;
        });
        watch.start(1);
        w->ActionSearch->trigger();
        const bool listed = QTest::qWaitFor([&] { return rows >= 0; }, 20000);
        const bool probed = QTest::qWaitFor([&] { return w->cxGroupBoxDevs->PendingProbes() == 0; }, 60000);
        if (!listed || !probed)
            std::printf("(not every row listed or probed in time)\n");
        const double probes = t.nsecsElapsed() / 1e6;
        watch.stop();
        gap.Stop();
        const double maxGap = gap.MaxGapMs(0);
        std::printf("%5d %9.1f %9.1f %9.1f %7.2f %10.1f %8.1f %6d\n", i, core, first, rows,
                    core > 0 ? rows / core : 0.0, probes, maxGap, w->cxListViewDevs->RowCount());
        std::fflush(stdout);
        QTest::qWait(300);
    }
    f.Cleanup();
    return 0;
}
