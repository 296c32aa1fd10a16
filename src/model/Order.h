#pragma once

#include "model/Param.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

enum TOrderStatus { osUnExecuted, osFailure, osSuccess, osWaitResult };

class TOrder;
class TOrders;
using TOrderPtr = std::shared_ptr<TOrder>;

// What a class reference is here: a unique record per order class that can also make an
// instance of that class. Kind decisions compare these records by address.
struct TOrderClassRec {
    const char* sClassName;
    TOrderPtr (*Create)();
};
using TOrderClass = const TOrderClassRec*;

// One AT command addressed to a device. Orders live in a TOrders list and are shared so
// that code pausing in a nested event loop can keep one alive; Collection() tells whether
// it still belongs to a list.
class TOrder : public std::enable_shared_from_this<TOrder> {
public:
    TOrder() = default;
    virtual ~TOrder() = default;
    TOrder(const TOrder&) = delete;
    TOrder& operator=(const TOrder&) = delete;

    static TOrderClass Class();

    QString sToSendText() const { return FsToSendText; }
    void setSToSendText(const QString& v);
    QString sNewRcv() const { return FsNewRcv; }
    void setSNewRcv(const QString& v) { FsNewRcv = v; }
    TOrderClass OrderClass() const { return FOrderClass; }
    void setOrderClass(TOrderClass v) { FOrderClass = v; }
    TOrderStatus OrderStatus() const { return FOrderStatus; }
    void setOrderStatus(TOrderStatus v) { FOrderStatus = v; }

    // The list holding this order; nullptr once the list has been cleared or freed.
    TOrders* Collection() const { return FCollection.load(); }

private:
    friend class TOrders;
    QString FsToSendText;
    QString FsNewRcv;
    TOrderClass FOrderClass = nullptr;
    TOrderStatus FOrderStatus = osUnExecuted;
    // Atomic because the last holder of a dropped device may free its list on a probe thread.
    std::atomic<TOrders*> FCollection{nullptr};
};

// The broadcast search request: the search word as it stands.
class TSearchOrder : public TOrder {
public:
    static TOrderClass Class();
    static QString EncodeToSend(const QString& AsSearchWord);

    QString sSearchWord() const { return FsSearchWord; }
    void setSSearchWord(const QString& v);

private:
    QString FsSearchWord;
};

// Reads the parameters of one catalogue command: "AT+%s\r".
class TQueryOrder : public TOrder {
public:
    static TOrderClass Class();
    static QString EncodeToSend(const QString& AsCmdWord);
    // Name of the command's row in the parameter grid.
    static QString GetCmdRowName(const QString& AsCmdWord);

    QString sCmdWord() const { return FsCmdWord; }
    void setSCmdWord(const QString& v);
    TOdrParams& Params() { return FParams; }
    const TOdrParams& Params() const { return FParams; }
    QString sCatg() const { return FsCatg; }
    void setSCatg(const QString& v) { FsCatg = v; }
    // Row visible in the grid; only such query orders go out in a batch.
    bool bExpand() const { return FbExpand; }
    void setBExpand(bool v) { FbExpand = v; }

private:
    QString FsCmdWord;
    TOdrParams FParams;
    QString FsCatg;
    bool FbExpand = false;
};

// Writes the parameters of one command: "AT+%s=%s\r" with the value text verbatim.
class TSaveOrder : public TOrder {
public:
    static TOrderClass Class();
    static QString EncodeToSend(const QString& AsCmdWord, const QString& AsParams);

    QString sCmdWord() const { return FsCmdWord; }
    TOdrParams& Params() { return FParams; }
    const TOdrParams& Params() const { return FParams; }
    // Stores the word, hands the values to the existing parameters (changed values) and
    // sets the text to send.
    void SetCmdParams(const QString& AsCmdWord, const QString& AsParams);
    // The value text as sent.
    QString sParams() const { return FsParams; }

private:
    QString FsCmdWord;
    QString FsParams;
    TOdrParams FParams;
};

// A command word without parameters: "AT+%s\r".
class TManagerOrder : public TOrder {
public:
    static TOrderClass Class();
    static QString EncodeToSend(const QString& AsCmdWord);

    QString sCmdWord() const { return FsCmdWord; }
    void setSCmdWord(const QString& v);

private:
    QString FsCmdWord;
};

// The order as T when its OrderClass is exactly T's class (a descendant's class does not
// count); nullptr otherwise, also when the object is not really a T.
template <class T> T* OrderCast(TOrder* AOrder) {
    if (!AOrder || AOrder->OrderClass() != T::Class())
        return nullptr;
    return dynamic_cast<T*>(AOrder);
}
template <class T> std::shared_ptr<T> OrderCast(const TOrderPtr& AOrder) {
    if (!AOrder || AOrder->OrderClass() != T::Class())
        return nullptr;
    return std::dynamic_pointer_cast<T>(AOrder);
}

// The ordered order list of one device.
class TOrders {
public:
    explicit TOrders(TOrderClass AItemClass = TOrder::Class());
    ~TOrders();
    TOrders(const TOrders&) = delete;
    TOrders& operator=(const TOrders&) = delete;

    TOrderClass ItemClass() const { return FItemClass; }

    // Last non-empty reply line seen for this list; kept across receipts and Clear().
    QString sPriorRcv() const { return FsPriorRcv; }
    void setSPriorRcv(const QString& v) { FsPriorRcv = v; }

    int Count() const { return int(FItems.size()); }
    // nullptr outside 0 .. Count() - 1.
    TOrderPtr GetItem(int Index) const;
    bool Contains(const TOrder* AOrder) const { return AOrder && AOrder->FCollection.load() == this; }

    // Appends a new order of class AOrderClass with OrderClass set to it; nullptr for a
    // null class.
    TOrderPtr AddEx(TOrderClass AOrderClass);
    std::shared_ptr<TQueryOrder> AddQuery(const QString& AsCmdWord);
    std::shared_ptr<TSaveOrder> AddSave(const QString& AsCmdWord, const QString& AsParams);
    // First order of kind TQueryOrder whose word equals AsCmdWord (case-sensitive).
    std::shared_ptr<TQueryOrder> FindQueryCmd(const QString& AsCmdWord) const;

    // Removes every order; sPriorRcv stays.
    void Clear();

    // Changes whenever an order joins or leaves the list or an order's text changes; unique
    // over all lists, so a cache keyed on it never mistakes one list for another.
    quint64 Version() const { return FiVersion; }

    std::vector<TOrderPtr>::const_iterator begin() const { return FItems.begin(); }
    std::vector<TOrderPtr>::const_iterator end() const { return FItems.end(); }

private:
    friend class TOrder;
    void Touch();

    TOrderClass FItemClass;
    quint64 FiVersion = 0;
    QString FsPriorRcv;
    std::vector<TOrderPtr> FItems;
};
