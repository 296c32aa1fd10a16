#pragma once

// A UDP datagram put on the wire in an Ethernet frame to one MAC, past the neighbour cache:
// the way to reach one of several modules that answer from the same IPv4 address. Plain C++,
// shared by the privileged helper and by a program that runs as root.

#include "privhelper/PrivRequest.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The Internet checksum (RFC 1071) of AData, continuing the sum AiSum.
std::uint16_t InetChecksum(const std::uint8_t* AData, std::size_t ASize, std::uint32_t AiSum = 0);

// IPv4 header (no options, don't fragment, TTL 64) and UDP header in front of the payload,
// both checksums filled in. Addresses in host order.
std::vector<std::uint8_t> BuildUdpPacket(std::uint32_t AiSrc, std::uint32_t AiDst, std::uint16_t AiSrcPort,
                                         std::uint16_t AiDstPort, const std::vector<std::uint8_t>& APayload);

// The interface named AsName as the system lists it; false with errno in *AiErr when the list
// cannot be read.
bool ReadPrivIface(const char* AsName, TrPrivIface& AOut, int* AiErr);

// Checks AFrame against its interface (CheckPrivFrame) and sends it through a packet socket,
// which needs CAP_NET_RAW. *AiErr holds errno for psSystem and psSendFailed, *AiField the field
// of a refusal.
TPrivStatus SendPrivFrame(const TrPrivFrame& AFrame, int* AiErr, std::size_t* AiField);
