#ifndef FILTER_REAL_COLUMN_GROUPS_ISA_H
#define FILTER_REAL_COLUMN_GROUPS_ISA_H

#include <cstdint>

// The column-group loop built for each instruction set (see
// real_column_groups.h), W = 2, 4 and 8 columns per group. The wide ones
// exist on x86-64 only and must run only where the processor supports them.
std::int64_t filterRealColumnGroupsPortable(double* y, double* z, const double* A,
                                            const double* B, const double* C, double d,
                                            const double* x, std::int32_t samples,
                                            std::int32_t states, std::int64_t columns);
std::int64_t filterRealColumnGroupsAvx2(double* y, double* z, const double* A, const double* B,
                                        const double* C, double d, const double* x,
                                        std::int32_t samples, std::int32_t states,
                                        std::int64_t columns);
std::int64_t filterRealColumnGroupsAvx512(double* y, double* z, const double* A,
                                          const double* B, const double* C, double d,
                                          const double* x, std::int32_t samples,
                                          std::int32_t states, std::int64_t columns);

#endif
