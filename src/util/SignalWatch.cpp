/*
 * Carries SIGINT and SIGTERM into the Qt event loop. The handler writes the signal number as one
 * byte into a socket pair, and a QSocketNotifier on the other end reads it and calls the callback
 * on the context's thread.
 */
#include "util/SignalWatch.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalFds[2] = {-1, -1};

void onSignal(int AiSignal) {
    const char c = char(AiSignal);
    [[maybe_unused]] auto n = ::write(gSignalFds[1], &c, 1);
}
} // namespace

bool WatchTermSignals(QObject* AContext, std::function<void(int)> AOnSignal) {
    // The pair is made once and shared by later calls, but each call adds another notifier and
    // reinstalls the handlers.
    if (gSignalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0)
        return false;
    auto* n = new QSocketNotifier(gSignalFds[0], QSocketNotifier::Read, AContext);
    QObject::connect(n, &QSocketNotifier::activated, AContext, [AOnSignal] {
        char c = 0;
        if (::read(gSignalFds[0], &c, 1) == 1)
            AOnSignal(int(c));
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return true;
}
