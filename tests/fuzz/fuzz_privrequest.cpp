// Requests to the privileged helper: whatever the parser accepts encodes back to the same
// bytes. Binds hold only allowed option bits and a count within the limit, and the rules refuse
// every port but 9, 67 and 69 and every address but the machine's own (0.0.0.0 for 67 only).
// Frames hold a clean interface name and a 7-bit payload of one datagram at most, and the rules
// let through exactly a unicast frame from the interface's own address to a module port.
#include "FuzzSupport.h"
#include "privhelper/PrivRequest.h"

#include <algorithm>
#include <cstring>

namespace {
void CheckFrame(const TrPrivRequest& AReq, const uint8_t* AData, size_t ASize) {
    const TrPrivFrame& f = AReq.FFrame;
    FUZZ_CHECK(AReq.FBinds.empty());
    const std::vector<std::uint8_t> again = EncodePrivFrameRequest(f);
    FUZZ_CHECK(again.size() == ASize && std::equal(again.begin(), again.end(), AData));
    FUZZ_CHECK(!f.FPayload.empty() && f.FPayload.size() <= PRIV_MAX_PAYLOAD);
    FUZZ_CHECK(std::all_of(f.FPayload.begin(), f.FPayload.end(), [](std::uint8_t b) { return b < 0x80; }));
    const std::size_t n = ::strnlen(f.FsIfName, PRIV_IFNAME_SIZE);
    FUZZ_CHECK(n > 0 && n < PRIV_IFNAME_SIZE && f.FiIfIndex != 0);
    for (std::size_t i = 0; i < n; ++i)
        FUZZ_CHECK(f.FsIfName[i] > ' ' && f.FsIfName[i] != '/' && f.FsIfName[i] < 0x7F);
    TrPrivIface iface;
    iface.bFound = iface.bUp = iface.bEthernet = true;
    iface.FiIndex = 3;
    iface.FAddrs = {0xC0A80107};
    iface.FBroadcasts = {0xC0A801FF};
    std::size_t field = 99;
    const TPrivStatus checked = CheckPrivFrame(f, iface, &field);
    const std::uint32_t d = f.FiDstAddr;
    const bool unicastMac =
        !(f.FMac[0] & 1) && std::any_of(f.FMac, f.FMac + 6, [](std::uint8_t b) { return b; });
    const bool dst = d >> 24 != 0 && d >> 24 != 127 && d >> 24 < 224 && d != 0xC0A80107 && d != 0xC0A801FF;
    const bool allowed =
        f.FiIfIndex == 3 && unicastMac && f.FiSrcAddr == 0xC0A80107 && dst && f.FiPort >= PRIV_MIN_FRAME_PORT;
    FUZZ_CHECK((checked == psOk) == allowed);
    FUZZ_CHECK(field <= pffPayload);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const std::vector<std::uint32_t> own{0x7F000001, 0xC0A80107};
    TrPrivRequest req;
    const TPrivStatus parsed = ParsePrivRequest(AData, ASize, req);
    if (parsed != psOk) {
        FUZZ_CHECK(req.FBinds.empty() && req.FFrame.FPayload.empty());
        return 0;
    }
    if (req.FKind == pkSendFrame) {
        CheckFrame(req, AData, ASize);
        return 0;
    }
    FUZZ_CHECK(!req.FBinds.empty() && req.FBinds.size() <= PRIV_MAX_BINDS);
    const std::vector<std::uint8_t> again = EncodePrivBindRequest(req.FBinds);
    FUZZ_CHECK(again.size() == ASize && std::equal(again.begin(), again.end(), AData));
    std::size_t at = 0;
    const TPrivStatus checked = CheckPrivRequest(req, own, &at);
    bool allowed = true;
    for (const TrPrivBind& b : req.FBinds) {
        FUZZ_CHECK((b.FiOpts & ~(pboReuse | pboBroadcast | pboPktInfo)) == 0);
        const bool port = b.FiPort == 9 || b.FiPort == 67 || b.FiPort == 69;
        const bool addr =
            std::find(own.begin(), own.end(), b.FiAddr) != own.end() || (b.FiAddr == 0 && b.FiPort == 67);
        allowed = allowed && port && addr;
    }
    FUZZ_CHECK((checked == psOk) == allowed);
    if (checked != psOk)
        FUZZ_CHECK(at < req.FBinds.size());
    return 0;
}
