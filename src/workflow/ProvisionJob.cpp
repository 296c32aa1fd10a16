/*
 * Compares each planned module's command values with what the module reports. For an apply, it
 * writes a rollback file per differing module, sends set orders only for the differing commands
 * and reads them back. Compare builds FModules from the targets, and Apply must follow it because
 * it works on the Differs items Compare left. Both steps open their items with Await; each item is
 * settled either live, when the transport's reply signals reach OnQueryReply or OnSetReply through
 * FOrderItems, or by a final pass after the wait. FAsked keeps the query each item was asked with,
 * so later lookups still find it.
 */
#include "workflow/ProvisionJob.h"

#include "model/ParamFile.h"
#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/QueryJob.h"
#include "workflow/SetJob.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <utility>
#include <vector>

// Maps a state to its script word; a value outside the enum falls through the switch to an empty
// string.
QString ProvStateWord(TProvState AState) {
    switch (AState) {
    case TProvState::Equal:
        return QStringLiteral("equal");
    case TProvState::Differs:
        return QStringLiteral("differs");
    case TProvState::NoReply:
        return QStringLiteral("no-reply");
    case TProvState::Verified:
        return QStringLiteral("verified");
    case TProvState::Fail:
        return QStringLiteral("fail");
    case TProvState::Timeout:
        return QStringLiteral("timeout");
    case TProvState::NotSent:
        return QStringLiteral("unsent");
    }
    return QString();
}

// Differs counts as Fail, so after a comparison a module not at its target is not Ok. A value
// outside the enum is treated as NotSent.
TOutcome ProvOutcome(TProvState AState) {
    switch (AState) {
    case TProvState::Equal:
    case TProvState::Verified:
        return TOutcome::Ok;
    case TProvState::Differs:
    case TProvState::Fail:
        return TOutcome::Fail;
    case TProvState::NoReply:
    case TProvState::Timeout:
        return TOutcome::Timeout;
    case TProvState::NotSent:
        return TOutcome::NotSent;
    }
    return TOutcome::NotSent;
}

// Each plan row is checked against every found module, so two modules reporting the same MAC both
// become targets, and a module named by two rows appears twice. The found MAC is upper-cased but
// row.sMac is compared as given, so a row matches only when its MAC is already upper case. An
// unmatched MAC is added to AMissing once per row that names it.
QList<TrProvTarget> MatchPlan(const QList<TDevicePtr>& AFound, const QList<TrPlanRow>& ARows,
                              const QList<TrPlanValue>& AGolden, QStringList& AMissing,
                              QList<TDevicePtr>& AUnplanned) {
    QList<TrProvTarget> out;
    QList<TDevicePtr> planned;
    for (const TrPlanRow& row : ARows) {
        bool found = false;
        for (const TDevicePtr& d : AFound)
            if (d->DsMac().toUpper() == row.sMac) {
                out.append(TrProvTarget{d, PlanTargets(AGolden, row.Values)});
                planned << d;
                found = true;
            }
        if (!found)
            AMissing << row.sMac;
    }
    // A module goes to AUnplanned only when no row matched it; contains compares device pointers.
    for (const TDevicePtr& d : AFound)
        if (!planned.contains(d))
            AUnplanned << d;
    return out;
}

// Clearing sCurrent first keeps a value from an earlier run from surviving a failed reading. A
// null query (never asked) and every status but osSuccess give NoReply, and only osFailure leaves
// a reply in sReply. The comparison is an exact, case-sensitive string match: target "9600" read
// as "9600" is Equal, read as "09600" is Differs.
void CompareReading(const TQueryOrder* AQuery, TrProvItem& AItem) {
    AItem.sCurrent.clear();
    if (!AQuery || AQuery->OrderStatus() != osSuccess) {
        AItem.State = TProvState::NoReply;
        if (AQuery && AQuery->OrderStatus() == osFailure)
            AItem.sReply = AQuery->sNewRcv();
        return;
    }
    AItem.sCurrent = AQuery->Params().GetParamsValue(PARAM_VALUE_QUERIED);
    AItem.State = AItem.sCurrent == AItem.sTarget ? TProvState::Equal : TProvState::Differs;
}

