// Operands written on the command line: scalars (2, -0, 1.5e-3, Inf, -Inf,
// NaN), complex scalars (1+2i, 3i, -1-0.5j) and matrices ([1 2; 3 4],
// [1, 2], [1+2i 3], [] for 0x0).
#ifndef MINIHOST_RUNNER_LITERAL_H
#define MINIHOST_RUNNER_LITERAL_H

#include <cstdint>
#include <string>
#include <vector>

namespace vokhost {

struct Literal {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    // Complex when any element was written with an imaginary part, even a
    // zero one, so that a complex operand can be given with zero imaginary
    // parts.
    bool complex = false;
    std::vector<double> re;  // column-major
    std::vector<double> im;  // column-major, filled only when complex
};

// Parses text as a literal. Returns false, with the reason in why, when it is
// not one. A pure imaginary number (3i) has a +0 real part.
bool parseLiteral(const std::string& text, Literal& literal, std::string& why);

// Whether text could only be meant as a literal (a bracket or a number's
// first character), so that a failed parse is reported as a bad literal.
bool looksLikeLiteral(const std::string& text);

}  // namespace vokhost

#endif
