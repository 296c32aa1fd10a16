#pragma once

#include "model/Device.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class TTrx;

// Raw text to the selected devices (over the serial transport: to the port), with what
// each target answered as raw text.
class TRawSendJob {
public:
    explicit TRawSendJob(TTrx* ATrx);
    ~TRawSendJob();
    TRawSendJob(const TRawSendJob&) = delete;
    TRawSendJob& operator=(const TRawSendJob&) = delete;

    // Marks exactly ATargets as selected and sends AsText to them.
    void Send(const QList<TDevicePtr>& ATargets, const QString& AsText);
    // Until every target has answered and the line has been quiet for AiQuietMs, or the
    // timeout has passed and the line is quiet; a module that never stops talking is cut
    // off AiQuietMs after the timeout.
    void Wait(int AiTimeoutMs, int AiQuietMs);
    QString Received(const TDevicePtr& ADev) const { return FRx.value(ADev.get()); }

private:
    QPointer<TTrx> FTrx;
    QObject FCtx;
    QList<TDevicePtr> FTargets;
    QHash<TDevice*, QString> FRx;
    QElapsedTimer FLastRx;
};
