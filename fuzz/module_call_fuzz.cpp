// Calls the module through the host with operand lists built from the
// fuzzer's bytes, and checks what must hold for every input:
//   - a call that ends early ends through the error service, with the
//     identifier and the first error that the operands call for;
//   - a finished call returns Y and ZF with the shapes, classes and
//     complexity of its path, and on the all-real path the values of the
//     reference kernel, bit for bit;
//   - no operand is written, and the host holds nothing more afterwards.
// Element counts that are filled are capped, so memory stays bounded; extents
// above 2^31 (or reading as negative in 32 bits) come only beside a zero.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "column_kernels.h"
#include "filter/error_catalogue.h"
#include "host/vok.h"
#include "recorded_requests.h"
#include "minihost/vokhost.h"
#include "reference_kernels.h"

namespace {

constexpr std::size_t kMaxElements = 512;
constexpr std::int32_t kMaxColumns = 1 << 16;
constexpr std::int64_t kLimit = INT32_MAX;
const char* const kNames[] = {"A", "B", "C", "D", "X", "ZI"};

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "module_call_fuzz: %s\n", what.c_str());
    std::abort();
}
void require(bool holds, const std::string& what) {
    if (!holds) finding(what);
}

std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Values that decide signs of zeros and where infinities and NaN go.
const std::uint64_t kSpecialBits[] = {
    0x0000000000000000,  // +0
    0x8000000000000000,  // -0
    0x3ff0000000000000,  // 1
    0xbff0000000000000,  // -1
    0x3fe0000000000000,  // 0.5
    0x4000000000000000,  // 2
    0x7ff0000000000000,  // +inf
    0xfff0000000000000,  // -inf
    0x7ff8000000000000,  // quiet NaN
    0x7ff8000000dead01,  // quiet NaN with a payload
    0xfff80000000beef0,  // negative quiet NaN with a payload
    0x7ff0000000000001,  // signalling NaN
    0x0000000000000001,  // smallest subnormal
    0x7fefffffffffffff,  // largest finite
    0x4341c37937e08000,  // 1e16
    0xc341c37937e08000,  // -1e16
};

const std::int64_t kHugeExtents[] = {
    kLimit,     kLimit + 1,           std::int64_t(1) << 32, (std::int64_t(1) << 32) - 1,
    (std::int64_t(1) << 32) + 1, (std::int64_t(1) << 33) + 2, 65536, 46341,
    std::int64_t(1) << 30, 16,
};

const kaClassID kOtherClasses[] = {kaSINGLE_CLASS, kaINT32_CLASS, kaLOGICAL_CLASS, kaCHAR_CLASS,
                                   kaINT8_CLASS,   kaUINT8_CLASS, kaINT16_CLASS,   kaUINT16_CLASS,
                                   kaUINT32_CLASS, kaINT64_CLASS, kaUINT64_CLASS};

struct OperandPlan {
    kaClassID classID = kaDOUBLE_CLASS;
    bool complex = false;
    bool dropImag = false;
    std::vector<std::int64_t> dims;
};

// The exact product of the extents, or SIZE_MAX when it does not fit.
std::size_t elementCount(const std::vector<std::int64_t>& dims) {
    for (std::int64_t e : dims) {
        if (e == 0) return 0;
    }
    std::size_t n = 1;
    for (std::int64_t e : dims) {
        if (__builtin_mul_overflow(n, static_cast<std::size_t>(e), &n)) return SIZE_MAX;
    }
    return n;
}

// Any extents at all; an array that would hold too many elements gets a zero.
std::vector<std::int64_t> freeShape(FuzzedDataProvider& in) {
    std::vector<std::int64_t> dims(in.ConsumeIntegralInRange<int>(1, 5));
    for (std::int64_t& e : dims) {
        const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
        e = pick < 224 ? pick % 5 : kHugeExtents[pick % 10];
    }
    if (elementCount(dims) > kMaxElements) {
        dims[in.ConsumeIntegralInRange<std::size_t>(0, dims.size() - 1)] = 0;
    }
    return dims;
}

