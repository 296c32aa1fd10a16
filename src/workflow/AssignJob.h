#pragma once

#include "workflow/AssignPlan.h"

#include <QObject>
#include <QPointer>

class TUdpTrx;

// What became of one module of an address assignment.
enum class TAssignResult {
    Pending,
    Verified,    // found again by a search at its new address, with its MAC
    NotVerified, // the module accepted the address but was not found there
    Refused,     // the module refused the read or the set (the reply is in the detail)
    NoReply,     // no reply to the read or the set, and not found at the new address
    NotSent,     // nothing reached it (no privilege for a shared address, transport gone)
};

// "verified", "not-verified", "refused", "no-reply", "unsent": the words of scripts and JSON.
QString AssignResultWord(TAssignResult AResult);

// Gives modules addresses of their own, one job for every front end: each module's address
// command is read (its other fields are kept), set with the new address, mask and gateway,
// and then a search looks for every module at its new address. Modules that share an address
// are addressed one at a time by their MAC (the transport does that).
class TAssignJob : public QObject {
    Q_OBJECT
public:
    enum TStep { stRead, stSet, stVerify, stDone };

    TAssignJob(TUdpTrx* AUdp, TDmDatabase* ADb, const TAddrCommand& ACmd, QObject* AParent = nullptr);

    // An empty mask or gateway keeps the module's own.
    void SetPlan(const QList<TAssignItem>& AItems, const QString& AsMask, const QString& AsGateway);
    // The whole job; AiTimeoutMs for the replies of each step, AiSearchWaitMs for the searches
    // that find the modules again (they end once every module has been found).
    void Run(int AiTimeoutMs, int AiSearchWaitMs);
    // Ends the job after the step under way (from a handler during one of its pauses).
    void Stop() { FbStop = true; }

    int Count() const { return int(FItems.size()); }
    const TAssignItem& Item(int AIndex) const { return FItems[AIndex].Item; }
    TAssignResult Result(int AIndex) const { return FItems[AIndex].Result; }
    QString Detail(int AIndex) const { return FItems[AIndex].sDetail; }
    // The module as the verifying search found it; nullptr when it was not found.
    TDevicePtr Found(int AIndex) const { return FItems[AIndex].Found; }
    // The value text the module's address command was set to.
    QString SetText(int AIndex) const { return FItems[AIndex].sSetText; }

signals:
    // A step began; its modules are counted by itemDone.
    void stepStarted(TAssignJob::TStep AStep);
    // A module finished a step (AStep) or the whole job (stDone).
    void itemDone(int AIndex, TAssignJob::TStep AStep);
    // A search of the check is about to empty the transport's registry.
    void searching();

private:
    struct TEntry {
        TAssignItem Item;
        TAssignResult Result = TAssignResult::Pending;
        QString sDetail;
        TDevicePtr Found;
        QString sSetText;
        bool bSetSent = false;
    };
    void Read(int AiTimeoutMs);
    void Set(int AiTimeoutMs);
    void Verify(int AiSearchWaitMs);
    void Finish(int AIndex, TAssignResult AResult, const QString& AsDetail);

    QPointer<TUdpTrx> FUdp;
    TDmDatabase* FDb;
    TAddrCommand FCmd;
    QList<TEntry> FItems;
    QString FsMask;
    QString FsGateway;
    bool FbStop = false;
};