// The reply signals use FListener as their context, so Qt drops them when FListener is destroyed;
// as the last member it goes first, before the hashes the handlers touch. Without a transport
// nothing is connected and every later Query returns false.
TProvisionJob::TProvisionJob(TTrx* ATrx, TDmDatabase* ADb, const TPacing& APacing)
    : FTrx(ATrx), FDb(ADb), FPacing(APacing), FListener(std::make_unique<QObject>()) {
    if (!ATrx)
        return;
    // Answers are taken as they come, so that a front end can show them at once.
    QObject::connect(ATrx, &TTrx::rcvQuery, FListener.get(),
                     [this](const TDevicePtr&, const std::shared_ptr<TQueryOrder>& AOrder) {
                         OnQueryReply(AOrder.get());
                     });
    QObject::connect(
        ATrx, &TTrx::rcvSave, FListener.get(),
        [this](const TDevicePtr&, const std::shared_ptr<TSaveOrder>& AOrder) { OnSetReply(AOrder.get()); });
}

TProvisionJob::~TProvisionJob() = default;

// Only a running non-read-back query has its flag raised here; otherwise just FbStopped is set,
// and Query, Compare and Alive check it later.
void TProvisionJob::Stop() {
    FbStopped = true;
    if (FQueryStop && !FbReadingBack)
        *FQueryStop = true;
}

// Replaces the open set with this step's items, so anything still open from an earlier step is
// forgotten; FStepModules is the progress total, each module counted once however many items it
// has.
void TProvisionJob::Await(const QList<TItemRef>& AItems, bool AbApplying) {
    FbApplying = AbApplying;
    FOpen.clear();
    FStepModules.clear();
    for (const TItemRef& r : AItems) {
        FOpen.insert(r);
        FStepModules.insert(r.first);
    }
    if (FObserver.StepStarted)
        FObserver.StepStarted();
    ReportProgress();
}

// remove returns false for an item already settled or never opened, so ItemChanged and Progress
// fire at most once per item per step, although live handlers and the final passes both call this.
void TProvisionJob::Settle(const TItemRef& AItem) {
    if (!FOpen.remove(AItem))
        return;
    if (FObserver.ItemChanged)
        FObserver.ItemChanged(AItem.first, AItem.second);
    ReportProgress();
}

// A module is done once none of its items is open, and failed when any item's outcome is not Ok,
// Differs excepted, so a comparison fails a module only for NoReply. Example: three modules,
// module 1 with an open item, module 2 holding Equal and NoReply, module 0 all Equal: iTotal 3,
// iDone 2, iFailed 1.
void TProvisionJob::ReportProgress() {
    if (!FObserver.Progress)
        return;
    QSet<int> open;
    for (const TItemRef& r : std::as_const(FOpen))
        open.insert(r.first);
    TrProvProgress p;
    p.bApplying = FbApplying;
    p.iTotal = int(FStepModules.size());
    for (int m : std::as_const(FStepModules)) {
        if (open.contains(m))
            continue;
        ++p.iDone;
        bool failed = false;
        for (const TrProvItem& item : FModules[m].Items)
            failed = failed || (item.State != TProvState::Differs && ProvOutcome(item.State) != TOutcome::Ok);
        p.iFailed += failed ? 1 : 0;
    }
    FObserver.Progress(p);
}

// Orders not registered for the running step, or whose item is settled already, are ignored. The
// query recorded in FAsked is judged, and FbReadingBack picks read-back or first reading.
void TProvisionJob::OnQueryReply(const TOrder* AOrder) {
    const auto it = FOrderItems.constFind(AOrder);
    if (it == FOrderItems.constEnd() || !FOpen.contains(*it))
        return;
    TrProvItem& item = FModules[it->first].Items[it->second];
    const TQueryOrder* q = FAsked.value(*it).get();
    if (FbReadingBack)
        TakeReadBack(q, item);
    else
        CompareReading(q, item);
    Settle(*it);
}

// Only a refusal is handled live; a success is left for Apply, which turns accepted sets into
// read-backs after all set jobs end.
void TProvisionJob::OnSetReply(const TOrder* AOrder) {
    const auto it = FOrderItems.constFind(AOrder);
    if (it == FOrderItems.constEnd() || !FOpen.contains(*it) || AOrder->OrderStatus() != osFailure)
        return;
    // A refusal is final; an accepted value waits for its read-back.
    TrProvItem& item = FModules[it->first].Items[it->second];
    item.State = TProvState::Fail;
    item.sReply = AOrder->sNewRcv();
    Settle(*it);
}