// Shapes that pass every check, so that the kernels run; each operand may
// then be knocked out of shape.
void wellShaped(FuzzedDataProvider& in, OperandPlan (&plans)[6]) {
    const std::int64_t n = in.ConsumeIntegralInRange<int>(0, 4);
    const std::int64_t samples = in.ConsumeIntegralInRange<int>(0, 6);
    const std::int64_t p = in.ConsumeIntegralInRange<int>(0, 3);
    const std::int64_t q = in.ConsumeIntegralInRange<int>(1, 2);
    const bool emptyB = n == 0 && in.ConsumeBool();
    plans[0].dims = {n, n};
    plans[1].dims = {n, emptyB ? 0 : 1};
    plans[2].dims = {emptyB ? 0 : 1, n};
    plans[3].dims = {1, 1};
    plans[4].dims = q == 1 ? std::vector<std::int64_t>{samples, p}
                           : std::vector<std::int64_t>{samples, p, q};
    plans[5].dims = in.ConsumeBool() ? std::vector<std::int64_t>{n, p * q}
                                     : std::vector<std::int64_t>{n, p, q};
    for (OperandPlan& s : plans) {
        if (in.ConsumeIntegral<std::uint8_t>() < 12) s.dims = freeShape(in);
    }
}

void chooseKind(FuzzedDataProvider& in, OperandPlan& s) {
    const std::uint8_t kind = in.ConsumeIntegral<std::uint8_t>();
    s.complex = kind & 1;
    s.dropImag = s.complex && (kind & 0x0e) == 0x0e;
    if (kind >= 0xf0) s.classID = kOtherClasses[(kind >> 1) % 11];
}

void fill(FuzzedDataProvider& in, kaArray* a) {
    const std::size_t n = kaGetNumberOfElements(a);
    const std::size_t size = vhClassElementSize(kaGetClassID(a));
    for (void* block : {kaGetRealData(a), kaGetImagData(a)}) {
        if (block == nullptr || n == 0) continue;
        auto* bytes = static_cast<unsigned char*>(block);
        for (std::size_t i = 0; i < n; ++i) {
            if (kaGetClassID(a) != kaDOUBLE_CLASS) {
                for (std::size_t b = 0; b < size; ++b) bytes[i * size + b] = in.ConsumeIntegral<std::uint8_t>();
                continue;
            }
            const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
            std::uint64_t v;
            if (pick < 160) {
                v = kSpecialBits[pick % 16];
            } else if (pick < 224) {
                v = bitsOf(static_cast<double>(static_cast<int>(pick % 16) - 8) * 0.25);
            } else {
                v = in.ConsumeIntegral<std::uint64_t>();
            }
            std::memcpy(bytes + i * 8, &v, 8);
        }
    }
}

struct Survey {
    std::int32_t rows, cols;
    bool complex;
};
Survey surveyOf(const kaArray* a) {
    const std::int64_t* d = a->get_dimensions();
    return {static_cast<std::int32_t>(d[0]), static_cast<std::int32_t>(kaGetN(a)),
            kaGetComplexFlag(a) && kaGetImagData(a) != nullptr};
}

// The first error that the operand list calls for, or none.
struct Expected {
    const char* identifier = nullptr;
    std::string message;  // exact, or for a refused operand its start
    bool prefixOnly = false;
};

Expected exactly(const ModuleError& error) { return {error.identifier, error.message}; }

// A survey error names the operand; the class error's message is checked up
// to the class's name, which is the module's own word for it.
Expected namingOperand(const ModuleError& error, const char* operand) {
    const char kClassMark = '\x01';
    const char mark[] = {kClassMark, '\0'};
    char message[160];
    std::snprintf(message, sizeof message, error.message, operand, mark);
    std::string text = message;
    const std::size_t cut = text.find(kClassMark);
    return {error.identifier, text.substr(0, cut), cut != std::string::npos};
}

