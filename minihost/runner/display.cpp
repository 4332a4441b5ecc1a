/*
 * Turns numbers and host arrays into aligned text. displayArray first picks the rows, columns and
 * pages to show, then formats the chosen cells once into a flat list while it finds the widest,
 * and finally lays them out row by row. The two passes are tied together: the second finds a cell
 * by counting, so it must skip the same gaps and assume the same column-by-column order as the
 * first. Floating-point cells go through formatDouble, which can also be called by itself;
 * integers are printed directly.
 */
#include "display.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

namespace vokhost {

namespace {

// Element i of a block of the given class, as text.
std::string formatElement(const void* block, kaClassID classID, std::size_t i) {
    char text[32];
    switch (classID) {
        case kaDOUBLE_CLASS: return formatDouble(static_cast<const double*>(block)[i]);
        // A single is widened to double and gets the digits that the double needs, so 0.1f comes
        // out as 0.10000000149011612.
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
    // NaN has to leave before the loop, since it never equals what strtod reads back; its sign is
    // taken from signbit because comparisons with NaN are false.
    if (std::isnan(value)) return std::signbit(value) ? "-NaN" : "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    char text[40];
    // Tries precisions upwards until the text reads back as the same value: 0.25 fails as 0.2 and
    // stops at 0.25 with digits 2. Seventeen digits are enough for every finite double, so the
    // loop ends with a match.
    int digits = 1;
    for (; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    // "%g" turns to an exponent once the integer part has more digits than
    // the precision (250 as 2.5e+02); up to 16 integer digits, ask for
    // enough digits to write it out.
    const double magnitude = std::fabs(value);
    if (magnitude >= 10 && magnitude < 1e16) {
        const int integerDigits = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
        // For 250 the loop stops at 2 digits, and the 3 integer digits give 250. 1234.5 already
        // has 5 digits against 4 and is left alone.
        if (integerDigits > digits) std::snprintf(text, sizeof text, "%.*g", integerDigits, value);
    }
    return text;  // -0 keeps its sign: "%g" writes "-0"
}

namespace {

// Which of `count` indices are shown: all of them, or the first and last
// kEdge with kGap between when the display is summarised.
constexpr std::size_t kEdge = 3;
// The largest size_t, which cannot be a real index, marks where the dots go.
constexpr std::size_t kGap = static_cast<std::size_t>(-1);

std::vector<std::size_t> shown(std::size_t count, bool summarise) {
    std::vector<std::size_t> out;
    // Six or fewer are listed whole. Seven, when summarised, give 0, 1, 2, gap, 4, 5, 6.
    if (!summarise || count <= 2 * kEdge) {
        for (std::size_t i = 0; i < count; ++i) out.push_back(i);
        return out;
    }
    for (std::size_t i = 0; i < kEdge; ++i) out.push_back(i);
    out.push_back(kGap);
    for (std::size_t i = count - kEdge; i < count; ++i) out.push_back(i);
    return out;
}

}  // namespace

std::string displayArray(const std::string& name, const kaArray* array, bool full) {
    const std::int32_t ndim = vhArrayNumberOfDimensions(array);
    const std::int64_t* dims = vhArrayDimensions(array);
    std::uint64_t elements = 1;
    bool empty = false;
    std::string extents;
    for (std::int32_t d = 0; d < ndim; ++d) {
        empty = empty || dims[d] == 0;
        elements *= static_cast<std::uint64_t>(dims[d]);
        extents += (d ? "x" : "") + std::to_string(dims[d]);
    }
    // Leaves before the division by rows * cols below, which needs both to be nonzero.
    if (empty) return name + " = [](" + extents + ")\n";
    const auto classID = static_cast<kaClassID>(vhArrayClass(array));
    const bool complex = vhArrayIsComplex(array) != 0;
    const void* re = kaGetRealData(array);
    const void* im = complex ? kaGetImagData(array) : nullptr;

    const std::size_t rows = static_cast<std::size_t>(dims[0]);
    const std::size_t cols = static_cast<std::size_t>(dims[1]);
    // All dimensions past the second are flattened: 2x3x4x5 gives 120 / 6 = 20 pages.
    const std::size_t pages = static_cast<std::size_t>(elements) / (rows * cols);
    const bool summarise = !full && elements > kSummaryThreshold;
    const std::vector<std::size_t> showRows = shown(rows, summarise), showCols = shown(cols, summarise),
                                   showPages = shown(pages, summarise);

    // The cells that are shown, formatted once; all share one width.
    auto cell = [&](std::size_t i) {
        std::string text = formatElement(re, classID, i);
        if (im) {
            std::string imag = formatElement(im, classID, i);
            // A plus is added unless the text has its own minus, giving 1+2i, 1-2i or 1+NaNi.
            if (imag[0] != '-') imag = "+" + imag;
            text += imag + "i";
        }
        return text;
    };
    std::vector<std::string> cells;
    std::size_t width = 0;
    for (std::size_t p : showPages) {
        if (p == kGap) continue;
        for (std::size_t c : showCols)
            for (std::size_t r : showRows) {
                if (c == kGap || r == kGap) continue;
                cells.push_back(cell(p * rows * cols + c * rows + r));
                width = std::max(width, cells.back().size());
            }
    }
    // Makes columns wide enough for the dots, so that they keep the same three-space gap as the
    // numbers.
    if (summarise) width = std::max<std::size_t>(width, 3);

    std::string out;
    if (summarise && (showRows.size() < rows || showCols.size() < cols || showPages.size() < pages))
        out += name + " is " + extents + "; the first and last " + std::to_string(kEdge) +
               " of each dimension longer than " + std::to_string(2 * kEdge) + " are shown (--full shows all)\n";
    std::size_t next = 0;
    bool first = true;
    for (std::size_t p : showPages) {
        if (!first) out += "\n";
        first = false;
        if (p == kGap) {
            out += "...\n";
            continue;
        }
        out += name;
        if (ndim > 2) {
            out += "(:,:";
            // Takes the page number apart with the third dimension fastest and counts from 1: in
            // 2x3x4x5, p = 6 is (:,:,3,2), from 6 % 4 + 1 and 1 % 5 + 1.
            std::size_t rest = p;
            for (std::int32_t d = 2; d < ndim; ++d) {
                const auto extent = static_cast<std::size_t>(dims[d]);
                out += "," + std::to_string(rest % extent + 1);
                rest /= extent;
            }
            out += ")";
        }
        out += " =\n";
        // Cells were formatted page by page, column by column.
        const std::size_t pageStart = next;
        std::size_t shownRows = 0;
        for (std::size_t r : showRows) shownRows += r != kGap;
        for (std::size_t r = 0, rowSlot = 0; r < showRows.size(); ++r) {
            std::size_t colSlot = 0;
            for (std::size_t c : showCols) {
                const std::string dots = "...";
                // A cell's place is counted in shown rows and columns, not in array indices: with
                // 6 shown rows, column slot 4 and row slot 3 give pageStart + 27.
                const std::string& text = (showRows[r] == kGap || c == kGap)
                                              ? dots
                                              : cells[pageStart + colSlot * shownRows + rowSlot];
                if (c != kGap) ++colSlot;
                out += std::string(3 + width - text.size(), ' ') + text;
            }
            out += "\n";
            if (showRows[r] != kGap) ++rowSlot;
        }
        std::size_t shownCols = 0;
        for (std::size_t c : showCols) shownCols += c != kGap;
        next += shownRows * shownCols;
    }
    return out;
}

}  // namespace vokhost
