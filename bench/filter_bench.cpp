// The module's speed on every path, called as a host calls it: operands made
// through the host's C interface, the built module loaded with dlopen, and
// each iteration one vhCall (result creation included, release not timed).
//
// Cases: every path, n in {0, 1, 2, 4, 8, 16, 64} states, and three shapes:
// one channel of 10^6 samples, 64 channels of 10^5, 10^6 channels of one
// sample (the per-column overhead). Each case reports ns per channel-sample
// and its ratio to the floor that the fixed operation order allows on this
// machine, both floors measured in the same run, before every case (the
// best values so far count: add latency L, unfused multiply-add pairs per
// ns T):
//
//   real:            max((n+2) L, (n^2 + 2n + 1) / T)
//   complex state:   max((n+3) L, (4n^2 + 6n + 1) / T)
//   complex input:   max((n+3) L, (4n^2 + 9n + 4) / T)
//   complex system:  max((n+3) L, (4n^2 + 7n + 2) / T)
//   all complex:     max((n+3) L, (4n^2 + 9n + 4) / T)
//
// The chain: a row of A*z is a product and then n dependent adds, and the
// state add follows; a complex product adds one subtraction or add between
// the multiply and the row's sum. The pairs: a real product and its add
// are one pair; a complex product by a complex value (or by a real value
// taken as complex, with its products by +0) is four products and four
// adds or subtractions, two pairs per part; the output sum, B*x, D*x and
// the state add are counted the same way (a lone add as half a pair).
// Without states (n = 0) nothing recurs: the floor is then the formula's
// 2L or 3L and most cases run well under it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "machine_floors.h"
#include "minihost/vokhost.h"

namespace {

double gAddLatencyNs = 0.0;
double gPairsPerNs = 0.0;
const vhModule* gModule = nullptr;

enum Path { kReal, kComplexState, kComplexInput, kComplexSystem, kAllComplex };
const char* const kPathNames[] = {"real", "complex_state", "complex_input", "complex_system",
                                  "all_complex"};

double floorNsPerSample(Path path, int n, double L, double T) {
    const double m = n;
    switch (path) {
        case kReal: return std::max((m + 2) * L, (m * m + 2 * m + 1) / T);
        case kComplexState: return std::max((m + 3) * L, (4 * m * m + 6 * m + 1) / T);
        case kComplexInput: return std::max((m + 3) * L, (4 * m * m + 9 * m + 4) / T);
        case kComplexSystem: return std::max((m + 3) * L, (4 * m * m + 7 * m + 2) / T);
        case kAllComplex: return std::max((m + 3) * L, (4 * m * m + 9 * m + 4) / T);
    }
    return 0.0;
}

struct Shape {
    const char* name;
    std::int64_t samples, channels;
};
const Shape kShapes[] = {{"1x1e6", 1000000, 1}, {"64x1e5", 100000, 64}, {"1e6x1", 1, 1000000}};
const int kStates[] = {0, 1, 2, 4, 8, 16, 64};

// A host array of doubles, filled in column-major order by fill(re, im, count).
template <class Fill>
kaArray* makeArray(bool complex, std::int64_t rows, std::int64_t cols, Fill fill) {
    const std::int64_t dims[2] = {rows, cols};
    kaArray* a = vhArrayCreate(kaDOUBLE_CLASS, complex ? 1 : 0, 2, dims);
    if (a == nullptr) return nullptr;
    fill(static_cast<double*>(kaGetRealData(a)), static_cast<double*>(kaGetImagData(a)),
         rows * cols);
    return a;
}

// A stable random system of n states (every row of |A| sums to at most
// 0.9), a random input and random initial states; complex operands get
// random imaginary parts. The same seed gives every path the same real data.
struct Operands {
    std::vector<kaArray*> arrays;
    ~Operands() {
        for (kaArray* a : arrays)
            if (a) vhArrayDestroy(a);
    }
};

void makeOperands(Operands& ops, Path path, int n, const Shape& shape) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto random = [&](double scale) {
        return [&rng, &u, scale](double* re, double* im, std::int64_t count) {
            for (std::int64_t i = 0; i < count; ++i) re[i] = u(rng) * scale;
            if (im)
                for (std::int64_t i = 0; i < count; ++i) im[i] = u(rng) * scale;
        };
    };
    const bool systemComplex = path == kComplexSystem || path == kAllComplex;
    const bool inputComplex = path == kComplexInput || path == kAllComplex;
    const bool stateComplex = path == kComplexState;
    ops.arrays = {makeArray(systemComplex, n, n, random(0.9 / std::max(n, 1))),
                  makeArray(false, n, n > 0 ? 1 : 0, random(1.0)),
                  makeArray(false, n > 0 ? 1 : 0, n, random(1.0)),
                  makeArray(false, 1, 1, random(1.0)),
                  makeArray(inputComplex, shape.samples, shape.channels, random(1.0)),
                  makeArray(stateComplex, n, shape.channels, random(1.0))};
}

