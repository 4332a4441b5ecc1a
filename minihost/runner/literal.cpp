/*
 * Turns operand text into a column-major Literal, refusing with a reason in `why` instead of
 * throwing. parseLiteral trims the text and sends a bare scalar to parseScalar; bracketed text is
 * cut into rows, which parseRow cuts into tokens for that same parseScalar. parseScalar splits a
 * complex token into two reals for parseReal. Rows are gathered and checked for equal length
 * first, and only then copied into the literal.
 */
#include "literal.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace vokhost {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `word` must be lower-case letters: setting bit 0x20 folds 'I' (0x49) to 'i' (0x69) before
// comparing. The match must reach the end of the text, so "info" is not "inf".
bool equalsIgnoringCase(const std::string& text, std::size_t from, const char* word) {
    std::size_t i = from;
    for (const char* w = word; *w; ++w, ++i) {
        if (i >= text.size() || (text[i] | 0x20) != *w) return false;
    }
    return i == text.size();
}

// A real number: an optional sign, then Inf, NaN or a decimal number with an
// optional exponent. Decimal text is rounded by strtod, so every written
// value becomes the nearest double; the sign of -0 and -NaN is kept.
bool parseReal(const std::string& text, double& value) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
    if (equalsIgnoringCase(text, i, "inf")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equalsIgnoringCase(text, i, "nan")) {
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return true;
    }
    // The digits on both sides of the point are counted together, so "5." and ".5" pass while "."
    // does not. The scan has to cover the whole text because strtod alone would stop quietly at
    // trailing characters and would also take forms such as hexadecimal.
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    if (i != text.size()) return false;
    value = std::strtod(text.c_str(), nullptr);  // overflow gives +-Inf, as written
    return true;
}

// One element: a real number, an imaginary number (3i, -2.5j) or a sum of
// both (1+2i, 1e-3-4e+2i).
bool parseScalar(const std::string& text, double& re, double& im, bool& complex, std::string& why) {
    // Set before parsing so that each failing return below carries it; it means something only
    // when the result is false.
    why = "'" + text + "' is not a number";
    const char last = text.empty() ? '\0' : text.back();
    if (last != 'i' && last != 'j') {
        complex = false;
        im = 0.0;
        return parseReal(text, re);
    }
    const std::string body = text.substr(0, text.size() - 1);
    // The imaginary part starts at the last sign that is neither the first
    // character nor an exponent's sign.
    std::size_t split = 0;
    // For 1e-3-4e+2i the body is "1e-3-4e+2": the '+' at 7 follows an 'e' and is passed over, the
    // '-' at 4 is taken, giving 1e-3 and -400. Index 0 is not tried, so a split of 0 can stand for
    // "imaginary part only".
    for (std::size_t k = body.size(); k-- > 1;) {
        if ((body[k] == '+' || body[k] == '-') && body[k - 1] != 'e' && body[k - 1] != 'E') {
            split = k;
            break;
        }
    }
    complex = true;
    if (split == 0) {
        re = 0.0;
        return parseReal(body, im);
    }
    return parseReal(body.substr(0, split), re) && parseReal(body.substr(split), im);
}

// A newline is left out because inside a matrix it ends a row; trimmed() strips it separately.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && (isSpace(text[a]) || text[a] == '\n')) ++a;
    while (b > a && (isSpace(text[b - 1]) || text[b - 1] == '\n')) --b;
    return text.substr(a, b - a);
}

struct Element {
    double re, im;
    bool complex;
};

