// Requests to the privileged helper: whatever the parser accepts encodes back to the same
// bytes, holds only allowed option bits and a count within the limit, and the rules refuse
// every port but 9, 67 and 69 and every address but the machine's own (0.0.0.0 for 67 only).
#include "FuzzSupport.h"
#include "privhelper/PrivRequest.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const std::vector<std::uint32_t> own{0x7F000001, 0xC0A80107};
    TrPrivRequest req;
    const TPrivStatus parsed = ParsePrivRequest(AData, ASize, req);
    if (parsed != psOk) {
        FUZZ_CHECK(req.FBinds.empty());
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
