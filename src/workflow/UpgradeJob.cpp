#include "workflow/UpgradeJob.h"

#include "fwup/DevFwUp.h"
#include "fwup/FwUpSvr.h"
#include "settings/IniFwUp.h"
#include "util/ProFun.h"

#include <QObject>

namespace {
TUpgradeResult ResultOf(TFwUpEnd AEnd) {
    switch (AEnd) {
    case feSuccess:
        return TUpgradeResult::Ok;
    case feTagMismatch:
        return TUpgradeResult::TagMismatch;
    case feTimeout:
        return TUpgradeResult::Timeout;
    case feTransferFailed:
    case feNone:
        break;
    }
    return TUpgradeResult::TransferFailed;
}
} // namespace

int LocalAddressIndex(const QString& AsLocalIp) {
    QStringList locals;
    GetLocalIpList(locals);
    return int(locals.indexOf(AsLocalIp));
}

TUpgradeOutcome UpgradeDevice(const std::shared_ptr<TFwUpSvr>& ASvr, const TDevicePtr& ADev,
                              const QString& AsFile, const QString& AsLocalIp, bool AbNoCheckMac,
                              const std::function<void(const QString& AsCaption, bool AbError)>& AOnStep) {
    TUpgradeOutcome out;
    if (!ASvr || !ADev)
        return out;
    IniFwUp.FwUpChkMac = AbNoCheckMac;
    std::shared_ptr<TDevFwUp> proc = TDevFwUp::Create(ASvr);
    proc->ParamInit(AsFile, ADev->DsMac(), ADev->DsIp(), AsLocalIp, LocalAddressIndex(AsLocalIp));
    bool done = false;
    QObject ctx;
    if (AOnStep)
        QObject::connect(
            proc.get(), &TDevFwUp::StepCaptionChanged, &ctx,
            [&AOnStep](int, const QString& AsCaption, bool AbError) { AOnStep(AsCaption, AbError); });
    QObject::connect(proc.get(), &TDevFwUp::ProcedureEnded, &ctx,
                     [&](bool AbSuccess, int, const QString& AsCaption) {
                         done = true;
                         out.Result = AbSuccess ? TUpgradeResult::Ok : ResultOf(proc->EndReason());
                         out.sStep = AsCaption;
                     });
    if (!proc->cxButtonStartUpClick()) {
        ASvr->UnregisterObserver(proc);
        out.Result = ASvr->GetbServerActive() ? TUpgradeResult::NotStarted : TUpgradeResult::ServerDown;
        return out;
    }
    WaitUntil([&] { return done; }, 24 * 3600 * 1000);
    ASvr->UnregisterObserver(proc);
    return out;
}
