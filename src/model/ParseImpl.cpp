/*
 * Matches echoed reply lines to orders, decodes query and set replies by their "+OK" prefix, and
 * turns four-field search replies into devices. GetArrOrder keeps a map from order text to list
 * position for the last order list it saw, and rebuilds it only when the list pointer or its
 * Version changes. The previous reply line is carried across calls in the list's sPriorRcv, so an
 * echo that ended one datagram still matches the reply that opens the next.
 */
#include "model/ParseImpl.h"

#include "util/ProFun.h"

#include <QHash>
#include <QStringList>

namespace {

// Both are removed from order texts and from the prior line before lookup, so a sent "AT+VER\r"
// and an echoed line "AT+VER" give the same key.
const QStringList LineEnds{QStringLiteral("\r"), QStringLiteral("\n")};

} // namespace

TMultiOrderParse::TMultiOrderParse(const QString& AsSearchWord) : FsSearchWord(AsSearchWord) {}

QList<TOrderPtr> TMultiOrderParse::GetArrOrder(TOrders* AOrders, const QString& AsText) {
    QList<TOrderPtr> result;
    if (!AOrders || AsText.isEmpty())
        return result;

    // The list cannot change during one call; it is indexed again only after it changed.
    if (FIndexedList != AOrders || FiIndexedVersion != AOrders->Version()) {
        FFirstByText.clear();
        FFirstByText.reserve(AOrders->Count());
        for (int i = 0; i < AOrders->Count(); ++i) {
            const QString text = DelStrs(AOrders->GetItem(i)->sToSendText(), LineEnds);
            // When two orders send the same text, only the first position is kept, so a matching
            // reply always goes to the earlier order.
            if (!FFirstByText.contains(text))
                FFirstByText.insert(text, i);
        }
        FIndexedList = AOrders;
        FiIndexedVersion = AOrders->Version();
    }

    // A text ending in CR LF leaves an empty last part; it is skipped below without touching
    // sPriorRcv.
    const QStringList lines = AsText.split(QStringLiteral("\r\n"), Qt::KeepEmptyParts);
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        // The key is the previous line, not this one. For the lines "AT+A" and "5", "5" finds the
        // order sending "AT+A" and gets "5" as its reply.
        const auto hit = FFirstByText.constFind(DelStrs(AOrders->sPriorRcv(), LineEnds));
        if (hit != FFirstByText.constEnd()) {
            const TOrderPtr order = AOrders->GetItem(hit.value());
            order->setSNewRcv(line);
            result << order;
        }
        // Every non-empty line becomes the prior line, replies included, so only the line right
        // after an echo is matched to that echo.
        AOrders->setSPriorRcv(line);
    }
    return result;
}

TOrderStatus TMultiOrderParse::GetQueryOrder(TQueryOrder* AOrder, TOdrParams* AParams,
                                             const QString& AsText) {
    TOrderStatus status = osFailure;
    if (IsStartWith(AsText, QStringLiteral("+OK="))) {
        // For "+OK=80" the queried value stored is "80". Without the prefix, nothing is stored and
        // the status stays osFailure.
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
    // Any text beginning with "+OK" counts as success, "+OK=..." replies included.
    const TOrderStatus status = IsStartWith(AsText, QStringLiteral("+OK")) ? osSuccess : osFailure;
    if (AOrder)
        AOrder->setOrderStatus(status);
    return status;
}

TDevicePtr TMultiOrderParse::AddNewDev(TDevices* ADevs, const QString& AsText, const TrBinding& ABinding) {
    if (!ADevs)
        return nullptr;
    const QStringList fields = SplitByComma(AsText);
    // Fewer or more than four comma-separated fields give nullptr. Whether the IP and MAC are
    // accepted is left to AddEx.
    if (fields.size() != 4)
        return nullptr;
    return ADevs->AddEx(fields.at(0), fields.at(1), fields.at(2), fields.at(3), ABinding);
}

QString SearchReplyMac(const QString& AsText) {
    const QStringList fields = SplitByComma(AsText);
    // Unlike AddNewDev, this checks the form of the IP and MAC itself before returning the MAC
    // unchanged.
    if (fields.size() != 4 || !IsIpStr(fields.at(0)) || !IsMacStr(fields.at(1), QString()))
        return QString();
    return fields.at(1);
}
