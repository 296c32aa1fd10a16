#pragma once

#include "model/Parse.h"

#include <QHash>

// Reply matching for echoed AT commands: the first non-empty line after a line repeating an
// order's text is that order's reply. Make it with std::make_shared and hand the same
// object out as both interfaces.
class TMultiOrderParse : public IParseOrder, public IParseSearch {
public:
    explicit TMultiOrderParse(const QString& AsSearchWord);

    QString sSearchWord() const { return FsSearchWord; }

    QList<TOrderPtr> GetArrOrder(TOrders* AOrders, const QString& AsText) override;
    TOrderStatus GetQueryOrder(TQueryOrder* AOrder, TOdrParams* AParams, const QString& AsText) override;
    TOrderStatus GetSaveOrder(TOrder* AOrder, const QString& AsText) override;
    TDevicePtr AddNewDev(TDevices* ADevs, const QString& AsText, const TrBinding& ABinding) override;

private:
    QString FsSearchWord;
    // The first order of each prepared text, by position, for the list seen last: a list of
    // thousands of orders answered in many datagrams is indexed once.
    const TOrders* FIndexedList = nullptr;
    quint64 FiIndexedVersion = 0;
    QHash<QString, int> FFirstByText;
};

// The MAC of a valid search reply (IP, MAC, name and version, the IP and MAC well formed) as
// the module wrote it; empty for any other text.
QString SearchReplyMac(const QString& AsText);