// The Timeout comes from Apply, set before the read-back. A differing read-back becomes Fail with
// the value in sReply: target "1" read back as "0" gives "read back: 0".
void TProvisionJob::TakeReadBack(const TQueryOrder* AQuery, TrProvItem& AItem) {
    if (!AQuery || AQuery->OrderStatus() != osSuccess)
        return; // stays Timeout
    AItem.sReadBack = AQuery->Params().GetParamsValue(PARAM_VALUE_QUERIED);
    AItem.State = AItem.sReadBack == AItem.sTarget ? TProvState::Verified : TProvState::Fail;
    if (AItem.State == TProvState::Fail)
        AItem.sReply = QStringLiteral("read back: ") + AItem.sReadBack;
}

// Clearing FOrderItems first stops replies to an earlier query's orders from reaching this step's
// items.
bool TProvisionJob::Query(const QList<QPair<int, QList<int>>>& AAsk) {
    FOrderItems.clear();
    if (!FTrx)
        return false;
    QList<TDevicePtr> devs;
    QStringList words;
    for (const auto& [m, items] : AAsk) {
        devs << FModules[m].Dev;
        for (int i : items)
            if (!words.contains(FModules[m].Items[i].sWord))
                words << FModules[m].Items[i].sWord;
    }
    // No word at all would make the query job ask every command.
    if (devs.isEmpty() || words.isEmpty())
        return true;
    // Prepare gets the union of all modules' words and rebuilds each device's order list; the loop
    // below narrows each module's bExpand to its own words, and the queries found there are the
    // fresh ones.
    TQueryJob job(FTrx, FDb);
    job.Prepare(devs, words);
    // Each module is asked its own planned commands only.
    for (const auto& [m, items] : AAsk) {
        const TrProvModule& mod = FModules[m];
        QStringList asked;
        for (int i : items)
            asked << mod.Items[i].sWord;
        for (const TOrderPtr& o : mod.Dev->Orders())
            if (auto q = OrderCast<TQueryOrder>(o))
                q->setBExpand(asked.contains(q->sCmdWord()));
        // Every item gets an FAsked entry, null when the module's list has no query for the word;
        // a null entry is never registered for live replies and later reads as NoReply.
        for (int i : items) {
            const auto q = mod.Dev->Orders().FindQueryCmd(mod.Items[i].sWord);
            FAsked.insert({m, i}, q);
            if (q)
                FOrderItems.insert(q.get(), {m, i});
        }
    }
    // Publishing the flag lets Stop, called from a handler during Send's pauses, end the sending;
    // it is reset after the wait so that a later Stop does not touch a finished job's flag.
    FQueryStop = job.StopFlag();
    // A read-back is the end of what was sent: a stop does not cut it.
    if (FbStopped && !FbReadingBack)
        *FQueryStop = true;
    job.Send(FPacing.iMaxSendCount, FPacing.iDelayMs);
    // Only open items count, so items settled live or never asked do not hold the wait up; it ends
    // after iTimeoutMs at the latest.
    const auto waiting = [this] {
        for (const TItemRef& r : std::as_const(FOpen))
            if (const auto& q = FAsked.value(r); q && q->OrderStatus() == osWaitResult)
                return true;
        return false;
    };
    // Nothing more can arrive once the transport is gone or closed.
    WaitUntil([&] { return !Reachable() || !waiting(); }, FPacing.iTimeoutMs);
    FQueryStop.reset();
    // The QPointer becomes null when the transport object is destroyed during the wait, which
    // makes this false.
    return bool(FTrx);
}

