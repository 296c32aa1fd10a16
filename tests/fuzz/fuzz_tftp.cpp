// The TFTP server's packets: a request on the listening port (read with options, write,
// garbage) and, for a transfer it would grant, the peer's ACK and ERROR packets.
#include "FuzzSupport.h"
#include "fwup/TftpPacket.h"

#include <QtEndian>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QList<QByteArray> pieces = FuzzPieces(AData, ASize, '\xFF');
    const Tftp::TRequest req = Tftp::ParseRequest(pieces.first());
    if (req.Kind != Tftp::TRequest::Read) {
        FUZZ_CHECK(req.Options.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!req.FileName.isEmpty() && !req.FileName.contains('\0'));
    FUZZ_CHECK(req.Mode == "octet" || req.Mode == "netascii");
    for (const qint64 total : {qint64(-1), qint64(0), qint64(1) << 40}) {
        const Tftp::TGrant g = Tftp::Negotiate(req, total, 1000);
        FUZZ_CHECK(g.Blksize >= Tftp::MIN_BLKSIZE && g.Blksize <= Tftp::MAX_BLKSIZE);
        FUZZ_CHECK(g.TimeoutMs >= 1000 && g.TimeoutMs <= 255000);
        if (!g.Oack.isEmpty()) {
            FUZZ_CHECK(qFromBigEndian<quint16>(g.Oack.constData()) == Tftp::OACK);
            FUZZ_CHECK(g.Oack.endsWith('\0') && g.Oack.count('\0') % 2 == 1); // opcode high byte
        }
    }
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const Tftp::TReply r = Tftp::ParseReply(pieces[i].constData(), pieces[i].size());
        if (pieces[i].size() < 4)
            FUZZ_CHECK(r.Kind == Tftp::TReply::Ignore);
        FUZZ_CHECK(!r.Message.contains(QLatin1Char('\n')) && !r.Message.contains(QLatin1Char('\r')));
    }
    return 0;
}
