// The fast sample loops of every form, one source built once per target
// (foreach_target.h), each build a translation unit of its own: the same
// loop code, with the target's register width and instructions. Every lane
// performs exactly its own row's operations in the order of the form's
// recursion (reference.h), so every target gives the same bits; only how
// many rows are worked at once differs. The pass ends with the target's
// table, pilquay_target_<name>::kLoops (target_tables.h), which the policy
// (target_policy.cpp) gathers.
#ifndef PILQUAY_TARGET_PASS

// The loops pass wide vectors by value; they are always inlined, so no call
// ever crosses an ABI boundary with them.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cstdint>

#include "filter/complex_pair.h"
#include "filter/forms.h"
#include "filter/sample_loops.h"
#include "filter/target_tables.h"

#define PILQUAY_LOOP_SOURCE "filter/target_loops.cpp"
#include "filter/foreach_target.h"

#ifdef PILQUAY_TARGET_NAMESPACE
namespace PILQUAY_TARGET_NAMESPACE {
const SampleLoops kLoops = kPassLoops;
}
#endif

#else  // one target's pass

#include "filter/form_terms.h"
#include "filter/per_target/real_lanes.h"
#include "filter/per_target/complex_lanes.h"
#include "filter/per_target/complex_lane_forms.h"
#include "filter/per_target/real_rows_small.h"
#include "filter/per_target/real_rows_wide.h"
#include "filter/per_target/real_column_groups_loops.h"
#include "filter/per_target/complex_rows_small.h"
#include "filter/per_target/complex_rows_wide.h"
#include "filter/per_target/complex_column_groups_loops.h"
#include "filter/per_target/complex_column_groups_table.h"

constexpr int kWide = PILQUAY_TARGET_LANES;

// Real register loops, lanes per register for N states (measured fastest on
// a 512-bit x86-64). One or two states are fastest in scalar registers:
// every row needs every state, and scalar code needs no shuffle to spread a
// state across lanes. From three states on the rows and the output (in a
// lane of its own, real_rows_small.h) share registers: pairs for three (a
// state spread by an in-lane shuffle), 256-bit up to six states, the widest
// from seven on, where the products outnumber the shuffles.
constexpr int realSmallLanes(int N) {
    return N <= 2 ? 1 : (N <= 3 || kWide == 2) ? 2 : (N <= 6 || kWide == 4) ? 4 : 8;
}

// Complex register loops: up to three states, pairs (a state is spread from
// a 128-bit register by an in-lane shuffle, which takes a cycle, where
// spreading it from a wider one takes three, and that spread is on the way
// from the states to the next states). From four states on, the N rows and
// the output (in a lane to spare, complex_rows_small.h) in one register
// pair where the widest register allows.
constexpr int complexSmallLanes(int N) { return N <= 3 ? 2 : (kWide < 8 ? kWide : 8); }

// Groups of rows whose two complex row sums fit in registers with room to
// spare: 32 registers on the widest set, 16 otherwise. Real row sums fit
// eight groups on every target.
constexpr int kComplexMaxGroups = kWide == 8 ? 8 : 4;
constexpr int kRealMaxGroups = 8;

template <int N>
void realSmall(double* y, double* z, const double* A, const double* B, const double* C, double d,
               const double* x, std::int32_t samples, std::int32_t, double*, double*) {
    filterRealSmall<N, realSmallLanes(N)>(y, z, A, B, C, d, x, samples);
}
template <int G>
void realWide(double* y, double* z, const double* A, const double* B, const double* C, double d,
              const double* x, std::int32_t samples, std::int32_t n, double*, double*) {
    filterRealWide<kWide, G>(y, z, A, B, C, d, x, samples, n);
}
void realBlocked(double* y, double* z, const double* A, const double* B, const double* C, double d,
                 const double* x, std::int32_t samples, std::int32_t n, double* az, double*) {
    filterRealBlocked<kWide, kRealMaxGroups>(y, z, A, B, C, d, x, samples, n, az);
}

template <class F, int N>
void complexSmall(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                  const typename F::Coef* B, const typename F::Coef* C, typename F::Coef d,
                  const typename F::Sample* x, std::int32_t samples, std::int32_t, ComplexPair*,
                  ComplexPair*) {
    filterComplexSmall<ComplexLoopForm<F>, N, complexSmallLanes(N)>(y, z, A, B, C, d, x, samples);
}
template <class F, int G>
void complexWide(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                 const typename F::Coef* B, const typename F::Coef* C, typename F::Coef d,
                 const typename F::Sample* x, std::int32_t samples, std::int32_t n, ComplexPair*,
                 ComplexPair*) {
    filterComplexWide<ComplexLoopForm<F>, kWide, G, G == kComplexMaxGroups>(y, z, A, B, C, d, x,
                                                                            samples, n);
}
template <class F>
void complexBlocked(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                    const typename F::Coef* B, const typename F::Coef* C, typename F::Coef d,
                    const typename F::Sample* x, std::int32_t samples, std::int32_t n,
                    ComplexPair* az, ComplexPair*) {
    filterComplexBlocked<ComplexLoopForm<F>, kWide, kComplexMaxGroups>(y, z, A, B, C, d, x,
                                                                       samples, n, az);
}

