/*
 * Encodes, decodes and tests the requests a privileged helper takes, and the fixed-size replies it
 * gives. Each message starts with PRIV_VERSION and a kind byte, and all multi-byte numbers are
 * big-endian. A bind request carries a count and that many address, port and option entries. A
 * frame request carries interface index and name, MAC, source and destination address, port and
 * payload. ParsePrivRequest checks only form. CheckPrivRequest and CheckPrivFrame then test a
 * decoded request against the machine's addresses or interface. Status, errno and index go back in
 * a reply of PRIV_REPLY_SIZE bytes.
 */
#include "privhelper/PrivRequest.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// Any option bit outside these makes a bind request malformed.
constexpr std::uint8_t KNOWN_OPTS = pboReuse | pboBroadcast | pboPktInfo;
// The only ports a bind may name.
constexpr std::uint16_t PORT_MODE_SWITCH = 9, PORT_BOOTP = 67, PORT_TFTP = 69;

void Put32(std::vector<std::uint8_t>& AOut, std::uint32_t AiValue) {
    for (int shift = 24; shift >= 0; shift -= 8)
        AOut.push_back(std::uint8_t(AiValue >> shift));
}

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// What an interface name may hold: no path separator, no blank or control character.
bool IfNameOk(const char* AsName) {
    // strnlen stops at PRIV_IFNAME_SIZE. A name that fills the whole field has no terminator and
    // is refused, as is an empty one.
    const std::size_t n = ::strnlen(AsName, PRIV_IFNAME_SIZE);
    if (n == 0 || n >= PRIV_IFNAME_SIZE)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(AsName[i]);
        // Blanks, controls, DEL, non-ASCII bytes and the slash are refused.
        if (c <= ' ' || c >= 0x7F || c == '/')
            return false;
    }
    // The padding after the name holds nothing else.
    for (std::size_t i = n; i < PRIV_IFNAME_SIZE; ++i)
        if (AsName[i] != 0)
            return false;
    return true;
}

TPrivStatus ParseFrame(const std::uint8_t* AData, std::size_t ASize, TrPrivFrame& AOut) {
    // The total size is checked against PRIV_FRAME_HEAD and PRIV_MAX_PAYLOAD before any field is
    // read.
    if (ASize <= PRIV_FRAME_HEAD || ASize > PRIV_FRAME_HEAD + PRIV_MAX_PAYLOAD)
        return psMalformed;
    // Skips the version and kind bytes, which ParsePrivRequest has already checked.
    const std::uint8_t* p = AData + 2;
    TrPrivFrame f;
    f.FiIfIndex = Get32(p);
    p += 4;
    std::memcpy(f.FsIfName, p, PRIV_IFNAME_SIZE);
    p += PRIV_IFNAME_SIZE;
    std::memcpy(f.FMac, p, 6);
    p += 6;
    f.FiSrcAddr = Get32(p);
    p += 4;
    f.FiDstAddr = Get32(p);
    p += 4;
    f.FiPort = std::uint16_t(p[0] << 8 | p[1]);
    p += 2;
    // The index must be nonzero and fit a positive int, since it becomes sll_ifindex when sent.
    if (f.FiIfIndex == 0 || f.FiIfIndex > 0x7FFFFFFF || !IfNameOk(f.FsIfName))
        return psMalformed;
    f.FPayload.assign(p, AData + ASize);
    // Every payload byte must be 7-bit; one byte of 0x80 or more refuses the frame.
    for (std::uint8_t b : f.FPayload)
        if (b >= 0x80)
            return psMalformed;
    // AOut is written only on success.
    AOut = std::move(f);
    return psOk;
}

bool IsUnicastDestination(std::uint32_t A) {
    // Only the top octet is tested.
    const std::uint32_t top = A >> 24;
    // 0/8 "this network", 127/8 loopback, 224/4 multicast, 240/4 reserved and broadcast.
    return top != 0 && top != 127 && top < 224;
}
} // namespace

std::vector<std::uint8_t> EncodePrivBindRequest(const std::vector<TrPrivBind>& ABinds) {
    // The count travels in one byte.
    std::vector<std::uint8_t> out{PRIV_VERSION, pkBindUdp, std::uint8_t(ABinds.size())};
    for (const TrPrivBind& b : ABinds) {
        out.push_back(std::uint8_t(b.FiAddr >> 24));
        out.push_back(std::uint8_t(b.FiAddr >> 16));
        out.push_back(std::uint8_t(b.FiAddr >> 8));
        out.push_back(std::uint8_t(b.FiAddr));
        out.push_back(std::uint8_t(b.FiPort >> 8));
        out.push_back(std::uint8_t(b.FiPort));
        // Each entry: four address bytes, two port bytes and one option byte.
        out.push_back(b.FiOpts);
    }
    return out;
}

std::vector<std::uint8_t> EncodePrivFrameRequest(const TrPrivFrame& AFrame) {
    std::vector<std::uint8_t> out{PRIV_VERSION, pkSendFrame};
    Put32(out, AFrame.FiIfIndex);
    out.insert(out.end(), AFrame.FsIfName, AFrame.FsIfName + PRIV_IFNAME_SIZE);
    out.insert(out.end(), AFrame.FMac, AFrame.FMac + 6);
    Put32(out, AFrame.FiSrcAddr);
    Put32(out, AFrame.FiDstAddr);
    out.push_back(std::uint8_t(AFrame.FiPort >> 8));
    out.push_back(std::uint8_t(AFrame.FiPort));
    out.insert(out.end(), AFrame.FPayload.begin(), AFrame.FPayload.end());
    return out;
}

