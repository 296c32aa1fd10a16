#pragma once

#include "model/Device.h"
#include "model/Order.h"

#include <QList>
#include <QString>

#include <memory>

// Parsers are shared: the transport holds one reference of each interface, and a parser
// ends with its last reference. No operation throws on any input.

// Turns text received from a known device into answered orders and their results.
class IParseOrder {
public:
    virtual ~IParseOrder() = default;
    // The orders of AOrders answered by AsText, once per reply line, in line order; each
    // one's sNewRcv holds its reply line. Updates sPriorRcv of AOrders.
    virtual QList<TOrderPtr> GetArrOrder(TOrders* AOrders, const QString& AsText) = 0;
    // Decodes a query reply line into AParams (queried values) and the order's status.
    virtual TOrderStatus GetQueryOrder(TQueryOrder* AOrder, TOdrParams* AParams, const QString& AsText) = 0;
    // Decodes a set reply line into the order's status.
    virtual TOrderStatus GetSaveOrder(TOrder* AOrder, const QString& AsText) = 0;
};

// Turns a search reply from an unknown sender into a registered device.
class IParseSearch {
public:
    virtual ~IParseSearch() = default;
    // The new device, or nullptr when the reply is not exactly IP, MAC, name and version
    // or the IP or MAC is rejected.
    virtual TDevicePtr AddNewDev(TDevices* ADevs, const QString& AsText, const TrBinding& ABinding) = 0;
};

using IParseOrderPtr = std::shared_ptr<IParseOrder>;
using IParseSearchPtr = std::shared_ptr<IParseSearch>;
