#pragma once

// The privileged helper's wire format and rules, shared by the helper and the program that
// asks it. Plain C++ on purpose: the helper links nothing but the C/C++ run-time.
//
// Request, one datagram: [version][kind][body], numbers in network order.
// Kind pkBindUdp: [count 1..PRIV_MAX_BINDS], then per socket [IPv4 address, 4 bytes][port,
// 2 bytes][options, 1 byte].
// Kind pkSendFrame: one UDP datagram in an Ethernet frame addressed to one module's MAC, for
// modules that all answer from one IPv4 address: [interface index, 4][interface name,
// PRIV_IFNAME_SIZE bytes, NUL padded][destination MAC, 6][own source address, 4][destination
// address, 4][module port, 2][payload, the rest: 1..PRIV_MAX_PAYLOAD 7-bit bytes]. The module
// port is the datagram's source port too: the program listens on it for the reply.
// Reply: [version][status][errno, 4 bytes][index of the entry (bind) or TPrivFrameField
// (frame) at fault, 1 byte], with the bound sockets attached (SCM_RIGHTS) in request order when
// a bind request succeeds. Each privileged operation has a kind of its own with its own checks.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint8_t PRIV_VERSION = 1;
// Below the kernel's limit of descriptors in one message (253).
constexpr std::size_t PRIV_MAX_BINDS = 250;
constexpr std::size_t PRIV_BIND_ENTRY_SIZE = 7;
constexpr std::size_t PRIV_IFNAME_SIZE = 16; // the kernel's IFNAMSIZ, terminating NUL included
// One Ethernet frame of 1500 bytes less the IPv4 and UDP headers.
constexpr std::size_t PRIV_MAX_PAYLOAD = 1472;
constexpr std::size_t PRIV_FRAME_HEAD = 2 + 4 + PRIV_IFNAME_SIZE + 6 + 4 + 4 + 2;
constexpr std::size_t PRIV_MAX_REQUEST =
    3 + PRIV_MAX_BINDS * PRIV_BIND_ENTRY_SIZE > PRIV_FRAME_HEAD + PRIV_MAX_PAYLOAD
        ? 3 + PRIV_MAX_BINDS* PRIV_BIND_ENTRY_SIZE
        : PRIV_FRAME_HEAD + PRIV_MAX_PAYLOAD;
// Module ports below this are refused: the frame must not reach a system service.
constexpr std::uint16_t PRIV_MIN_FRAME_PORT = 1024;
constexpr std::size_t PRIV_REPLY_SIZE = 7;
// The helper's descriptor of the socket pair when the program starts it.
constexpr int PRIV_CHANNEL_FD = 3;

enum TPrivKind : std::uint8_t { pkBindUdp = 1, pkSendFrame = 2 };

// Socket options the helper sets before the bind (same bits as the upgrade server's own).
enum TPrivBindOpt : std::uint8_t { pboReuse = 1, pboBroadcast = 2, pboPktInfo = 4 };

enum TPrivStatus : std::uint8_t {
    psOk = 0,
    psMalformed = 1,        // wrong length, version or field
    psUnknownKind = 2,      // a kind this helper does not know
    psPortRefused = 3,      // a port outside the upgrade server's
    psAddressRefused = 4,   // not an address of this machine
    psBindFailed = 5,       // the system refused the bind (errno in the reply)
    psSystem = 6,           // the helper itself failed (errno in the reply)
    psInterfaceRefused = 7, // no such interface, index and name disagree, down or not Ethernet
    psSendFailed = 8,       // the system refused the frame (errno in the reply)
};

// The field of a frame request a refusal names.
enum TPrivFrameField : std::uint8_t {
    pffInterface = 0,
    pffMac = 1,
    pffSource = 2,
    pffDestination = 3,
    pffPort = 4,
    pffPayload = 5,
};

struct TrPrivBind {
    std::uint32_t FiAddr = 0; // host order
    std::uint16_t FiPort = 0;
    std::uint8_t FiOpts = 0;
};

struct TrPrivFrame {
    std::uint32_t FiIfIndex = 0;
    char FsIfName[PRIV_IFNAME_SIZE] = {};
    std::uint8_t FMac[6] = {};
    std::uint32_t FiSrcAddr = 0; // host order
    std::uint32_t FiDstAddr = 0; // host order
    std::uint16_t FiPort = 0;
    std::vector<std::uint8_t> FPayload;
};

// What the system says about the interface a frame request names.
struct TrPrivIface {
    bool bFound = false;
    std::uint32_t FiIndex = 0;
    bool bUp = false;
    bool bEthernet = false;
    std::vector<std::uint32_t> FAddrs;      // its IPv4 addresses, host order
    std::vector<std::uint32_t> FBroadcasts; // their broadcast addresses
};

struct TrPrivRequest {
    TPrivKind FKind = pkBindUdp;
    std::vector<TrPrivBind> FBinds;
    TrPrivFrame FFrame;
};

struct TrPrivReply {
    TPrivStatus FStatus = psSystem;
    int FiErrno = 0;
    std::size_t FiIndex = 0;
};

std::vector<std::uint8_t> EncodePrivBindRequest(const std::vector<TrPrivBind>& ABinds);
std::vector<std::uint8_t> EncodePrivFrameRequest(const TrPrivFrame& AFrame);
// Checks the form of every field: the version, a known kind, the exact length, the bind
// options, an interface name of 1..15 characters without '/' or blanks, a payload of
// 1..PRIV_MAX_PAYLOAD bytes below 0x80. On any fault AOut stays empty.
TPrivStatus ParsePrivRequest(const std::uint8_t* AData, std::size_t ASize, TrPrivRequest& AOut);

// Whether the helper may bind the request: ports 9, 67 and 69 on an address of AOwnAddrs
// (host order), and 67 also on 0.0.0.0. *AiIndex names the first entry refused.
TPrivStatus CheckPrivRequest(const TrPrivRequest& AReq, const std::vector<std::uint32_t>& AOwnAddrs,
                             std::size_t* AiIndex);

// Whether the helper may send the frame: the interface found under both its index and name,
// up and Ethernet; a unicast MAC; a source address of that interface; a unicast destination
// that is not the interface's own, a broadcast, loopback or multicast address; a module port
// of PRIV_MIN_FRAME_PORT or above. *AiField names the first field refused.
TPrivStatus CheckPrivFrame(const TrPrivFrame& AFrame, const TrPrivIface& AIface, std::size_t* AiField);

void EncodePrivReply(const TrPrivReply& AReply, std::uint8_t (&AOut)[PRIV_REPLY_SIZE]);
bool ParsePrivReply(const std::uint8_t* AData, std::size_t ASize, TrPrivReply& AOut);

const char* PrivStatusText(TPrivStatus AStatus);
