#ifndef ENTRY_PATHS_H
#define ENTRY_PATHS_H

#include <cstdint>

#include "entry/operand_survey.h"

// The five arithmetic paths. Each fills the result slots (Y in slot 0, ZF in
// slot 1 where it exists) from the survey of the operands.
void runRealPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount);
void runComplexStatePath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount);
void runComplexInputPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount);
void runComplexSystemPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount);
void runAllComplexPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount);

#endif
