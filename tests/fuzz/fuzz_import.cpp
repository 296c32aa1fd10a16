// An import file: decoded, cut into lines and into the chunks that go on the wire. Every line
// goes out whole and in order, and no chunk but a single long line exceeds the limit.
#include "FuzzSupport.h"
#include "model/ParamFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QByteArray bytes = FuzzBytes(AData, ASize);
    bool bom = false;
    const QString text = DecodeImportFile(bytes, &bom);
    FUZZ_CHECK(text.size() <= bytes.size() / 2);
    const QStringList lines = TextLines(text);
    for (const QString& l : lines)
        FUZZ_CHECK(!l.contains(QLatin1Char('\r')) && !l.contains(QLatin1Char('\n')));
    const int limit = ASize ? 1 + AData[0] % 64 : 16;
    const QStringList chunks = ImportChunks(lines, limit);
    QString all;
    for (const QString& c : chunks) {
        FUZZ_CHECK(!c.isEmpty());
        FUZZ_CHECK(c.size() <= limit || TextLines(c).size() == 1);
        all += c;
    }
    QString expected;
    for (const QString& l : lines)
        expected += l + QStringLiteral("\r\n");
    FUZZ_CHECK(all == expected);
    return 0;
}
