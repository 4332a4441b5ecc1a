// All six operands real: the kernels read X's block and write Y's and ZF's
// blocks in place; nothing is copied but ZI into ZF. Whole groups of
// channels are filtered side by side, each with exactly the bits it would get
// alone (filter/real_column_groups.h).
#include "../filter/real_column_groups.h"
#include "paths.h"
#include "result_slots.h"

void runRealPath(const OperandSurvey& survey, kaArray* outputs[], std::int32_t outputCount) {
    kaArray* Y = kaCreateNumericArray(survey.dimensionsOfX, survey.extentsOfX, kaDOUBLE_CLASS, kaREAL);
    storeResult(outputs, outputCount, 0, Y);
    kaArray* ZF = kaDuplicateArray(survey.operands[kOperandZI]);
    storeResult(outputs, outputCount, 1, ZF);

    const std::int32_t columns = survey.cols[kOperandX];
    if (columns <= 0) return;
    filterRealColumns(static_cast<double*>(kaGetRealData(Y)),
                      static_cast<double*>(kaGetRealData(ZF)), survey.real[kOperandA],
                      survey.real[kOperandB], survey.real[kOperandC], survey.real[kOperandD],
                      survey.real[kOperandX], survey.rows[kOperandA], survey.cols[kOperandA],
                      survey.rows[kOperandB], survey.cols[kOperandB], survey.rows[kOperandC],
                      survey.cols[kOperandC], survey.rows[kOperandD], survey.cols[kOperandD],
                      survey.rows[kOperandX], survey.rows[kOperandZI], columns);
}
