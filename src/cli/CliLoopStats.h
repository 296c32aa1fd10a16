#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// With ATCONFIG_LOOP_STATS=1 in the environment: watches the event loop (nested pauses
// included) and prints on standard error, at the end, its largest gap, the datagrams the UDP
// transport handled per second and the peak resident memory. For load tests.
class TCliLoopStats : public QObject {
public:
    TCliLoopStats();
    ~TCliLoopStats() override;

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FiLast = 0;
    qint64 FiMaxGap = 0;
    bool FbOn = false;
};
