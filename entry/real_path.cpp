// All six operands real: the kernel reads X's block and writes Y's and ZF's
// blocks in place, column by column; nothing is copied but ZI into ZF.
#include "../filter/real_kernel.h"
#include "paths.h"
#include "result_slots.h"

void runRealPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    kaArray* Y = kaCreateNumericArray(survey.dimensionsOfX, survey.extentsOfX, kaDOUBLE_CLASS, kaREAL);
    storeResult(outputs, outputCount, 0, Y);
    kaArray* ZF = kaDuplicateArray(survey.operands[kOperandZI]);
    storeResult(outputs, outputCount, 1, ZF);

    const std::int32_t columns = survey.cols[kOperandX];
    if (columns <= 0) return;
    const std::int64_t samples = survey.rows[kOperandX];
    const std::int64_t states = survey.rows[kOperandZI];
    double* y = static_cast<double*>(kaGetRealData(Y));
    double* z = static_cast<double*>(kaGetRealData(ZF));
    const double* x = survey.real[kOperandX];
    for (std::int32_t k = 0; k < columns; ++k) {
        filterRealColumn(y + k * samples, z + k * states, survey.real[kOperandA],
                         survey.real[kOperandB], survey.real[kOperandC], survey.real[kOperandD],
                         x + k * samples, survey.rows[kOperandA], survey.cols[kOperandA],
                         survey.rows[kOperandB], survey.cols[kOperandB], survey.rows[kOperandC],
                         survey.cols[kOperandC], survey.rows[kOperandD], survey.cols[kOperandD],
                         survey.rows[kOperandX], survey.rows[kOperandZI]);
    }
}
