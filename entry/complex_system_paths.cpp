// A complex system: A, B, C and D are each converted into a scratch block
// from their own rows and cols (a real one with +0 imaginary parts), before
// any shape check runs. On the complex-system path X is read in place from
// its real block. Results are stored only after the last column, and the
// scratch blocks are released in the order they were requested, after both
// results are built.
#include "../filter/complex_system_kernels.h"
#include "marshalling.h"
#include "paths.h"
#include "result_slots.h"

namespace {

struct SystemBlocks {
    ComplexPair* A;
    ComplexPair* B;
    ComplexPair* C;
    ComplexPair* D;
};

ComplexPair* interleaveOperand(const OperandSurvey& survey, OperandPosition position) {
    return toInterleaved(survey.operands[position], survey.rows[position], survey.cols[position]);
}

// In the order A, B, C, D, which is also the order of their release.
SystemBlocks interleaveSystem(const OperandSurvey& survey) {
    SystemBlocks system;
    system.A = interleaveOperand(survey, kOperandA);
    system.B = interleaveOperand(survey, kOperandB);
    system.C = interleaveOperand(survey, kOperandC);
    system.D = interleaveOperand(survey, kOperandD);
    return system;
}

void releaseSystem(const SystemBlocks& system) {
    kaFree(system.A);
    kaFree(system.B);
    kaFree(system.C);
    kaFree(system.D);
}

}  // namespace

void runAllComplexPath(const OperandSurvey& survey, kaArray* outputs[],
                       std::int32_t outputCount) {
    const std::int32_t rowsX = survey.rows[kOperandX], columns = survey.cols[kOperandX];
    const std::int32_t rowsZI = survey.rows[kOperandZI];
    const SystemBlocks system = interleaveSystem(survey);
    ComplexPair* input = toInterleaved(survey.operands[kOperandX], rowsX, columns);
    ComplexPair* state = toInterleaved(survey.operands[kOperandZI], rowsZI, columns);
    ComplexPair* output = requestScratchBlock(rowsX, columns);

    const std::int64_t samples = rowsX;
    const std::int64_t states = rowsZI;
    for (std::int32_t k = 0; k < columns; ++k) {
        filterAllComplexColumn(output + k * samples, state + k * states, system.A, system.B,
                               system.C, system.D, input + k * samples, survey.rows[kOperandA],
                               survey.cols[kOperandA], survey.rows[kOperandB],
                               survey.cols[kOperandB], survey.rows[kOperandC],
                               survey.cols[kOperandC], survey.rows[kOperandD],
                               survey.cols[kOperandD], rowsX, rowsZI);
    }

    storeComplexResults(survey, outputs, outputCount, output, state);
    releaseSystem(system);
    kaFree(input);
    kaFree(state);
    kaFree(output);
}

void runComplexSystemPath(const OperandSurvey& survey, kaArray* outputs[],
                          std::int32_t outputCount) {
    const std::int32_t rowsX = survey.rows[kOperandX], columns = survey.cols[kOperandX];
    const std::int32_t rowsZI = survey.rows[kOperandZI];
    const SystemBlocks system = interleaveSystem(survey);
    const double* input = survey.real[kOperandX];
    ComplexPair* state = toInterleaved(survey.operands[kOperandZI], rowsZI, columns);
    ComplexPair* output = requestScratchBlock(rowsX, columns);

    const std::int64_t samples = rowsX;
    const std::int64_t states = rowsZI;
    for (std::int32_t k = 0; k < columns; ++k) {
        filterComplexSystemColumn(output + k * samples, state + k * states, system.A, system.B,
                                  system.C, system.D, input + k * samples, survey.rows[kOperandA],
                                  survey.cols[kOperandA], survey.rows[kOperandB],
                                  survey.cols[kOperandB], survey.rows[kOperandC],
                                  survey.cols[kOperandC], survey.rows[kOperandD],
                                  survey.cols[kOperandD], rowsX, rowsZI);
    }

    storeComplexResults(survey, outputs, outputCount, output, state);
    releaseSystem(system);
    kaFree(state);
    kaFree(output);
}