TPrivStatus ParsePrivRequest(const std::uint8_t* AData, std::size_t ASize, TrPrivRequest& AOut) {
    // Reset first, so a refused request leaves an empty one behind.
    AOut = TrPrivRequest();
    if (ASize < 2 || ASize > PRIV_MAX_REQUEST || AData[0] != PRIV_VERSION)
        return psMalformed;
    if (AData[1] == pkSendFrame) {
        TrPrivFrame frame;
        const TPrivStatus st = ParseFrame(AData, ASize, frame);
        if (st == psOk) {
            AOut.FKind = pkSendFrame;
            AOut.FFrame = std::move(frame);
        }
        return st;
    }
    if (AData[1] != pkBindUdp)
        return psUnknownKind;
    if (ASize < 3)
        return psMalformed;
    const std::size_t count = AData[2];
    // The size must match exactly: two entries need 3 + 2 * PRIV_BIND_ENTRY_SIZE bytes, and any
    // trailing byte is refused.
    if (count == 0 || count > PRIV_MAX_BINDS || ASize != 3 + count * PRIV_BIND_ENTRY_SIZE)
        return psMalformed;
    std::vector<TrPrivBind> binds;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = AData + 3 + i * PRIV_BIND_ENTRY_SIZE;
        TrPrivBind b;
        b.FiAddr = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        b.FiPort = std::uint16_t(p[4] << 8 | p[5]);
        b.FiOpts = p[6];
        // One unknown option bit refuses the whole request.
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
        // *AiIndex ends at the refused bind, or at the last one when all pass.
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

TPrivStatus CheckPrivFrame(const TrPrivFrame& AFrame, const TrPrivIface& AIface, std::size_t* AiField) {
    // Sets *AiField, when given, to the field that caused the refusal.
    const auto refuse = [AiField](TPrivStatus AStatus, TPrivFrameField AField) {
        if (AiField)
            *AiField = AField;
        return AStatus;
    };
    // The interface must be listed, have the index named in the frame, be up and be Ethernet.
    if (!AIface.bFound || AIface.FiIndex != AFrame.FiIfIndex || !AIface.bUp || !AIface.bEthernet)
        return refuse(psInterfaceRefused, pffInterface);
    static const std::uint8_t zero[6] = {};
    // The low bit of the first octet is the group bit, so multicast and broadcast MACs are
    // refused, as is the all-zero MAC.
    if ((AFrame.FMac[0] & 1) || std::memcmp(AFrame.FMac, zero, 6) == 0)
        return refuse(psAddressRefused, pffMac);
    const auto has = [](const std::vector<std::uint32_t>& AList, std::uint32_t A) {
        return std::find(AList.begin(), AList.end(), A) != AList.end();
    };
    // The source must be an address of this interface.
    if (!has(AIface.FAddrs, AFrame.FiSrcAddr))
        return refuse(psAddressRefused, pffSource);
    // The destination must be unicast, not an address of the interface itself and not one of its
    // broadcast addresses.
    if (!IsUnicastDestination(AFrame.FiDstAddr) || has(AIface.FAddrs, AFrame.FiDstAddr) ||
        has(AIface.FBroadcasts, AFrame.FiDstAddr))
        return refuse(psAddressRefused, pffDestination);
    if (AFrame.FiPort < PRIV_MIN_FRAME_PORT)
        return refuse(psPortRefused, pffPort);
    // Cleared on success, so a value left by an earlier call is not read as a refused field.
    if (AiField)
        *AiField = 0;
    return psOk;
}

void EncodePrivReply(const TrPrivReply& AReply, std::uint8_t (&AOut)[PRIV_REPLY_SIZE]) {
    // A negative errno keeps its two's-complement bits through the unsigned cast, and
    // ParsePrivReply casts them back.
    const std::uint32_t e = std::uint32_t(AReply.FiErrno);
    AOut[0] = PRIV_VERSION;
    AOut[1] = AReply.FStatus;
    AOut[2] = std::uint8_t(e >> 24);
    AOut[3] = std::uint8_t(e >> 16);
    AOut[4] = std::uint8_t(e >> 8);
    AOut[5] = std::uint8_t(e);
    // The index has one byte, so 300 goes out as 255.
    AOut[6] = std::uint8_t(std::min<std::size_t>(AReply.FiIndex, 255));
}

bool ParsePrivReply(const std::uint8_t* AData, std::size_t ASize, TrPrivReply& AOut) {
    // Any status byte above psSendFailed's value is refused.
    if (ASize != PRIV_REPLY_SIZE || AData[0] != PRIV_VERSION || AData[1] > psSendFailed)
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
        return "port refused (binds only 9, 67 and 69; frames only to ports of 1024 and above)";
    case psAddressRefused:
        return "address refused (not one of this machine's)";
    case psBindFailed:
        return "bind failed";
    case psSystem:
        return "helper failure";
    case psInterfaceRefused:
        return "interface refused (unknown, down or not Ethernet)";
    case psSendFailed:
        return "send failed";
    }
    // Reached only for a value outside the listed statuses.
    return "unknown status";
}
