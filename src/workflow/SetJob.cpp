/*
 * Sends set commands and gathers their outcomes. Send appends a save order to each device's order
 * list and can send the echo command first. It then writes the orders one by one, marking each as
 * sent. Wait polls the order statuses, and Results maps them to outcomes. The free functions build
 * value texts from a device's last queried fields and set the selection marks that the transport's
 * sends to selected devices use.
 */
#include "workflow/SetJob.h"

#include "transport/Trx.h"
#include "util/ProFun.h"
#include "workflow/WireTexts.h"

namespace {
bool Answered(const TOrder& AOrder) {
    return AOrder.OrderStatus() == osSuccess || AOrder.OrderStatus() == osFailure;
}
} // namespace

void TSetJob::Send(const QList<TDevicePtr>& ADevs, const QString& AsCmdWord, const QString& AsValues,
                   bool AbEchoFirst) {
    QList<QPair<TDevicePtr, QString>> targets;
    for (const TDevicePtr& dev : ADevs)
        targets.append({dev, AsValues});
    Send(targets, AsCmdWord, AbEchoFirst);
}

void TSetJob::Send(const QList<QPair<TDevicePtr, QString>>& ATargets, const QString& AsCmdWord,
                   bool AbEchoFirst) {
    // FSent is rebuilt on every Send, so Results covers only the latest call.
    FSent.clear();
    // Null devices are skipped and get no result entry.
    for (const auto& [dev, values] : ATargets)
        if (dev)
            FSent.append(TSent{dev, dev->Orders().AddSave(AsCmdWord, values), false});
    if (AbEchoFirst)
        for (const TSent& s : FSent) {
            // Returning here leaves the orders added but unsent, and Results reports them as
            // NotSent.
            if (!FTrx)
                return;
            if (!s.Dev->bEchoSent())
                SendEchoOn(FTrx, s.Dev);
        }
    for (TSent& s : FSent) {
        // A serial write pauses: the transport may be gone, the device dropped by a search.
        if (!FTrx)
            return;
        FTrx->SendOrderToDev(s.Dev, s.Order);
        // Set only after the write returns, so an order that never went out is NotSent rather than
        // Timeout.
        s.bSent = true;
    }
}

bool TSetJob::Wait(int AiMs) {
    return WaitUntil(
        [this] {
            // Unsent orders are not waited for. With nothing sent, the wait ends at once and
            // returns true.
            for (const TSent& s : FSent)
                if (s.bSent && !Answered(*s.Order))
                    return false;
            return true;
        },
        AiMs);
}

QList<TSetJob::TResult> TSetJob::Results() const {
    QList<TResult> out;
    for (const TSent& s : FSent) {
        // An answered order takes its outcome from its status; a sent but unanswered one is
        // Timeout; the rest stay NotSent.
        TOutcome outcome = TOutcome::NotSent;
        if (Answered(*s.Order))
            outcome = OutcomeOf(s.Order->OrderStatus());
        else if (s.bSent)
            outcome = TOutcome::Timeout;
        out.append(TResult{s.Dev, s.Order, outcome, s.Order->sNewRcv()});
    }
    return out;
}

QString EditedValueText(const TDevice& ADev, const QString& AsCmdWord, int AiField, const QString& AsValue) {
    return EditedValuesText(ADev, AsCmdWord, {{AiField, AsValue}});
}

QString EditedValuesText(const TDevice& ADev, const QString& AsCmdWord, const QMap<int, QString>& AFields) {
    const std::shared_ptr<TQueryOrder> read = ADev.Orders().FindQueryCmd(AsCmdWord);
    // Without a query command for this word, the command counts as one field.
    const int fields = read ? read->Params().Count() : 1;
    // Keys outside 0 to fields-1 give a null text. Example: a command with 3 fields accepts keys
    // 0, 1 and 2.
    if (AFields.isEmpty() || AFields.firstKey() < 0 || AFields.lastKey() >= qMax(fields, 1))
        return QString();
    const bool known = read && read->OrderStatus() == osSuccess;
    // When every field is given, stored values are not needed. Otherwise they must come from a
    // successful query. Example: 3 fields, only key 1 given, no successful read, and the result is
    // null.
    if (fields > AFields.size() && !known)
        return QString();
    // The parameter list does the joining, as a query reply would be read back.
    TOdrParams values;
    // read cannot be null where it is used: without it there is one field, which AFields must
    // already cover.
    for (int i = 0; i < qMax(fields, 1); ++i)
        values.Add()->SetParamValue(PARAM_VALUE_CHANGED, AFields.contains(i)
                                                             ? AFields.value(i)
                                                             : read->Params().GetItem(i)->sParamQueried());
    return values.GetParamsValue(PARAM_VALUE_CHANGED);
}

void SendEchoOn(TTrx* ATrx, const TDevicePtr& ADev) {
    if (!ATrx || !ADev)
        return;
    // Marked before sending, so a later AbEchoFirst send skips this device.
    ADev->setBEchoSent(true);
    ATrx->SendStrToDev(ADev, EchoOnText());
}

QList<TDevicePtr> SelectedDevices(const TDevices* ADevs) {
    QList<TDevicePtr> out;
    if (ADevs)
        for (const TDevicePtr& d : *ADevs)
            if (d->DbChecked())
                out << d;
    return out;
}

void SelectOnly(TDevices* ADevs, const QList<TDevicePtr>& ATargets) {
    if (ADevs)
        for (const TDevicePtr& d : *ADevs)
            d->setDbChecked(ATargets.contains(d));
}