const ModuleError* shapeError(const Survey (&s)[6]) {
    using namespace module_errors;
    const Survey &A = s[0], &B = s[1], &C = s[2], &D = s[3];
    const std::int32_t states = s[5].rows;
    if (A.cols != states) return &kStatesOfA;
    if (A.rows != A.cols) return &kSquareA;
    if (D.rows != 1 || D.cols != 1) return &kScalarD;
    if (B.rows != A.rows) return &kRowsOfB;
    if (B.cols > 1) return &kColumnB;
    if (C.rows > 1) return &kRowC;
    if (C.cols != A.rows) return &kColumnsOfC;
    if (states > 0 && B.cols < 1) return &kColumnOfB;
    if (states > 0 && C.rows < 1) return &kRowOfC;
    return nullptr;
}

Expected expectedError(std::int32_t inputCount, std::int32_t outputCount,
                       const std::vector<kaArray*>& ops) {
    using namespace module_errors;
    Expected e;
    if (inputCount < 6) return exactly(kTooFewInputs);
    if (outputCount > 2) return exactly(kTooManyOutputs);
    Survey s[6];
    for (int p = 0; p < 6; ++p) {
        const kaArray* a = ops[p];
        if (kaGetClassID(a) != kaDOUBLE_CLASS) return namingOperand(kOperandNotDouble, kNames[p]);
        // Counted exactly: the host's kaGetN wraps around for huge products.
        bool extentsFit = true;
        const std::int64_t* d = a->get_dimensions();
        std::vector<std::int64_t> later;
        for (std::int32_t i = 0; i < kaGetNumberOfDimensions(a); ++i) {
            extentsFit = extentsFit && d[i] <= kLimit;
            if (i > 0) later.push_back(d[i]);
        }
        if (!extentsFit) return namingOperand(kOperandExtentTooLarge, kNames[p]);
        const std::size_t cols = elementCount(later);
        std::size_t total = 0;
        const bool countsFit = cols <= static_cast<std::size_t>(kLimit) &&
                               !__builtin_mul_overflow(static_cast<std::size_t>(d[0]), cols, &total) &&
                               total <= static_cast<std::size_t>(kLimit);
        if (!countsFit) return namingOperand(kOperandCountsTooLarge, kNames[p]);
        s[p] = surveyOf(a);
    }
    if (s[4].cols != s[5].cols) return exactly(kColumnsOfXAndZI);
    if (s[4].cols > 0) {
        if (const ModuleError* m = shapeError(s)) return exactly(*m);
    }
    return e;
}

std::vector<std::int64_t> extentsOf(const kaArray* a) {
    const std::int64_t* d = a->get_dimensions();
    return std::vector<std::int64_t>(d, d + kaGetNumberOfDimensions(a));
}

bool sameValue(double actual, double expected) {
    return (std::isnan(actual) && std::isnan(expected)) || bitsOf(actual) == bitsOf(expected);
}

