// The module's speed on every path, called as a host calls it: operands made
// through the host's C interface, the built module loaded with dlopen, and
// each iteration one vhCall (result creation included, release not timed).
//
// Cases: every path, n in {0, 1, 2, 4, 8, 16, 64} states, and three shapes:
// one channel of 10^6 samples, 64 channels of 10^5, 10^6 channels of one
// sample (the per-column overhead). Each case reports ns per channel-sample
// and its ratio to the floor that the fixed operation order allows on this
// machine, the floors measured in the same run, before every case (the best
// values so far count: add latency L, unfused multiply-add pairs per ns T,
// and, for 64 channels, the memory floor M: the time to move the bytes that
// the path's blocks must move, per channel-sample, in pages made as the host
// makes them (bench/call_floors.h counts them; for the real path, read X and
// write a fresh Y):
//
//   one channel, real:      max((n+1) L, P / T)   P = n^2 + 2n + 1
//   one channel, complex:   max((n+2) L, P / T)   P: bench/call_floors.h
//   64 channels:            max(P / T, M)
//   10^6 channels:          P / T
//
// The chain, from the states to the next states: a row of A*z starts at its
// first product (which gives the states the bits of a +0 start), then takes
// n - 1 dependent adds and the state add, so (n+1) L; a complex product puts
// the subtraction or add that finishes it between the multiply and the
// row's sum. Every path works whole groups of channels side by side, one
// per vector lane, with several chains in flight, so with many channels the
// chains overlap and only the work and the memory bound it. With one sample
// per channel the time goes to the host's copy of ZI into ZF and to moving
// every channel's states in and out, which no arithmetic floor covers: that
// shape's target is an absolute time per channel, and P / T is given for
// reference. Without states (n = 0) nothing recurs: the chain floor is then
// L or 2L, and the zero-state loops run at memory speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "call_floors.h"
#include "machine_floors.h"
#include "module_calls.h"
#include "minihost/vokhost.h"

namespace {

double gAddLatencyNs = 0.0;
double gPairsPerNs = 0.0;
double gFreshNsPerByte = 0.0, gFreshPlainNsPerByte = 0.0;
const vhModule* gModule = nullptr;

// The floor of one channel-sample; memoryNs is the memory floor M of the
// case, 0 where it has none.
double floorNsPerSample(CallPath path, int n, bool manyChannels, double L, double T,
                        double memoryNs) {
    const double m = n;
    const double work = pairsPerSample(path, m) / T;
    if (manyChannels) return std::max(work, memoryNs);
    const double chain = (path == kRealPath ? m + 1 : m + 2) * L;
    return std::max(chain, work);
}

struct Shape {
    const char* name;
    std::int64_t samples, channels;
};
const Shape kShapes[] = {{"1x1e6", 1000000, 1}, {"64x1e5", 100000, 64}, {"1e6x1", 1, 1000000}};
const int kStates[] = {0, 1, 2, 4, 8, 16, 64};

struct Result {
    double nsPerSample = 0, floorNs = 0, latency = 0, pairs = 0, memoryNs = 0;
};

std::vector<std::pair<std::string, Result>> gResults;  // in run order

void runCase(benchmark::State& state, CallPath path, int n, Shape shape) {
    Operands ops;
    if (!makeOperands(state, ops, complexityOf(path), n, shape.samples, shape.channels)) return;
    const std::vector<const kaArray*> inputs(ops.arrays.begin(), ops.arrays.end());
    // The floors again, just before the case: on a shared machine the cores
    // that the run gets can change between cases. A floor is what the
    // machine can do at best, so each case takes the best seen so far.
    const char* widest = "";
    gAddLatencyNs = std::min(gAddLatencyNs, addLatencyNs());
    gPairsPerNs = std::max(gPairsPerNs, mulAddPairsPerNs(&widest));
    const double latency = gAddLatencyNs, pairs = gPairsPerNs;
    const double channelSamples = static_cast<double>(shape.samples) * shape.channels;
    const bool manyChannels = shape.channels > 1;
    const double memoryNs = manyChannels && shape.samples > 1
                                ? callMemoryFloorNs(path, n, shape.samples, shape.channels)
                                : 0.0;
    // A path the module does not offer ends the case cleanly.
    const double totalNs = timeCalls(state, gModule, inputs);
    if (totalNs < 0) return;
    const double perSample = totalNs / static_cast<double>(state.iterations()) / channelSamples;
    const double floorNs = floorNsPerSample(path, n, manyChannels, latency, pairs, memoryNs);
    state.counters["ns_per_sample"] = perSample;
    state.counters["ns_per_channel"] = perSample * static_cast<double>(shape.samples);
    state.counters["floor_ns"] = floorNs;
    state.counters["x_floor"] = perSample / floorNs;
    state.counters["add_ns"] = latency;
    state.counters["pairs_per_ns"] = pairs;
    if (memoryNs > 0) state.counters["memory_ns"] = memoryNs;
    const std::string name =
        std::string(kCallPathNames[path]) + "/n:" + std::to_string(n) + "/" + shape.name;
    const Result result{perSample, floorNs, latency, pairs, memoryNs};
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
                " per ns, fresh memory %.3f ns per byte written (%.3f in plain pages)\n",
                gAddLatencyNs, gPairsPerNs, gFreshNsPerByte, gFreshPlainNsPerByte);
    std::printf("(each case: its fastest run; its floor from the best floors measured up to and"
                " just before it; memory: M, the bytes the path's blocks must move)\n");
    std::printf("%-34s %12s %10s %8s %8s %8s %9s %11s\n", "case", "ns/sample", "floor ns",
                "x floor", "add ns", "pairs/ns", "memory", "ns/channel");
    for (const auto& [name, r] : gResults) {
        const bool oneSample = name.size() > 6 && name.compare(name.size() - 6, 6, "/1e6x1") == 0;
        std::printf("%-34s %12.3f %10.3f %8.2f %8.3f %8.2f", name.c_str(), r.nsPerSample,
                    r.floorNs, r.nsPerSample / r.floorNs, r.latency, r.pairs);
        if (r.memoryNs > 0) {
            std::printf(" %9.3f", r.memoryNs);
        } else {
            std::printf(" %9s", "-");
        }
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
    gFreshNsPerByte = freshWriteNsPerByte(std::size_t(64) << 20, true);
    gFreshPlainNsPerByte = freshWriteNsPerByte(std::size_t(64) << 20, false);
    std::printf("fresh memory: %.3f ns per byte written into new pages as the host maps them"
                " (%.3f in plain pages)\n",
                gFreshNsPerByte, gFreshPlainNsPerByte);

    for (int path = kRealPath; path <= kAllComplexPath; ++path) {
        for (int n : kStates) {
            for (const Shape& shape : kShapes) {
                const std::string name = std::string(kCallPathNames[path]) + "/n:" +
                                         std::to_string(n) + "/" + shape.name;
                benchmark::RegisterBenchmark(name.c_str(), runCase, static_cast<CallPath>(path), n,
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
