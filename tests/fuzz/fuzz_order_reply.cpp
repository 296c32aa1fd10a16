// Reply matching and decoding over an order list: datagrams (pieces cut at 0x01) from a known
// module go through GetArrOrder; each answered order's line through GetQueryOrder or
// GetSaveOrder. A piece after 0x02 adds a query order with that text, so the index is rebuilt
// (16 at most: each rebuild walks the whole list, and a transport adds orders in batches).
#include "FuzzSupport.h"
#include "model/ParseImpl.h"
#include "settings/Public.h"

namespace {
void addQuery(TOrders& AOrders, const QString& AsWord, int AiParams) {
    const auto q = AOrders.AddQuery(AsWord);
    for (int i = 0; i < AiParams; ++i)
        q->Params().Add();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const auto parser = std::make_shared<TMultiOrderParse>(QString::fromLatin1(DEFAULT_SEARCH_WORD));
    TOrders orders;
    addQuery(orders, QStringLiteral("WMODE"), 1);
    addQuery(orders, QStringLiteral("UART"), 5);
    addQuery(orders, QStringLiteral("NETP"), 4);
    addQuery(orders, QStringLiteral("UART"), 5); // a repeated text: the first one answers
    orders.AddSave(QStringLiteral("UART"), QStringLiteral("115200,8,NONE,1,NFC"));
    orders.AddSave(QStringLiteral("NAME"), QStringLiteral("\"a,b\""));
    orders.AddEx(TManagerOrder::Class());
    int added = 0;
    for (const QByteArray& piece : FuzzPieces(AData, ASize, '\x01')) {
        if (piece.startsWith('\x02') && added++ < 16) {
            addQuery(orders, QString::fromUtf8(piece.mid(1)), piece.size() % 4);
            continue;
        }
        // Received UDP bytes above 127 become U+FFFD; other transports hand over any text.
        const QString text = QString::fromUtf8(piece);
        for (const TOrderPtr& o : parser->GetArrOrder(&orders, text)) {
            FUZZ_CHECK(orders.Contains(o.get()));
            if (auto q = OrderCast<TQueryOrder>(o)) {
                const TOrderStatus st = parser->GetQueryOrder(q.get(), &q->Params(), q->sNewRcv());
                FUZZ_CHECK(st == osSuccess || st == osFailure);
                FUZZ_CHECK(q->OrderStatus() == st);
                (void)q->Params().sParamsQueried();
            } else {
                const TOrderStatus st = parser->GetSaveOrder(o.get(), o->sNewRcv());
                FUZZ_CHECK(st == osSuccess || st == osFailure);
            }
        }
    }
    return 0;
}
