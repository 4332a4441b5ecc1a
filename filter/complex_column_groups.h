#ifndef FILTER_COMPLEX_COLUMN_GROUPS_H
#define FILTER_COMPLEX_COLUMN_GROUPS_H

#include <cstdint>

#include "filter/column_driver.h"
#include "filter/forms.h"

// All columns of a call of complex form F on its interleaved blocks, each
// with exactly the bits that F's column kernel gives it alone, whole groups
// of channels side by side where the policy groups them (column_groups.h).
template <class F>
void filterComplexColumns(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                          const typename F::Coef* B, const typename F::Coef* C,
                          const typename F::Coef* D, const typename F::Sample* x,
                          const ColumnCounts& counts, std::int32_t columns);

#endif
