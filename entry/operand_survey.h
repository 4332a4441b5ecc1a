#ifndef ENTRY_OPERAND_SURVEY_H
#define ENTRY_OPERAND_SURVEY_H

#include <cstdint>

#include "host/ka.h"

// Positions of the operands in the operand list.
enum OperandPosition { kOperandA = 0, kOperandB, kOperandC, kOperandD, kOperandX, kOperandZI,
                       kOperandCount };

// What the entry point reads of the operands before it chooses a path:
// plain data, filled once per call.
struct OperandSurvey {
    const kaArray* const* operands;
    const double* real[kOperandCount];  // real-part blocks (ZI's is not read)
    std::int32_t rows[kOperandCount];
    std::int32_t cols[kOperandCount];
    bool complex[kOperandCount];
    std::int32_t dimensionsOfX;
    const std::int32_t* extentsOfX;
};

// Reads the operands in the order A, B, C, D, X, ZI. An operand that is not
// a double array, or whose extents, column count or element count do not fit
// 32-bit signed counts, ends the request with an error naming it.
void surveyOperands(const kaArray* const* operands, OperandSurvey& survey);

// True when the array's complex flag is set and its imaginary block exists.
bool isComplexArray(const kaArray* array);

#endif
