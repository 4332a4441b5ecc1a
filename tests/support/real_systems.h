// Random real systems whose results show any other order of operations, any
// fused multiply-add and any lost +0.
#ifndef TESTS_SUPPORT_REAL_SYSTEMS_H
#define TESTS_SUPPORT_REAL_SYSTEMS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace testing_support {

struct RealSystem {
    std::vector<double> A, B, C, x, z;  // x: samples per channel, z: n per channel
    double D;
};

// spread: +-m * 2^e, e from -40 to 40 (A from -12 to -2 over n, so that
// states stay finite over the samples): a regrouped sum or a single rounding
// of a product and a sum changes the last bits. signedZeros: +-0, +-1 and
// +-2, so that whole sums are made of zeros and a lost +0 start shows as -0.
// specials: spread with some infinities and NaN among the values.
enum class Profile { spread, signedZeros, specials };

// One value of a profile, with its exponent from lowExp to highExp; in
// specials one value in 100 * rarity is infinite, one NaN and five +-0.
inline double profiledValue(Profile profile, int lowExp, int highExp, std::mt19937_64& rng,
                            int rarity = 1) {
    std::uniform_int_distribution<int> coin(0, 99);
    const double sign = coin(rng) < 50 ? -1.0 : 1.0;
    if (profile == Profile::signedZeros) {
        const int c = coin(rng);
        return sign * (c < 60 ? 0.0 : c < 80 ? 1.0 : 2.0);
    }
    if (profile == Profile::specials) {
        const int c = std::uniform_int_distribution<int>(0, 100 * rarity - 1)(rng);
        if (c < 2) return sign * std::numeric_limits<double>::infinity();
        if (c < 3) {
            // NaNs of many signs and payloads, so that NaNs of different
            // payloads meet: where one is computed, the results must still
            // agree on where the NaNs are (not on their payloads).
            const std::uint64_t payload =
                std::uniform_int_distribution<std::uint64_t>(0, (std::uint64_t{1} << 51) - 1)(rng);
            const std::uint64_t bits = (sign < 0 ? std::uint64_t{1} << 63 : 0) |
                                       0x7ff8000000000000ull | payload;
            double nan;
            std::memcpy(&nan, &bits, sizeof nan);
            return nan;
        }
        if (c < 8) return sign * 0.0;
    }
    const double m = std::uniform_real_distribution<double>(1.0, 2.0)(rng);
    return sign * std::ldexp(m, std::uniform_int_distribution<int>(lowExp, highExp)(rng));
}

inline RealSystem makeSystem(int n, int samples, Profile profile, std::mt19937_64& rng,
                             int channels = 1) {
    auto value = [&](int lowExp, int highExp) {
        return profiledValue(profile, lowExp, highExp, rng);
    };
    RealSystem s;
    s.A.resize(static_cast<std::size_t>(n) * n);
    for (auto& v : s.A) v = value(-12, -2) / (n > 0 ? n : 1);
    for (auto* vec : {&s.B, &s.C}) {
        vec->resize(n);
        for (auto& v : *vec) v = value(-40, 40);
    }
    s.z.resize(static_cast<std::size_t>(n) * channels);
    for (auto& v : s.z) v = value(-40, 40);
    s.x.resize(static_cast<std::size_t>(samples) * channels);
    for (auto& v : s.x) v = value(-40, 40);
    s.D = value(-40, 40);
    return s;
}

}  // namespace testing_support

#endif
