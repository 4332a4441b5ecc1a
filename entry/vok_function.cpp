// The module's entry point: count tests, operand survey, path choice.
#include "host/vok.h"
#include "entry/operand_survey.h"
#include "entry/paths.h"

extern "C" void vokFunction(std::int32_t outputCount, kaArray* outputs[], std::int32_t inputCount,
                            const kaArray* inputs[]) {
    if (inputCount < 6) vokErrMsgIdAndTxt(kEntryErrorId, "Incorrect number of inputs.");
    if (outputCount > 2) vokErrMsgIdAndTxt(kEntryErrorId, "Too many outputs.");

    OperandSurvey survey;
    surveyOperands(inputs, survey);
    if (survey.cols[kOperandX] != survey.cols[kOperandZI]) {
        vokErrMsgIdAndTxt(kEntryErrorId, "Dimensions of X and ZI must match.");
    }

    const bool systemComplex = survey.complex[kOperandA] || survey.complex[kOperandB] ||
                               survey.complex[kOperandC] || survey.complex[kOperandD];
    const bool inputComplex = survey.complex[kOperandX];
    if (systemComplex && inputComplex) {
        runAllComplexPath(survey, outputs, outputCount);
    } else if (systemComplex) {
        runComplexSystemPath(survey, outputs, outputCount);
    } else if (inputComplex) {
        runComplexInputPath(survey, outputs, outputCount);
    } else if (survey.complex[kOperandZI]) {
        runComplexStatePath(survey, outputs, outputCount);
    } else {
        runRealPath(survey, outputs, outputCount);
    }
}

// The interface version this module needs; its meaning is the host's.
extern "C" void vokfilerequiredapiversion(std::uint32_t* first, std::uint32_t* second) {
    *first = 131435;
    *second = 0x07000000;
}
