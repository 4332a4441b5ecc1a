#ifndef ENTRY_RESULT_SLOTS_H
#define ENTRY_RESULT_SLOTS_H

#include <cstdint>

#include "filter/complex_pair.h"
#include "host/ka.h"
#include "entry/marshalling.h"
#include "entry/operand_survey.h"

// The host gives max(outputCount, 1) result slots. A result whose slot does
// not exist is not stored; the host reclaims it with the request.
inline void storeResult(kaArray* outputs[], std::int32_t outputCount, std::int32_t slot,
                        kaArray* result) {
    const std::int32_t slots = outputCount > 1 ? outputCount : 1;
    if (slot < slots) outputs[slot] = result;
}

// The complex paths' results, stored once after the last column: Y, complex
// with X's extents and filled from the output block, then ZF, built here as
// rows(ZI) x cols(X) from the state block. Both are complex whatever their
// values.
inline void storeComplexResults(const OperandSurvey& survey, kaArray* outputs[],
                                std::int32_t outputCount, kaArray* Y, const ComplexPair* state) {
    storeResult(outputs, outputCount, 0, Y);
    storeResult(outputs, outputCount, 1,
                interleavedToMatrix(state, survey.rows[kOperandZI], survey.cols[kOperandX]));
}

#endif
