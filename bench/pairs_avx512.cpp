// Everything in this file is compiled for avx512f; it runs only where the
// processor supports it.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC target("avx512f")
#endif

#include "machine_floors.h"
#include "pair_loop.h"

double mulAddPairsPerNsAvx512() { return pairsPerNs<8, 8>(); }

#if defined(__clang__)
#pragma clang attribute pop
#endif
#else
double mulAddPairsPerNsAvx512() { return 0.0; }
#endif
