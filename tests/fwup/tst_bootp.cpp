/*
 * Tests the BOOTP record and the mode-switch datagram builder. Each of the 22 fields is filled
 * through its own address, and the test checks where that pattern lands in the 300-byte image from
 * ToBytes. It also checks the network-order helpers and that FromBytes accepts only a 300-byte
 * input. Finally, MakeModeSwitchPkt must build a 30-byte datagram from a six-byte MAC and return
 * nothing for any other length.
 */
#include "fwup/Bootp.h"
#include "util/ProFun.h"

#include <QtTest>

class TstBootp : public QObject {
    Q_OBJECT
private slots:
    void fieldOffsets_data();
    void fieldOffsets();
    void networkOrder();
    void fromBytesNeedsExactSize_data();
    void fromBytesNeedsExactSize();
    void modeSwitchDatagram();
    void modeSwitchNeedsSixBytes();
};

// Each field written through the record must land at its wire offset.
void TstBootp::fieldOffsets_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("field");
    // The three arrays pair up by index. For example, pucCHAddr starts at 28 and runs 16 bytes to
    // 44, where pcSName begins, and PxeUseSet at 246 plus 54 bytes ends exactly at 300, the record
    // size checked below.
    const int offs[] = {0,  1,  2,   3,   4,   8,   10,  12,  16,  20,  24,
                        28, 44, 108, 236, 237, 238, 239, 240, 241, 242, 246};
    const int sizes[] = {1, 1, 1, 1, 4, 2, 2, 4, 4, 4, 4, 16, 64, 128, 1, 1, 1, 1, 1, 1, 4, 54};
    const char* names[] = {"ucOp",    "ucHType",  "ucHLen",   "ucHops",   "ulXID",    "usSecs",
                           "usFlags", "ulCIAddr", "ulYIAddr", "ulSIAddr", "ulGIAddr", "pucCHAddr",
                           "pcSName", "pcFile",   "bootpb1",  "bootpb2",  "bootpb3",  "bootpb4",
                           "bootpb5", "bootpb6",  "NiAddr",   "PxeUseSet"};
    // The row's field number is the index into the pointer table in fieldOffsets, so both tables
    // must keep the same order.
    for (int i = 0; i < 22; ++i)
        QTest::newRow(names[i]) << offs[i] << sizes[i] << i;
}

void TstBootp::fieldOffsets() {
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(int, field);
    TBootpPacket p;
    // The order must match the names in fieldOffsets_data. The byte check below relies on a fresh
    // TBootpPacket serialising to zeros everywhere except the field being filled.
    quint8* fields[] = {&p.ucOp,
                        &p.ucHType,
                        &p.ucHLen,
                        &p.ucHops,
                        reinterpret_cast<quint8*>(&p.ulXID),
                        reinterpret_cast<quint8*>(&p.usSecs),
                        reinterpret_cast<quint8*>(&p.usFlags),
                        reinterpret_cast<quint8*>(&p.ulCIAddr),
                        reinterpret_cast<quint8*>(&p.ulYIAddr),
                        reinterpret_cast<quint8*>(&p.ulSIAddr),
                        reinterpret_cast<quint8*>(&p.ulGIAddr),
                        p.pucCHAddr,
                        reinterpret_cast<quint8*>(p.pcSName),
                        reinterpret_cast<quint8*>(p.pcFile),
                        &p.bootpb1,
                        &p.bootpb2,
                        &p.bootpb3,
                        &p.bootpb4,
                        &p.bootpb5,
                        &p.bootpb6,
                        reinterpret_cast<quint8*>(&p.NiAddr),
                        p.PxeUseSet};
    // The pattern is written through the member's own address, so finding it at the wire offset
    // shows the record's layout equals the wire layout.
    std::memset(fields[field], 0x5A, size_t(size));
    const QByteArray b = p.ToBytes();
    QCOMPARE(b.size(), 300);
    // Every byte outside [offset, offset+size) must stay zero, so a field that spills into a
    // neighbour fails the test.
    for (int i = 0; i < 300; ++i) {
        const bool inside = i >= offset && i < offset + size;
        QCOMPARE(quint8(b[i]), quint8(inside ? 0x5A : 0));
    }
}

void TstBootp::networkOrder() {
    TBootpPacket p;
    // BootpToNet32 must store the value so that its bytes read 01 02 03 04 at offset 4, whatever
    // the host byte order.
    p.ulXID = BootpToNet32(0x01020304);
    p.usFlags = BootpToNet16(0x8000);
    p.ulYIAddr = BootpIpField(QStringLiteral("192.168.1.50"));
    const QByteArray b = p.ToBytes();
    QCOMPARE(b.mid(4, 4), QByteArray::fromHex("01020304"));
    QCOMPARE(b.mid(10, 2), QByteArray::fromHex("8000"));
    QCOMPARE(b.mid(16, 4), QByteArray::fromHex("c0a80132"));
    QCOMPARE(BootpFieldIp(p.ulYIAddr), QStringLiteral("192.168.1.50"));
    QCOMPARE(BootpNet32(p.ulXID), 0x01020304u);
    // An address that cannot be parsed gives 0.
    QCOMPARE(BootpIpField(QStringLiteral("not an address")), 0u);
}

void TstBootp::fromBytesNeedsExactSize_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("ok");
    QTest::newRow("300") << 300 << true;
    QTest::newRow("299") << 299 << false;
    // Inputs that are too long are refused just like short ones.
    QTest::newRow("548") << 548 << false;
    QTest::newRow("empty") << 0 << false;
}

void TstBootp::fromBytesNeedsExactSize() {
    QFETCH(int, size);
    QFETCH(bool, ok);
    // The 0x11 fill tells a successful copy apart from the zeroed default; a refused input must
    // leave the record all zeros.
    QByteArray in(size, char(0x11));
    TBootpPacket p;
    QCOMPARE(p.FromBytes(in), ok);
    QCOMPARE(p.ToBytes(), ok ? in : QByteArray(300, 0));
}

void TstBootp::modeSwitchDatagram() {
    const QByteArray pkt = MakeModeSwitchPkt(HexStrToBytes(QStringLiteral("02A0B1C2D3E4")));
    // 30 bytes are six 0xAA bytes followed by four copies of the six-byte MAC.
    QCOMPARE(pkt.size(), 30);
    QCOMPARE(
        BytesToHexStr(pkt, QStringLiteral(" ")).trimmed(),
        QStringLiteral(
            "AA AA AA AA AA AA 02 A0 B1 C2 D3 E4 02 A0 B1 C2 D3 E4 02 A0 B1 C2 D3 E4 02 A0 B1 C2 D3 E4"));
}

void TstBootp::modeSwitchNeedsSixBytes() {
    // Both one byte short and one byte over give an empty datagram.
    QVERIFY(MakeModeSwitchPkt(QByteArray(5, 1)).isEmpty());
    QVERIFY(MakeModeSwitchPkt(QByteArray(7, 1)).isEmpty());
}

QTEST_GUILESS_MAIN(TstBootp)
#include "tst_bootp.moc"
