#ifndef BENCH_MACHINE_FLOORS_H
#define BENCH_MACHINE_FLOORS_H

#include <cstddef>
#include <cstdint>

// What this machine can do at best, measured in the benchmark's own run,
// so that every case can be given as a ratio to the floor that the fixed
// operation order allows.

// Nanoseconds per double add in a chain where each add needs the one
// before it (the latency that the recursion's dependent sums pay).
double addLatencyNs();

// Nanoseconds per step of a chain where each step is a multiply and then
// an add of its product, each waiting for the one before it: the start of
// the recursion's chain from a state to the next, a product and the first
// add of its row. On processors whose multiply takes longer than an add, or
// that pass a product to the adder a cycle late, it is more than 2 L.
double mulAddLatencyNs();

// Separate (unfused) multiply and add pairs per nanosecond, one product of a
// loaded vector and a broadcast value added into each of several
// independent vector sums, the inner loop of A*z. The best of the
// instruction sets that this processor runs; widest names it.
double mulAddPairsPerNs(const char** widest);

// Plain loads and stores, 32 bytes per step, the kind of stores the kernels
// make (no streaming stores that would bypass the caches).
void copyDoubles(double* to, const double* from, std::size_t count);

// Nanoseconds to read a block of the given size and write a copy of it into
// freshly mapped pages, as a call writes its new results: the pages made as
// the host makes a large result block (from 4 MiB on, on a 2 MiB boundary
// and advised for transparent huge pages), their faults and the operating
// system's zeroing included, the mapping's release not. The best of a few
// rounds.
double freshCopyNs(std::size_t bytes);

// Nanoseconds per byte to write freshly mapped pages (a fill of a block of
// the given size): what new memory costs on this machine before any data
// goes into it, in pages made as the host makes them (hugePages) or in
// plain pages.
double freshWriteNsPerByte(std::size_t bytes, bool hugePages);

// The same loop built for one target, its line in filter/targets.h (pairs
// per nanosecond); 0 where this build or this processor lacks the target.
double mulAddPairsPerNsOn(std::int32_t target);

#endif
