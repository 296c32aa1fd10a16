/*
 * Sends one UDP datagram as a raw Ethernet frame to a chosen MAC address. LinkSendUdp first checks
 * the datagram and packs it into a TrPrivFrame with BuildFrame. It then sends the frame itself
 * when the effective user is root, and otherwise passes the encoded frame to the privileged
 * helper. Each failure on either path becomes a TrLinkOutcome whose text SendRefusal builds from
 * the status, the field at fault and the system error.
 */
#include "transport/LinkSend.h"

#include "privhelper/LinkFrame.h"
#include "util/PrivHelperCall.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
// Names the frame field that a failed send blames; any index past the named ones is reported as
// the payload.
const char* FieldName(std::size_t AiField) {
    switch (AiField) {
    case pffInterface:
        return "interface";
    case pffMac:
        return "MAC";
    case pffSource:
        return "source address";
    case pffDestination:
        return "destination address";
    case pffPort:
        return "port";
    default:
        return "payload";
    }
}

TrLinkOutcome Refused(const QString& AsWhy) {
    return {TLinkResult::Refused, AsWhy};
}

// The interface that holds the local address.
bool InterfaceOf(const QString& AsIp, QNetworkInterface& AOut) {
    // The first interface with an address entry equal to AsIp wins.
    const QHostAddress want(AsIp);
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (e.ip() == want) {
                AOut = i;
                return true;
            }
    return false;
}

bool BuildFrame(const TrLinkDatagram& ADatagram, const QByteArray& APayload, TrPrivFrame& AOut,
                QString& AsWhy) {
    QNetworkInterface iface;
    if (!InterfaceOf(ADatagram.sLocalIp, iface)) {
        AsWhy = QStringLiteral("no interface holds the local address %1").arg(ADatagram.sLocalIp);
        return false;
    }
    const QByteArray name = iface.name().toLatin1();
    // The name must be non-empty and strictly shorter than the fixed name buffer it is copied into
    // below.
    if (name.isEmpty() || name.size() >= int(PRIV_IFNAME_SIZE)) {
        AsWhy = QStringLiteral("interface name \"%1\" is too long").arg(iface.name());
        return false;
    }
    const QByteArray mac = QByteArray::fromHex(ADatagram.sMac.toLatin1());
    // Both checks are needed: the text must be exactly 12 characters and also decode to 6 bytes,
    // so a form with separators such as "aa:bb:cc:dd:ee:ff" (17 characters) is refused.
    if (ADatagram.sMac.size() != 12 || mac.size() != 6) {
        AsWhy = QStringLiteral("\"%1\" is no MAC address").arg(ADatagram.sMac);
        return false;
    }
    if (APayload.isEmpty() || size_t(APayload.size()) > PRIV_MAX_PAYLOAD) {
        AsWhy = QStringLiteral("%1 bytes do not fit one frame (1 to %2)")
                    .arg(APayload.size())
                    .arg(PRIV_MAX_PAYLOAD);
        return false;
    }
    bool okSrc = false, okDst = false;
    // toIPv4Address clears its flag for IPv6 or unparsable text, so both addresses must be IPv4.
    AOut.FiSrcAddr = QHostAddress(ADatagram.sLocalIp).toIPv4Address(&okSrc);
    AOut.FiDstAddr = QHostAddress(ADatagram.sPeerIp).toIPv4Address(&okDst);
    if (!okSrc || !okDst) {
        AsWhy = QStringLiteral("%1 -> %2: no IPv4 addresses").arg(ADatagram.sLocalIp, ADatagram.sPeerIp);
        return false;
    }
    AOut.FiIfIndex = std::uint32_t(iface.index());
    std::memcpy(AOut.FsIfName, name.constData(), size_t(name.size()));
    std::memcpy(AOut.FMac, mac.constData(), 6);
    AOut.FiPort = ADatagram.iPort;
    AOut.FPayload.assign(APayload.begin(), APayload.end());
    return true;
}

QString SendRefusal(TPrivStatus AStatus, int AiErr, std::size_t AiField) {
    QString why = QLatin1String(PrivStatusText(AStatus));
    // For a failed send or a system error the field index is not named.
    if (AStatus != psSendFailed && AStatus != psSystem)
        why += QStringLiteral(" (%1)").arg(QLatin1String(FieldName(AiField)));
    if (AiErr)
        why += QStringLiteral(": %1").arg(SysErrorText(AiErr));
    return why;
}
} // namespace

TrLinkOutcome LinkSendUdp(const TrLinkDatagram& ADatagram, const QByteArray& APayload) {
    TrPrivFrame frame;
    QString why;
    if (!BuildFrame(ADatagram, APayload, frame, why))
        return Refused(why);
    // Only the effective user id is checked here.
    if (::geteuid() == 0) {
        int err = 0;
        std::size_t field = 0;
        const TPrivStatus st = SendPrivFrame(frame, &err, &field);
        if (st == psOk)
            return {TLinkResult::Sent, QString()};
        return Refused(SendRefusal(st, err, field));
    }
    TrPrivReply reply;
    QList<int> fds;
    TrPrivFailure fail;
    const bool called = CallPrivHelper(EncodePrivFrameRequest(frame), reply, fds, fail);
    // A frame request is answered without descriptors; any passed along are not ours to keep.
    for (int f : fds)
        ::close(f);
    const QString need =
        QStringLiteral("addressing one of several modules that share an address needs root or %1");
    if (!called) {
        // The helper could not be run at all; its remedy fills the %1 in the message above.
        if (fail.bNotRun)
            return {TLinkResult::NoPrivilege,
                    QStringLiteral("%1: %2").arg(fail.sWhy, need.arg(fail.sRemedy))};
        return Refused(fail.sWhy);
    }
    if (reply.FStatus == psOk)
        return {TLinkResult::Sent, QString()};
    // The helper ran, but the kernel refused the raw send with EPERM or EACCES, so this is
    // reported as missing privilege with the command that grants it, not as a refusal.
    if (reply.FStatus == psSendFailed && (reply.FiErrno == EPERM || reply.FiErrno == EACCES))
        return {TLinkResult::NoPrivilege,
                QStringLiteral("%1 lacks cap_net_raw (the package atconfig gives it when installed; as root: "
                               "setcap cap_net_bind_service,cap_net_raw+ep %1)")
                    .arg(PrivHelperPath())};
    return Refused(QStringLiteral("the helper refused: %1")
                       .arg(SendRefusal(reply.FStatus, reply.FiErrno, reply.FiIndex)));
}
