// The real form's fast sample loops and its column-group loop, and the
// target's table of every form's loops, one source built once per target
// (foreach_target.h), each build a translation unit of its own: the same
// loop code, with the target's register width and instructions. Every lane
// performs exactly its own row's operations in the order of the form's
// recursion (reference.h), so every target gives the same bits; only how
// many rows are worked at once differs. The complex forms' loops are units
// of their own (target_loops_<complex form>.cpp), so that no single compile
// holds them all; each defines its form's part of the table, and this unit
// puts the parts together in the target's table,
// pilquay_target_<name>::kLoops (target_tables.h), which the policy
// (target_policy.cpp) gathers. The parts are constants of their units; the
// table's copy of them is made as the library loads, before any call can
// reach the policy.
#ifndef PILQUAY_TARGET_PASS

#include <cstdint>

#include "filter/forms.h"
#include "filter/sample_loops.h"
#include "filter/target_tables.h"

#define PILQUAY_LOOP_SOURCE "filter/target_loops.cpp"
#include "filter/foreach_target.h"

#ifdef PILQUAY_TARGET_NAMESPACE
namespace PILQUAY_TARGET_NAMESPACE {
const FormLoops<::RealForm> kRealLoops = kPassRealLoops;
const ColumnGroupLoops kRealGroups = kPassRealGroups;

const SampleLoops kLoops = {
    kRealLoops,
    kRealGroups,
    kComplexStateLoops,
    kComplexInputLoops,
    kComplexSystemLoops,
    kAllComplexLoops,
    ComplexGroupLoops{kComplexStateGroups, kComplexInputGroups, kComplexSystemGroups,
                      kAllComplexGroups}};
}
#endif

#else  // one target's pass

#include "filter/form_terms.h"
#include "filter/per_target/real_lanes.h"
#include "filter/per_target/real_rows_small.h"
#include "filter/per_target/real_rows_wide.h"
#include "filter/per_target/real_column_groups_loops.h"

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

// Real row sums fit eight groups in registers on every target.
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

// This target's part of the table.
constexpr FormLoops<::RealForm> kPassRealLoops = realLoops();
constexpr ColumnGroupLoops kPassRealGroups{&realColumnGroups, kWide};

#endif