struct Result {
    double nsPerSample = 0, floorNs = 0, latency = 0, pairs = 0;
};
std::vector<std::pair<std::string, Result>> gResults;  // in run order

void runCase(benchmark::State& state, Path path, int n, Shape shape) {
    Operands ops;
    makeOperands(ops, path, n, shape);
    for (kaArray* a : ops.arrays) {
        if (a == nullptr) {
            state.SkipWithError(vhLastError());
            return;
        }
    }
    const std::vector<const kaArray*> inputs(ops.arrays.begin(), ops.arrays.end());
    // The floors again, just before the case: on a shared machine the cores
    // that the run gets can change between cases. A floor is what the
    // machine can do at best, so each case takes the best seen so far.
    const char* widest = "";
    gAddLatencyNs = std::min(gAddLatencyNs, addLatencyNs());
    gPairsPerNs = std::max(gPairsPerNs, mulAddPairsPerNs(&widest));
    const double latency = gAddLatencyNs, pairs = gPairsPerNs;
    double totalNs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        vhCallResult* call = vhCall(gModule, 2, 6, inputs.data());
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        if (vhCallFailed(call)) {
            // A path the module does not offer yet ends the case cleanly.
            const std::string why = std::string(vhCallErrorId(call)) + ": " +
                                    vhCallErrorMessage(call);
            vhCallRelease(call);
            state.SkipWithError(why.c_str());
            return;
        }
        vhCallRelease(call);
        state.SetIterationTime(ns * 1e-9);
        totalNs += ns;
    }
    const double channelSamples = static_cast<double>(shape.samples) * shape.channels;
    const double perSample = totalNs / static_cast<double>(state.iterations()) / channelSamples;
    const double floorNs = floorNsPerSample(path, n, latency, pairs);
    state.counters["ns_per_sample"] = perSample;
    state.counters["ns_per_channel"] = perSample * static_cast<double>(shape.samples);
    state.counters["floor_ns"] = floorNs;
    state.counters["x_floor"] = perSample / floorNs;
    state.counters["add_ns"] = latency;
    state.counters["pairs_per_ns"] = pairs;
    const std::string name =
        std::string(kPathNames[path]) + "/n:" + std::to_string(n) + "/" + shape.name;
    const Result result{perSample, floorNs, latency, pairs};
    auto same = [&](const auto& entry) { return entry.first == name; };
    auto found = std::find_if(gResults.begin(), gResults.end(), same);
    if (found == gResults.end()) {
        gResults.emplace_back(name, result);
    } else if (result.nsPerSample < found->second.nsPerSample) {
        // Of repeated runs (--benchmark_repetitions) the summary keeps the
        // fastest, the one least disturbed by the rest of a shared machine.
        found->second = result;
    }
}

void printSummary() {
    std::printf("\nbest floors of the run: add latency %.3f ns, %.2f unfused multiply-add pairs"
                " per ns\n",
                gAddLatencyNs, gPairsPerNs);
    std::printf("(each case: its fastest run; its floor from the best floors measured up to and"
                " just before it)\n");
    std::printf("%-34s %12s %10s %8s %8s %8s %11s\n", "case", "ns/sample", "floor ns", "x floor",
                "add ns", "pairs/ns", "ns/channel");
    for (const auto& [name, r] : gResults) {
        const bool oneSample = name.size() > 6 && name.compare(name.size() - 6, 6, "/1e6x1") == 0;
        std::printf("%-34s %12.3f %10.3f %8.2f %8.3f %8.2f", name.c_str(), r.nsPerSample,
                    r.floorNs, r.nsPerSample / r.floorNs, r.latency, r.pairs);
        if (oneSample) std::printf(" %11.1f", r.nsPerSample);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", vhModuleLoadError());
        return 2;
    }
    gModule = module;

    const char* widest = "";
    gAddLatencyNs = addLatencyNs();
    gPairsPerNs = mulAddPairsPerNs(&widest);
    std::printf("add latency: %.3f ns per dependent add\n", gAddLatencyNs);
    std::printf("multiply-add pairs: %.2f per ns (%s)\n", gPairsPerNs, widest);

    for (int path = kReal; path <= kAllComplex; ++path) {
        for (int n : kStates) {
            for (const Shape& shape : kShapes) {
                const std::string name = std::string(kPathNames[path]) + "/n:" +
                                         std::to_string(n) + "/" + shape.name;
                benchmark::RegisterBenchmark(name.c_str(), runCase, static_cast<Path>(path), n,
                                             shape)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    vhModuleUnload(module);
    return 0;
}
