/*
 * Turns the shape of a call into floors: arithmetic pairs from a polynomial per path, and a memory
 * time that weighs the path's byte counts by measured rates. Each memory floor request measures
 * again and keeps the lowest rates per block size in gRates, so repeating a request can only hold
 * or lower its floor.
 */
#include "call_floors.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "machine_floors.h"

// Indexed by CallPath, so the order must follow the enum.
const char* const kCallPathNames[] = {"real", "complex_state", "complex_input",
                                      "complex_system", "all_complex"};

Complexity complexityOf(CallPath path) {
    return Complexity{path == kComplexSystemPath || path == kAllComplexPath,
                      path == kComplexInputPath || path == kAllComplexPath,
                      path == kComplexStatePath};
}

double pairsPerSample(CallPath path, double m) {
    switch (path) {
        case kRealPath: return m * m + 2 * m + 1;
        case kComplexStatePath: return 3 * m * m + 5 * m + 1;
        case kComplexInputPath: return 3 * m * m + 7 * m + 4;
        case kComplexSystemPath: return 4 * m * m + 6 * m + 2;
        case kAllComplexPath: return 4 * m * m + 8 * m + 4;
    }
    return 0.0;
}

// samples must be above zero: the state bytes, moved once per channel, are spread over it.
CallBytes callBytes(CallPath path, int n, std::int64_t samples) {
    const double perChannel = 1.0 / static_cast<double>(samples), m = n;
    if (path == kRealPath) return CallBytes{8 + 8 * m * perChannel, 0};
    const Complexity complexity = complexityOf(path);
    CallBytes bytes = complexity.input ? CallBytes{48, 0} : CallBytes{24, 8};
    const CallBytes states = complexity.state ? CallBytes{32 * m, 0} : CallBytes{24 * m, 8 * m};
    // For kComplexSystemPath with n = 2 and 100 samples, 48 and 16 state bytes add 0.48 and 0.16,
    // giving 24.48 copied and 8.16 fresh.
    bytes.copied += states.copied * perChannel;
    bytes.freshOnly += states.freshOnly * perChannel;
    return bytes;
}

namespace {

// The best rates so far for each block size, in ns per byte.
struct Rates {
    std::size_t bytes;
    double copy, fill;
};
std::vector<Rates> gRates;

Rates bestRates(std::size_t bytes) {
    const double b = static_cast<double>(bytes);
    const Rates now{bytes, freshCopyNs(bytes) / b, freshWriteNsPerByte(bytes, true)};
    for (Rates& best : gRates) {
        if (best.bytes == bytes) {
            // Each minimum is taken separately, so the returned pair may mix two measurements.
            best.copy = std::min(best.copy, now.copy);
            best.fill = std::min(best.fill, now.fill);
            return best;
        }
    }
    gRates.push_back(now);
    return now;
}

}  // namespace

double callMemoryFloorNs(CallPath path, int n, std::int64_t samples, std::int64_t channels) {
    const Rates rates =
        bestRates(static_cast<std::size_t>(samples * channels) * sizeof(double));
    const CallBytes bytes = callBytes(path, n, samples);
    return bytes.copied * rates.copy + bytes.freshOnly * rates.fill;
}