void TProvisionJob::Compare(const QList<TrProvTarget>& ATargets) {
    FModules.clear();
    FAsked.clear();
    FbReadingBack = false;
    QList<QPair<int, QList<int>>> ask;
    QList<TItemRef> all;
    for (const TrProvTarget& t : ATargets) {
        TrProvModule m;
        m.Dev = t.Dev;
        QList<int> items;
        for (const TrPlanValue& v : t.Values) {
            TrProvItem item;
            item.sWord = v.sWord;
            item.sTarget = v.sValue;
            // Item refs are (module index, item index) taken before appending, so the first
            // target's second value is {0, 1}. Each item starts as NoReply and stays so when a
            // stop came before the query or no successful reply came.
            all.append({int(FModules.size()), int(m.Items.size())});
            items << int(m.Items.size());
            m.Items << item;
        }
        ask.append({int(FModules.size()), items});
        FModules << m;
    }
    Await(all, false);
    if (!FbStopped)
        Query(ask);
    // Only what this comparison asked counts: an older reading never stands in for it.
    for (const TItemRef& r : all)
        CompareReading(FAsked.value(r).get(), FModules[r.first].Items[r.second]);
    // Settling only after every state is final means ItemChanged sees finished items; clearing
    // FOrderItems afterwards makes replies arriving later ignored.
    for (const TItemRef& r : all)
        Settle(r);
    FOrderItems.clear();
}

// Every item with a reading goes into the file, equal ones included, not only those about to
// change. The name is the upper-case MAC and AWhen, and a clash adds _2, then _3. On failure the
// reason goes to sSnapshotError and sSnapshot is left as it was.
bool TProvisionJob::WriteSnapshot(TrProvModule& AMod, const QString& AsDir, const QDateTime& AWhen) {
    QStringList lines;
    for (const TrProvItem& item : AMod.Items)
        if (item.State != TProvState::NoReply)
            lines << ExportLine(item.sWord, item.sCurrent);
    // Modules sharing a MAC, or a second run within the second, get files of their own.
    const QString base =
        AMod.Dev->DsMac().toUpper() + QLatin1Char('_') + AWhen.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString file = QDir(AsDir).filePath(base + QStringLiteral(".txt"));
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = QDir(AsDir).filePath(base + QStringLiteral("_%1.txt").arg(n));
    QString why;
    if (!SaveExportFile(file, lines, &why)) {
        AMod.sSnapshotError = why;
        return false;
    }
    AMod.sSnapshot = file;
    return true;
}

