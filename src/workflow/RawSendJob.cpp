#include "workflow/RawSendJob.h"

#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/SetJob.h"

TRawSendJob::TRawSendJob(TTrx* ATrx) : FTrx(ATrx) {
    FLastRx.start();
    if (FTrx)
        QObject::connect(FTrx, &TTrx::received, &FCtx, [this](const TDevicePtr& ADev, const QString& AsText) {
            if (!ADev || !FTargets.contains(ADev))
                return;
            FRx[ADev.get()] += AsText;
            FLastRx.restart();
        });
}

TRawSendJob::~TRawSendJob() = default;

void TRawSendJob::Send(const QList<TDevicePtr>& ATargets, const QString& AsText) {
    FTargets = ATargets;
    FRx.clear();
    FLastRx.restart();
    if (!FTrx)
        return;
    SelectOnly(FTrx->GetDevices(), ATargets);
    FTrx->SendStrToDevs(AsText);
}

void TRawSendJob::Wait(int AiTimeoutMs, int AiQuietMs) {
    const auto allHeard = [this] {
        for (const TDevicePtr& d : FTargets)
            if (FRx.value(d.get()).isEmpty())
                return false;
        return true;
    };
    QElapsedTimer since;
    since.start();
    WaitUntil(
        [&] { return FLastRx.elapsed() >= AiQuietMs && (allHeard() || since.elapsed() >= AiTimeoutMs); },
        AiTimeoutMs + AiQuietMs);
}
