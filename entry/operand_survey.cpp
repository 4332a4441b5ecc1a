#include "entry/operand_survey.h"

#include <cstdint>

#include "filter/error_catalogue.h"

namespace {

const char* const kOperandNames[kOperandCount] = {"A", "B", "C", "D", "X", "ZI"};

const char* className(kaClassID classID) {
    switch (classID) {
        case kaLOGICAL_CLASS: return "logical";
        case kaCHAR_CLASS: return "char";
        case kaSINGLE_CLASS: return "single";
        case kaINT8_CLASS: return "int8";
        case kaUINT8_CLASS: return "uint8";
        case kaINT16_CLASS: return "int16";
        case kaUINT16_CLASS: return "uint16";
        case kaINT32_CLASS: return "int32";
        case kaUINT32_CLASS: return "uint32";
        case kaINT64_CLASS: return "int64";
        case kaUINT64_CLASS: return "uint64";
        default: return "unknown";
    }
}

// The module's counts are 32-bit signed: every extent, the column count and
// the element count of rows x cols must fit, or the low 32 bits would name a
// different, smaller operand.
void requireCountsFit(const kaArray* array, OperandPosition position) {
    const std::int64_t limit = INT32_MAX;
    const std::int32_t ndim = kaGetNumberOfDimensions(array);
    const std::int64_t* extents = array->get_dimensions();
    for (std::int32_t d = 0; d < ndim; ++d) {
        if (extents[d] > limit) {
            reportError(module_errors::kOperandExtentTooLarge, kOperandNames[position]);
        }
    }
    // The column count from the extents themselves, not from kaGetN: the
    // host's 64-bit product wraps around (2^30 x 2^30 x 16 is 0 to it), and
    // a wrapped count could look small. Each factor is below 2^31 and the
    // product stops growing once it passes the limit, so it cannot overflow.
    bool empty = false;
    std::int64_t cols = 1;
    for (std::int32_t d = 1; d < ndim; ++d) {
        if (extents[d] == 0) empty = true;
        else if (cols <= limit) cols *= extents[d];
    }
    if (empty) cols = 0;
    const std::int64_t rows = extents[0];
    if (cols > limit || (cols != 0 && rows > limit / cols)) {
        reportError(module_errors::kOperandCountsTooLarge, kOperandNames[position]);
    }
}

}  // namespace

bool isComplexArray(const kaArray* array) {
    return kaGetComplexFlag(array) && kaGetImagData(array) != nullptr;
}

void surveyOperands(const kaArray* const* operands, OperandSurvey& survey) {
    survey.operands = operands;
    for (int p = 0; p < kOperandCount; ++p) {
        const auto position = static_cast<OperandPosition>(p);
        const kaArray* array = operands[p];
        const kaClassID classID = kaGetClassID(array);
        if (classID != kaDOUBLE_CLASS) {
            reportError(module_errors::kOperandNotDouble, kOperandNames[position],
                        className(classID));
        }
        requireCountsFit(array, position);
        survey.real[p] = position == kOperandZI ? nullptr
                                                : static_cast<const double*>(kaGetRealData(array));
        survey.rows[p] = static_cast<std::int32_t>(array->get_dimensions()[0]);
        survey.cols[p] = static_cast<std::int32_t>(kaGetN(array));
        if (position == kOperandX) {
            survey.dimensionsOfX = kaGetNumberOfDimensions(array);
            survey.extentsOfX = kaGetDimensions(array);
        }
        survey.complex[p] = isComplexArray(array);
    }
}
