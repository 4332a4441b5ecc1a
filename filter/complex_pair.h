#ifndef FILTER_COMPLEX_PAIR_H
#define FILTER_COMPLEX_PAIR_H

#include <type_traits>

// One complex double of a scratch block: real part first, then imaginary
// part, two consecutive doubles with nothing between or after them.
struct ComplexPair {
    double re;
    double im;
};

static_assert(sizeof(ComplexPair) == 16, "a ComplexPair is two doubles, 16 bytes");
static_assert(std::is_standard_layout<ComplexPair>::value && std::is_trivial<ComplexPair>::value,
              "a ComplexPair is plain data");

#endif