// Splits one matrix row into elements, separated by blanks or commas.
bool parseRow(const std::string& row, std::vector<Element>& out, std::string& why) {
    std::size_t i = 0;
    bool afterComma = false;
    while (i < row.size()) {
        if (isSpace(row[i])) {
            ++i;
            continue;
        }
        if (row[i] == ',') {
            if (afterComma || out.empty()) {
                why = "empty element before ','";
                return false;
            }
            afterComma = true;
            ++i;
            continue;
        }
        // A token runs to the next blank or comma, so blanks decide how signs bind: "1 -2" is two
        // elements, "1-2i" is one, and "1 + 2i" fails on the lone "+".
        std::size_t end = i;
        while (end < row.size() && !isSpace(row[end]) && row[end] != ',') ++end;
        Element e{};
        if (!parseScalar(row.substr(i, end - i), e.re, e.im, e.complex, why)) return false;
        out.push_back(e);
        afterComma = false;
        i = end;
    }
    return true;
}

}  // namespace

// Looks at the first character only. "Inf" and "NaN" give false here although parseLiteral accepts
// them, so a false result does not mean that parsing would fail.
bool looksLikeLiteral(const std::string& text) {
    const std::string t = trimmed(text);
    if (t.empty()) return false;
    const char c = t[0];
    return c == '[' || c == '+' || c == '-' || c == '.' || isDigit(c);
}

bool parseLiteral(const std::string& text, Literal& literal, std::string& why) {
    const std::string t = trimmed(text);
    // Every failing return comes before the first field is filled, so a refused text leaves an
    // empty 0x0 literal.
    literal = Literal{};
    if (t.empty()) {
        why = "empty operand";
        return false;
    }
    if (t[0] != '[') {
        double re, im;
        bool complex;
        if (!parseScalar(t, re, im, complex, why)) return false;
        literal.rows = literal.cols = 1;
        literal.complex = complex;
        literal.re = {re};
        if (complex) literal.im = {im};
        return true;
    }
    if (t.back() != ']') {
        why = "a matrix must end with ']'";
        return false;
    }
    // A lone "[" was already refused by the check on the last character, so the size is at least 2
    // here.
    const std::string inner = t.substr(1, t.size() - 2);
    if (inner.find_first_of("[]") != std::string::npos) {
        why = "nested brackets are not supported";
        return false;
    }
    // Rows are separated by ';' or a newline; rows without elements are
    // skipped, so [] and [1 2;] are valid.
    std::vector<std::vector<Element>> rows;
    std::size_t start = 0;
    // `<=` lets an empty matrix or a trailing ';' produce one last empty row, which is then
    // skipped; start passes the size after it.
    while (start <= inner.size()) {
        std::size_t end = inner.find_first_of(";\n", start);
        if (end == std::string::npos) end = inner.size();
        std::vector<Element> row;
        if (!parseRow(inner.substr(start, end - start), row, why)) return false;
        if (!row.empty()) {
            if (!rows.empty() && row.size() != rows[0].size()) {
                why = "row " + std::to_string(rows.size() + 1) + " has " + std::to_string(row.size()) +
                      " elements but row 1 has " + std::to_string(rows[0].size());
                return false;
            }
            rows.push_back(std::move(row));
        }
        start = end + 1;
    }
    literal.rows = static_cast<std::int64_t>(rows.size());
    literal.cols = rows.empty() ? 0 : static_cast<std::int64_t>(rows[0].size());
    for (const auto& row : rows)
        for (const Element& e : row) literal.complex = literal.complex || e.complex;
    const std::size_t count = static_cast<std::size_t>(literal.rows * literal.cols);
    literal.re.resize(count);
    if (literal.complex) literal.im.resize(count);
    for (std::int64_t r = 0; r < literal.rows; ++r) {
        for (std::int64_t c = 0; c < literal.cols; ++c) {
            const Element& e = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            // Column-major position: [1 2; 3 4] has 2 rows, so the 2 at r = 0, c = 1 goes to index
            // 2 and re becomes 1, 3, 2, 4.
            const std::size_t at = static_cast<std::size_t>(r + c * literal.rows);
            literal.re[at] = e.re;
            if (literal.complex) literal.im[at] = e.im;
        }
    }
    return true;
}

}  // namespace vokhost
