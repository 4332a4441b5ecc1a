// The column-group loop in the baseline instruction set: two columns per
// group, in pairs of doubles.
#include "real_column_groups_body.h"
#include "real_column_groups_isa.h"

std::int64_t filterRealColumnGroupsPortable(double* y, double* z, const double* A,
                                            const double* B, const double* C, double d,
                                            const double* x, std::int32_t samples,
                                            std::int32_t states, std::int64_t columns) {
    return columnGroupsFor<2>(y, z, A, B, C, d, x, samples, states, columns);
}
