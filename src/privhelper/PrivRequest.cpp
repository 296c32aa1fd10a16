#include "privhelper/PrivRequest.h"

#include <algorithm>
#include <utility>

namespace {
constexpr std::uint8_t KNOWN_OPTS = pboReuse | pboBroadcast | pboPktInfo;
constexpr std::uint16_t PORT_MODE_SWITCH = 9, PORT_BOOTP = 67, PORT_TFTP = 69;
} // namespace

std::vector<std::uint8_t> EncodePrivBindRequest(const std::vector<TrPrivBind>& ABinds) {
    std::vector<std::uint8_t> out{PRIV_VERSION, pkBindUdp, std::uint8_t(ABinds.size())};
    for (const TrPrivBind& b : ABinds) {
        out.push_back(std::uint8_t(b.FiAddr >> 24));
        out.push_back(std::uint8_t(b.FiAddr >> 16));
        out.push_back(std::uint8_t(b.FiAddr >> 8));
        out.push_back(std::uint8_t(b.FiAddr));
        out.push_back(std::uint8_t(b.FiPort >> 8));
        out.push_back(std::uint8_t(b.FiPort));
        out.push_back(b.FiOpts);
    }
    return out;
}

TPrivStatus ParsePrivRequest(const std::uint8_t* AData, std::size_t ASize, TrPrivRequest& AOut) {
    AOut = TrPrivRequest();
    if (ASize < 2 || ASize > PRIV_MAX_REQUEST || AData[0] != PRIV_VERSION)
        return psMalformed;
    if (AData[1] != pkBindUdp)
        return psUnknownKind;
    if (ASize < 3)
        return psMalformed;
    const std::size_t count = AData[2];
    if (count == 0 || count > PRIV_MAX_BINDS || ASize != 3 + count * PRIV_BIND_ENTRY_SIZE)
        return psMalformed;
    std::vector<TrPrivBind> binds;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = AData + 3 + i * PRIV_BIND_ENTRY_SIZE;
        TrPrivBind b;
        b.FiAddr = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        b.FiPort = std::uint16_t(p[4] << 8 | p[5]);
        b.FiOpts = p[6];
        if (b.FiOpts & ~KNOWN_OPTS)
            return psMalformed;
        binds.push_back(b);
    }
    AOut.FKind = pkBindUdp;
    AOut.FBinds = std::move(binds);
    return psOk;
}

TPrivStatus CheckPrivRequest(const TrPrivRequest& AReq, const std::vector<std::uint32_t>& AOwnAddrs,
                             std::size_t* AiIndex) {
    for (std::size_t i = 0; i < AReq.FBinds.size(); ++i) {
        const TrPrivBind& b = AReq.FBinds[i];
        if (AiIndex)
            *AiIndex = i;
        if (b.FiPort != PORT_MODE_SWITCH && b.FiPort != PORT_BOOTP && b.FiPort != PORT_TFTP)
            return psPortRefused;
        // Broadcast BOOTP requests reach only a socket on 0.0.0.0.
        if (b.FiAddr == 0 && b.FiPort == PORT_BOOTP)
            continue;
        if (b.FiAddr == 0 || std::find(AOwnAddrs.begin(), AOwnAddrs.end(), b.FiAddr) == AOwnAddrs.end())
            return psAddressRefused;
    }
    return psOk;
}

void EncodePrivReply(const TrPrivReply& AReply, std::uint8_t (&AOut)[PRIV_REPLY_SIZE]) {
    const std::uint32_t e = std::uint32_t(AReply.FiErrno);
    AOut[0] = PRIV_VERSION;
    AOut[1] = AReply.FStatus;
    AOut[2] = std::uint8_t(e >> 24);
    AOut[3] = std::uint8_t(e >> 16);
    AOut[4] = std::uint8_t(e >> 8);
    AOut[5] = std::uint8_t(e);
    AOut[6] = std::uint8_t(std::min<std::size_t>(AReply.FiIndex, 255));
}

bool ParsePrivReply(const std::uint8_t* AData, std::size_t ASize, TrPrivReply& AOut) {
    if (ASize != PRIV_REPLY_SIZE || AData[0] != PRIV_VERSION || AData[1] > psSystem)
        return false;
    AOut.FStatus = TPrivStatus(AData[1]);
    AOut.FiErrno = int(std::uint32_t(AData[2]) << 24 | std::uint32_t(AData[3]) << 16 |
                       std::uint32_t(AData[4]) << 8 | AData[5]);
    AOut.FiIndex = AData[6];
    return true;
}

const char* PrivStatusText(TPrivStatus AStatus) {
    switch (AStatus) {
    case psOk:
        return "ok";
    case psMalformed:
        return "malformed request";
    case psUnknownKind:
        return "unknown request kind";
    case psPortRefused:
        return "port refused (only 9, 67 and 69)";
    case psAddressRefused:
        return "address refused (not one of this machine's)";
    case psBindFailed:
        return "bind failed";
    case psSystem:
        return "helper failure";
    }
    return "unknown status";
}
