// Allocations of the host's C functions that cannot be met: each allocation
// of a module call (real and complex operands, vhCall and vhCallInto), of
// making arrays and copying into and out of them, of placing results and of
// loading a module, made to fail in turn (failing_new.h). Each try ends with
// the function's documented failure (null, 1 with "out of memory", a failed
// call with the host's out-of-memory identifier), nothing crosses the C
// interface, no host array is left alive, and the next try, with nothing
// failing, gives the right bits.
//
// Only the host's libraries are linked (no recorded requests in between),
// and each try runs in a forked child (in_child.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "failing_new.h"
#include "in_child.h"
#include "minihost/vokhost.h"

using testing_support::inChild;

namespace {

const char* const kNoMemory = "out of memory";

bool sameBits(const void* a, const void* b, std::size_t doubles) {
    return std::memcmp(a, b, doubles * sizeof(double)) == 0;
}

std::vector<double> values(std::size_t n, double seed) {
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = std::sin(seed + 0.37 * double(k));
    return v;
}

std::size_t elementsOf(const kaArray* a) {
    std::size_t n = 1;
    for (std::int32_t d = 0; d < vhArrayNumberOfDimensions(a); ++d)
        n *= static_cast<std::size_t>(vhArrayDimensions(a)[d]);
    return n;
}

// Host operations and the bits they must give. Only run() is made to fail;
// it allocates nothing of the test's own.
class Operations {
public:
    virtual ~Operations() = default;
    // "failed" when an operation failed as it documents, "done" when all
    // were done, else what went wrong.
    virtual std::string run() = 0;
    // After a run that was done: "" when the bits are right, else what is
    // wrong.
    virtual std::string wrong() = 0;
    // Destroys what run() made.
    virtual void clear() = 0;
};

// A failed call as vokhost.h documents it.
std::string callFailure(const vhCallResult* result) {
    if (std::strcmp(vhCallErrorId(result), VH_OUT_OF_MEMORY) != 0)
        return std::string("failed with ") + vhCallErrorId(result) + ": " + vhCallErrorMessage(result);
    if (*vhCallErrorMessage(result) == '\0') return "an out-of-memory failure without a message";
    if (vhCallResultCount(result) != 0 || vhCallResultArray(result, 0) != nullptr)
        return "a failed call with results";
    return "failed";
}

// One call of the module: Y, ZF of X (rows x cols, complex or real) through
// a two-state system, against the same call made before any failure.
class ModuleCall : public Operations {
public:
    ModuleCall(bool complex, bool into) : into_(into) {
        const std::int64_t rows = 60, cols = 3;
        const std::vector<std::vector<std::int64_t>> dims = {{2, 2}, {2, 1}, {1, 2}, {1, 1},
                                                             {rows, cols}, {2, cols}};
        for (std::size_t k = 0; k < 6; ++k) {
            const bool cx = complex && (k == 1 || k == 4);  // complex B and X
            kaArray* a = vhArrayCreate(6, cx ? 1 : 0, 2, dims[k].data());
            const std::size_t n = elementsOf(a);
            const std::vector<double> re = values(n, double(k)), im = values(n, double(k) + 0.5);
            std::vector<double> scaled = re;
            if (k < 4)
                for (double& v : scaled) v *= 0.3;
            vhArrayCopyIn(a, scaled.data(), im.data(), 0);
            operands_[k] = a;
        }
        module_ = vhModuleLoad(PILQUAY_MODULE_PATH);
        vhCallResult* reference = vhCall(module_, 2, 6, operands_);
        for (int r = 0; r < 2; ++r) {
            const kaArray* a = vhCallResultArray(reference, r);
            const std::size_t n = elementsOf(a);
            const auto* re = static_cast<const double*>(vhArrayRealData(a));
            want_[r][0].assign(re, re + n);
            if (vhArrayIsComplex(a)) {
                const auto* im = static_cast<const double*>(vhArrayImagData(a));
                want_[r][1].assign(im, im + n);
            }
        }
        vhCallRelease(reference);
    }
    ~ModuleCall() override {
        clear();
        vhArrayDestroyAll(const_cast<kaArray**>(operands_), 6);
        vhModuleUnload(module_);
    }
    std::string run() override {
        if (into_) {
            vhCallInto(module_, 2, 6, operands_, &result_);
        } else {
            result_ = vhCall(module_, 2, 6, operands_);
        }
        return vhCallFailed(result_) ? callFailure(result_) : "done";
    }
    std::string wrong() override {
        if (vhCallResultCount(result_) != 2) return "not two results";
        for (int r = 0; r < 2; ++r) {
            const kaArray* a = vhCallResultArray(result_, r);
            if (elementsOf(a) != want_[r][0].size()) return "a result of other extents";
            if (!sameBits(vhArrayRealData(a), want_[r][0].data(), want_[r][0].size()))
                return "wrong real parts";
            if (!want_[r][1].empty() &&
                (!vhArrayIsComplex(a) || !sameBits(vhArrayImagData(a), want_[r][1].data(), want_[r][1].size())))
                return "wrong imaginary parts";
        }
        return "";
    }
    void clear() override { vhCallReleaseAt(&result_); }

protected:
    bool into_;
    vhModule* module_ = nullptr;
    const kaArray* operands_[6] = {};
    std::vector<double> want_[2][2];
    vhCallResult* result_ = nullptr;
};

// The call with its results placed in the caller's buffers: vhPlaceResults
// then the call, both under failure. A placement that cannot be made
// leaves none pending, and the call's results then live in the host's
// blocks; a placement made holds them.
class PlacedCall : public ModuleCall {
public:
    PlacedCall() : ModuleCall(false, true) {
        for (int r = 0; r < 2; ++r) buffers_[r].resize(want_[r][0].size());
    }
    std::string run() override {
        const std::int64_t dims[2][2] = {{60, 3}, {2, 3}};
        vhPlacement placements[2];
        for (int r = 0; r < 2; ++r) {
            placements[r] = vhPlacement{6, 0, 2, dims[r], buffers_[r].data(), nullptr,
                                        static_cast<std::int64_t>(buffers_[r].size()), 0};
        }
        placedFailed_ = vhPlaceResults(2, placements) != 0;
        if (placedFailed_ && std::strcmp(vhLastError(), kNoMemory) != 0)
            return std::string("vhPlaceResults: ") + vhLastError();
        const std::string call = ModuleCall::run();
        if (call != "done") return call;
        return placedFailed_ ? "failed" : "done";
    }
    std::string wrong() override {
        const std::string bits = ModuleCall::wrong();
        if (!bits.empty()) return bits;
        for (int r = 0; r < 2; ++r) {
            const kaArray* a = vhCallResultArray(result_, r);
            const bool inBuffer = vhArrayRealData(a) == buffers_[r].data();
            if (placedFailed_ ? (inBuffer || vhArrayPlacement(a) != -1)
                              : (!inBuffer || vhArrayPlacement(a) != r))
                return placedFailed_ ? "a placement that failed was used" : "a result not placed";
        }
        return "";
    }
    void clear() override {
        ModuleCall::clear();
        vhPlacementClear();
    }

private:
    std::vector<double> buffers_[2];
    bool placedFailed_ = false;
};

// Arrays made by vhArrayCreate, vhArrayCreateInto, vhArrayBorrow and
// vhArrayBorrowInto in turn: more of them, with more extents, than a thread
// keeps shells for, so that each needs blocks of the free store.
class MakeArrays : public Operations {
public:
    static constexpr int kCount = 40;
    MakeArrays() : buffer_(values(2 * 3 * 4 * 5, 1.0)) { made_.reserve(kCount); }
    ~MakeArrays() override { clear(); }
    std::string run() override {
        for (int k = 0; k < kCount; ++k) {
            const std::int64_t dims[5] = {2, 3, 4, 5, 1 + k % 3};
            const int complex = k % 2;
            const double* re = buffer_.data();
            kaArray* a = nullptr;
            switch (k % 4) {
                case 0: a = vhArrayCreate(6, complex, 5, dims); break;
                case 1: vhArrayCreateInto(6, complex, 5, dims, &a); break;
                case 2: a = vhArrayBorrow(6, complex, 5, dims, re, re); break;
                default: vhArrayBorrowInto(6, complex, 5, dims, re, re, &a); break;
            }
            if (a == nullptr) {
                if (std::strcmp(vhLastError(), kNoMemory) != 0) return std::string("null: ") + vhLastError();
                return "failed";
            }
            made_.push_back(a);
        }
        return "done";
    }
    std::string wrong() override {
        if (made_.size() != kCount) return "too few arrays";
        const std::vector<double> zeros(buffer_.size() * 3, 0.0);
        for (int k = 0; k < kCount; ++k) {
            const kaArray* a = made_[static_cast<std::size_t>(k)];
            const std::size_t n = buffer_.size() * static_cast<std::size_t>(1 + k % 3);
            if (elementsOf(a) != n || vhArrayIsComplex(a) != k % 2) return "wrong extents";
            const bool borrowed = k % 4 >= 2;
            if (borrowed ? vhArrayRealData(a) != buffer_.data()
                         : !sameBits(vhArrayRealData(a), zeros.data(), n))
                return "wrong blocks";
        }
        return "";
    }
    void clear() override {
        vhArrayDestroyAll(made_.data(), static_cast<std::int32_t>(made_.size()));
        made_.clear();
    }

private:
    std::vector<double> buffer_;
    std::vector<kaArray*> made_;
};

// Copies into and out of a complex 4 x 5 x 6 array: in C order, as
// interleaved pairs and at strides (a C-order buffer read backwards along
// the first extent), and back out in C order.
class CopyArrays : public Operations {
public:
    CopyArrays()
        : re_(values(kN, 2.0)), im_(values(kN, 3.0)), pairs_(values(2 * kN, 4.0)),
          outRe_(kN), outIm_(kN), outPairs_(2 * kN), outStrided_(kN), outStridedIm_(kN) {
        const std::int64_t dims[3] = {4, 5, 6};
        array_ = vhArrayCreate(6, 1, 3, dims);
    }
    ~CopyArrays() override { vhArrayDestroy(array_); }
    std::string run() override {
        const auto failed = [](int rc) { return rc != 0; };
        // Element (i, j, k) of the C-order buffer lies at (i*30 + j*6 + k)*8;
        // read with the first extent reversed it is element (3 - i, j, k).
        const std::int64_t strides[3] = {-30 * 8, 6 * 8, 8};
        const double* lastRow = re_.data() + 3 * 30;
        const double* lastRowIm = im_.data() + 3 * 30;
        if (failed(vhArrayCopyIn(array_, re_.data(), im_.data(), 1)) ||
            failed(vhArrayCopyOut(array_, outRe_.data(), outIm_.data(), 1)) ||
            failed(vhArrayCopyInInterleaved(array_, pairs_.data(), 1)) ||
            failed(vhArrayCopyOutInterleaved(array_, outPairs_.data(), 1)) ||
            failed(vhArrayCopyInStrided(array_, lastRow, lastRowIm, strides)) ||
            failed(vhArrayCopyOut(array_, outStrided_.data(), outStridedIm_.data(), 1))) {
            if (std::strcmp(vhLastError(), kNoMemory) != 0) return std::string("1: ") + vhLastError();
            return "failed";
        }
        return "done";
    }
    std::string wrong() override {
        if (!sameBits(outRe_.data(), re_.data(), kN) || !sameBits(outIm_.data(), im_.data(), kN))
            return "C-order copy";
        if (!sameBits(outPairs_.data(), pairs_.data(), 2 * kN)) return "interleaved copy";
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t from = (3 - i) * 30, to = i * 30;
            if (!sameBits(outStrided_.data() + to, re_.data() + from, 30) ||
                !sameBits(outStridedIm_.data() + to, im_.data() + from, 30))
                return "strided copy";
        }
        return "";
    }
    void clear() override {
        for (auto* v : {&outRe_, &outIm_, &outPairs_, &outStrided_, &outStridedIm_})
            std::fill(v->begin(), v->end(), -1.0);
    }

private:
    static constexpr std::size_t kN = 4 * 5 * 6;
    kaArray* array_ = nullptr;
    std::vector<double> re_, im_, pairs_, outRe_, outIm_, outPairs_, outStrided_, outStridedIm_;
};

