// Placeholder until the complex paths land.
#include "../host/vok.h"
#include "paths.h"

namespace {
// Relies on the host's error call never returning, since falling off the end of a noreturn
// function is undefined behaviour.
[[noreturn]] void pending() {
    vokErrMsgIdAndTxt(kEntryErrorId, "pilquay: complex operands are not supported yet.");
}
}  // namespace

// The complex_*_system_paths.cpp sources define these same four functions, so linking them
// together with these stubs gives duplicate symbols.
void runComplexStatePath(const OperandSurvey&, kaArray*[], std::int32_t) { pending(); }
void runComplexInputPath(const OperandSurvey&, kaArray*[], std::int32_t) { pending(); }
void runComplexSystemPath(const OperandSurvey&, kaArray*[], std::int32_t) { pending(); }
void runAllComplexPath(const OperandSurvey&, kaArray*[], std::int32_t) { pending(); }
