#pragma once

#include "model/Device.h"
#include "model/ProvPlan.h"
#include "transport/Trx.h"
#include "workflow/Outcome.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class TDmDatabase;

// Where one planned command of one module stands.
enum class TProvState {
    Equal,    // the module holds the target already; nothing sent
    Differs,  // it holds another value; nothing sent (compare only, or dry run)
    NoReply,  // the query got no successful reply: nothing compared, nothing sent
    Verified, // set, and read back equal to the target
    Fail,     // the module refused the set (its reply), or read back another value
    Timeout,  // the set or its read-back got no reply in time
    NotSent,  // differs, but the set never went out (the rollback file could not be written)
};
// "equal", "differs", "no-reply", "verified", "fail", "timeout", "unsent": words of scripts.
QString ProvStateWord(TProvState AState);
// Ok only where the module ends at its target; Fail for a difference or refusal; Timeout
// or NotSent where a reply is missing.
TOutcome ProvOutcome(TProvState AState);

struct TrProvItem {
    QString sWord;
    QString sTarget;
    QString sCurrent;  // as read before any set (empty without a reply)
    QString sReadBack; // as read after the set
    TProvState State = TProvState::NoReply;
    QString sReply; // the module's reply to a refused query or set
};

struct TrProvModule {
    TDevicePtr Dev;
    QList<TrProvItem> Items;
    QString sSnapshot;      // the rollback file written before the first set
    QString sSnapshotError; // why it could not be written (nothing was sent then)
};

// A module of the plan with the values it should hold.
struct TrProvTarget {
    TDevicePtr Dev;
    QList<TrPlanValue> Values;
};

// The plan's rows matched with the modules a search found (a MAC names every module that
// reports it); AMissing gets the MACs nobody reported, AUnplanned the found modules no row names.
QList<TrProvTarget> MatchPlan(const QList<TDevicePtr>& AFound, const QList<TrPlanRow>& ARows,
                              const QList<TrPlanValue>& AGolden, QStringList& AMissing,
                              QList<TDevicePtr>& AUnplanned);

// Where the module's last reading of a command (null: never asked) stands against the item's
// target: Equal or Differs with the value read, or NoReply (with a refusal's reply). The one
// comparison of the job, of the command line's diff and of the window's grid.
void CompareReading(const TQueryOrder* AQuery, TrProvItem& AItem);

// How far the running step is: modules whose every answer is in, and how many of those did
// not end at their target (or, for a comparison, could not be read).
struct TrProvProgress {
    bool bApplying = false; // else comparing
    int iDone = 0;
    int iTotal = 0;
    int iFailed = 0;
};

// The comparison of modules with their targets, and the apply: a rollback file per module,
// set orders only for the commands that differ, each read back. The same job serves the
// command line (apply, diff) and the window.
class TProvisionJob {
public:
    struct TPacing {
        quint16 iMaxSendCount = 5;
        qint32 iDelayMs = 50;
        int iTimeoutMs = 3000;
    };

    // Told from inside the job's pauses, as answers come in; indexes point into Modules().
    struct TObserver {
        // A step (reading, or applying) begins: its items are open.
        std::function<void()> StepStarted;
        std::function<void(int AiModule, int AiItem)> ItemChanged;
        std::function<void(const TrProvProgress&)> Progress;
    };

    TProvisionJob(TTrx* ATrx, TDmDatabase* ADb, const TPacing& APacing);
    ~TProvisionJob();
    TProvisionJob(const TProvisionJob&) = delete;
    TProvisionJob& operator=(const TProvisionJob&) = delete;

    void SetObserver(const TObserver& AObserver) { FObserver = AObserver; }
    // From a handler during one of the job's pauses: no further set order goes out (those
    // left become NotSent) and the waits end; orders already sent are still read back.
    void Stop();
    bool Stopped() const { return FbStopped; }

    // Queries the planned commands of every module (side by side, paced) and compares.
    void Compare(const QList<TrProvTarget>& ATargets);
    // For every module with differences: writes its rollback file into AsSnapshotDir (named
    // by MAC and AWhen), then sends the differing values and reads them back.
    void Apply(const QString& AsSnapshotDir, const QDateTime& AWhen);

    const QList<TrProvModule>& Modules() const { return FModules; }
    // The item's answer is still awaited by the running step.
    bool IsOpen(int AiModule, int AiItem) const { return FOpen.contains({AiModule, AiItem}); }
    int SetOrdersSent() const { return FiSetsSent; }
    // The worst outcome over every item.
    TOutcome Outcome() const;

private:
    using TItemRef = QPair<int, int>; // module, item
    // Queries each module's items of AAsk; true when the transport is still there.
    bool Query(const QList<QPair<int, QList<int>>>& AAsk);
    bool WriteSnapshot(TrProvModule& AMod, const QString& AsDir, const QDateTime& AWhen);
    // The answers of the running step: an item's answer is in (or will never come).
    void Await(const QList<TItemRef>& AItems, bool AbApplying);
    void Settle(const TItemRef& AItem);
    void ReportProgress();
    void OnQueryReply(const TOrder* AOrder);
    void OnSetReply(const TOrder* AOrder);
    // A read-back answer: Verified or Fail; no successful answer leaves the item as it is.
    void TakeReadBack(const TQueryOrder* AQuery, TrProvItem& AItem);
    // The transport is there and open: answers can still come.
    bool Reachable() const { return FTrx && FTrx->GetIsActive(); }
    bool Alive() const { return Reachable() && !FbStopped; }

    QPointer<TTrx> FTrx;
    TDmDatabase* FDb;
    TPacing FPacing;
    QList<TrProvModule> FModules;
    int FiSetsSent = 0;
    TObserver FObserver;
    bool FbStopped = false;
    std::shared_ptr<bool> FQueryStop;
    // The running step: the orders whose answers it waits for, and what is still open.
    bool FbApplying = false;
    bool FbReadingBack = false;
    QHash<const TOrder*, TItemRef> FOrderItems;
    // The query order each item was last asked with (kept: the pointers above stay valid).
    QHash<TItemRef, std::shared_ptr<TQueryOrder>> FAsked;
    QSet<TItemRef> FOpen;
    QSet<int> FStepModules;
    // Receives the transport's reply events while a step runs.
    std::unique_ptr<QObject> FListener;
};