// Loading and unloading the module.
class LoadModule : public Operations {
public:
    std::string run() override {
        module_ = vhModuleLoad(PILQUAY_MODULE_PATH);
        if (module_ == nullptr) {
            if (std::strcmp(vhModuleLoadError(), "cannot load a module: out of memory") != 0)
                return std::string("null: ") + vhModuleLoadError();
            return "failed";
        }
        return "done";
    }
    std::string wrong() override {
        std::uint32_t first = 0, second = 0;
        vhModuleVersion(module_, &first, &second);
        return first == 0 && second == 0 ? "no version" : "";
    }
    void clear() override {
        vhModuleUnload(module_);
        module_ = nullptr;
    }

private:
    vhModule* module_ = nullptr;
};

struct Tally {
    long allocations = 0;  // counted in a run without failures
    long failed = 0;       // tries that ended with a documented failure
    std::vector<std::string> faults;
};

// Counts the operations' allocations, then fails each in turn.
Tally failEachAllocation(Operations& ops) {
    Tally tally;
    const std::string counted = inChild([&] {
        failingNewCount();
        const std::string said = ops.run();
        const long n = failingNewDisarm();
        if (said != "done") return "fails without failures: " + said;
        const std::string wrong = ops.wrong();
        return wrong.empty() ? std::to_string(n) : "wrong without failures: " + wrong;
    });
    if (counted.empty() || counted.find_first_not_of("0123456789") != std::string::npos) {
        tally.faults.push_back("counting: " + counted);
        return tally;
    }
    tally.allocations = std::atol(counted.c_str());
    for (long n = 1; n <= tally.allocations; ++n) {
        const std::string verdict = inChild([&]() -> std::string {
            const std::int64_t live = vhLiveArrayCount();
            failingNewFailAt(n);
            const std::string said = ops.run();
            const long failures = failingNewFailures();
            failingNewDisarm();
            if (said == "failed" && failures == 0) return "failed with no allocation failing";
            if (said == "done") {
                const std::string wrong = ops.wrong();
                if (!wrong.empty()) return "done with " + wrong;
            } else if (said != "failed") {
                return said;
            }
            ops.clear();
            if (vhLiveArrayCount() != live) return "host arrays left alive";
            // The next try, with nothing failing.
            const std::string next = ops.run();
            if (next != "done") return "the next try: " + next;
            const std::string wrong = ops.wrong();
            if (!wrong.empty()) return "the next try: " + wrong;
            ops.clear();
            if (vhLiveArrayCount() != live) return "host arrays left alive by the next try";
            return said;
        });
        if (verdict == "failed") {
            ++tally.failed;
        } else if (verdict != "done") {
            tally.faults.push_back("allocation " + std::to_string(n) + ": " + verdict);
        }
    }
    return tally;
}

