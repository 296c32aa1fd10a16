#pragma once

#include "model/Device.h"
#include "model/ProvPlan.h"
#include "workflow/Outcome.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QStringList>

class TDmDatabase;
class TTrx;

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

    TProvisionJob(TTrx* ATrx, TDmDatabase* ADb, const TPacing& APacing);

    // Queries the planned commands of every module (side by side, paced) and compares.
    void Compare(const QList<TrProvTarget>& ATargets);
    // For every module with differences: writes its rollback file into AsSnapshotDir (named
    // by MAC and AWhen), then sends the differing values and reads them back.
    void Apply(const QString& AsSnapshotDir, const QDateTime& AWhen);

    const QList<TrProvModule>& Modules() const { return FModules; }
    int SetOrdersSent() const { return FiSetsSent; }
    // The worst outcome over every item.
    TOutcome Outcome() const;

private:
    // Sends the query orders of AWords per module; true when the transport is still there.
    bool Query(const QList<QPair<TDevicePtr, QStringList>>& AAsk);
    bool WriteSnapshot(TrProvModule& AMod, const QString& AsDir, const QDateTime& AWhen);

    QPointer<TTrx> FTrx;
    TDmDatabase* FDb;
    TPacing FPacing;
    QList<TrProvModule> FModules;
    int FiSetsSent = 0;
};
