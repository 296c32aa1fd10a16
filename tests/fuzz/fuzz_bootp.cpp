// BOOTP requests on port 67: the server's filter, then an upgrade procedure waiting for its
// module's request checks MAC and firmware tag and answers. A procedure that has answered or
// ended is replaced, so each input meets a waiting one.
#include "FakeFwUpSubject.h"
#include "FuzzSupport.h"
#include "fwup/Bootp.h"
#include "fwup/DevFwUp.h"
#include "settings/IniFwUp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
const QString MAC = QStringLiteral("02A0B1C2D3E4");
const QString DEV_IP = QStringLiteral("192.168.1.50");
const QString SVR_IP = QStringLiteral("192.168.1.7");

struct TProcedure {
    std::shared_ptr<TFakeFwUpSubject> subject = std::make_shared<TFakeFwUpSubject>();
    std::shared_ptr<TDevFwUp> proc;
};

std::unique_ptr<TProcedure> start(const QString& AsFile) {
    auto p = std::make_unique<TProcedure>();
    p->proc = TDevFwUp::Create(p->subject);
    p->proc->SetClock([] { return qint64(0); });
    p->proc->ParamInit(AsFile, MAC, DEV_IP, SVR_IP, 0);
    p->proc->cxButtonStartUpClick();
    return p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    FuzzApp();
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString f = dir.filePath(QStringLiteral("fw.bin"));
        QFile out(f);
        if (out.open(QIODevice::WriteOnly))
            out.write("AB12firmware");
        return f;
    }();
    static std::unique_ptr<TProcedure> p;
    if (!p || !p->proc->GetbEnable() || !p->subject->replies.isEmpty()) {
        if (p) {
            p->proc->SetbEnable(false);
            p->subject->observers.clear(); // as the dialog does when it closes
        }
        p.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        IniFwUp = TIniFwUp();
        p = start(file);
    }
    const QByteArray bytes = FuzzBytes(AData, ASize);
    TBootpPacket pkt;
    if (!pkt.FromBytes(bytes)) {
        FUZZ_CHECK(bytes.size() != TBootpPacket::SIZE);
        return 0;
    }
    FUZZ_CHECK(pkt.ToBytes() == bytes);
    if (!IsBootpRequest(pkt))
        return 0;
    p->proc->HandleBootpPkt(pkt, TIdSocketHandle{SVR_IP, 67, QStringLiteral("0.0.0.0"), 68, 0});
    for (const auto& reply : p->subject->replies) {
        TBootpPacket r;
        FUZZ_CHECK(r.FromBytes(reply.first));
        FUZZ_CHECK(r.ucOp == TBootpPacket::BOOTREPLY && BootpFieldIp(r.ulYIAddr) == DEV_IP);
    }
    QCoreApplication::processEvents();
    return 0;
}
