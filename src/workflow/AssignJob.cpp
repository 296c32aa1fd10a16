/*
 * Runs an address assignment in three steps over one list of entries. Read queries each module's
 * address command, Set writes the edited value text to the modules still pending, and Verify
 * searches until the modules are seen at their new addresses. An entry's Result stays Pending
 * until Finish settles it, and each later step skips settled entries, so a failure drops that
 * module from the remaining steps. Signal handlers may delete the job, so a QPointer is checked
 * after every emit and wait. Run settles anything left pending as unsent.
 */
#include "workflow/AssignJob.h"

#include "transport/UdpTrx.h"
#include "util/ProFun.h"
#include "workflow/QueryJob.h"
#include "workflow/SetJob.h"
#include "workflow/Targets.h"

#include <QElapsedTimer>

namespace {
// Modules answer their set from the old address and move after it.
constexpr int MOVE_GRACE_MS = 200;
// Each search of the check listens this long before it asks again.
constexpr int VERIFY_ROUND_MS = 1000;
} // namespace

QString AssignResultWord(TAssignResult AResult) {
    switch (AResult) {
    case TAssignResult::Pending:
        return QStringLiteral("pending");
    case TAssignResult::Verified:
        return QStringLiteral("verified");
    case TAssignResult::NotVerified:
        return QStringLiteral("not-verified");
    case TAssignResult::Refused:
        return QStringLiteral("refused");
    case TAssignResult::NoReply:
        return QStringLiteral("no-reply");
    case TAssignResult::NotSent:
        return QStringLiteral("unsent");
    }
    return QString();
}

TAssignJob::TAssignJob(TUdpTrx* AUdp, TDmDatabase* ADb, const TAddrCommand& ACmd, QObject* AParent)
    : QObject(AParent), FUdp(AUdp), FDb(ADb), FCmd(ACmd) {}

void TAssignJob::SetPlan(const QList<TAssignItem>& AItems, const QString& AsMask, const QString& AsGateway) {
    FItems.clear();
    for (const TAssignItem& it : AItems)
        FItems.append(TEntry{it, TAssignResult::Pending, QString(), nullptr, QString(), false});
    FsMask = AsMask;
    FsGateway = AsGateway;
}

// Finish stores the result and detail and reports the entry with stDone; callers only pass entries
// that are still Pending.
void TAssignJob::Finish(int AIndex, TAssignResult AResult, const QString& AsDetail) {
    FItems[AIndex].Result = AResult;
    FItems[AIndex].sDetail = AsDetail;
    emit itemDone(AIndex, stDone);
}

void TAssignJob::Run(int AiTimeoutMs, int AiSearchWaitMs) {
    // A handler of stepStarted or itemDone can delete the job, so the guard is checked before any
    // member is touched again.
    QPointer<TAssignJob> self(this);
    // The steps must run in this order: Set edits the values Read fetched, and Verify only looks
    // for modules whose set went out.
    for (TStep step : {stRead, stSet, stVerify}) {
        if (!self)
            return;
        // A stop or a vanished transport leaves the loop but still reaches the sweep below.
        if (FbStop || !FUdp)
            break;
        emit stepStarted(step);
        if (!self)
            return;
        if (step == stRead)
            Read(AiTimeoutMs);
        else if (step == stSet)
            Set(AiTimeoutMs);
        else
            Verify(AiSearchWaitMs);
    }
    if (!self)
        return;
    // Whatever a stop or a lost transport left undone reached nothing.
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].Result == TAssignResult::Pending)
            Finish(i, TAssignResult::NotSent, QStringLiteral("stopped"));
}

// The address command's current values: the set keeps every field but the address ones.
void TAssignJob::Read(int AiTimeoutMs) {
    // Every entry is queried, and only the address command's word is asked.
    QList<TDevicePtr> devs;
    for (const TEntry& e : std::as_const(FItems))
        devs << e.Item.Dev;
    TQueryJob query(FUdp, FDb);
    query.Prepare(devs, {FCmd.sCmdWord});
    query.Send(1, 0);
    query.Wait(AiTimeoutMs);
    for (int i = 0; i < FItems.size(); ++i) {
        const auto asked = query.Asked(FItems[i].Item.Dev);
        // A module that was never asked counts as NotSent; any outcome other than Fail, Timeout or
        // NotSent leaves the entry Pending and reports stRead.
        const TOutcome outcome = asked.empty() ? TOutcome::NotSent : OutcomeOf(asked.front()->OrderStatus());
        if (outcome == TOutcome::Fail)
            Finish(i, TAssignResult::Refused,
                   QStringLiteral("reading %1: %2").arg(FCmd.sCmdWord, asked.front()->sNewRcv()));
        else if (outcome == TOutcome::Timeout)
            Finish(i, TAssignResult::NoReply, QStringLiteral("no reply to reading %1").arg(FCmd.sCmdWord));
        else if (outcome == TOutcome::NotSent)
            Finish(i, TAssignResult::NotSent, QStringLiteral("reading %1 was not sent").arg(FCmd.sCmdWord));
        else
            emit itemDone(i, stRead);
    }
}

