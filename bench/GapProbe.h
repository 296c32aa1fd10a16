#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <vector>

// Ticks of a 1 ms timer: the gaps between them are the time the event loop was busy.
class TGapProbe {
public:
    TGapProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { FTicks.push_back(FClock.nsecsElapsed()); });
    }
    void Start() {
        FTicks.clear();
        FClock.start();
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    qint64 Now() const { return FClock.nsecsElapsed(); }
    // The largest gap between ticks that ends after AFromNs.
    double MaxGapMs(qint64 AFromNs) const {
        double gap = 0;
        for (size_t i = 1; i < FTicks.size(); ++i)
            if (FTicks[i] > AFromNs)
                gap = std::max(gap, (FTicks[i] - FTicks[i - 1]) / 1e6);
        return gap;
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    std::vector<qint64> FTicks;
};
