/*
 * Builds an IPv4 UDP packet by hand and sends it through a packet socket to a chosen MAC.
 * SendPrivFrame reads the named interface afresh and has CheckPrivFrame test the frame against it.
 * It then builds the packet with BuildUdpPacket, whose two checksums come from InetChecksum. The
 * kernel adds the Ethernet header from the destination MAC and protocol given to sendto.
 */
#include "privhelper/LinkFrame.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Sizes of an IPv4 header without options and of a UDP header.
constexpr std::size_t IP_HEAD = 20, UDP_HEAD = 8;

// Network byte order: high byte first.
void Put16(std::uint8_t* p, std::uint16_t AiValue) {
    p[0] = std::uint8_t(AiValue >> 8);
    p[1] = std::uint8_t(AiValue);
}

void Put32(std::uint8_t* p, std::uint32_t AiValue) {
    Put16(p, std::uint16_t(AiValue >> 16));
    Put16(p + 2, std::uint16_t(AiValue));
}

// Gives the IPv4 address of an AF_INET entry in host order.
std::uint32_t Addr(const sockaddr* A) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(A)->sin_addr.s_addr);
}
} // namespace

std::uint16_t InetChecksum(const std::uint8_t* AData, std::size_t ASize, std::uint32_t AiSum) {
    std::uint64_t sum = AiSum;
    // Sums big-endian 16-bit words in 64 bits, leaving room for carries. An odd last byte is the
    // high half of a word padded with zero.
    for (std::size_t i = 0; i + 1 < ASize; i += 2)
        sum += std::uint32_t(AData[i]) << 8 | AData[i + 1];
    if (ASize & 1)
        sum += std::uint32_t(AData[ASize - 1]) << 8;
    // Folds carries back in: 0x1FFFE becomes 0xFFFF, whose complement 0 is returned.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

std::vector<std::uint8_t> BuildUdpPacket(std::uint32_t AiSrc, std::uint32_t AiDst, std::uint16_t AiSrcPort,
                                         std::uint16_t AiDstPort, const std::vector<std::uint8_t>& APayload) {
    const std::size_t udpLen = UDP_HEAD + APayload.size();
    // Zero-filled, so every field not set below is 0, the checksum fields included while their
    // sums are taken.
    std::vector<std::uint8_t> p(IP_HEAD + udpLen, 0);
    std::uint8_t* ip = p.data();
    ip[0] = 0x45; // version 4, five words of header
    Put16(ip + 2, std::uint16_t(IP_HEAD + udpLen));
    // An unfragmented datagram needs no identification (RFC 6864).
    Put16(ip + 6, 0x4000);
    // TTL 64, and the protocol byte for UDP.
    ip[8] = 64;
    ip[9] = IPPROTO_UDP;
    Put32(ip + 12, AiSrc);
    Put32(ip + 16, AiDst);
    // Taken once every other header field is set, while the checksum field itself still reads
    // zero.
    Put16(ip + 10, InetChecksum(ip, IP_HEAD));
    std::uint8_t* udp = ip + IP_HEAD;
    Put16(udp, AiSrcPort);
    Put16(udp + 2, AiDstPort);
    Put16(udp + 4, std::uint16_t(udpLen));
    std::copy(APayload.begin(), APayload.end(), udp + UDP_HEAD);
    // The pseudo header: both addresses, the protocol and the UDP length.
    const std::uint32_t pseudo = (AiSrc >> 16) + (AiSrc & 0xFFFF) + (AiDst >> 16) + (AiDst & 0xFFFF) +
                                 IPPROTO_UDP + std::uint32_t(udpLen);
    // Covers the UDP header, with its checksum still zero, and the payload.
    std::uint16_t sum = InetChecksum(udp, udpLen, pseudo);
    // Zero would say "no checksum".
    Put16(udp + 6, sum == 0 ? 0xFFFF : sum);
    return p;
}

bool ReadPrivIface(const char* AsName, TrPrivIface& AOut, int* AiErr) {
    // Reset first, so an interface that is not listed leaves bFound false. A true return only
    // means the list was read.
    AOut = TrPrivIface();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        *AiErr = errno;
        return false;
    }
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || std::strcmp(i->ifa_name, AsName) != 0)
            continue;
        // The AF_PACKET entry gives the index, the up flag and the link type. Only 6-byte Ethernet
        // hardware addresses count as Ethernet.
        if (i->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            AOut.bFound = true;
            AOut.FiIndex = std::uint32_t(ll->sll_ifindex);
            AOut.bUp = (i->ifa_flags & IFF_UP) != 0;
            AOut.bEthernet = ll->sll_hatype == ARPHRD_ETHER && ll->sll_halen == 6;
        } else if (i->ifa_addr->sa_family == AF_INET) {
            // Every IPv4 address of the interface is collected, with its broadcast address when
            // the interface has one.
            AOut.FAddrs.push_back(Addr(i->ifa_addr));
            if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr)
                AOut.FBroadcasts.push_back(Addr(i->ifa_broadaddr));
        }
    }
    ::freeifaddrs(list);
    return true;
}

TPrivStatus SendPrivFrame(const TrPrivFrame& AFrame, int* AiErr, std::size_t* AiField) {
    *AiErr = 0;
    *AiField = 0;
    TrPrivIface iface;
    // Reading the interface on each send tests the frame against the state at that moment, not a
    // cached one.
    if (!ReadPrivIface(AFrame.FsIfName, iface, AiErr))
        return psSystem;
    const TPrivStatus allowed = CheckPrivFrame(AFrame, iface, AiField);
    if (allowed != psOk)
        return allowed;
    // The same port is used as both source and destination.
    const std::vector<std::uint8_t> packet =
        BuildUdpPacket(AFrame.FiSrcAddr, AFrame.FiDstAddr, AFrame.FiPort, AFrame.FiPort, AFrame.FPayload);
    // Protocol 0: the socket only sends, it receives nothing.
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *AiErr = errno;
        return psSendFailed;
    }
    // With SOCK_DGRAM the kernel builds the Ethernet header from sll_addr and sll_protocol.
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_IP);
    to.sll_ifindex = int(AFrame.FiIfIndex);
    to.sll_halen = 6;
    std::memcpy(to.sll_addr, AFrame.FMac, 6);
    const ssize_t sent =
        ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // errno is kept before close, which may change it.
    const int err = errno;
    ::close(fd);
    if (sent != ssize_t(packet.size())) {
        *AiErr = sent < 0 ? err : EMSGSIZE;
        return psSendFailed;
    }
    return psOk;
}
