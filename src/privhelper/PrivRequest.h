#pragma once

// The privileged helper's wire format and rules, shared by the helper and the program that
// asks it. Plain C++ on purpose: the helper links nothing but the C/C++ run-time.
//
// Request, one datagram: [version][kind][body]. Kind pkBindUdp: [count 1..PRIV_MAX_BINDS],
// then per socket [IPv4 address, 4 bytes][port, 2 bytes][options, 1 byte], network order.
// Reply: [version][status][errno, 4 bytes][index of the entry at fault, 1 byte], with the bound
// sockets attached (SCM_RIGHTS) in request order when the status is psOk. A later privileged
// operation gets a kind of its own with its own body and its own checks.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint8_t PRIV_VERSION = 1;
// Below the kernel's limit of descriptors in one message (253).
constexpr std::size_t PRIV_MAX_BINDS = 250;
constexpr std::size_t PRIV_BIND_ENTRY_SIZE = 7;
constexpr std::size_t PRIV_MAX_REQUEST = 3 + PRIV_MAX_BINDS * PRIV_BIND_ENTRY_SIZE;
constexpr std::size_t PRIV_REPLY_SIZE = 7;
// The helper's descriptor of the socket pair when the program starts it.
constexpr int PRIV_CHANNEL_FD = 3;

enum TPrivKind : std::uint8_t { pkBindUdp = 1 };

// Socket options the helper sets before the bind (same bits as the upgrade server's own).
enum TPrivBindOpt : std::uint8_t { pboReuse = 1, pboBroadcast = 2, pboPktInfo = 4 };

enum TPrivStatus : std::uint8_t {
    psOk = 0,
    psMalformed = 1,      // wrong length, version or field
    psUnknownKind = 2,    // a kind this helper does not know
    psPortRefused = 3,    // a port outside the upgrade server's
    psAddressRefused = 4, // not an address of this machine
    psBindFailed = 5,     // the system refused the bind (errno in the reply)
    psSystem = 6,         // the helper itself failed (errno in the reply)
};

struct TrPrivBind {
    std::uint32_t FiAddr = 0; // host order
    std::uint16_t FiPort = 0;
    std::uint8_t FiOpts = 0;
};

struct TrPrivRequest {
    TPrivKind FKind = pkBindUdp;
    std::vector<TrPrivBind> FBinds;
};

struct TrPrivReply {
    TPrivStatus FStatus = psSystem;
    int FiErrno = 0;
    std::size_t FiIndex = 0;
};

std::vector<std::uint8_t> EncodePrivBindRequest(const std::vector<TrPrivBind>& ABinds);
TPrivStatus ParsePrivRequest(const std::uint8_t* AData, std::size_t ASize, TrPrivRequest& AOut);

// Whether the helper may bind the request: ports 9, 67 and 69 on an address of AOwnAddrs
// (host order), and 67 also on 0.0.0.0. *AiIndex names the first entry refused.
TPrivStatus CheckPrivRequest(const TrPrivRequest& AReq, const std::vector<std::uint32_t>& AOwnAddrs,
                             std::size_t* AiIndex);

void EncodePrivReply(const TrPrivReply& AReply, std::uint8_t (&AOut)[PRIV_REPLY_SIZE]);
bool ParsePrivReply(const std::uint8_t* AData, std::size_t ASize, TrPrivReply& AOut);

const char* PrivStatusText(TPrivStatus AStatus);
