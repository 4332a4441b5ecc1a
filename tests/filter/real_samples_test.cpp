// The register and wide-vector sample loops against the recursion written
// out plainly, for every state count up to 20, on every instruction set
// this processor runs. The data make any other order, any fused
// multiply-add and any lost +0 visible: magnitudes spread over many binades
// (a regrouped sum or a single rounding of a product and a sum changes the
// last bits), and systems full of signed zeros (an output or state sum that
// gives -0 where +0 is due).
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "arrays.h"
#include "real_systems.h"
#include "../../filter/cpu_dispatch.h"
#include "../../filter/real_kernel.h"
#include "../../filter/real_samples.h"

using testing_support::sameBits;

namespace {

using System = testing_support::RealSystem;
using testing_support::makeSystem;
using testing_support::Profile;

// One operation per line, in the order of the recursion.
void reference(std::vector<double>& y, std::vector<double>& z, const System& s) {
    const std::size_t n = z.size();
    std::vector<double> p(n), q(n);
    for (std::size_t k = 0; k < s.x.size(); ++k) {
        if (n == 0) {
            y[k] = s.D * s.x[k];
            continue;
        }
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum = sum + s.C[j] * z[j];
        y[k] = sum + s.D * s.x[k];
        for (std::size_t i = 0; i < n; ++i) {
            double acc = 0.0;
            for (std::size_t j = 0; j < n; ++j) acc = s.A[i + j * n] * z[j] + acc;
            p[i] = acc;
            q[i] = s.B[i] * s.x[k] + 0.0;
        }
        for (std::size_t i = 0; i < n; ++i) z[i] = p[i] + q[i];
    }
}

const char* name(VectorIsa isa) {
    return isa == VectorIsa::avx512 ? "avx512" : isa == VectorIsa::avx2 ? "avx2" : "portable";
}

const int kSampleCounts[] = {1, 2, 3, 5, 17, 64};
const Profile kProfiles[] = {Profile::spread, Profile::signedZeros, Profile::specials};

TEST(RealSamples, EveryInstructionSetMatchesTheRecursion) {
    std::mt19937_64 rng(2024);
    int instructionSets = 0;
    for (VectorIsa isa : {VectorIsa::portable, VectorIsa::avx2, VectorIsa::avx512}) {
        if (!vectorIsaAvailable(isa)) continue;
        ++instructionSets;
        for (int n = 1; n <= 20; ++n) {
            for (int samples : kSampleCounts) {
                for (Profile profile : kProfiles) {
                    const System s = makeSystem(n, samples, profile, rng);
                    std::vector<double> ye(samples), ze = s.z;
                    reference(ye, ze, s);
                    std::vector<double> y(samples, 12345.0), z = s.z, az(n, 6789.0), bx(n, 6789.0);
                    filterRealSamples(isa, y.data(), z.data(), s.A.data(), s.B.data(),
                                      s.C.data(), s.D, s.x.data(), samples, n, az.data(),
                                      bx.data());
                    const std::string where = std::string(name(isa)) + " n=" +
                                              std::to_string(n) + " samples=" +
                                              std::to_string(samples) + " profile=" +
                                              std::to_string(static_cast<int>(profile));
                    EXPECT_TRUE(sameBits(y, ye)) << where;
                    EXPECT_TRUE(sameBits(z, ze)) << where;
                }
            }
        }
    }
    EXPECT_GE(instructionSets, 1);
}

// Larger systems go through the blocked loop, whose last block overlaps the
// one before it unless the vector width divides n.
TEST(RealSamples, BlockedRowsMatchTheRecursion) {
    std::mt19937_64 rng(99);
    for (VectorIsa isa : {VectorIsa::portable, VectorIsa::avx2, VectorIsa::avx512}) {
        if (!vectorIsaAvailable(isa)) continue;
        for (int n : {33, 64, 65, 71, 97, 130}) {
            const System s = makeSystem(n, 9, Profile::spread, rng);
            std::vector<double> ye(9), ze = s.z;
            reference(ye, ze, s);
            std::vector<double> y(9), z = s.z, az(n), bx(n);
            filterRealSamples(isa, y.data(), z.data(), s.A.data(), s.B.data(), s.C.data(), s.D,
                              s.x.data(), 9, n, az.data(), bx.data());
            EXPECT_TRUE(sameBits(y, ye)) << name(isa) << " n=" << n;
            EXPECT_TRUE(sameBits(z, ze)) << name(isa) << " n=" << n;
        }
    }
}

// The column kernel as the entry point calls it: the processor's own choice
// of instruction set, no states, and no samples included.
TEST(RealSamples, ColumnKernelMatchesTheRecursion) {
    std::mt19937_64 rng(5);
    for (int n = 0; n <= 20; ++n) {
        for (int samples : {0, 1, 4, 31}) {
            for (Profile profile : kProfiles) {
                const System s = makeSystem(n, samples, profile, rng);
                std::vector<double> ye(samples), ze = s.z;
                reference(ye, ze, s);
                std::vector<double> y(samples, 12345.0), z = s.z;
                const double D = s.D;
                minihost::Outcome outcome = minihost::runRequest(1, [&](kaArray**) {
                    filterRealColumn(y.data(), z.data(), s.A.data(), s.B.data(), s.C.data(), &D,
                                     s.x.data(), n, n, n, n > 0 ? 1 : 0, n > 0 ? 1 : 0, n, 1, 1,
                                     samples, n);
                });
                ASSERT_FALSE(outcome.failed) << outcome.message;
                EXPECT_TRUE(sameBits(y, ye)) << "n=" << n << " samples=" << samples;
                EXPECT_TRUE(sameBits(z, ze)) << "n=" << n << " samples=" << samples;
            }
        }
    }
}

}  // namespace
