#ifndef FILTER_CPU_DISPATCH_H
#define FILTER_CPU_DISPATCH_H

// The vector instruction sets that the real kernel has code for. Portable
// code is built with the compiler's baseline flags and runs on any processor
// the module is built for; the others exist only on x86-64 and are chosen at
// run time, when the processor (and the operating system's saved state)
// supports them.
#include <cstdint>

enum class VectorIsa { portable, avx2, avx512 };

// Whether this processor can run the kernel built for isa.
bool vectorIsaAvailable(VectorIsa isa);

// The widest instruction set that this processor can run.
VectorIsa widestVectorIsa();

// The instruction set for the real kernel's sample loop with this many
// states. Up to 16 states the time goes to the chain of dependent adds, and
// 512-bit registers only add shuffle latency (and lower the clock on many
// processors); 17 to 64 states keep all row sums in 512-bit registers,
// where they halve the instructions; beyond, the rows are worked in blocks,
// which 256-bit registers do faster. (Measured on a 512-bit x86-64.)
VectorIsa realKernelIsa(std::int32_t states);

#endif