// The all-real path against the reference kernel, column by column.
void checkRealValues(const std::vector<kaArray*>& ops, const kaArray* Y, const kaArray* ZF) {
    Survey s[6];
    const double* re[6];
    for (int p = 0; p < 6; ++p) {
        s[p] = surveyOf(ops[p]);
        re[p] = static_cast<const double*>(kaGetRealData(ops[p]));
    }
    const double* y = static_cast<const double*>(kaGetRealData(Y));
    const double* zf = ZF ? static_cast<const double*>(kaGetRealData(ZF)) : nullptr;
    const std::int64_t n = s[5].rows, samples = s[4].rows;
    if (s[4].cols == 0) return;  // n may then be huge, with nothing to filter
    std::vector<double> z(n), expected(samples);
    for (std::int64_t c = 0; c < s[4].cols; ++c) {
        for (std::int64_t i = 0; i < n; ++i) z[i] = re[5][c * n + i];
        referenceRealColumn(expected.data(), z.data(), re[0], re[1], re[2], re[3],
                            re[4] + c * samples, s[0].rows, s[0].cols, s[1].rows, s[1].cols,
                            s[2].rows, s[2].cols, s[3].rows, s[3].cols, s[4].rows, s[5].rows);
        for (std::int64_t k = 0; k < samples; ++k) {
            require(sameValue(y[c * samples + k], expected[k]),
                    "real path: Y differs from the reference at column " + std::to_string(c) +
                        ", sample " + std::to_string(k));
        }
        for (std::int64_t i = 0; zf && i < n; ++i) {
            // Without samples ZF is a copy of ZI, payloads included.
            const bool copied = samples == 0;
            require(copied ? bitsOf(zf[c * n + i]) == bitsOf(z[i]) : sameValue(zf[c * n + i], z[i]),
                    "real path: ZF differs from the reference");
        }
    }
}

// Without samples the complex paths return the initial states as ZF, bit for
// bit, with +0 imaginary parts for a real ZI.
void checkComplexCopiedStates(const kaArray* ZI, const kaArray* ZF) {
    const std::size_t n = kaGetNumberOfElements(ZF);
    const auto* re = static_cast<const double*>(kaGetRealData(ZI));
    const auto* im = surveyOf(ZI).complex ? static_cast<const double*>(kaGetImagData(ZI)) : nullptr;
    const auto* fre = static_cast<const double*>(kaGetRealData(ZF));
    const auto* fim = static_cast<const double*>(kaGetImagData(ZF));
    for (std::size_t i = 0; i < n; ++i) {
        require(bitsOf(fre[i]) == bitsOf(re[i]), "complex path: ZF is not ZI's real parts");
        require(bitsOf(fim[i]) == (im ? bitsOf(im[i]) : 0), "complex path: ZF is not ZI's imaginary parts");
    }
}