struct Row {
    const char* name;
    std::function<std::unique_ptr<Operations>()> make;
};

const Row kRows[] = {
    {"RealCall", [] { return std::make_unique<ModuleCall>(false, false); }},
    {"ComplexCallInto", [] { return std::make_unique<ModuleCall>(true, true); }},
    {"PlacedCall", [] { return std::make_unique<PlacedCall>(); }},
    {"MakeArrays", [] { return std::make_unique<MakeArrays>(); }},
    {"CopyArrays", [] { return std::make_unique<CopyArrays>(); }},
    {"LoadModule", [] { return std::make_unique<LoadModule>(); }},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class HostAllocationFailure : public ::testing::TestWithParam<Row> {};

TEST_P(HostAllocationFailure, EachAllocationFailingInTurnEndsAsDocumented) {
    const Row& row = GetParam();
    std::unique_ptr<Operations> ops = row.make();
    const Tally tally = failEachAllocation(*ops);
    for (const std::string& fault : tally.faults) ADD_FAILURE() << fault;
    // Every allocation is one the operations need: each one failing fails
    // an operation (a placement that cannot be made is vhPlaceResults'
    // failure, after which the call still gives its results).
    EXPECT_GT(tally.allocations, 0);
    EXPECT_EQ(tally.failed, tally.allocations);
    std::printf("%ld allocations, %ld failing an operation\n", tally.allocations, tally.failed);
}

INSTANTIATE_TEST_SUITE_P(Operations, HostAllocationFailure, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
