// The column-block call: the module filters some columns of X and ZI, lent
// to it in place, and their results land in the caller's buffers, so that
// threads can share the columns of one request.
#include <memory>
#include <vector>

#include "pilquay_front.h"
#include "placed_call.h"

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

// Column `first` of a Fortran-order buffer of `rows` doubles (complex 0) or
// pairs (complex 1) per column.
void* columnsAt(void* buffer, int64_t rows, int64_t first, int complex) {
    const std::size_t pairSize = complex ? 2 * sizeof(double) : sizeof(double);
    return static_cast<unsigned char*>(buffer) + static_cast<std::size_t>(first * rows) * pairSize;
}

// Whether result `slot` holds `rows` x (last - first) elements of the
// expected complexity, in blocks of its own or in its own placement (never
// in the other result's).
bool fits(const kaArray* result, int64_t rows, int64_t first, int64_t last, int complex,
          int32_t slot) {
    const int32_t placement = result ? vhArrayPlacement(result) : -1;
    return result && vhArrayIsComplex(result) == complex && (placement == -1 || placement == slot) &&
           vhArrayDimensions(result)[0] == rows && columnsOf(result) == last - first;
}

// Copies such a result into the caller's buffer at column `first`, unless
// the module made it there.
void copyColumns(const kaArray* result, int64_t rows, int64_t first, void* out, int complex) {
    if (vhArrayPlacement(result) != -1) return;
    void* at = columnsAt(out, rows, first, complex);
    if (complex) {
        vhArrayCopyOutInterleaved(result, at, 0);
    } else {
        vhArrayCopyOut(result, at, nullptr, 0);
    }
}

}  // namespace

extern "C" int pilquayCallColumnsInto(const vhModule* module, int32_t inputCount,
                                      const kaArray* const* inputs, int64_t first, int64_t last,
                                      void* yOut, void* zfOut, int complex, int zeroed,
                                      vhCallResult** out) {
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
    const int64_t rows = vhArrayDimensions(inputs[kOperandX])[0];
    const int64_t states = vhArrayDimensions(inputs[kOperandZI])[0];
    // Real results are created in their columns of the caller's buffers, so
    // the module writes them where they stay (and this thread faults in
    // their pages). The host's complex arrays keep split blocks, which are
    // joined into the caller's pairs below.
    const int64_t yDims[2] = {rows, last - first}, zfDims[2] = {states, last - first};
    const vhPlacement placements[2] = {
        {vhArrayClass(inputs[kOperandX]), 0, 2, yDims, columnsAt(yOut, rows, first, 0), nullptr,
         rows * (last - first), zeroed},
        {vhArrayClass(inputs[kOperandX]), 0, 2, zfDims, columnsAt(zfOut, states, first, 0),
         nullptr, states * (last - first), zeroed}};
    const int code = callPlaced(module, operands, complex ? nullptr : placements, out);
    if (code != 0) return code;
    const kaArray* y = vhCallResultArray(*out, 0);
    const kaArray* zf = vhCallResultArray(*out, 1);
    const bool ok = fits(y, rows, first, last, complex, 0) && fits(zf, states, first, last, complex, 1);
    if (ok) {
        copyColumns(y, rows, first, yOut, complex);
        copyColumns(zf, states, first, zfOut, complex);
    }
    vhCallReleaseAt(out);
    return ok ? 0 : 3;
}
