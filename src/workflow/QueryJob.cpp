/*
 * Queries one or more devices. Prepare rebuilds each order list and marks which query orders are
 * asked; Send records those orders per device, switches each device's echo on and sends all lists
 * together, paced; Wait polls the recorded orders until none is still waiting. FAsked is filled by
 * Send only, so Asked, DeviceOutcome and AnsweredDevices see nothing before it. The shared FStop
 * flag lets a handler end Send during its pauses.
 */
#include "workflow/QueryJob.h"

#include "catalogue/DmDatabase.h"
#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/SetJob.h"

namespace {
// A status other than waiting, success or failure counts as neither waiting nor answered.
bool Waiting(const std::shared_ptr<TQueryOrder>& AOrder) {
    return AOrder->OrderStatus() == osWaitResult;
}
bool Answered(const std::shared_ptr<TQueryOrder>& AOrder) {
    return AOrder->OrderStatus() == osSuccess || AOrder->OrderStatus() == osFailure;
}
} // namespace

TQueryJob::TQueryJob(TTrx* ATrx, TDmDatabase* ADb) : FTrx(ATrx), FDb(ADb) {}

// Without a catalogue the result is empty and AUnknown is left untouched, so nothing is reported
// unknown. The first catalogue query matching ignoring case gives the spelling, the result follows
// AAsked's order, and repeated words repeat.
QStringList TQueryJob::CatalogueWords(TDmDatabase* ADb, const QStringList& AAsked, QStringList& AUnknown) {
    QStringList words;
    if (!ADb)
        return words;
    TOrders all;
    ADb->DefQueryOrders(all);
    for (const QString& asked : AAsked) {
        QString word;
        for (const TOrderPtr& o : all)
            if (auto q = OrderCast<TQueryOrder>(o);
                q && q->sCmdWord().compare(asked, Qt::CaseInsensitive) == 0) {
                word = q->sCmdWord();
                break;
            }
        if (word.isEmpty())
            AUnknown << asked;
        else
            words << word;
    }
    return words;
}

// Null devices are skipped; without a catalogue the existing order lists are kept and only their
// bExpand flags change. FAsked is cleared, dropping an earlier Send's record.
void TQueryJob::Prepare(const QList<TDevicePtr>& ADevs, const QStringList& AOnly) {
    FDevs.clear();
    FAsked.clear();
    for (const TDevicePtr& dev : ADevs) {
        if (!dev)
            continue;
        if (FDb)
            FDb->DefQueryOrders(dev->Orders());
        for (const TOrderPtr& o : dev->Orders())
            if (auto q = OrderCast<TQueryOrder>(o))
                q->setBExpand(AOnly.isEmpty() || AOnly.contains(q->sCmdWord()));
        FDevs << dev;
    }
}

// The asked orders are recorded before anything goes out, so Wait and Asked cover them even when a
// stop cuts the sending.
void TQueryJob::Send(quint16 AiMaxSendCount, qint32 AiDelayMs) {
    FAsked.clear();
    for (const TDevicePtr& dev : FDevs) {
        std::vector<std::shared_ptr<TQueryOrder>> asked;
        for (const TOrderPtr& o : dev->Orders())
            if (auto q = OrderCast<TQueryOrder>(o); q && q->bExpand())
                asked.push_back(q);
        FAsked.push_back(std::move(asked));
    }
    std::vector<TrDevOrders> lists;
    for (const TDevicePtr& dev : FDevs) {
        // Checked before each device, so a stop here sends no batch at all.
        if (!FTrx || *FStop)
            return;
        FTrx->SetCurrentDev(dev);
        SendEchoOn(FTrx, dev);
        lists.push_back(TrDevOrders{dev, &dev->Orders()});
    }
    if (!FTrx || lists.empty() || *FStop)
        return;
    FTrx->SendOrdersTogether(lists, AiMaxSendCount, AiDelayMs, FStop);
}

// False when the transport went away while a query was still waiting.
bool TQueryJob::Wait(int AiMs) {
    const auto settled = [this] {
        for (const auto& asked : FAsked)
            for (const auto& q : asked)
                if (Waiting(q))
                    return false;
        return true;
    };
    // Nothing more can arrive once the transport is gone.
    WaitUntil([&] { return !FTrx || settled(); }, AiMs);
    return settled();
}

// FAsked is empty before Send, so every device then gets an empty list.
std::vector<std::shared_ptr<TQueryOrder>> TQueryJob::Asked(const TDevicePtr& ADev) const {
    const qsizetype i = FDevs.indexOf(ADev);
    if (i < 0 || size_t(i) >= FAsked.size())
        return {};
    return FAsked[size_t(i)];
}

TOutcome TQueryJob::DeviceOutcome(const TDevicePtr& ADev) const {
    TOutcome worst = TOutcome::Ok;
    for (const auto& q : Asked(ADev))
        worst = WorseOutcome(worst, OutcomeOf(q->OrderStatus()));
    return worst;
}

// A device with no asked query counts as answered.
int TQueryJob::AnsweredDevices() const {
    int n = 0;
    for (const auto& asked : FAsked) {
        bool all = true;
        for (const auto& q : asked)
            all = all && Answered(q);
        n += all ? 1 : 0;
    }
    return n;
}
