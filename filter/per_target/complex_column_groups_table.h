// One target's complex column-group loops, by form and number of states,
// and the table entry that holds them. Compiled once per target (no include
// guard, see foreach_target.h), after complex_column_groups_loops.h.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

// The column-group loop of form F by the number of states: up to three
// states in registers, from four on the buffered loop, rows four at a time.
// One group at a time: a complex row has work enough to fill the wait on
// its chain of adds, and a second group in flight only spills registers
// (measured on 512-bit and 256-bit x86-64: one group was fastest for every
// form and every count of states from 1 to 16, and from four states the
// buffered loop beat the register loop by up to 2.5x).
template <class F>
std::int64_t complexColumnGroups(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                 const typename F::Coef* B, const typename F::Coef* C,
                                 typename F::Coef d, const typename F::Sample* x,
                                 std::int32_t samples, std::int32_t n, std::int64_t columns) {
    constexpr int W = PILQUAY_TARGET_LANES;
    switch (n) {
        case 1: return filterComplexGroups<F, W, 1, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 2: return filterComplexGroups<F, W, 2, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 3: return filterComplexGroups<F, W, 3, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        default: break;
    }
    static_assert(::kMaxGroupedStates <= kMaxBufferedComplexStates,
                  "the loop's buffers hold the states");
    if (n < 4 || n > ::kMaxGroupedStates) return 0;
    return filterComplexGroups<F, W, 0, 1, 4>(y, z, A, B, C, d, x, samples, n, columns);
}

// This target's complex column-group loops, under the forms' shared names
// (sample_loops.h); each loop uses this pass's own copy of its form.
template <class Shared, class F>
constexpr FormGroupLoops<Shared> complexGroupLoopsOf() {
    return FormGroupLoops<Shared>{&complexColumnGroups<F>, PILQUAY_TARGET_LANES};
}
constexpr ComplexGroupLoops complexGroupLoops() {
    return ComplexGroupLoops{complexGroupLoopsOf<::ComplexStateForm, ComplexStateForm>(),
                             complexGroupLoopsOf<::ComplexInputForm, ComplexInputForm>(),
                             complexGroupLoopsOf<::ComplexSystemForm, ComplexSystemForm>(),
                             complexGroupLoopsOf<::AllComplexForm, AllComplexForm>()};
}