// The column-group loop by the number of states. Up to three states two
// groups are in flight with their states in registers: one group alone
// would wait on its chain of dependent adds. From four to seven states one
// group has work enough to fill that wait, and two would not fit in the
// registers (the compiler keeps the spread coefficients on the stack, one
// load per product, which costs less than spreading them afresh). Beyond,
// the buffered loop, rows four at a time for two groups, which keeps the
// multiplies and adds busy rather than the loads. (Measured through the
// host on a 256-bit x86-64.)
std::int64_t realColumnGroups(double* y, double* z, const double* A, const double* B,
                              const double* C, double d, const double* x, std::int32_t samples,
                              std::int32_t n, std::int64_t columns) {
    constexpr int W = kWide;
    switch (n) {
        case 1: return filterRealGroups<W, 1, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 2: return filterRealGroups<W, 2, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 3: return filterRealGroups<W, 3, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 4: return filterRealGroups<W, 4, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 5: return filterRealGroups<W, 5, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 6: return filterRealGroups<W, 6, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 7: return filterRealGroups<W, 7, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        default: break;
    }
    static_assert(::kMaxGroupedStates <= kMaxBufferedStates, "the loop's buffers hold the states");
    if (n < 4 || n > ::kMaxGroupedStates) return 0;
    return filterRealGroups<W, 0, 2, 4>(y, z, A, B, C, d, x, samples, n, columns);
}

// The tables hold the loops under the forms' shared names (sample_loops.h);
// the loops use this pass's own copy of each form, with the same types.
constexpr FormLoops<::RealForm> realLoops() {
    FormLoops<::RealForm> t{};
    t.small[1] = &realSmall<1>, t.small[2] = &realSmall<2>, t.small[3] = &realSmall<3>;
    t.small[4] = &realSmall<4>, t.small[5] = &realSmall<5>, t.small[6] = &realSmall<6>;
    t.small[7] = &realSmall<7>, t.small[8] = &realSmall<8>;
    t.small[9] = &realSmall<9>, t.small[10] = &realSmall<10>, t.small[11] = &realSmall<11>;
    t.small[12] = &realSmall<12>, t.small[13] = &realSmall<13>, t.small[14] = &realSmall<14>;
    t.small[15] = &realSmall<15>, t.small[16] = &realSmall<16>;
    t.wide[2] = &realWide<2>, t.wide[3] = &realWide<3>, t.wide[4] = &realWide<4>;
    t.wide[5] = &realWide<5>, t.wide[6] = &realWide<6>, t.wide[7] = &realWide<7>;
    t.wide[8] = &realWide<8>;
    t.blocked = &realBlocked;
    t.lanes = kWide;
    return t;
}

template <class F, int G>
constexpr SampleLoop<F> complexWideIfFits() {
    if constexpr (G <= kComplexMaxGroups) return &complexWide<F, G>;
    return nullptr;
}

template <class Shared, class F>
constexpr FormLoops<Shared> complexLoops() {
    FormLoops<Shared> t{};
    t.small[1] = &complexSmall<F, 1>, t.small[2] = &complexSmall<F, 2>;
    t.small[3] = &complexSmall<F, 3>, t.small[4] = &complexSmall<F, 4>;
    t.small[5] = &complexSmall<F, 5>, t.small[6] = &complexSmall<F, 6>;
    t.small[7] = &complexSmall<F, 7>, t.small[8] = &complexSmall<F, 8>;
    t.wide[2] = complexWideIfFits<F, 2>(), t.wide[3] = complexWideIfFits<F, 3>();
    t.wide[4] = complexWideIfFits<F, 4>(), t.wide[5] = complexWideIfFits<F, 5>();
    t.wide[6] = complexWideIfFits<F, 6>(), t.wide[7] = complexWideIfFits<F, 7>();
    t.wide[8] = complexWideIfFits<F, 8>();
    t.blocked = &complexBlocked<F>;
    t.lanes = kWide;
    return t;
}

// This target's table.
constexpr SampleLoops kPassLoops = {realLoops(),
                                ColumnGroupLoops{&realColumnGroups, kWide},
                                complexLoops<::ComplexStateForm, ComplexStateForm>(),
                                complexLoops<::ComplexInputForm, ComplexInputForm>(),
                                complexLoops<::ComplexSystemForm, ComplexSystemForm>(),
                                complexLoops<::AllComplexForm, AllComplexForm>(),
                                complexGroupLoops()};

#endif
