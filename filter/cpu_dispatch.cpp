// The processor's features come from the compiler runtime's cpuid reading,
// which also checks that the operating system saves the wide registers. The
// module keeps nothing of its own: the question is asked on every call.
#include "cpu_dispatch.h"

bool vectorIsaAvailable(VectorIsa isa) {
    if (isa == VectorIsa::portable) return true;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (isa == VectorIsa::avx2) return __builtin_cpu_supports("avx2");
    // The 512-bit loops also use 256-bit instructions on registers 16 to 31,
    // which need avx512vl; every processor with avx512f but one rare family
    // has it, and that family runs the 256-bit loops.
    if (isa == VectorIsa::avx512)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#endif
    return false;
}

VectorIsa widestVectorIsa() {
    if (vectorIsaAvailable(VectorIsa::avx512)) return VectorIsa::avx512;
    if (vectorIsaAvailable(VectorIsa::avx2)) return VectorIsa::avx2;
    return VectorIsa::portable;
}

VectorIsa realKernelIsa(std::int32_t states) {
    const VectorIsa widest = widestVectorIsa();
    if (widest == VectorIsa::avx512 && (states <= 16 || states > 64)) return VectorIsa::avx2;
    return widest;
}
