/*
 * Upgrades firmware on a list of modules, with at most FiParallel running at once. Start resets
 * the outcome and time lists, one slot per target. Fill starts procedures up to the limit. Each
 * end, or failure to start, goes through Ended, which records the outcome, starts the next target
 * and then unregisters the finished procedure from the shared server. UpgradeDevices runs a batch
 * to the end and returns the outcomes in target order.
 */
#include "workflow/UpgradeBatch.h"

#include "fwup/DevFwUp.h"
#include "fwup/FwUpSvr.h"
#include "util/ProFun.h"

#include <QCoreApplication>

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
    case feGivenUp:
    // feTransferFailed, feGivenUp and feNone fall through to TransferFailed.
    case feNone:
        break;
    }
    return TUpgradeResult::TransferFailed;
}
} // namespace

// Without the MAC check only one module runs at a time; otherwise a count below 1 becomes 1.
TUpgradeBatch::TUpgradeBatch(const std::shared_ptr<TFwUpSvr>& ASvr, const QString& AsFile, bool AbNoCheckMac,
                             int AiParallel, QObject* AParent)
    : QObject(AParent), FSvr(ASvr), FsFile(AsFile), FbNoCheckMac(AbNoCheckMac),
      FiParallel(AbNoCheckMac ? 1 : qMax(1, AiParallel)) {}

TUpgradeBatch::~TUpgradeBatch() {
    for (const TRunning& r : std::as_const(FRunning)) {
        // Disconnected first, so no procedure signal reaches the batch while it is being
        // destroyed.
        disconnect(r.Proc.get(), nullptr, this, nullptr);
        if (FSvr)
            FSvr->UnregisterObserver(r.Proc);
    }
}

void TUpgradeBatch::Start(const QList<TUpgradeTarget>& ATargets) {
    FTargets = ATargets;
    FOutcomes = QList<TUpgradeOutcome>(ATargets.size());
    FSeconds = QList<double>(ATargets.size(), 0.0);
    FiNext = 0;
    FiDone = 0;
    FbServerDown = false;
    if (FTargets.isEmpty()) {
        // Queued, so Finished comes from the event loop after Start has returned.
        QMetaObject::invokeMethod(this, &TUpgradeBatch::Finished, Qt::QueuedConnection);
        return;
    }
    Fill();
}

void TUpgradeBatch::Fill() {
    // A module that cannot start ends at once and calls back in here: the loop goes on.
    if (FbFilling)
        return;
    FbFilling = true;
    // Example: FiParallel 2 and 5 targets. Indices 0 and 1 start, and each later end calls Fill,
    // which starts the next index.
    while (FRunning.size() < FiParallel && FiNext < FTargets.size())
        StartOne(FiNext++);
    FbFilling = false;
}

bool TUpgradeBatch::StartOne(int AiIndex) {
    const TUpgradeTarget& t = FTargets[AiIndex];
    TUpgradeOutcome out;
    // Once the server is down, every later target ends at once as ServerDown without a start
    // attempt.
    if (!FSvr || !t.Dev || FbServerDown) {
        out.Result = FbServerDown ? TUpgradeResult::ServerDown : TUpgradeResult::NotStarted;
        Ended(AiIndex, out);
        return false;
    }
    std::shared_ptr<TDevFwUp> proc = TDevFwUp::Create(FSvr);
    proc->ParamInit(FsFile, t.Dev->DsMac(), t.Dev->DsIp(), t.sLocalIp, LocalAddressIndex(t.sLocalIp));
    proc->setBNoChkMac(FbNoCheckMac);
    TDevFwUp* p = proc.get();
    connect(p, &TDevFwUp::StepCaptionChanged, this,
            [this, AiIndex](int, const QString& AsCaption, bool AbError) {
                emit StepChanged(AiIndex, AsCaption, AbError);
            });
    connect(p, &TDevFwUp::TransferProgress, this,
            [this, AiIndex](qint64 AiDone, qint64 AiTotal, qint64 AiRate) {
                emit Progress(AiIndex, AiDone, AiTotal, AiRate);
            });
    connect(p, &TDevFwUp::ProcedureEnded, this,
            [this, AiIndex, p](bool AbSuccess, int, const QString& AsCaption) {
                TUpgradeOutcome o;
                // Only a failed end is mapped through the procedure's EndReason.
                o.Result = AbSuccess ? TUpgradeResult::Ok : ResultOf(p->EndReason());
                o.sStep = AsCaption;
                Ended(AiIndex, o);
            });
    // Added to FRunning before the start call, so Ended finds the entry and its clock even if the
    // procedure ends during that call.
    FRunning.append({AiIndex, proc, QElapsedTimer()});
    FRunning.last().Clock.start();
    if (proc->cxButtonStartUpClick())
        return true;
    // cxButtonStartUpClick left it unregistered unless StartUp registered it.
    FSvr->UnregisterObserver(proc);
    // A failed start while the server is inactive marks every remaining target ServerDown.
    FbServerDown = !FSvr->GetbServerActive();
    out.Result = FbServerDown ? TUpgradeResult::ServerDown : TUpgradeResult::NotStarted;
    Ended(AiIndex, out);
    return false;
}

void TUpgradeBatch::Ended(int AiIndex, const TUpgradeOutcome& AOutcome) {
    std::shared_ptr<TDevFwUp> finished;
    // A target that never reached FRunning keeps 0 seconds and has no procedure to unregister.
    for (int i = 0; i < FRunning.size(); ++i) {
        if (FRunning[i].iIndex == AiIndex) {
            finished = FRunning[i].Proc;
            FSeconds[AiIndex] = double(FRunning[i].Clock.elapsed()) / 1000.0;
            FRunning.removeAt(i);
            break;
        }
    }
    if (finished)
        disconnect(finished.get(), nullptr, this, nullptr);
    FOutcomes[AiIndex] = AOutcome;
    ++FiDone;
    emit DeviceFinished(AiIndex, AOutcome);
    // The next module registers before this one leaves: the last observer to leave stops
    // the server, and restarting it between modules is wasted work.
    Fill();
    if (finished && FSvr)
        FSvr->UnregisterObserver(finished);
    if (FiDone == FTargets.size())
        emit Finished();
}

QList<TUpgradeOutcome>
UpgradeDevices(const std::shared_ptr<TFwUpSvr>& ASvr, const QList<TUpgradeTarget>& ATargets,
               const QString& AsFile, bool AbNoCheckMac, int AiParallel,
               const std::function<void(int AiIndex, const QString& AsCaption, bool AbError)>& AOnStep) {
    TUpgradeBatch batch(ASvr, AsFile, AbNoCheckMac, AiParallel);
    if (AOnStep)
        QObject::connect(&batch, &TUpgradeBatch::StepChanged, &batch, AOnStep);
    batch.Start(ATargets);
    // The cap is 24 hours: 24 × 3600 × 1000 = 86,400,000 ms.
    WaitUntil([&] { return !batch.IsRunning(); }, 24 * 3600 * 1000);
    QList<TUpgradeOutcome> out;
    // Outcomes are read in target order; a target that never ended keeps its default outcome.
    for (int i = 0; i < ATargets.size(); ++i)
        out << batch.Outcome(i);
    return out;
}