void TAssignJob::Set(int AiTimeoutMs) {
    QList<QPair<TDevicePtr, QString>> targets;
    QList<int> index;
    for (int i = 0; i < FItems.size(); ++i) {
        TEntry& e = FItems[i];
        if (e.Result != TAssignResult::Pending)
            continue;
        QMap<int, QString> fields;
        // AddrFields counts positions from 1, and the keys are shifted down by one before
        // EditedValuesText; for example, an address at position 3 goes in as key 2.
        const QMap<int, QString> byPos = AddrFields(FCmd, e.Item.sNewIp, FsMask, FsGateway);
        for (auto it = byPos.cbegin(); it != byPos.cend(); ++it)
            fields.insert(it.key() - 1, it.value());
        e.sSetText = EditedValuesText(*e.Item.Dev, FCmd.sCmdWord, fields);
        // A null text means the values just read do not fit the catalogue's fields, so the module
        // is refused without sending anything.
        if (e.sSetText.isNull()) {
            Finish(
                i, TAssignResult::Refused,
                QStringLiteral("%1 of this module does not have the catalogue's fields").arg(FCmd.sCmdWord));
            continue;
        }
        // targets and index grow together, so results[k] belongs to entry index[k].
        targets.append({e.Item.Dev, e.sSetText});
        index << i;
    }
    if (targets.isEmpty())
        return;
    TSetJob set(FUdp);
    set.Send(targets, FCmd.sCmdWord, true);
    set.Wait(AiTimeoutMs);
    const QList<TSetJob::TResult> results = set.Results();
    // Results are matched to entries by position; bounding by both sizes keeps a short result list
    // from reading past either list.
    for (int k = 0; k < results.size() && k < index.size(); ++k) {
        TEntry& e = FItems[index[k]];
        switch (results[k].Outcome) {
        case TOutcome::Ok:
            e.bSetSent = true;
            emit itemDone(index[k], stSet);
            break;
        case TOutcome::Fail:
            Finish(index[k], TAssignResult::Refused,
                   QStringLiteral("the module refused: %1").arg(results[k].sReply));
            break;
        case TOutcome::Timeout:
            // It may have moved before it answered: the search tells.
            e.bSetSent = true;
            // The detail is kept so that Verify reports NoReply instead of NotVerified if the
            // module is not found.
            e.sDetail = QStringLiteral("no reply to the set");
            emit itemDone(index[k], stSet);
            break;
        case TOutcome::NotSent:
            Finish(index[k], TAssignResult::NotSent, QStringLiteral("the set was not sent"));
            break;
        }
    }
}

// Each module that took its address, found again there by a search with its MAC. A module
// may take a moment to move (or restart): the search is repeated until each is found or the
// wait is over.
void TAssignJob::Verify(int AiSearchWaitMs) {
    // A module counts as found only when a registry entry has its MAC (in any case) and both the
    // address it reports and the address it answered from equal the new one.
    const auto foundAt = [this](const TEntry& AEntry) -> TDevicePtr {
        if (!FUdp)
            return nullptr;
        for (const TDevicePtr& d : FUdp->Devices())
            if (d->DsMac().compare(AEntry.Item.sMac, Qt::CaseInsensitive) == 0 &&
                d->DsIp() == AEntry.Item.sNewIp && d->BindPeerIP() == AEntry.Item.sNewIp)
                return d;
        return nullptr;
    };
    // Counts the entries still to be found: pending, set sent and not yet found.
    const auto waiting = [this] {
        int n = 0;
        for (const TEntry& e : std::as_const(FItems))
            n += e.Result == TAssignResult::Pending && e.bSetSent && !e.Found ? 1 : 0;
        return n;
    };
    QPointer<TAssignJob> self(this);
    QElapsedTimer clock;
    clock.start();
    bool started = false;
    // Modules answer their set from the old address and move afterwards, so the first search waits
    // briefly.
    Delay(MOVE_GRACE_MS);
    // The time limit is checked only after a search has started, so at least one round is tried; a
    // search that cannot start ends the loop.
    while (self && FUdp && !FbStop && waiting() > 0 && (!started || clock.elapsed() < AiSearchWaitMs)) {
        emit searching();
        if (!self || !FUdp)
            return;
        // Each round listens for at most VERIFY_ROUND_MS and at least 1 ms, trimmed to the time
        // left; with a 2500 ms wait and 1800 ms elapsed, the round is 700 ms.
        const int round =
            int(qMin<qint64>(VERIFY_ROUND_MS, qMax<qint64>(1, AiSearchWaitMs - clock.elapsed())));
        // The callback rechecks every waiting entry against the transport's registry and returns
        // true once none is left waiting.
        const bool ok = SearchAndListen(FUdp, round, [&] {
            for (TEntry& e : FItems)
                if (e.Result == TAssignResult::Pending && e.bSetSent && !e.Found)
                    e.Found = foundAt(e);
            return waiting() == 0;
        });
        if (!self)
            return;
        // Once any search has started, the flag stays set, so modules that were not found are
        // reported as missed rather than unsearched.
        started = started || ok;
        if (!ok)
            break;
    }
    if (!self)
        return;
    // Only pending entries whose set went out are settled here; the detail left by a timed-out set
    // turns a miss into NoReply.
    for (int i = 0; i < FItems.size(); ++i) {
        TEntry& e = FItems[i];
        if (e.Result != TAssignResult::Pending || !e.bSetSent)
            continue;
        if (e.Found)
            Finish(i, TAssignResult::Verified, e.sDetail);
        else if (!started)
            Finish(i, TAssignResult::NotVerified, QStringLiteral("the search could not start"));
        else if (!e.sDetail.isEmpty())
            Finish(i, TAssignResult::NoReply, e.sDetail + QStringLiteral(", not found at the new address"));
        else
            Finish(i, TAssignResult::NotVerified,
                   QStringLiteral("not found at %1 by a search").arg(e.Item.sNewIp));
    }
}
