#include "display.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vokhost {

namespace {

// Element i of a block of the given class, as text.
std::string formatElement(const void* block, kaClassID classID, std::size_t i) {
    char text[32];
    switch (classID) {
        case kaDOUBLE_CLASS: return formatDouble(static_cast<const double*>(block)[i]);
        case kaSINGLE_CLASS: return formatDouble(static_cast<const float*>(block)[i]);
        case kaLOGICAL_CLASS:
        case kaUINT8_CLASS: std::snprintf(text, sizeof text, "%u", static_cast<const std::uint8_t*>(block)[i]); break;
        case kaINT8_CLASS: std::snprintf(text, sizeof text, "%d", static_cast<const std::int8_t*>(block)[i]); break;
        case kaINT16_CLASS: std::snprintf(text, sizeof text, "%d", static_cast<const std::int16_t*>(block)[i]); break;
        case kaUINT16_CLASS: std::snprintf(text, sizeof text, "%u", static_cast<const std::uint16_t*>(block)[i]); break;
        case kaINT32_CLASS: std::snprintf(text, sizeof text, "%" PRId32, static_cast<const std::int32_t*>(block)[i]); break;
        case kaUINT32_CLASS: std::snprintf(text, sizeof text, "%" PRIu32, static_cast<const std::uint32_t*>(block)[i]); break;
        case kaINT64_CLASS: std::snprintf(text, sizeof text, "%" PRId64, static_cast<const std::int64_t*>(block)[i]); break;
        case kaUINT64_CLASS: std::snprintf(text, sizeof text, "%" PRIu64, static_cast<const std::uint64_t*>(block)[i]); break;
        default: return "?";
    }
    return text;
}

}  // namespace

std::string formatDouble(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-NaN" : "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;  // -0 keeps its sign: "%g" writes "-0"
}

std::string displayArray(const std::string& name, const kaArray* array) {
    const std::int32_t ndim = vhArrayNumberOfDimensions(array);
    const std::int64_t* dims = vhArrayDimensions(array);
    std::uint64_t elements = 1;
    bool empty = false;
    for (std::int32_t d = 0; d < ndim; ++d) {
        empty = empty || dims[d] == 0;
        elements *= static_cast<std::uint64_t>(dims[d]);
    }
    if (empty) {
        std::string extents;
        for (std::int32_t d = 0; d < ndim; ++d) extents += (d ? "x" : "") + std::to_string(dims[d]);
        return name + " = [](" + extents + ")\n";
    }
    const auto classID = static_cast<kaClassID>(vhArrayClass(array));
    const bool complex = vhArrayIsComplex(array) != 0;
    const std::size_t size = vhClassElementSize(classID);
    const std::size_t n = static_cast<std::size_t>(elements);
    std::vector<unsigned char> re(n * size), im(complex ? n * size : 0);
    vhArrayCopyOut(array, re.data(), complex ? im.data() : nullptr, 0);

    std::vector<std::string> cells(n);
    std::size_t width = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cells[i] = formatElement(re.data(), classID, i);
        if (complex) {
            std::string imag = formatElement(im.data(), classID, i);
            if (imag[0] != '-') imag = "+" + imag;
            cells[i] += imag + "i";
        }
        if (cells[i].size() > width) width = cells[i].size();
    }

    const std::size_t rows = static_cast<std::size_t>(dims[0]);
    const std::size_t cols = static_cast<std::size_t>(dims[1]);
    const std::size_t pages = n / (rows * cols);
    std::string out;
    std::vector<std::int64_t> page(static_cast<std::size_t>(ndim > 2 ? ndim - 2 : 0), 1);
    for (std::size_t p = 0; p < pages; ++p) {
        if (p) out += "\n";
        out += name;
        if (ndim > 2) {
            out += "(:,:";
            for (std::int64_t k : page) out += "," + std::to_string(k);
            out += ")";
            for (std::size_t d = 0; d < page.size() && ++page[d] > dims[d + 2]; ++d) page[d] = 1;
        }
        out += " =\n";
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c) {
                const std::string& cell = cells[p * rows * cols + c * rows + r];
                out += std::string(3 + width - cell.size(), ' ') + cell;
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace vokhost
