// Everything in this file is compiled for avx2; it runs only where the
// processor supports it.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#include "machine_floors.h"
#include "pair_loop.h"

double mulAddPairsPerNsAvx2() { return pairsPerNs<4, 8>(); }

#if defined(__clang__)
#pragma clang attribute pop
#endif
#else
double mulAddPairsPerNsAvx2() { return 0.0; }
#endif
