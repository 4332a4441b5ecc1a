// The module's entry point: count tests, operand survey, path choice.
#include "host/vok.h"
#include "entry/operand_survey.h"
#include "entry/paths.h"
#include "filter/error_catalogue.h"

extern "C" void vokFunction(std::int32_t outputCount, kaArray* outputs[], std::int32_t inputCount,
                            const kaArray* inputs[]) {
    // The survey reads six entries of inputs without a count of its own, so this test has to come
    // first. Inputs beyond the sixth are accepted and ignored.
    if (inputCount < 6) reportError(module_errors::kTooFewInputs);
    if (outputCount > 2) reportError(module_errors::kTooManyOutputs);

    OperandSurvey survey;
    surveyOperands(inputs, survey);
    // ZI holds one column of states per column of X, and the paths step through both with X's
    // column count. Trailing extents are folded into that count: an X of 100 x 2 x 3 has 6 columns
    // and needs a ZI with 6.
    if (survey.cols[kOperandX] != survey.cols[kOperandZI]) {
        reportError(module_errors::kColumnsOfXAndZI);
    }

    // One complex matrix is enough to move all four to complex coefficients; the real ones then
    // get +0 imaginary parts.
    const bool systemComplex = survey.complex[kOperandA] || survey.complex[kOperandB] ||
                               survey.complex[kOperandC] || survey.complex[kOperandD];
    const bool inputComplex = survey.complex[kOperandX];
    if (systemComplex && inputComplex) {
        runAllComplexPath(survey, outputs, outputCount);
    } else if (systemComplex) {
        runComplexSystemPath(survey, outputs, outputCount);
    } else if (inputComplex) {
        // ZI is tested last because every complex path already carries its state as complex pairs,
        // so a complex ZI matters only when everything else is real.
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
