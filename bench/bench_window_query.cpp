// The query of one module through the window, from the click on its row to the last reply
// shown in the grid, against a simulated module on loopback. Prints figures only.
//  1. The sample catalogue at the default pacing, beside the pacing floor: transmissions x
//     ATSendOrdersDelayMs (the batch sender pauses after every transmission).
//  2. 2,000 commands x 5 parameters with ATMaxSendOrdersCount 0 (all queries in one text):
//     the time and the largest event-loop gap while the replies are applied.
#include "../tests/main/SessionFixture.h"
#include "GapProbe.h"
#include "GenCatalogue.h"
#include "TransportTestUtil.h"
#include "main/DevListView.h"
#include "main/GridOps.h"
#include "main/ParamGrid.h"
#include "settings/IniOpt.h"
#include "transport/UdpTrx.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TRound {
    double ms = 0;         // click to the last reply shown
    double gapReplies = 0; // largest gap after the first reply
    double gapAll = 0;     // largest gap overall (the grid is built in one go)
    int asked = 0;
};

// One click on the module's row, until every visible command row shows its reply.
TRound QueryOnce(TfrmMain* AWindow, TGapProbe& AProbe) {
    TRound r;
    TcxVerticalGrid* grid = AWindow->cxVerticalGridParams;
    qint64 firstReply = -1;
    QObject ctx;
    QObject::connect(qobject_cast<TTrx*>(AWindow->CurrentTransportObject()), &TTrx::rcvQuery, &ctx,
                     [&] { firstReply = firstReply < 0 ? AProbe.Now() : firstReply; });
    AProbe.Start();
    QElapsedTimer t;
    t.start();
    AWindow->QueryDev(AWindow->cxListViewDevs->DevOfRow(AWindow->cxListViewDevs->topLevelItem(0)));
    std::vector<TGridRow*> rows;
    for (TGridRow* row : grid->Rows())
        if (row->IsCommand() && row->CellCount() > 0 && GetCmdRowVisiable(row))
            rows.push_back(row);
    r.asked = int(rows.size());
    const bool done = QTest::qWaitFor(
        [&] {
            for (TGridRow* row : rows)
                if (grid->ValueStyle(row) != cxStyleQueryResultSuccess)
                    return false;
            return true;
        },
        60000);
    r.ms = done ? t.nsecsElapsed() / 1e6 : -1;
    AProbe.Stop();
    r.gapReplies = AProbe.MaxGapMs(firstReply);
    r.gapAll = AProbe.MaxGapMs(0);
    return r;
}

void Run(const char* AsTitle, const QString& AsCatalogue, int AiMaxCount, int AiDelayMs, int AiRounds) {
    TSessionFixture f;
    f.Init(DEFAULT_SEARCH_PORT);
    QFile::copy(AsCatalogue, f.FAppDir->path() + QStringLiteral("/data.db"));
    IniOpt.ATMaxSendOrdersCount = AiMaxCount;
    IniOpt.ATSendOrdersDelayMs = AiDelayMs;
    TSimulator sim;
    TfrmMain* w = f.StartWithLoopbackModules(sim, 1, AsCatalogue);
    std::printf("\n%s (ATMaxSendOrdersCount %d, ATSendOrdersDelayMs %d)\n", AsTitle, AiMaxCount, AiDelayMs);
    std::printf("%5s %7s %10s %10s %7s %14s %14s\n", "round", "asked", "click_ms", "floor_ms", "ratio",
                "gap_replies_ms", "gap_build_ms");
    TGapProbe probe;
    for (int i = 1; i <= AiRounds; ++i) {
        const TRound r = QueryOnce(w, probe);
        const int transmissions = AiMaxCount > 0 ? (r.asked + AiMaxCount - 1) / AiMaxCount : 1;
        const double floor = double(transmissions) * AiDelayMs;
        std::printf("%5d %7d %10.1f %10.1f %7.3f %14.1f %14.1f\n", i, r.asked, r.ms, floor,
                    floor > 0 ? r.ms / floor : 0.0, r.gapReplies, r.gapAll);
        std::fflush(stdout);
        QTest::qWait(200);
    }
    f.Cleanup();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const int rounds = std::max(
        1, qEnvironmentVariableIntValue("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3);
    std::printf(
        "click_ms: click on the row until every visible command row shows a reply; floor_ms: transmissions\n"
        "x pause (the batch sender pauses after each); gap_*: largest gap between ticks of a 1 ms timer,\n"
        "after the first reply / over the whole query (building the grid included)\n");
    const QString only = qEnvironmentVariable("BENCH_ONLY"); // "sample" or "bulk"
    if (only != QLatin1String("bulk"))
        Run("sample catalogue, default pacing", QStringLiteral(ATCONFIG_BUILD_DIR "/data.db"), 1, 80, rounds);
    if (only == QLatin1String("sample"))
        return 0;
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.db"));
    TGenShape shape;
    shape.bAllExpanded = true;
    GenerateCatalogueFile(big, shape);
    Run("2,000 commands x 5 parameters, all queries in one text", big, 0, 80, rounds);
    return 0;
}
