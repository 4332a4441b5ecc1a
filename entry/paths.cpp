// The five paths, one runner. A complex path requests its scratch blocks in
// the order entry/scratch_blocks.h states: A, B, C, D (a complex system,
// each converted from its own rows and cols, a real one with +0 imaginary
// parts, before any shape check runs), X (complex data), ZI, then the
// output block; it reads the operands
// it leaves real in place from their real blocks. X goes into its block,
// and the output block into Y, run by run beside the kernels. Results are
// stored after the last column, and the scratch blocks are released in the
// order they were requested, after both results are built. The real path
// writes straight into Y's and ZF's blocks: nothing is copied but ZI into ZF.
#include "entry/marshalling.h"
#include "entry/paths.h"
#include "entry/result_slots.h"
#include "entry/scratch_blocks.h"
#include "filter/column_driver.h"
#include "filter/complex_column_groups.h"
#include "filter/forms.h"
#include "filter/shape_checks.h"
#include "filter/real_column_groups.h"

namespace {

// The ten counts of every kernel call, from the survey.
ColumnCounts countsOf(const OperandSurvey& survey) {
    return ColumnCounts{survey.rows[kOperandA], survey.cols[kOperandA], survey.rows[kOperandB],
                        survey.cols[kOperandB], survey.rows[kOperandC], survey.cols[kOperandC],
                        survey.rows[kOperandD], survey.cols[kOperandD], survey.rows[kOperandX],
                        survey.rows[kOperandZI]};
}

ComplexPair* interleaveOperand(const OperandSurvey& survey, OperandPosition position) {
    return toInterleaved(survey.operands[position], survey.rows[position], survey.cols[position]);
}

// The conversions of a complex path's large blocks, run by run beside the
// kernels: X's split parts into the input block (where X is complex) just
// before a run is filtered, the output block into Y's split parts just
// after, each while the run is still in the caches.
struct RunConversions {
    ComplexPair* input;  // null where X is read in place
    const double* re;
    const double* im;
    const ComplexPair* output;
    double* yRe;  // null where Y is filled after the last column
    double* yIm;
};

void fillInput(void* context, const ColumnRun& run) {
    const RunConversions& c = *static_cast<const RunConversions*>(context);
    if (c.input == nullptr) return;
    interleaveRun(c.input + run.offset, c.re + run.offset,
                  c.im == nullptr ? nullptr : c.im + run.offset, run.count);
}

void drainOutput(void* context, const ColumnRun& run) {
    const RunConversions& c = *static_cast<const RunConversions*>(context);
    if (c.yRe == nullptr) return;
    splitRun(c.yRe + run.offset, c.yIm + run.offset, c.output + run.offset, run.count);
}

template <class F>
void runComplexPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    const std::int32_t rowsX = survey.rows[kOperandX], columns = survey.cols[kOperandX];
    const ColumnCounts counts = countsOf(survey);
    ComplexPair* scratch[7];
    int requested = 0;

    // The blocks in the order entry/scratch_blocks.h lists them. The input
    // block is requested in its place among them and filled run by run as
    // the columns are filtered.
    const kaArray* X = survey.operands[kOperandX];
    const typename F::Coef* system[4];
    ComplexPair* inputBlock = nullptr;
    ComplexPair* state = nullptr;
    ComplexPair* output = nullptr;
    forEachScratchBlock(F::kComplexSystem, F::kComplexInput, [&](ScratchBlock block) {
        ComplexPair* made;
        switch (block) {
            case ScratchBlock::kInput: made = inputBlock = requestScratchBlock(rowsX, columns); break;
            case ScratchBlock::kState:
                made = state = toInterleaved(survey.operands[kOperandZI], survey.rows[kOperandZI], columns);
                break;
            case ScratchBlock::kOutput: made = output = requestScratchBlock(rowsX, columns); break;
            default: {
                const auto p = static_cast<OperandPosition>(kOperandA + static_cast<int>(block));
                made = interleaveOperand(survey, p);
                if constexpr (F::kComplexSystem) system[p] = made;
            }
        }
        scratch[requested++] = made;
    });
    if constexpr (!F::kComplexSystem) {
        for (int p = kOperandA; p <= kOperandD; ++p) system[p] = survey.real[p];
    }
    const typename F::Sample* input;
    if constexpr (F::kComplexInput) {
        input = inputBlock;
    } else {
        input = survey.real[kOperandX];
    }

    // The checks the first column would run, before Y is made: a failing
    // one ends the call where the first column's own checks would, after
    // the last block request and before any result exists. Y is then made
    // before the columns run, so that each run of output goes into it while
    // still in the caches; the host sees the same requests in the same
    // order, as no kernel asks anything of it.
    if (columns > 0) {
        checkSystemShapes(counts.rowsA, counts.colsA, counts.rowsB, counts.colsB, counts.rowsC,
                          counts.colsC, counts.rowsD, counts.colsD, counts.states);
    }
    kaArray* Y = createComplexArray(survey.dimensionsOfX, survey.extentsOfX);
    const auto elementsOfY = static_cast<std::int32_t>(kaGetNumberOfElements(Y));
    const bool drainInRuns = static_cast<std::int64_t>(elementsOfY) ==
                             static_cast<std::int64_t>(rowsX) * columns;
    RunConversions conversions{inputBlock,
                               static_cast<const double*>(kaGetRealData(X)),
                               imaginaryPartsOf(X),
                               output,
                               drainInRuns ? static_cast<double*>(kaGetRealData(Y)) : nullptr,
                               drainInRuns ? static_cast<double*>(kaGetImagData(Y)) : nullptr};

    filterComplexColumnsInRuns<F>(output, state, system[0], system[1], system[2], system[3],
                                  input, counts, columns,
                                  RunHooks{&fillInput, &drainOutput, &conversions});
    if (!drainInRuns) splitInto(Y, output, elementsOfY);

    storeComplexResults(survey, outputs, outputCount, Y, state);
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
