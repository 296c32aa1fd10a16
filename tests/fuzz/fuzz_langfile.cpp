// "Language.ini" as read from disk: any bytes give a result; a file read completely comes
// back the same after writing it and reading it again.
#include "FuzzSupport.h"
#include "i18n/LangFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    FuzzApp();
    const TLangReadResult r = ReadLangFile(FuzzBytes(AData, ASize), QStringLiteral("Language.ini"));
    FUZZ_CHECK(r.Warnings.size() <= MAX_LANG_WARNINGS + 1);
    if (!r.bComplete)
        return 0;
    const TLangReadResult again = ReadLangFile(WriteLangFile(r.Data), QStringLiteral("Language.ini"));
    FUZZ_CHECK(again.bComplete);
    FUZZ_CHECK(again.Data.Languages.size() == r.Data.Languages.size());
    FUZZ_CHECK(again.Data.Custom == r.Data.Custom);
    return 0;
}