// Each Differs item ends as NotSent when its module gets no rollback file or the job is stopped,
// as Fail on a refusal, as Timeout or NotSent from its set result, or, once accepted, as Verified
// or Fail by read-back, staying Timeout if none comes.
void TProvisionJob::Apply(const QString& AsSnapshotDir, const QDateTime& AWhen) {
    FbReadingBack = false;
    // One set job per command word, each carrying every module's own value.
    QStringList words;
    QHash<QString, QList<QPair<TDevicePtr, QString>>> byWord;
    QHash<QPair<TDevice*, QString>, TItemRef> refOf;
    QList<TItemRef> work;
    // work takes every Differs item before the snapshots, so progress includes those that end up
    // unsent.
    for (int mi = 0; mi < FModules.size(); ++mi) {
        TrProvModule& m = FModules[mi];
        for (int i = 0; i < m.Items.size(); ++i)
            if (m.Items[i].State == TProvState::Differs)
                work.append({mi, i});
    }
    QList<TItemRef> unsent;
    for (int mi = 0; mi < FModules.size(); ++mi) {
        TrProvModule& m = FModules[mi];
        bool differs = false;
        for (const TrProvItem& item : m.Items)
            differs = differs || item.State == TProvState::Differs;
        if (!differs)
            continue;
        // No set without a way back; after a stop, nothing new goes out.
        if (!Alive() || !WriteSnapshot(m, AsSnapshotDir, AWhen)) {
            for (int i = 0; i < m.Items.size(); ++i)
                if (m.Items[i].State == TProvState::Differs) {
                    m.Items[i].State = TProvState::NotSent;
                    unsent.append({mi, i});
                }
            continue;
        }
        for (int i = 0; i < m.Items.size(); ++i) {
            const TrProvItem& item = m.Items[i];
            if (item.State != TProvState::Differs)
                continue;
            if (!words.contains(item.sWord))
                words << item.sWord;
            // byWord lists each module's own target per word, and refOf maps (device, word) back
            // to the item so that set results can be routed to it.
            byWord[item.sWord].append({m.Dev, item.sTarget});
            refOf.insert({m.Dev.get(), item.sWord}, {mi, i});
        }
    }
    // Begun once the rollback files are there, so that a front end can show them.
    Await(work, true);
    // Unsent items are settled right after opening, so progress counts them done at once.
    for (const TItemRef& r : unsent)
        Settle(r);
    FOrderItems.clear();
    std::vector<std::unique_ptr<TSetJob>> jobs;
    // Words go out in order of first appearance, one TSetJob each; once the job is not Alive the
    // rest are never sent, their items find no result below and become NotSent.
    for (const QString& w : words) {
        if (!Alive())
            break;
        jobs.push_back(std::make_unique<TSetJob>(FTrx));
        jobs.back()->Send(byWord.value(w), w, true);
        // Registering each order lets OnSetReply settle refusals live during the wait below.
        for (const TSetJob::TResult& r : jobs.back()->Results())
            FOrderItems.insert(r.Order.get(), refOf.value({r.Dev.get(), w}));
    }
    // Ends when every set job reports done through Wait(0) or the transport is unreachable, after
    // iTimeoutMs at most; the vector keeps the jobs, with their orders and results, alive past the
    // wait.
    WaitUntil(
        [&] {
            if (!Reachable())
                return true;
            for (const auto& job : jobs)
                if (!job->Wait(0))
                    return false;
            return true;
        },
        FPacing.iTimeoutMs);
    // Keyed by device and the order's command word, like refOf; FiSetsSent counts each result that
    // went out and is never reset, so it adds up over Apply calls.
    QHash<QPair<TDevice*, QString>, TSetJob::TResult> results;
    for (const auto& job : jobs)
        for (const TSetJob::TResult& r : job->Results()) {
            results.insert({r.Dev.get(), r.Order->sCmdWord()}, r);
            if (r.Outcome != TOutcome::NotSent)
                ++FiSetsSent;
        }
    // Set replies arriving from here on are ignored; each remaining item is decided from its
    // result.
    FOrderItems.clear();
    QList<QPair<int, QList<int>>> readBack;
    QList<TItemRef> done;
    for (int mi = 0; mi < FModules.size(); ++mi) {
        TrProvModule& m = FModules[mi];
        QList<int> accepted;
        for (int i = 0; i < m.Items.size(); ++i) {
            TrProvItem& item = m.Items[i];
            // A refusal taken as it came is final already.
            if (item.State != TProvState::Differs)
                continue;
            const auto it = results.constFind({m.Dev.get(), item.sWord});
            const TOutcome o = it == results.constEnd() ? TOutcome::NotSent : it->Outcome;
            if (it != results.constEnd() && (o == TOutcome::Ok || o == TOutcome::Fail))
                item.sReply = it->sReply;
            // Accepted sets are Timeout only until the read-back below makes them Verified or
            // Fail.
            if (o == TOutcome::Ok) {
                accepted << i;
                item.State = TProvState::Timeout; // until read back
                continue;
            }
            item.State = o == TOutcome::Fail      ? TProvState::Fail
                         : o == TOutcome::Timeout ? TProvState::Timeout
                                                  : TProvState::NotSent;
            done.append({mi, i});
        }
        if (!accepted.isEmpty())
            readBack.append({mi, accepted});
    }
    for (const TItemRef& r : done)
        Settle(r);
    // With FbReadingBack set, Stop no longer cuts the query and live query replies go to
    // TakeReadBack.
    FbReadingBack = true;
    Query(readBack);
    // Items settled live are skipped; the rest are judged from the query recorded in FAsked, and
    // Settle closes each whatever the result.
    for (const auto& [mi, accepted] : readBack)
        for (int i : accepted) {
            if (FOpen.contains({mi, i}))
                TakeReadBack(FAsked.value({mi, i}).get(), FModules[mi].Items[i]);
            Settle({mi, i});
        }
    FOrderItems.clear();
    FbReadingBack = false;
}

// Through ProvOutcome, a comparison alone leaves any Differs item as Fail; with no items at all
// the result is Ok.
TOutcome TProvisionJob::Outcome() const {
    TOutcome worst = TOutcome::Ok;
    for (const TrProvModule& m : FModules)
        for (const TrProvItem& item : m.Items)
            worst = WorseOutcome(worst, ProvOutcome(item.State));
    return worst;
}