struct BlockCopy {
    std::vector<unsigned char> re, im;
};
BlockCopy copyOf(const kaArray* a) {
    const std::size_t bytes = kaGetNumberOfElements(a) * vhClassElementSize(kaGetClassID(a));
    BlockCopy c;
    const auto* re = static_cast<const unsigned char*>(kaGetRealData(a));
    const auto* im = static_cast<const unsigned char*>(kaGetImagData(a));
    if (re) c.re.assign(re, re + bytes);
    if (im) c.im.assign(im, im + bytes);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::uint8_t counts = in.ConsumeIntegral<std::uint8_t>();
    const std::int32_t inputCount = counts < 208 ? 6 : counts % 9;
    const std::int32_t outputChoices[] = {2, 2, 1, 0, 3, -1, INT32_MIN, 2};
    const std::int32_t outputCount = outputChoices[in.ConsumeIntegral<std::uint8_t>() % 8];
    const bool shaped = in.ConsumeIntegral<std::uint8_t>() < 192;

    OperandPlan plans[6];
    if (shaped) {
        wellShaped(in, plans);
    } else {
        for (OperandPlan& s : plans) s.dims = freeShape(in);
    }
    for (OperandPlan& s : plans) chooseKind(in, s);

    const std::size_t liveArrays = minihost::liveArrays(), liveBlocks = minihost::liveBlocks();
    std::vector<kaArray*> ops;
    const int made = inputCount > 6 ? inputCount : 6;
    for (int p = 0; p < made; ++p) {
        OperandPlan s = p < 6 ? plans[p] : OperandPlan{kaDOUBLE_CLASS, false, false, freeShape(in)};
        kaArray* a = vhArrayCreate(s.classID, s.complex, static_cast<std::int32_t>(s.dims.size()),
                                   s.dims.data());
        require(a != nullptr, std::string("the host could not make an operand: ") + vhLastError());
        if (s.dropImag) vhArrayDropImagBlock(a);
        fill(in, a);
        ops.push_back(a);
    }
    std::vector<BlockCopy> before;
    for (const kaArray* a : ops) before.push_back(copyOf(a));

    // A call that gets through runs one kernel per column of X, also when X
    // has no rows; X of 0 x 2^31-1 is valid and merely slow, so such calls
    // are left out to keep every run short.
    const Expected e = expectedError(inputCount, outputCount, ops);
    if (e.identifier == nullptr && surveyOf(ops[4]).cols > kMaxColumns) {
        for (kaArray* a : ops) vhArrayDestroy(a);
        return -1;  // not added to the corpus
    }

    // The module sees exactly inputCount operands.
    std::vector<const kaArray*> list(ops.begin(), ops.begin() + inputCount);
    const std::size_t slots = outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1;
    minihost::RecordedOutcome o = minihost::recordRequest(slots, [&](kaArray** outputs) {
        vokFunction(outputCount, outputs, inputCount, list.empty() ? nullptr : list.data());
    });

    if (e.identifier != nullptr) {
        require(o.failed, "the call finished, but should have failed with: " + e.message);
        require(o.identifier == e.identifier, "identifier " + o.identifier + ", expected " + e.identifier +
                                                  " (" + o.message + ")");
        require(e.prefixOnly ? o.message.view().rfind(e.message, 0) == 0 : o.message == e.message,
                "message '" + o.message + "', expected '" + e.message + "'");
        require(!o.events.empty() && o.events.back().kind == minihost::Event::ErrorReport,
                "the call did not end through the error service");
        for (const kaArray* r : o.results) require(r == nullptr, "a failed call returned a result");
    } else {
        require(!o.failed, "the call failed: " + o.identifier + ": " + o.message);
        require(o.results.size() == slots, "wrong number of result slots");
        const Survey sx = surveyOf(ops[4]), sz = surveyOf(ops[5]);
        bool complexPath = false;
        for (int p = 0; p < 6; ++p) complexPath = complexPath || surveyOf(ops[p]).complex;
        const kaArray* Y = o.results[0];
        require(Y != nullptr, "no Y");
        require(kaGetClassID(Y) == kaDOUBLE_CLASS, "Y is not double");
        require(extentsOf(Y) == extentsOf(ops[4]), "Y does not have X's extents");
        require(surveyOf(Y).complex == complexPath, "Y's complexity does not match the path");
        const kaArray* ZF = outputCount == 2 ? o.results[1] : nullptr;
        if (outputCount == 2) {
            require(ZF != nullptr, "no ZF");
            require(kaGetClassID(ZF) == kaDOUBLE_CLASS, "ZF is not double");
            require(surveyOf(ZF).complex == complexPath, "ZF's complexity does not match the path");
            const std::vector<std::int64_t> want =
                complexPath ? std::vector<std::int64_t>{sz.rows, sx.cols} : extentsOf(ops[5]);
            require(extentsOf(ZF) == want, "ZF has the wrong extents");
        }
        if (!complexPath) {
            checkRealValues(ops, Y, ZF);
        } else if (ZF && sx.rows == 0) {
            checkComplexCopiedStates(ops[5], ZF);
        }
    }

    for (std::size_t p = 0; p < ops.size(); ++p) {
        const BlockCopy now = copyOf(ops[p]);
        require(now.re == before[p].re && now.im == before[p].im,
                std::string("operand ") + std::to_string(p) + " was written");
    }
    for (kaArray* r : o.results) {
        if (r) vhArrayDestroy(r);
    }
    for (kaArray* a : ops) vhArrayDestroy(a);
    require(minihost::liveArrays() == liveArrays && minihost::liveBlocks() == liveBlocks,
            "the host holds arrays or blocks after the call");
    return 0;
}
