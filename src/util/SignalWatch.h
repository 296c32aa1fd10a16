#pragma once

#include <functional>

class QObject;

// SIGINT and SIGTERM reach AOnSignal (with the signal number) on AContext's thread, through
// its event loop, so the handler may do any work; the signal handler itself only writes a
// byte. Returns false when the watch could not be set up (the signals then keep their default).
bool WatchTermSignals(QObject* AContext, std::function<void(int)> AOnSignal);
