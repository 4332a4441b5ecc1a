#ifndef FILTER_CPU_DISPATCH_H
#define FILTER_CPU_DISPATCH_H

// The vector instruction sets that the real kernel has code for. Portable
// code is built with the compiler's baseline flags and runs on any processor
// the module is built for; the others exist only on x86-64 and are chosen at
// run time, when the processor (and the operating system's saved state)
// supports them.
enum class VectorIsa { portable, avx2, avx512 };

// Whether this processor can run the kernel built for isa.
bool vectorIsaAvailable(VectorIsa isa);

// The widest instruction set that this processor can run.
VectorIsa widestVectorIsa();

#endif
