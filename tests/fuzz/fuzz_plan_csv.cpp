// A plan CSV: never crashes, and what it accepts is safe to send: every value is free of
// control characters, has the command's number of parameters and survives a read-back
// (splitting and joining again gives the same text); every error points into the file.
#include "FuzzSupport.h"
#include "model/Param.h"
#include "model/ProvPlan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const TPlanCommands cmds = [] {
        TPlanCommands c;
        c.insert(QStringLiteral("NAME"), TrPlanCommand{QStringLiteral("NAME"), 1, true});
        c.insert(QStringLiteral("LINK"), TrPlanCommand{QStringLiteral("LINK"), 3, true});
        c.insert(QStringLiteral("VER"), TrPlanCommand{QStringLiteral("VER"), 1, false});
        return c;
    }();
    const QByteArray bytes = FuzzBytes(AData, ASize);
    QList<TrPlanRow> rows;
    QList<TrPlanError> errors;
    const bool ok = ReadPlanCsv(bytes, QStringLiteral("f"), cmds, rows, errors);
    FUZZ_CHECK(ok == errors.isEmpty());
    const int lines = int(bytes.count('\n') + bytes.count('\r')) + 1;
    for (const TrPlanError& e : errors)
        FUZZ_CHECK(e.iLine >= 1 && e.iLine <= lines && e.iColumn >= 1);
    for (const TrPlanRow& r : rows) {
        FUZZ_CHECK(r.sMac.size() == 12);
        for (const TrPlanValue& v : r.Values) {
            FUZZ_CHECK(cmds.contains(v.sWord) && cmds.value(v.sWord).bSettable);
            for (const QChar c : v.sValue)
                FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F);
            FUZZ_CHECK(TOdrParams::SplitParamsValue(v.sValue).size() == cmds.value(v.sWord).iParams);
            FUZZ_CHECK(PlanValueText(v.sValue) == v.sValue);
        }
    }
    return 0;
}
