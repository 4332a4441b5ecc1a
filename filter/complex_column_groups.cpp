#include "filter/complex_column_groups.h"

#include "filter/column_groups.h"

template <class F>
void filterComplexColumns(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                          const typename F::Coef* B, const typename F::Coef* C,
                          const typename F::Coef* D, const typename F::Sample* x,
                          const ColumnCounts& counts, std::int32_t columns) {
    filterColumnGroups<F>(y, z, A, B, C, D, x, counts, columns,
                          chooseComplexGroups<F>(counts.states));
}

#define PILQUAY_COMPLEX_COLUMNS(F)                                                              \
    template void filterComplexColumns<F>(ComplexPair*, ComplexPair*, const F::Coef*,           \
                                          const F::Coef*, const F::Coef*, const F::Coef*,       \
                                          const F::Sample*, const ColumnCounts&, std::int32_t);
PILQUAY_COMPLEX_COLUMNS(ComplexStateForm)
PILQUAY_COMPLEX_COLUMNS(ComplexInputForm)
PILQUAY_COMPLEX_COLUMNS(ComplexSystemForm)
PILQUAY_COMPLEX_COLUMNS(AllComplexForm)
