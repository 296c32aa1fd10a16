// Log throughput into the real Qt view: a burst of 100,000 entries, a sustained rate with
// the event loop running, and memory per 100,000 lines. Prints figures only.
#include "log/RichEditCtrl.h"
#include "main/LogViewWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>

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
    if (qEnvironmentVariableIsEmpty("BENCH_HIDDEN"))
        view.show();
    TRichEditCtrl log(&view, "192.168.0.7:48899 <- 192.168.0.201:48899");
    log.HeadFilter = LOG_HEAD_FILTER_HEX;
    log.MsgFontSize = 12;
    const QString msg = QStringLiteral("\r\n+OK=1,115200,8,N,1,NFC\r\n");
    const int N =
        qEnvironmentVariableIntValue("BENCH_N") > 0 ? qEnvironmentVariableIntValue("BENCH_N") : 100000;

    const long rss0 = rssKb();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < N; ++i)
        log.AddRxOk(msg, haAsc);
    app.processEvents();
    const double burstMs = t.elapsed();
    const long rss1 = rssKb();
    std::printf("burst: %d entries (%d lines) in %.0f ms = %.0f entries/s\n", N, view.lineCount(), burstMs,
                N / (burstMs / 1000.0));
    std::printf("memory: %.1f MB per 100,000 entries (%d lines)\n", (rss1 - rss0) / 1024.0, view.lineCount());

    view.clearLines();
    // Sustained: 100 entries per event-loop turn, as bursts of datagrams arrive, for 3 s.
    int written = 0;
    t.restart();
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
    while (view.lineCount() < 100000)
        app.processEvents();
    th->wait();
    delete th;
    std::printf("from a worker thread: 50,000 entries in %lld ms\n", t.elapsed());
    return 0;
}
