/*
 * Gives each order class one static record holding its name and a factory, and keeps the ordered
 * order list of a device. Class() returns the record's address; AddEx stamps that address on each
 * new order, which is what lets OrderCast recognise the order later by exact class. Setting a
 * command word or its parameters re-encodes the text to send. That re-encoding, like adding or
 * clearing orders, moves the owning list's version through Touch. Clear detaches every order
 * before dropping it, so an order still held elsewhere then reports no list.
 */
#include "model/Order.h"

namespace {

// The factory stored in each record; one instantiation per class, so a record's Create makes
// exactly its own type.
template <class T> TOrderPtr MakeOrder() {
    return std::make_shared<T>();
}

// These records last for the whole program, and their addresses are the class identities that
// OrderCast compares. Each class therefore needs exactly one record.
const TOrderClassRec OrderRec{"TOrder", &MakeOrder<TOrder>};
const TOrderClassRec SearchOrderRec{"TSearchOrder", &MakeOrder<TSearchOrder>};
const TOrderClassRec QueryOrderRec{"TQueryOrder", &MakeOrder<TQueryOrder>};
const TOrderClassRec SaveOrderRec{"TSaveOrder", &MakeOrder<TSaveOrder>};
const TOrderClassRec ManagerOrderRec{"TManagerOrder", &MakeOrder<TManagerOrder>};

} // namespace

TOrderClass TOrder::Class() {
    return &OrderRec;
}
TOrderClass TSearchOrder::Class() {
    return &SearchOrderRec;
}
TOrderClass TQueryOrder::Class() {
    return &QueryOrderRec;
}
TOrderClass TSaveOrder::Class() {
    return &SaveOrderRec;
}
TOrderClass TManagerOrder::Class() {
    return &ManagerOrderRec;
}

// The search word goes out unchanged, with no AT prefix and no carriage return, unlike the command
// orders.
QString TSearchOrder::EncodeToSend(const QString& AsSearchWord) {
    return AsSearchWord;
}

void TSearchOrder::setSSearchWord(const QString& v) {
    FsSearchWord = v;
    setSToSendText(EncodeToSend(v));
}

// For example, the word "ABC" gives "AT+ABC\r".
QString TQueryOrder::EncodeToSend(const QString& AsCmdWord) {
    return QStringLiteral("AT+") + AsCmdWord + QLatin1Char('\r');
}

QString TQueryOrder::GetCmdRowName(const QString& AsCmdWord) {
    return QStringLiteral("cxGrid_Cmd_") + AsCmdWord;
}

void TQueryOrder::setSCmdWord(const QString& v) {
    FsCmdWord = v;
    setSToSendText(EncodeToSend(v));
}

// For example, the word "ABC" with the values "1,x y" gives "AT+ABC=1,x y\r".
QString TSaveOrder::EncodeToSend(const QString& AsCmdWord, const QString& AsParams) {
    // Concatenated, not arg(): a "%1" inside a value must go out as it stands.
    return QStringLiteral("AT+") + AsCmdWord + QLatin1Char('=') + AsParams + QLatin1Char('\r');
}

void TSaveOrder::SetCmdParams(const QString& AsCmdWord, const QString& AsParams) {
    FsCmdWord = AsCmdWord;
    FsParams = AsParams;
    // The values only land in parameters already added; SetParamsValue creates none, so with an
    // empty parameter list only FsParams keeps the text.
    FParams.SetParamsValue(PARAM_VALUE_CHANGED, AsParams);
    setSToSendText(EncodeToSend(AsCmdWord, AsParams));
}

QString TManagerOrder::EncodeToSend(const QString& AsCmdWord) {
    return QStringLiteral("AT+") + AsCmdWord + QLatin1Char('\r');
}

void TManagerOrder::setSCmdWord(const QString& v) {
    FsCmdWord = v;
    setSToSendText(EncodeToSend(v));
}

TOrders::TOrders(TOrderClass AItemClass) : FItemClass(AItemClass) {}

// Clearing here detaches any order that outlives the list, so its Collection() never points at a
// freed list.
TOrders::~TOrders() {
    Clear();
}

void TOrder::setSToSendText(const QString& v) {
    FsToSendText = v;
    // Only an order still in a list bumps that list's version. The pointer is loaded once, so the
    // test and the call use the same list.
    if (TOrders* list = FCollection.load())
        list->Touch();
}

void TOrders::Touch() {
    // One counter serves every list, so a version number never repeats across lists: if list A
    // takes 5, list B's next Touch takes 6.
    static std::atomic<quint64> next{0};
    FiVersion = ++next;
}

TOrderPtr TOrders::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[size_t(Index)];
}

TOrderPtr TOrders::AddEx(TOrderClass AOrderClass) {
    if (!AOrderClass || !AOrderClass->Create)
        return nullptr;
    TOrderPtr order = AOrderClass->Create();
    if (!order)
        return nullptr;
    // Stamping the class is what makes OrderCast accept this order. The status starts as
    // unexecuted and the back pointer is set before the list is touched.
    order->FOrderClass = AOrderClass;
    order->FOrderStatus = osUnExecuted;
    order->FCollection = this;
    FItems.push_back(order);
    Touch();
    return order;
}

std::shared_ptr<TQueryOrder> TOrders::AddQuery(const QString& AsCmdWord) {
    // The cast matches because AddEx stamped the query class; setting the word then fills the send
    // text and touches the list again.
    auto order = OrderCast<TQueryOrder>(AddEx(TQueryOrder::Class()));
    order->setSCmdWord(AsCmdWord);
    return order;
}

std::shared_ptr<TSaveOrder> TOrders::AddSave(const QString& AsCmdWord, const QString& AsParams) {
    auto order = OrderCast<TSaveOrder>(AddEx(TSaveOrder::Class()));
    order->SetCmdParams(AsCmdWord, AsParams);
    return order;
}

std::shared_ptr<TQueryOrder> TOrders::FindQueryCmd(const QString& AsCmdWord) const {
    // OrderCast skips every other kind, so a save order with the same word never matches.
    for (const TOrderPtr& order : FItems)
        if (auto query = OrderCast<TQueryOrder>(order); query && query->sCmdWord() == AsCmdWord)
            return query;
    return nullptr;
}

void TOrders::Clear() {
    // Back pointers are cleared before the orders are dropped, so holders elsewhere see no list;
    // sPriorRcv is left as it was.
    for (const TOrderPtr& order : FItems)
        order->FCollection = nullptr;
    FItems.clear();
    Touch();
}
