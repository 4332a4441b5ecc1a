// The five paths, one runner. A complex path converts what it needs into
// scratch blocks, in the order A, B, C, D (a complex system, each from its
// own rows and cols, a real one with +0 imaginary parts, before any shape
// check runs), X (complex data), ZI, then the output block; it reads the
// operands it leaves real in place from their real blocks. Results are
// stored after the last column, and the scratch blocks are released in the
// order they were requested, after both results are built. The real path
// writes straight into Y's and ZF's blocks: nothing is copied but ZI into ZF.
#include "entry/marshalling.h"
#include "entry/paths.h"
#include "entry/result_slots.h"
#include "filter/column_driver.h"
#include "filter/complex_column_groups.h"
#include "filter/forms.h"
#include "filter/real_column_groups.h"

namespace {

// The ten counts of every kernel call, from the survey.
ColumnCounts countsOf(const OperandSurvey& survey) {
    return ColumnCounts{survey.rows[kOperandA], survey.cols[kOperandA], survey.rows[kOperandB],
                        survey.cols[kOperandB], survey.rows[kOperandC], survey.cols[kOperandC],
                        survey.rows[kOperandD], survey.cols[kOperandD], survey.rows[kOperandX],
                        survey.rows[kOperandZI]};
}

// Every column of X through form F, whole groups of channels side by side.
template <class F>
void filterColumns(const OperandSurvey& survey, typename F::State* y, typename F::State* z,
                   const typename F::Coef* const* system, const typename F::Sample* x) {
    filterComplexColumns<F>(y, z, system[0], system[1], system[2], system[3], x,
                            countsOf(survey), survey.cols[kOperandX]);
}

ComplexPair* interleaveOperand(const OperandSurvey& survey, OperandPosition position) {
    return toInterleaved(survey.operands[position], survey.rows[position], survey.cols[position]);
}

template <class F>
void runComplexPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    const std::int32_t rowsX = survey.rows[kOperandX], columns = survey.cols[kOperandX];
    ComplexPair* scratch[7];
    int requested = 0;

    const typename F::Coef* system[4];
    for (int p = kOperandA; p <= kOperandD; ++p) {
        if constexpr (F::kComplexSystem) {
            system[p] = scratch[requested++] =
                interleaveOperand(survey, static_cast<OperandPosition>(p));
        } else {
            system[p] = survey.real[p];
        }
    }
    const typename F::Sample* input;
    if constexpr (F::kComplexInput) {
        input = scratch[requested++] = interleaveOperand(survey, kOperandX);
    } else {
        input = survey.real[kOperandX];
    }
    ComplexPair* state = scratch[requested++] =
        toInterleaved(survey.operands[kOperandZI], survey.rows[kOperandZI], columns);
    ComplexPair* output = scratch[requested++] = requestScratchBlock(rowsX, columns);

    filterColumns<F>(survey, output, state, system, input);

    storeComplexResults(survey, outputs, outputCount, output, state);
    for (int i = 0; i < requested; ++i) kaFree(scratch[i]);
}

}  // namespace

void runRealPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    kaArray* Y = kaCreateNumericArray(survey.dimensionsOfX, survey.extentsOfX, kaDOUBLE_CLASS, kaREAL);
    storeResult(outputs, outputCount, 0, Y);
    kaArray* ZF = kaDuplicateArray(survey.operands[kOperandZI]);
    storeResult(outputs, outputCount, 1, ZF);
    if (survey.cols[kOperandX] <= 0) return;

    // Whole groups of channels side by side, each with the bits it gets alone.
    filterRealColumns(static_cast<double*>(kaGetRealData(Y)),
                      static_cast<double*>(kaGetRealData(ZF)), survey.real[kOperandA],
                      survey.real[kOperandB], survey.real[kOperandC], survey.real[kOperandD],
                      survey.real[kOperandX], countsOf(survey), survey.cols[kOperandX]);
}

void runComplexStatePath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    runComplexPath<ComplexStateForm>(survey, outputs, outputCount);
}
void runComplexInputPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    runComplexPath<ComplexInputForm>(survey, outputs, outputCount);
}
void runComplexSystemPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    runComplexPath<ComplexSystemForm>(survey, outputs, outputCount);
}
void runAllComplexPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    runComplexPath<AllComplexForm>(survey, outputs, outputCount);
}
