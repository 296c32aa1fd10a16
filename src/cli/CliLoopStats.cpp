/*
 * Measures event-loop responsiveness for load tests. When ATCONFIG_LOOP_STATS is 1, a 2 ms precise
 * timer records the longest interval between its ticks, and the destructor prints that gap with
 * UDP and memory figures; otherwise the object does nothing.
 */
#include "CliLoopStats.h"

#include "transport/UdpSvr.h"

#include <cstdio>
#include <sys/resource.h>

TCliLoopStats::TCliLoopStats() : FbOn(qEnvironmentVariableIntValue("ATCONFIG_LOOP_STATS") == 1) {
    if (!FbOn)
        return;
    FClock.start();
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(2);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        const qint64 now = FClock.elapsed();
        // A tick delayed by a blocked loop shows up as a large gap: 2 ms ticks with one 40 ms
        // stall record about 40.
        FiMaxGap = qMax(FiMaxGap, now - FiLast);
        FiLast = now;
    });
    FTimer.start();
}

TCliLoopStats::~TCliLoopStats() {
    if (!FbOn)
        return;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // At least 1 ms, so the datagram rate below never divides by zero.
    const double secs = qMax<qint64>(1, FClock.elapsed()) / 1000.0;
    std::fprintf(stderr,
                 "loop stats: largest event-loop gap %lld ms; %llu datagrams handled in %.1f s (%.0f/s); "
                 "peak memory %ld KB\n",
                 static_cast<long long>(FiMaxGap), static_cast<unsigned long long>(TUdpSvr::ReceivedTotal()),
                 secs, double(TUdpSvr::ReceivedTotal()) / secs, ru.ru_maxrss);
}
