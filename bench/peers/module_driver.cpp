// Times the module on the data in a folder through the host's C interface
// (vhCall on the loaded module): one channel, zero initial states. Prints
// the best of the repeats in seconds and writes the output to y_module.bin.
//   module_driver MODULE DIR N SAMPLES REPEATS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "minihost/vokhost.h"

namespace {

// Reads the first count doubles as raw bytes in the machine's own format. A longer file is
// accepted; a missing or shorter one ends the process with status 2, so callers need no check of
// their own.
std::vector<double> readDoubles(const std::string& dir, const char* name, std::size_t count) {
    std::vector<double> data(count);
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(data.data(), sizeof(double), count, f) != count) {
        std::fprintf(stderr, "cannot read %zu values from %s\n", count, path.c_str());
        std::exit(2);
    }
    std::fclose(f);
    return data;
}

// The values must hold rows * cols doubles in the host's column-major order. The caller owns the
// array and destroys it; a failed creation or copy ends the process with the host's reason.
kaArray* realArray(std::int64_t rows, std::int64_t cols, const std::vector<double>& values) {
    const std::int64_t dims[2] = {rows, cols};
    kaArray* a = vhArrayCreate(kaDOUBLE_CLASS, 0, 2, dims);
    if (a == nullptr || vhArrayCopyIn(a, values.data(), nullptr, 0) != 0) {
        std::fprintf(stderr, "%s\n", vhLastError());
        std::exit(2);
    }
    return a;
}

}  // namespace

// Status 2 reports bad arguments, a failed setup or a failed write of the output, and status 1 a
// failed call. Messages go to stderr, so stdout carries nothing but the time.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s MODULE DIR N SAMPLES REPEATS\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[2];
    const int n = std::atoi(argv[3]), samples = std::atoi(argv[4]), repeats = std::atoi(argv[5]);
    vhModule* module = vhModuleLoad(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", vhModuleLoadError());
        return 2;
    }
    // n is widened before the product: n = 50000 needs 2500000000 values, more than a 32-bit int
    // holds.
    kaArray* operands[6] = {
        realArray(n, n, readDoubles(dir, "A.bin", static_cast<std::size_t>(n) * n)),
        realArray(n, 1, readDoubles(dir, "B.bin", n)),
        realArray(1, n, readDoubles(dir, "C.bin", n)),
        realArray(1, 1, readDoubles(dir, "D.bin", 1)),
        realArray(samples, 1, readDoubles(dir, "x.bin", samples)),
        realArray(n, 1, std::vector<double>(n, 0.0))};
    const kaArray* inputs[6] = {operands[0], operands[1], operands[2],
                                operands[3], operands[4], operands[5]};
    double best = 1e30;
    std::vector<double> y(samples);
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        vhCallResult* call = vhCall(module, 2, 6, inputs);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (vhCallFailed(call)) {
            std::fprintf(stderr, "%s: %s\n", vhCallErrorId(call), vhCallErrorMessage(call));
            return 1;
        }
        // Every repeat gets the same inputs, so the first result is the one kept. The taken array
        // is destroyed here, separately from the call, and the copy falls outside the timed span.
        if (r == 0) {
            kaArray* Y = vhCallTakeResult(call, 0);
            vhArrayCopyOut(Y, y.data(), nullptr, 0);
            vhArrayDestroy(Y);
        }
        // Released after the clock has stopped, so the time covers the call with the creation of
        // its results but not their release.
        vhCallRelease(call);
        if (seconds < best) best = seconds;
    }
    const std::string path = dir + "/y_module.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(y.data(), sizeof(double), y.size(), f) != y.size()) return 2;
    std::fclose(f);
    for (kaArray* a : operands) vhArrayDestroy(a);
    vhModuleUnload(module);
    std::printf("%.9f\n", best);
    return 0;
}
