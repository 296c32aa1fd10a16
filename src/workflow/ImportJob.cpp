#include "workflow/ImportJob.h"

#include "model/ParamFile.h"
#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/SetJob.h"

namespace {

// The order that matches the reply to one line: a set order for "AT+CMD=..." lines,
// otherwise a set-kind order carrying the line as it stands (its reply is judged by the
// same "+OK" rule).
std::shared_ptr<TSaveOrder> LineOrder(TOrders& AOrders, const QString& AsLine) {
    const qsizetype eq = AsLine.indexOf(QLatin1Char('='));
    if (AsLine.startsWith(QLatin1String("AT+")) && eq > 3)
        return AOrders.AddSave(AsLine.mid(3, eq - 3), AsLine.mid(eq + 1));
    auto o = OrderCast<TSaveOrder>(AOrders.AddEx(TSaveOrder::Class()));
    o->setSToSendText(AsLine + QLatin1Char('\r'));
    return o;
}

QString LineOf(const TOrder& AOrder) {
    QString s = AOrder.sToSendText();
    s.chop(1);
    return s;
}

} // namespace

TImportJob::TImportJob(TTrx* ATrx) : FTrx(ATrx) {
    if (FTrx)
        QObject::connect(FTrx, &TTrx::rcvSave, &FCtx,
                         [this](const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder) {
                             // The matcher hands a reply to the first order of that text,
                             // which may be an older one: match ours by text.
                             const auto it = FSent.find(ADev.get());
                             if (it == FSent.end())
                                 return;
                             for (TPending& p : *it)
                                 if (!p.bReplied && p.Order->sToSendText() == AOrder->sToSendText()) {
                                     p.bReplied = true;
                                     FReplies[ADev.get()].append(TLineResult{LineOf(*p.Order),
                                                                             OutcomeOf(AOrder->OrderStatus()),
                                                                             AOrder->sNewRcv()});
                                     return;
                                 }
                         });
}

TImportJob::~TImportJob() = default;

void TImportJob::Send(const QList<TDevicePtr>& ATargets, const QStringList& ALines, int AiMaxSendBufLen,
                      qint32 AiDelayMs, bool AbTrack) {
    FTargets = ATargets;
    FReplies.clear();
    FSent.clear();
    FiExpected = 0;
    if (!FTrx || ALines.isEmpty())
        return;
    if (AbTrack) {
        FiExpected = int(ALines.size() - ALines.count(QString()));
        for (const TDevicePtr& dev : ATargets) {
            QList<TPending>& sent = FSent[dev.get()];
            for (const QString& line : ALines)
                if (!line.isEmpty())
                    sent << TPending{LineOrder(dev->Orders(), line), false};
        }
        for (const TDevicePtr& dev : ATargets) {
            if (!FTrx)
                return;
            if (!dev->bEchoSent())
                SendEchoOn(FTrx, dev);
        }
    }
    if (!FTrx)
        return;
    SelectOnly(FTrx->GetDevices(), ATargets);
    const QStringList chunks = ImportChunks(ALines, AiMaxSendBufLen);
    for (int i = 0; i < chunks.size(); ++i) {
        if (i > 0)
            Delay(AiDelayMs);
        if (!FTrx)
            return;
        FTrx->SendStrToDevs(chunks[i]);
    }
}

int TImportJob::RepliedDevices() const {
    int done = 0;
    for (const TDevicePtr& d : FTargets)
        if (FReplies.value(d.get()).size() >= FiExpected)
            ++done;
    return done;
}

bool TImportJob::Wait(int AiMs) {
    return WaitUntil([this] { return RepliedDevices() == FTargets.size(); }, AiMs);
}

QList<TImportJob::TLineResult> TImportJob::Results(const TDevicePtr& ADev) const {
    QList<TLineResult> out = FReplies.value(ADev.get());
    for (const TPending& p : FSent.value(ADev.get()))
        if (!p.bReplied)
            out.append(TLineResult{LineOf(*p.Order), TOutcome::Timeout, QString()});
    return out;
}

bool TImportJob::Incomplete(const TDevicePtr& ADev) const {
    return FReplies.value(ADev.get()).size() < FiExpected;
}
