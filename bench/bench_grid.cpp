// Times what a device query costs the parameter grid: DefQueryOrders + BuildGridByDev on a shown
// grid, for a generated catalogue of 2,000 commands with 5 parameters each, beside the time the
// sqlite3 program needs for the same join on the same file; and a full repaint of the grid.
#include "FakeTrx.h"
#include "GenCatalogue.h"
#include "catalogue/DmDatabase.h"
#include "main/GridBuilder.h"
#include "main/ParamGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// With 9 runs, the sorted index 4 used in Measure is the median.
constexpr int RUNS = 9;

// The join's text as the program has it, read from its source, so both sides run one statement.
QString JoinText() {
    QFile f(QStringLiteral(ATCONFIG_SOURCE_DIR "/src/catalogue/DmDatabase.cpp"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString src = QString::fromUtf8(f.readAll());
    const qsizetype from = src.indexOf(QStringLiteral("SQL_QUERY_CCP = QStringLiteral("));
    const qsizetype to = src.indexOf(QStringLiteral(");"), from);
    if (from < 0 || to < 0)
        return QString();
    QString text;
    // Matches a double quote, then any run of characters that are neither a quote nor a backslash
    // or are a backslash plus one character, then a closing quote. Group 1 is the text between the
    // quotes, so escaped quotes do not end a match.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    auto it = literal.globalMatch(src.mid(from, to - from));
    while (it.hasNext())
        text += it.next().captured(1);
    return text.replace(QStringLiteral("\\r"), QStringLiteral("\r"))
        .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
        .replace(QStringLiteral("\\t"), QStringLiteral("\t"))
        .replace(QStringLiteral("\\\""), QStringLiteral("\""));
}

struct TrStats {
    double dMin = 0, dMedian = 0;
};

// Runs AWork RUNS times and sorts the timings, returning the fastest and the middle one.
TrStats Measure(const std::function<void()>& AWork) {
    std::vector<double> ms;
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer t;
        t.start();
        AWork();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void Print(const char* AsWhat, const TrStats& AStats) {
    std::printf("%-44s min %8.2f ms   median %8.2f ms  (%d runs)\n", AsWhat, AStats.dMin, AStats.dMedian,
                RUNS);
}
} // namespace

int main(int argc, char** argv) {
    // Falls back to the offscreen platform only when none is set, so the benchmark runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    GenerateCatalogue(file);
    TDmDatabase db(file);
    TFakeTrx trx;
    TDevicePtr dev = trx.AddDev(QStringLiteral("127.0.0.2"), true);
    TcxVerticalGrid grid;
    grid.resize(1200, 900);
    grid.show();
    // Lets the grid finish showing before anything is timed.
    QCoreApplication::processEvents();

    const TrStats build = Measure([&] {
        db.DefQueryOrders(dev->Orders());
        BuildGridByDev(&grid, &trx, &db, dev, {});
    });
    // TOPS * (SUBS + 1) = 10 * 5 = 50 categories, matching the generator.
    std::printf("catalogue: %d categories, %d commands x %d parameters; grid rows %d\n", TOPS * (SUBS + 1),
                COMMANDS, PARAMS, grid.RowCount());
    Print("DefQueryOrders + BuildGridByDev", build);
    Print("  of which BuildGridByDev alone", Measure([&] { BuildGridByDev(&grid, &trx, &db, dev, {}); }));
    const TrStats shown = Measure([&] {
        db.DefQueryOrders(dev->Orders());
        BuildGridByDev(&grid, &trx, &db, dev, {});
        QCoreApplication::processEvents(); // the view's deferred layout and first paint
    });
    Print("  the same + layout and first paint", shown);
    // repaint() paints synchronously, so the timing covers the whole paint of the viewport.
    const TrStats paint = Measure([&] { grid.viewport()->repaint(); });
    Print("full repaint of the shown grid", paint);

    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString join = JoinText();
    if (sqlite.isEmpty()) {
        std::printf("sqlite3 is not installed: no floor to compare with\n");
        return 0;
    }
    // Both early exits return 0, so a machine without sqlite3 or without the source still gets the
    // grid figures.
    if (join.isEmpty()) {
        std::printf("join text not found in src/catalogue/DmDatabase.cpp: no floor to compare with\n");
        return 0;
    }
    const TrStats floor = Measure([&] {
        QProcess p;
        // The output is discarded; the timing covers starting sqlite3 and running the join.
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(sqlite, {file, join});
        p.waitForFinished(60000);
    });
    Print("sqlite3 program, same join (floor)", floor);
    // Compares medians, so one slow outlier on either side does not move the ratio.
    std::printf("ratio build / floor (median): %.2f  (goal <= 1.5)\n", build.dMedian / floor.dMedian);
    return 0;
}
