// Search replies from unknown senders (pieces cut at 0x01): AddNewDev registers a device only
// for four fields with a valid IP and MAC, and what it registers is what was sent.
#include "FuzzSupport.h"
#include "model/ParseImpl.h"
#include "settings/Public.h"
#include "util/ProFun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const auto parser = std::make_shared<TMultiOrderParse>(QString::fromLatin1(DEFAULT_SEARCH_WORD));
    TDevices devs;
    const TrBinding binding{QStringLiteral("192.168.0.7"), 48899, QStringLiteral("192.168.0.201"), 48899, 0};
    for (const QByteArray& piece : FuzzPieces(AData, ASize, '\x01')) {
        const int before = devs.Count();
        const TDevicePtr dev = parser->AddNewDev(&devs, QString::fromUtf8(piece), binding);
        if (!dev) {
            FUZZ_CHECK(devs.Count() == before);
            continue;
        }
        FUZZ_CHECK(devs.Count() == before + 1 && devs.Contains(dev.get()));
        FUZZ_CHECK(IsIpStr(dev->DsIp()));
        FUZZ_CHECK(IsMacStr(dev->DsMac()));
        FUZZ_CHECK(devs.GetDevByMac(dev->DsMac()));
    }
    (void)TDevices::GetDevsRowCaption(devs);
    return 0;
}
