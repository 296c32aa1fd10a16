#include "model/ParseImpl.h"

#include "util/ProFun.h"

#include <QHash>
#include <QStringList>

namespace {

const QStringList LineEnds{QStringLiteral("\r"), QStringLiteral("\n")};

} // namespace

TMultiOrderParse::TMultiOrderParse(const QString& AsSearchWord) : FsSearchWord(AsSearchWord) {}

QList<TOrderPtr> TMultiOrderParse::GetArrOrder(TOrders* AOrders, const QString& AsText) {
    QList<TOrderPtr> result;
    if (!AOrders || AsText.isEmpty())
        return result;

    // The list cannot change during one call: index it once by prepared text, keeping the
    // first order of each text.
    QHash<QString, TOrderPtr> firstByText;
    firstByText.reserve(AOrders->Count());
    for (const TOrderPtr& order : *AOrders) {
        const QString text = DelStrs(order->sToSendText(), LineEnds);
        if (!firstByText.contains(text))
            firstByText.insert(text, order);
    }

    const QStringList lines = AsText.split(QStringLiteral("\r\n"), Qt::KeepEmptyParts);
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const auto hit = firstByText.constFind(DelStrs(AOrders->sPriorRcv(), LineEnds));
        if (hit != firstByText.constEnd()) {
            hit.value()->setSNewRcv(line);
            result << hit.value();
        }
        AOrders->setSPriorRcv(line);
    }
    return result;
}

TOrderStatus TMultiOrderParse::GetQueryOrder(TQueryOrder* AOrder, TOdrParams* AParams,
                                             const QString& AsText) {
    TOrderStatus status = osFailure;
    if (IsStartWith(AsText, QStringLiteral("+OK="))) {
        if (AParams)
            AParams->SetParamsValue(
                PARAM_VALUE_QUERIED,
                DelStrs(AsText, {QStringLiteral("+OK="), QStringLiteral("\r"), QStringLiteral("\n")}));
        status = osSuccess;
    }
    if (AOrder)
        AOrder->setOrderStatus(status);
    return status;
}

TOrderStatus TMultiOrderParse::GetSaveOrder(TOrder* AOrder, const QString& AsText) {
    const TOrderStatus status = IsStartWith(AsText, QStringLiteral("+OK")) ? osSuccess : osFailure;
    if (AOrder)
        AOrder->setOrderStatus(status);
    return status;
}

TDevicePtr TMultiOrderParse::AddNewDev(TDevices* ADevs, const QString& AsText, const TrBinding& ABinding) {
    if (!ADevs)
        return nullptr;
    const QStringList fields = SplitByComma(AsText);
    if (fields.size() != 4)
        return nullptr;
    return ADevs->AddEx(fields.at(0), fields.at(1), fields.at(2), fields.at(3), ABinding);
}
