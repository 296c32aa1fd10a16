/*
 * Feeds thousands of generated receipts through one TMultiOrderParse, used through both its order
 * and its search interfaces, and checks that no call throws and that every result keeps the rules
 * the transports depend on. Gen is seeded from Seed() and makes five kinds of input: random text,
 * module-like replies built from the echoes of real orders, search datagrams, and mutations of the
 * last two. receipts() cycles through the five kinds by round number. hugeReceipts() feeds large
 * and degenerate inputs and expects exact counts. paramsRoundTrip() joins and splits random values
 * in TOdrParams. Any failure prints the seed and the escaped text so the run can be replayed.
 */
#include "model/ParseImpl.h"
#include "util/ProFun.h"

#include <QRandomGenerator>
#include <QtTest>

// Random and mutated receipts through the parsers: nothing may throw, hang or break the
// invariants the transports rely on. ATCONFIG_FUZZ_SEED replays a run.

namespace {

// Rounds per test. receipts() also sets its coverage floors from this number: with 4000 rounds it
// needs at least 401 answered orders and 81 devices.
constexpr int ROUNDS = 4000;

// Characters that matter to the parsers: line ends, commas, quotes, the reply prefixes, digits,
// hex letters and blanks. Characters that appear more than once, such as CR, LF, comma and quote,
// are drawn more often than the others.
const QString Pool = QStringLiteral("\r\n\r\n,,\"\"''+OK=AT+ERR.0123456789ABCDEFabcdef \t");

QString Escaped(const QString& s) {
    QString out;
    for (QChar c : s) {
        if (c.unicode() >= 32 && c.unicode() < 127 && c != '\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// Every random choice goes through Below() on one QRandomGenerator. The same seed therefore
// replays the same receipts, as long as the calls come in the same order.
class Gen {
public:
    explicit Gen(quint32 seed) : FRng(seed) {}

    // Returns a value uniform in [0, n). A zero or negative n returns 0 without drawing, so
    // callers such as Mutate() can pass the size of an empty string.
    int Below(int n) { return n <= 0 ? 0 : int(FRng.bounded(quint32(n))); }

    // With Below(6), three cases in six fall to the default, so half the characters come from
    // Pool. The rest are split evenly: a control character below 32, a lone surrogate half, or a
    // code unit from 128 up to 0xFF7F.
    QChar AnyChar() {
        switch (Below(6)) {
        case 0:
            return QChar(char16_t(Below(32))); // control characters, NUL included
        case 1:
            return QChar(char16_t(0xD800 + Below(0x800))); // lone surrogate halves
        case 2:
            return QChar(char16_t(128 + Below(0xFF00))); // beyond 7-bit
        default:
            return Pool.at(Below(int(Pool.size())));
        }
    }

    QString Random(int maxLen) {
        QString s;
        // The length is uniform over 0..maxLen inclusive, so Random(120) comes out empty about
        // once in 121 calls.
        const int n = Below(maxLen + 1);
        for (int i = 0; i < n; ++i)
            s += AnyChar();
        return s;
    }

    // What a module sends: echoes, reply lines, search replies, with their framing.
    QString Valid(const QStringList& echoes) {
        QString s;
        // Builds one to four pieces. Each piece, with equal chance, is a query echo with a +OK=
        // reply, an echo with a bare +OK padded by blank lines, an address line, or a +ERR line.
        const int n = 1 + Below(4);
        for (int i = 0; i < n; ++i) {
            switch (Below(4)) {
            case 0:
                s += echoes.at(Below(int(echoes.size()))) + QStringLiteral("\r\n+OK=") + Random(12) +
                     QStringLiteral("\r\n");
                break;
            case 1:
                s += echoes.at(Below(int(echoes.size()))) + QStringLiteral("\r\n\r\n+OK\r\n\r\n");
                break;
            case 2:
                // The first two octets go up to 299 and the last two up to 255, so some lines
                // carry an IP that IsIpStr-style checks must reject. Only the last hex digit of
                // the MAC varies.
                s += QStringLiteral("%1.%2.%3.%4,%5,%6,%7\r\n")
                         .arg(Below(300))
                         .arg(Below(300))
                         .arg(Below(256))
                         .arg(Below(256))
                         .arg(QStringLiteral("02A0B1C2D3E") + QString::number(Below(16), 16))
                         .arg(Random(6))
                         .arg(Random(4));
                break;
            default:
                s += QStringLiteral("+ERR=") + QString::number(Below(10)) + QStringLiteral("\r\n");
            }
        }
        return s;
    }

    // One search reply datagram, mostly well-formed.
    QString Search() {
        // Like the address line in Valid(), but the fields carry M and V prefixes and only the
        // first octet can pass 255 (up to 259). The line end is present only half the time, since
        // a datagram may come without one.
        return QStringLiteral("%1.%2.%3.%4,%5,%6,%7%8")
            .arg(Below(260))
            .arg(Below(256))
            .arg(Below(256))
            .arg(Below(256))
            .arg(QStringLiteral("02A0B1C2D3E") + QString::number(Below(16), 16))
            .arg(QStringLiteral("M") + Random(6))
            .arg(QStringLiteral("V") + Random(4))
            .arg(Below(2) ? QStringLiteral("\r\n") : QString());
    }

    // Applies one to four edits, each at a position in 0..size: insert a character, delete up to
    // four, copy a slice of up to nine characters from elsewhere, truncate, or overwrite one
    // character. Deleting or truncating can leave the string empty, and later steps still run on
    // it.
    QString Mutate(QString s) {
        const int steps = 1 + Below(4);
        for (int i = 0; i < steps; ++i) {
            const int at = Below(int(s.size()) + 1);
            switch (Below(5)) {
            case 0:
                s.insert(at, AnyChar());
                break;
            case 1:
                s.remove(at, 1 + Below(4));
                break;
            case 2:
                s.insert(at, s.mid(Below(int(s.size())), Below(10)));
                break;
            case 3:
                s.truncate(at);
                break;
            default:
                // The position may equal the size, where there is no character to overwrite.
                if (at < s.size())
                    s[at] = AnyChar();
            }
        }
        return s;
    }

private:
    QRandomGenerator FRng;
};

// Uses ATCONFIG_FUZZ_SEED when it parses as an unsigned number and a fixed value otherwise, so a
// plain run always sees the same inputs.
quint32 Seed() {
    bool ok = false;
    const quint32 fromEnv = qEnvironmentVariable("ATCONFIG_FUZZ_SEED").toUInt(&ok);
    return ok ? fromEnv : 20261213u;
}

} // namespace

class TestParseRobust : public QObject {
    Q_OBJECT
private slots:
    void receipts();
    void hugeReceipts();
    void paramsRoundTrip();
};

void TestParseRobust::receipts() {
    const quint32 seed = Seed();
    qInfo("seed %u", seed);
    Gen gen(seed);

    // One object answers through both interfaces, so its order side and its search side see the
    // same receipt in each round.
    auto parser = std::make_shared<TMultiOrderParse>(QStringLiteral("findmodule"));
    IParseOrderPtr orderParser = parser;
    IParseSearchPtr searchParser = parser;

    TOrders orders;
    QStringList echoes;
    // Five queries with three parameters each, with A listed twice so one word belongs to two
    // orders. Their send texts are the echoes Valid() builds replies from. They take indices 0 to
    // 4.
    for (const char* w : {"A", "NET", "WANN", "UART", "A"}) {
        auto q = orders.AddQuery(QString::fromLatin1(w));
        for (int i = 0; i < 3; ++i)
            q->Params().Add();
        echoes << q->sToSendText();
    }
    for (const char* v : {"1", "\"a b\",2", "1"})
        echoes << orders.AddSave(QStringLiteral("NET"), QString::fromLatin1(v))->sToSendText();
    // A manager order and a plain TOrder put orders of other classes into the list.
    std::dynamic_pointer_cast<TManagerOrder>(orders.AddEx(TManagerOrder::Class()))
        ->setSCmdWord(QStringLiteral("Z"));
    orders.AddEx(TOrder::Class());

    TDevices devs;
    TrBinding binding;
    binding.sPeerIP = QStringLiteral("127.0.0.1");
    int matched = 0, added = 0;

    for (int round = 0; round < ROUNDS; ++round) {
        QString text;
        switch (round % 5) {
        case 0:
            text = gen.Random(120);
            break;
        case 1:
            text = gen.Valid(echoes);
            break;
        case 2:
            text = gen.Mutate(gen.Valid(echoes));
            break;
        case 3:
            text = gen.Search();
            break;
        default:
            text = gen.Mutate(gen.Search());
        }
        // All checks for one receipt run inside a lambda. The try below then catches an exception
        // from any parser call, and a failing QVERIFY returns only from the lambda, leaving the
        // currentTestFailed() check to stop the loop.
        const auto check = [&]() {
            // sPriorRcv may change only when the text holds more than CR LF pairs, and then only
            // to a non-empty value without CR LF.
            const QString priorBefore = orders.sPriorRcv();
            const QList<TOrderPtr> answered = orderParser->GetArrOrder(&orders, text);
            // Removing CR LF pairs empties only text made of nothing else; a lone CR or LF remains
            // and does not count as empty.
            if (DelStr(text, QStringLiteral("\r\n")).isEmpty()) {
                // Nothing but line ends: no line, no change.
                QVERIFY(answered.isEmpty());
                QCOMPARE(orders.sPriorRcv(), priorBefore);
            }
            if (orders.sPriorRcv() != priorBefore)
                QVERIFY(!orders.sPriorRcv().isEmpty() &&
                        !orders.sPriorRcv().contains(QStringLiteral("\r\n")));
            // Each answered order must belong to orders and carry received text. Decoding that
            // text again must succeed exactly when it starts with +OK= for a query or +OK for a
            // save, and a query's stored status must equal the decoder's result.
            for (const TOrderPtr& order : answered) {
                QVERIFY(orders.Contains(order.get()));
                QVERIFY(!order->sNewRcv().isEmpty());
                if (auto q = OrderCast<TQueryOrder>(order)) {
                    const TOrderStatus st = orderParser->GetQueryOrder(q.get(), &q->Params(), q->sNewRcv());
                    QCOMPARE(st == osSuccess, q->sNewRcv().startsWith(QStringLiteral("+OK=")));
                    QCOMPARE(q->OrderStatus(), st);
                } else if (auto s = OrderCast<TSaveOrder>(order)) {
                    const TOrderStatus st = orderParser->GetSaveOrder(s.get(), s->sNewRcv());
                    QCOMPARE(st == osSuccess, s->sNewRcv().startsWith(QStringLiteral("+OK")));
                }
                ++matched;
            }
            // The decoders also meet raw text directly.
            orderParser->GetQueryOrder(OrderCast<TQueryOrder>(orders.GetItem(0)).get(),
                                       &OrderCast<TQueryOrder>(orders.GetItem(0))->Params(), text);
            // The results of these raw calls are ignored; only an exception fails here.
            orderParser->GetSaveOrder(orders.GetItem(5).get(), text);

            const int before = devs.Count();
            // A returned device must raise the count by exactly one and have an IP and a MAC that
            // pass the string checks. A null result must leave the count unchanged.
            const TDevicePtr dev = searchParser->AddNewDev(&devs, text, binding);
            if (dev) {
                QCOMPARE(devs.Count(), before + 1);
                QVERIFY(IsIpStr(dev->DsIp()));
                QVERIFY(IsMacStr(dev->DsMac()));
                ++added;
            } else {
                QCOMPARE(devs.Count(), before);
            }
            // Clearing past 50 devices keeps the list bounded over 4000 rounds while still letting
            // entries pile up between clears.
            if (devs.Count() > 50)
                devs.Clear();
        };
        try {
            check();
        } catch (...) {
            QFAIL(qPrintable(
                QStringLiteral("exception on receipt \"%1\" (seed %2)").arg(Escaped(text)).arg(seed)));
        }
        // The loop stops at the first failure and logs the receipt with its seed and round, so the
        // case can be replayed.
        if (QTest::currentTestFailed()) {
            qWarning("failing receipt \"%s\" (seed %u, round %d)", qPrintable(Escaped(text)), seed, round);
            return;
        }
    }
    qInfo("%d receipts, %d answered orders, %d devices", ROUNDS, matched, added);
    // The generator must really reach the matching and the registration paths.
    QVERIFY2(matched > ROUNDS / 10, qPrintable(QString::number(matched)));
    QVERIFY2(added > ROUNDS / 50, qPrintable(QString::number(added)));
}

void TestParseRobust::hugeReceipts() {
    // Built with an empty argument, unlike the one in receipts(), with 300 queries C0 to C299 that
    // take one parameter each.
    TMultiOrderParse parser{QString()};
    TOrders orders;
    for (int i = 0; i < 300; ++i)
        orders.AddQuery(QStringLiteral("C%1").arg(i))->Params().Add();
    QString text;
    // Sends 20000 echo and reply pairs, each echo ending in CR CR LF and cycling through all 300
    // words. Every pair must be answered, so repeated words in one long text all still match.
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("AT+C%1\r\r\n+OK=%2\r\n").arg(i % 300).arg(i);
    QCOMPARE(parser.GetArrOrder(&orders, text).size(), 20000);
    // A run of 1048576 CRs, 524288 CR LF pairs (the same number of characters) and a run of quotes
    // each answer no order.
    QCOMPARE(parser.GetArrOrder(&orders, QString(1 << 20, QLatin1Char('\r'))).size(), 0);
    QCOMPARE(parser.GetArrOrder(&orders, QStringLiteral("\r\n").repeated(1 << 19)).size(), 0);
    QCOMPARE(parser.GetArrOrder(&orders, QString(1 << 20, QLatin1Char('"'))).size(), 0);
    TDevices devs;
    QVERIFY(!parser.AddNewDev(&devs, QString(1 << 20, QLatin1Char('"')), TrBinding()));
    QVERIFY(!parser.AddNewDev(&devs, QStringLiteral(",").repeated(1 << 20), TrBinding()));
    auto q = OrderCast<TQueryOrder>(orders.GetItem(0));
    // A +OK= reply whose value is over a million quotes still decodes as success for query C0.
    QCOMPARE(parser.GetQueryOrder(q.get(), &q->Params(),
                                  QStringLiteral("+OK=") + QString(1 << 20, QLatin1Char('"'))),
             osSuccess);
}

// Any values survive joining and splitting; any text read settles after one write-back.
void TestParseRobust::paramsRoundTrip() {
    const quint32 seed = Seed();
    // Adding one to the seed gives this test a different stream from receipts() while staying
    // replayable from the same environment value.
    Gen gen(seed + 1);
    for (int round = 0; round < ROUNDS; ++round) {
        const int n = 1 + gen.Below(5);
        QStringList values;
        TOdrParams source;
        for (int i = 0; i < n; ++i) {
            // Between one and five random values, which may be empty or hold commas, quotes and
            // control characters, become source's changed values.
            values << gen.Random(8);
            source.Add()->setSParamChanged(values.last());
        }
        TOdrParams target;
        // Target has the same count, all set to x, so any value not written by SetParamsValue
        // shows up in the comparison.
        for (int i = 0; i < n; ++i)
            target.Add()->setSParamChanged(QStringLiteral("x"));
        target.SetParamsValue(PARAM_VALUE_CHANGED, source.sParamsChanged());
        QStringList got;
        for (int i = 0; i < n; ++i)
            got << target.GetItem(i)->sParamChanged();
        if (got != values)
            QFAIL(qPrintable(QStringLiteral("values \"%1\" came back as \"%2\" (seed %3)")
                                 .arg(Escaped(values.join(QChar(0x2016))), Escaped(got.join(QChar(0x2016))))
                                 .arg(seed)));

        // Mutating a valid joined string gives text close to the format, with broken quotes and
        // separators. written is what target makes of it, and reading written back must give
        // exactly written.
        const QString text = gen.Mutate(source.sParamsChanged());
        target.SetParamsValue(PARAM_VALUE_CHANGED, text);
        const QString written = target.sParamsChanged();
        target.SetParamsValue(PARAM_VALUE_CHANGED, written);
        if (target.sParamsChanged() != written)
            QFAIL(qPrintable(
                QStringLiteral("text \"%1\" does not settle (seed %2)").arg(Escaped(text)).arg(seed)));
    }
}

QTEST_GUILESS_MAIN(TestParseRobust)
#include "tst_parse_robust.moc"
