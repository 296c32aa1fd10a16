// Log throughput into the real Qt view: a burst of 100,000 entries, a sustained rate with
// the event loop running, memory per 100,000 lines, memory under a flood of 8 KB datagrams
// and the time a mouse press takes in long lines. Prints figures only.
#include "log/RichEditCtrl.h"
#include "main/LogViewWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>
#include <cstdio>

// Returns the resident set size in kB from the VmRSS line, or -1 if the file or line is missing.
// For example, "VmRSS:    12345 kB" loses its first 6 characters, is trimmed to "12345 kB", and
// its first word gives 12345.
static long rssKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TcxRichEdit view;
    view.resize(900, 600);
    // BENCH_HIDDEN leaves the view unshown.
    if (qEnvironmentVariableIsEmpty("BENCH_HIDDEN"))
        view.show();
    TRichEditCtrl log(&view, "192.168.0.7:48899 <- 192.168.0.201:48899");
    log.HeadFilter = LOG_HEAD_FILTER_HEX;
    log.MsgFontSize = 12;
    const QString msg = QStringLiteral("\r\n+OK=1,115200,8,N,1,NFC\r\n");
    // BENCH_N sets the burst size; zero, negative or unset values give 100,000.
    const int N =
        qEnvironmentVariableIntValue("BENCH_N") > 0 ? qEnvironmentVariableIntValue("BENCH_N") : 100000;

    const long rss0 = rssKb();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < N; ++i)
        log.AddRxOk(msg, haAsc);
    // Processes pending events before reading the clock, so the burst time includes the work the
    // view does in the event loop.
    app.processEvents();
    const double burstMs = t.elapsed();
    const long rss1 = rssKb();
    std::printf("burst: %d entries (%d lines) in %.0f ms = %.0f entries/s\n", N, view.lineCount(), burstMs,
                N / (burstMs / 1000.0));
    // The difference of resident sizes before and after the burst, converted from kB to MB.
    std::printf("memory: %.1f MB per 100,000 entries (%d lines)\n", (rss1 - rss0) / 1024.0, view.lineCount());

    view.clearLines();
    // Sustained: 100 entries per event-loop turn, as bursts of datagrams arrive, for 3 s.
    int written = 0;
    t.restart();
    // Writes 100 entries per turn, then runs the event loop once, for 3,000 ms; the rate is the
    // entries written over the time that actually elapsed.
    while (t.elapsed() < 3000) {
        for (int i = 0; i < 100; ++i)
            log.AddTx(QStringLiteral("AT+CMD%1\r").arg(written++), haAsc);
        app.processEvents();
    }
    std::printf("sustained (UI thread, 100 per turn): %.0f entries/s\n", written / (t.elapsed() / 1000.0));

    view.clearLines();
    written = 0;
    QThread* th = QThread::create([&] {
        for (int i = 0; i < 50000; ++i)
            log.AddHint(QStringLiteral("from worker %1").arg(i));
    });
    t.restart();
    th->start();
    // The GUI thread keeps processing events until the view holds 100,000 lines; only then does it
    // join the worker.
    while (view.lineCount() < 100000)
        app.processEvents();
    th->wait();
    delete th;
    std::printf("from a worker thread: 50,000 entries in %lld ms\n", t.elapsed());

    // A flood of 8 KB datagrams: the view's character budget bounds what stays.
    view.clearLines();
    app.processEvents();
    const long rssFlood0 = rssKb();
    const QString big(8192, QLatin1Char('A'));
    t.restart();
    // The event loop runs after every 100th entry (i = 0, 100, 200 and so on) instead of once at
    // the end.
    for (int i = 0; i < 10000; ++i) {
        log.AddRxOk(big, haAsc);
        if (i % 100 == 0)
            app.processEvents();
    }
    app.processEvents();
    std::printf("flood: 10,000 entries of 8 KB in %lld ms; view holds %d lines, %lld of %lld budget chars; "
                "resident memory %.1f MB before, %.1f MB after\n",
                t.elapsed(), view.lineCount(), qlonglong(view.charCount()), qlonglong(view.charBudget()),
                rssFlood0 / 1024.0, rssKb() / 1024.0);

    // A press in the middle of the painted part of a long line, then a shift-press past its end.
    for (const int len : {8192, 24576}) {
        view.clearLines();
        QString hex;
        // Builds upper-case hex bytes "00 01 ... FF " cycling every 256, 3 characters each. For
        // len 8192 that takes 2,731 pieces (8,193 characters), and truncate cuts it to exactly
        // 8192.
        for (int i = 0; hex.size() < len; ++i)
            hex += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
        hex.truncate(len);
        view.appendLine(TLogLine{hex, 0x008000, 12, false, true});
        // grab() paints the widget once before the scroll bar is moved.
        view.grab();
        app.processEvents();
        // Scrolls halfway along the line, so the press lands in the middle of a long line, not at
        // its start.
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum() / 2);
        const QPointF at(view.viewport()->width() / 2, 6);
        double worst = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer c;
            c.start();
            QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, i % 2 ? Qt::ShiftModifier : Qt::NoModifier);
            QApplication::sendEvent(view.viewport(), &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view.viewport(), &release);
            // Each sample covers one press and its release; only the largest of the 20 is
            // reported.
            worst = qMax(worst, c.nsecsElapsed() / 1e6);
        }
        std::printf("mouse press in a %d-character line: worst of 20 %.2f ms\n", len, worst);
    }
    return 0;
}
