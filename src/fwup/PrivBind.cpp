/*
 * Turns a list of IPv4 UDP addresses and ports into bound socket descriptors by asking a separate
 * privileged helper process, returning all of them in request order or none. Ask checks the
 * entries, encodes the request, calls the helper and checks its reply, recording any failure in a
 * TFailure. PrivBindUdp wraps Ask: on failure it closes whatever descriptors arrived and copies
 * the reason, errno and entry index to the caller.
 */
#include "fwup/PrivBind.h"

#include <QHostAddress>

#include <cerrno>
#include <unistd.h>

namespace {
struct TFailure {
    int iErr = 0;
    int iIndex = -1;
    QString sWhy;
};

TFailure Refusal(const TrPrivReply& AReply) {
    TFailure f;
    // Malformed and system replies name no entry, so the index is -1.
    f.iIndex = AReply.FStatus == psMalformed || AReply.FStatus == psSystem ? -1 : int(AReply.FiIndex);
    // Only a bind failure carries a useful errno; other refusals report EACCES.
    f.iErr = AReply.FStatus == psBindFailed ? AReply.FiErrno : EACCES;
    f.sWhy = PrivRefusalText(AReply);
    if (AReply.FiErrno == EACCES)
        f.sWhy += QStringLiteral(": %1 lacks cap_net_bind_service").arg(PrivHelperPath());
    return f;
}

bool Ask(const QList<TrUdpBind>& ABinds, QList<int>& AFds, TFailure& AFail) {
    if (ABinds.isEmpty() || size_t(ABinds.size()) > PRIV_MAX_BINDS) {
        AFail = {EINVAL, -1,
                 QStringLiteral("%1 sockets at once are too many for the helper").arg(ABinds.size())};
        return false;
    }
    std::vector<TrPrivBind> req;
    for (const TrUdpBind& b : ABinds) {
        QHostAddress a;
        if (!a.setAddress(b.sIp) || a.protocol() != QAbstractSocket::IPv4Protocol) {
            // One entry is pushed per earlier valid bind, so req.size() is this entry's position:
            // a bad third address gives index 2.
            AFail = {EINVAL, int(req.size()), QStringLiteral("invalid address %1").arg(b.sIp)};
            return false;
        }
        req.push_back({a.toIPv4Address(), b.iPort, std::uint8_t(b.iOpts)});
    }
    TrPrivReply reply;
    TrPrivFailure fail;
    if (!CallPrivHelper(EncodePrivBindRequest(req), reply, AFds, fail)) {
        AFail = {fail.iErr, -1, fail.sWhy};
        if (fail.bNotRun)
            AFail.sWhy += QStringLiteral(": ports below 1024 need root or %1").arg(fail.sRemedy);
        return false;
    }
    if (reply.FStatus != psOk) {
        AFail = Refusal(reply);
        return false;
    }
    // A helper that reports success but passes the wrong number of descriptors is treated as a
    // protocol error.
    if (AFds.size() != ABinds.size()) {
        AFail = {EPROTO, -1,
                 QStringLiteral("the helper passed %1 sockets for %2").arg(AFds.size()).arg(ABinds.size())};
        return false;
    }
    return true;
}
} // namespace

bool PrivBindUdp(const QList<TrUdpBind>& ABinds, QList<int>* AFds, QString* AsError, int* AiErr,
                 int* AiIndex) {
    QList<int> fds;
    TFailure fail;
    if (Ask(ABinds, fds, fail)) {
        *AFds = fds;
        return true;
    }
    // Ask may have received descriptors before failing, such as on a count mismatch, so they are
    // closed here.
    for (int f : fds)
        ::close(f);
    *AsError = fail.sWhy;
    *AiErr = fail.iErr;
    *AiIndex = fail.iIndex;
    return false;
}
