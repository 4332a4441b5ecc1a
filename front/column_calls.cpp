// The column-block call: the module filters some columns of X and ZI, lent
// to it in place, and their results land in the caller's buffers, so that
// threads can share the columns of one request.
#include <memory>
#include <vector>

#include "pilquay_front.h"

#include "entry/operand_survey.h"

namespace {

struct Destroy {
    void operator()(kaArray* array) const { vhArrayDestroy(array); }
};
using Owned = std::unique_ptr<kaArray, Destroy>;

int64_t columnsOf(const kaArray* array) {
    const int64_t* dims = vhArrayDimensions(array);
    int64_t columns = 1;
    for (int32_t d = 1; d < vhArrayNumberOfDimensions(array); ++d) columns *= dims[d];
    return columns;
}

// Columns [first, last) of a Fortran-order array, lent as a rows x count
// matrix over the same blocks.
Owned columnView(const kaArray* array, int64_t first, int64_t last) {
    const int64_t rows = vhArrayDimensions(array)[0];
    const int64_t dims[2] = {rows, last - first};
    const int isComplex = vhArrayIsComplex(array);
    const std::size_t offset = static_cast<std::size_t>(first * rows) * sizeof(double);
    auto* re = static_cast<const unsigned char*>(vhArrayRealData(array)) + offset;
    const unsigned char* im =
        isComplex ? static_cast<const unsigned char*>(vhArrayImagData(array)) + offset : nullptr;
    return Owned(vhArrayBorrow(vhArrayClass(array), isComplex, 2, dims, re, im));
}

// Whether a result holds `rows` x (last - first) elements of the expected
// complexity.
bool fits(const kaArray* result, int64_t rows, int64_t first, int64_t last, int complex) {
    return result && vhArrayIsComplex(result) == complex &&
           vhArrayDimensions(result)[0] == rows && columnsOf(result) == last - first;
}

// Copies such a result into the caller's buffer at column `first`.
void copyColumns(const kaArray* result, int64_t rows, int64_t first, void* out, int complex) {
    const std::size_t pairSize = complex ? 2 * sizeof(double) : sizeof(double);
    void* at = static_cast<unsigned char*>(out) + static_cast<std::size_t>(first * rows) * pairSize;
    if (complex) {
        vhArrayCopyOutInterleaved(result, at, 0);
    } else {
        vhArrayCopyOut(result, at, nullptr, 0);
    }
}

}  // namespace

extern "C" int pilquayCallColumnsInto(const vhModule* module, int32_t inputCount,
                                      const kaArray* const* inputs, int64_t first, int64_t last,
                                      void* yOut, void* zfOut, int complex, vhCallResult** out) {
    *out = nullptr;
    if (inputCount < kOperandCount || first < 0 || last < first ||
        columnsOf(inputs[kOperandX]) < last || columnsOf(inputs[kOperandZI]) < last) {
        return 2;
    }
    Owned x = columnView(inputs[kOperandX], first, last);
    Owned zi = columnView(inputs[kOperandZI], first, last);
    if (!x || !zi) return 2;
    std::vector<const kaArray*> operands(inputs, inputs + inputCount);
    operands[kOperandX] = x.get();
    operands[kOperandZI] = zi.get();
    if (vhCallInto(module, 2, inputCount, operands.data(), out) != 0) return 1;
    const kaArray* y = vhCallResultArray(*out, 0);
    const kaArray* zf = vhCallResultArray(*out, 1);
    const int64_t rows = vhArrayDimensions(inputs[kOperandX])[0];
    const int64_t states = vhArrayDimensions(inputs[kOperandZI])[0];
    const bool ok = fits(y, rows, first, last, complex) && fits(zf, states, first, last, complex);
    if (ok) {
        copyColumns(y, rows, first, yOut, complex);
        copyColumns(zf, states, first, zfOut, complex);
    }
    vhCallReleaseAt(out);
    return ok ? 0 : 3;
}
