// Complex data through a real system. A, B, C and D stay in the host's real
// blocks and are never converted; the complex data goes into scratch blocks,
// and on the complex-state path X is read in place from its real block.
// Results are stored only after the last column, and the scratch blocks are
// released in the order they were requested, after both results are built.
#include "../filter/complex_state_kernels.h"
#include "marshalling.h"
#include "paths.h"
#include "result_slots.h"

void runComplexInputPath(const OperandSurvey& survey, kaArray* outputs[],
                         std::int32_t outputCount) {
    const std::int32_t rowsX = survey.rows[kOperandX], columns = survey.cols[kOperandX];
    const std::int32_t rowsZI = survey.rows[kOperandZI];
    ComplexPair* input = toInterleaved(survey.operands[kOperandX], rowsX, columns);
    ComplexPair* state = toInterleaved(survey.operands[kOperandZI], rowsZI, columns);
    ComplexPair* output = requestScratchBlock(rowsX, columns);

    const std::int64_t samples = rowsX;
    const std::int64_t states = rowsZI;
    for (std::int32_t k = 0; k < columns; ++k) {
        filterComplexInputColumn(output + k * samples, state + k * states, survey.real[kOperandA],
                                 survey.real[kOperandB], survey.real[kOperandC],
                                 survey.real[kOperandD], input + k * samples,
                                 survey.rows[kOperandA], survey.cols[kOperandA],
                                 survey.rows[kOperandB], survey.cols[kOperandB],
                                 survey.rows[kOperandC], survey.cols[kOperandC],
                                 survey.rows[kOperandD], survey.cols[kOperandD], rowsX, rowsZI);
    }

    storeComplexResults(survey, outputs, outputCount, output, state);
    kaFree(input);
    kaFree(state);
    kaFree(output);
}

void runComplexStatePath(const OperandSurvey& survey, kaArray* outputs[],
                         std::int32_t outputCount) {
    const std::int32_t rowsX = survey.rows[kOperandX], columns = survey.cols[kOperandX];
    const std::int32_t rowsZI = survey.rows[kOperandZI];
    const double* input = survey.real[kOperandX];
    ComplexPair* state = toInterleaved(survey.operands[kOperandZI], rowsZI, columns);
    ComplexPair* output = requestScratchBlock(rowsX, columns);

    const std::int64_t samples = rowsX;
    const std::int64_t states = rowsZI;
    for (std::int32_t k = 0; k < columns; ++k) {
        filterComplexStateColumn(output + k * samples, state + k * states, survey.real[kOperandA],
                                 survey.real[kOperandB], survey.real[kOperandC],
                                 survey.real[kOperandD], input + k * samples,
                                 survey.rows[kOperandA], survey.cols[kOperandA],
                                 survey.rows[kOperandB], survey.cols[kOperandB],
                                 survey.rows[kOperandC], survey.cols[kOperandC],
                                 survey.rows[kOperandD], survey.cols[kOperandD], rowsX, rowsZI);
    }

    storeComplexResults(survey, outputs, outputCount, output, state);
    kaFree(state);
    kaFree(output);
}
