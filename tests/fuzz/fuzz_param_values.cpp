// The value split/join pair of a parameter list: the text a join gives splits back into the
// same fields, so join(split(x)) is stable after one step.
#include "FuzzSupport.h"
#include "model/Param.h"
#include "model/ParamFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString text = QString::fromUtf8(FuzzBytes(AData, ASize));
    const QStringList fields = TOdrParams::SplitParamsValue(text);
    const QString joined = JoinParamValues(fields);
    FUZZ_CHECK(TOdrParams::SplitParamsValue(joined) == fields);
    FUZZ_CHECK(JoinParamValues(TOdrParams::SplitParamsValue(joined)) == joined);

    // Through a parameter list: set from the text, read back, set again.
    TOdrParams params;
    for (int i = 0; i < qMin<qsizetype>(fields.size(), 16); ++i)
        params.Add();
    params.SetParamsValue(PARAM_VALUE_QUERIED, text);
    const QString once = params.sParamsQueried();
    params.SetParamsValue(PARAM_VALUE_QUERIED, once);
    FUZZ_CHECK(params.sParamsQueried() == once);
    return 0;
}
