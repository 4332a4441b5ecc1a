// The complex kernels' sample loops alone, called directly for each
// target this processor runs: no host, no marshalling, no result
// creation. One channel of 10^5 samples per iteration, n in {1, 2, 4, 8, 16,
// 64}. Each case reports ns per sample and its ratio to two floors measured
// just before it (add latency L, and T, unfused multiply-add pairs per ns
// in the case's own instruction set):
//
//   chain: (n + 2) L. From the states to the next states a row passes one
//     product, the add or subtraction that finishes it, n - 1 dependent
//     adds of its row sum (the sum starts at its first term, which gives
//     the same bits as a +0 start) and the state add.
//   pairs: multiplications and adds or subtractions per sample, over 2,
//     divided by T. A complex product by a complex value is 4 products and
//     2 adds; a real coefficient taken as (c, +0) is 2 products by c and 2
//     adds, its 2 products by +0 depending on the complex value alone, so
//     they are formed once per column (2n per sample). A row sum of n terms
//     takes n - 1 adds per part. Per sample, in operations, with n states:
//       complex state   zeros 2n, A*z 6n^2 - 2n, C*z 6n, D*x and y 2,
//                       B*x 2n, state add 2n            = 6n^2 + 10n + 2
//       complex input   zeros 2n + 2, A*z 6n^2 - 2n, C*z 6n, D*x and y 6,
//                       B*x 6n, state add 2n            = 6n^2 + 14n + 8
//       complex system  A*z 8n^2 - 2n, C*z 8n, D*x and y 4, B*x 4n,
//                       state add 2n                    = 8n^2 + 12n + 4
//       all complex     A*z 8n^2 - 2n, C*z 8n, D*x and y 8, B*x 8n,
//                       state add 2n                    = 8n^2 + 16n + 8
//   The floor of a case is the larger of the two.
//
// Then the module through the host, as filter_bench calls it (one vhCall
// per iteration, result creation included), every complex path and the real
// path, n in {0, 1, 2, 4, 8, 16} (without states a call is its copies and
// y = D*x alone), in two shapes. 16 channels of 16,384
// samples: a real block of 2 MiB that stays in the caches, so the case's
// floor is P / T alone, and its measure the ratio to the real path (the
// complex paths' interleaved blocks are 4 MiB each, and their copies and
// fresh pages count there beside the kernels, which the group-loop cases
// above time alone). 64 channels of 10^5 samples: sizes that memory bounds,
// each case given beside its floors, measured just before it (the best of
// the run so far): P / T, and the memory floor M, the time to move the bytes
// that the path's blocks must move, copied into fresh pages made as the
// host makes its large blocks (bench/call_floors.h counts them), and its
// ratio to max(P / T, M): with the channels in column groups the chains
// overlap, so only the work and the memory bound a call. Given
// --baseline_module=PATH, another build of the module (an earlier version,
// say) runs the same cases in the same run, case by case beside this one.
// The run ends with a table of ns per channel-sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstring>
#include <cstdio>
#include <map>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "filter/sample_loops.h"
#include "call_floors.h"
#include "machine_floors.h"
#include "module_calls.h"

namespace {

template <class T>
struct TypeOf {
    typedef T type;
};

enum Kernel { kState, kInput, kSystem, kAllComplex };
const char* const kKernelNames[] = {"complex_state", "complex_input", "complex_system",
                                    "all_complex"};


// The kernels follow the complex paths in their order, after the real one;
// their pairs are the operations counted above, over 2.
double pairsPerSample(Kernel kernel, double n) {
    return pairsPerSample(static_cast<CallPath>(kernel + 1), n);
}

double pairsPerNs(std::int32_t target) { return mulAddPairsPerNsOn(target); }

template <class F>
SampleLoop<F> loopOf(std::int32_t target, int n) {
    return loopOfShape(formLoops(targetLoops(target), F{}), n);
}

constexpr std::int32_t kSamples = 100000;

// Uniform values in [-scale, scale), from one seed per case.
struct Draw {
    std::mt19937_64 rng{12345};
    std::uniform_real_distribution<double> u{-1.0, 1.0};
    std::vector<ComplexPair> pairs(std::size_t count, double scale) {
        std::vector<ComplexPair> v(count);
        for (auto& p : v) p = ComplexPair{u(rng) * scale, u(rng) * scale};
        return v;
    }
    std::vector<double> reals(std::size_t count, double scale) {
        std::vector<double> v(count);
        for (auto& r : v) r = u(rng) * scale;
        return v;
    }
};

// A one-channel case's counters: ns per sample, its floor and the ratio,
// rates inverted (seconds per 1e-9 sample is ns per sample).
void setPerSampleCounters(benchmark::State& state, double floor, double latency) {
    const double samples = static_cast<double>(state.iterations()) * kSamples;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["floor_ns"] = floor;
    state.counters["add_ns"] = latency;
    state.counters["x_floor"] = benchmark::Counter(
        samples * floor * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runCase(benchmark::State& state, Kernel kernel, std::int32_t target, int n) {
    Draw draw;
    auto pairs = [&](std::size_t count, double scale) { return draw.pairs(count, scale); };
    auto reals = [&](std::size_t count, double scale) { return draw.reals(count, scale); };
    // Every row of |A| sums to less than 0.5 (each part of a complex A to
    // less than 0.25), so the states stay bounded, and a state part that
    // only decays reaches 0 instead of staying at the smallest subnormal
    // (0.9 times it rounds back to it), where every product would pay the
    // processor's subnormal penalty.
    const std::size_t states = static_cast<std::size_t>(n);
    const auto A = pairs(states * states, 0.25 / n), B = pairs(states, 1), C = pairs(states, 1);
    const auto Ar = reals(states * states, 0.5 / n), Br = reals(states, 1), Cr = reals(states, 1);
    const auto x = pairs(kSamples, 1);
    const auto xr = reals(kSamples, 1);
    const ComplexPair D{0.5, -0.25};
    std::vector<ComplexPair> y(kSamples), z = pairs(states, 1), az(states), bx(states);

    // The floors just before the case, the pairs for the case's own
    // instruction set: on a shared machine the cores and their clock can
    // change between cases.
    const double latency = addLatencyNs(), throughput = pairsPerNs(target);
    const double floor = std::max((n + 2) * latency, pairsPerSample(kernel, n) / throughput);
    for (auto _ : state) {
        switch (kernel) {
            case kState:
                loopOf<ComplexStateForm>(target, n)(y.data(), z.data(), Ar.data(), Br.data(),
                                                    Cr.data(), D.re, xr.data(), kSamples, n,
                                                    az.data(), bx.data());
                break;
            case kInput:
                loopOf<ComplexInputForm>(target, n)(y.data(), z.data(), Ar.data(), Br.data(),
                                                    Cr.data(), D.re, x.data(), kSamples, n,
                                                    az.data(), bx.data());
                break;
            case kSystem:
                loopOf<ComplexSystemForm>(target, n)(y.data(), z.data(), A.data(), B.data(),
                                                     C.data(), D, xr.data(), kSamples, n,
                                                     az.data(), bx.data());
                break;
            case kAllComplex:
                loopOf<AllComplexForm>(target, n)(y.data(), z.data(), A.data(), B.data(),
                                                  C.data(), D, x.data(), kSamples, n, az.data(),
                                                  bx.data());
                break;
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    setPerSampleCounters(state, floor, latency);
    state.counters["pairs_per_ns"] = throughput;
}

// One real channel, for the real form's own floor: the chain (n + 1) L
// (one product and n dependent adds from a state to the next, the row sum
// starting at its first product) or P / T, P = n^2 + 2n + 1 pairs. Beside
// it the chain as this processor runs it, one multiply-then-add step and
// n - 1 adds (chain_ns, x_chain), which is more where a product takes
// longer than an add.
void runRealCase(benchmark::State& state, std::int32_t target, int n) {
    Draw draw;
    const std::size_t states = static_cast<std::size_t>(n);
    const auto A = draw.reals(states * states, 0.5 / n), B = draw.reals(states, 1),
               C = draw.reals(states, 1);
    const auto x = draw.reals(kSamples, 1);
    std::vector<double> y(kSamples), z = draw.reals(states, 1), az(states), bx(states);
    const SampleLoop<RealForm> loop = loopOfShape(targetLoops(target).real, n);
    const double latency = addLatencyNs(), throughput = pairsPerNs(target);
    const double floor =
        std::max((n + 1) * latency, pairsPerSample(kRealPath, n) / throughput);
    const double chain = mulAddLatencyNs() + (n - 1) * latency;
    for (auto _ : state) {
        loop(y.data(), z.data(), A.data(), B.data(), C.data(), 0.5, x.data(), kSamples, n,
             az.data(), bx.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    setPerSampleCounters(state, floor, latency);
    const double samples = static_cast<double>(state.iterations()) * kSamples;
    state.counters["chain_ns"] = chain;
    state.counters["x_chain"] = benchmark::Counter(
        samples * chain * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// The column-group loops alone, per target: 16 channels of 16,384 samples
// side by side (a block that stays in the caches), every complex form and
// the real form, n in {1, 2, 4, 8, 16}; ns per channel-sample and the ratio
// to the real form's group loop on the same target. Here nothing but the
// loops runs: no host, no copies into interleaved pairs.

constexpr std::int32_t kGroupSamples = 16384, kGroupChannels = 16;
const int kGroupStates[] = {1, 2, 4, 8, 16};
std::map<std::tuple<int, int, int>, double> gGroupBest;  // (target, form, n): ns

template <class T>
T partOf(ComplexPair v);
template <>
double partOf<double>(ComplexPair v) { return v.re; }
template <>
ComplexPair partOf<ComplexPair>(ComplexPair v) { return v; }

// One form's group loop over the block, data as runCase draws it.
template <class F, class Loop>
double timeGroupLoop(benchmark::State& state, Loop loop, int n) {
    std::mt19937_64 rng(777);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto draw = [&](std::size_t count, double scale, auto tag) {
        typedef typename decltype(tag)::type T;
        std::vector<T> v(count);
        for (auto& e : v) e = partOf<T>(ComplexPair{u(rng) * scale, u(rng) * scale});
        return v;
    };
    typedef typename F::Coef Coef;
    const double aScale = F::kComplexSystem ? 0.25 / n : 0.5 / n;
    const std::size_t states = static_cast<std::size_t>(n), channels = kGroupChannels;
    const auto A = draw(states * states, aScale, TypeOf<Coef>{});
    const auto B = draw(states, 1, TypeOf<Coef>{}), C = draw(states, 1, TypeOf<Coef>{});
    const auto x = draw(channels * kGroupSamples, 1, TypeOf<typename F::Sample>{});
    const auto z0 = draw(states * channels, 1, TypeOf<typename F::State>{});
    const Coef d = partOf<Coef>(ComplexPair{0.5, -0.25});
    std::vector<typename F::State> y(channels * kGroupSamples), z = z0;
    double best = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        loop(y.data(), z.data(), A.data(), B.data(), C.data(), d, x.data(), kGroupSamples, n,
             static_cast<std::int64_t>(channels));
        const double ns = std::chrono::duration<double, std::nano>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        state.SetIterationTime(ns * 1e-9);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
        z = z0;
        const double perSample = ns / (double(kGroupSamples) * channels);
        if (best == 0.0 || perSample < best) best = perSample;
    }
    return best;
}

void runGroupCase(benchmark::State& state, int form, std::int32_t target, int n) {
    const SampleLoops& loops = targetLoops(target);
    double best = 0.0;
    switch (form) {
        case 0: best = timeGroupLoop<RealForm>(state, loops.realGroups.loop, n); break;
        case 1 + kState:
            best = timeGroupLoop<ComplexStateForm>(
                state, groupLoops(loops.complexGroups, ComplexStateForm{}).loop, n);
            break;
        case 1 + kInput:
            best = timeGroupLoop<ComplexInputForm>(
                state, groupLoops(loops.complexGroups, ComplexInputForm{}).loop, n);
            break;
        case 1 + kSystem:
            best = timeGroupLoop<ComplexSystemForm>(
                state, groupLoops(loops.complexGroups, ComplexSystemForm{}).loop, n);
            break;
        case 1 + kAllComplex:
            best = timeGroupLoop<AllComplexForm>(
                state, groupLoops(loops.complexGroups, AllComplexForm{}).loop, n);
            break;
    }
    state.counters["ns_per_sample"] = best;
    const auto key = std::make_tuple(static_cast<int>(target), form, n);
    auto found = gGroupBest.find(key);
    if (found == gGroupBest.end() || best < found->second) gGroupBest[key] = best;
}

void printGroupSummary() {
    std::printf("\ncolumn-group loops alone, 16 channels x 16384 samples, ns per channel-sample"
                " (fastest run) and x the real form's loop on the same target\n");
    std::printf("%-10s %4s", "target", "n");
    std::printf(" %10s", "real");
    for (const char* name : kKernelNames) std::printf(" %15s %6s", name, "x real");
    std::printf("\n");
    for (std::int32_t target = 0; target < targetCount(); ++target) {
        for (int n : kGroupStates) {
            const auto real = gGroupBest.find(std::make_tuple(int(target), 0, n));
            if (real == gGroupBest.end()) continue;
            std::printf("%-10s %4d %10.3f", targetName(target), n, real->second);
            for (int form = 1; form <= 4; ++form) {
                const auto found = gGroupBest.find(std::make_tuple(int(target), form, n));
                if (found == gGroupBest.end()) {
                    std::printf(" %15s %6s", "-", "-");
                } else {
                    std::printf(" %15.3f %6.2f", found->second, found->second / real->second);
                }
            }
            std::printf("\n");
        }
    }
}

// ---------------------------------------------------------------------------
// The module through the host.

const int kModuleStates[] = {0, 1, 2, 4, 8, 16};
// inCache: the block stays in the caches, so the case has no memory floor
// (its floor is P / T, and its measure the ratio to the real path).
struct ModuleShape {
    const char* name;
    std::int64_t samples, channels;
    bool inCache;
};
const ModuleShape kModuleShapes[] = {{"16x16384", 16384, 16, true},
                                     {"64x1e5", 100000, 64, false}};

enum Build { kBaseline, kThisBuild };
const char* const kBuildNames[] = {"baseline", "this"};

// The fastest run of each (path, n, build), with the floors measured just
// before it: P / T and the memory floor M (ns per channel-sample).
struct ModuleResult {
    double nsPerSample, workNs, memoryNs;
};
std::map<std::tuple<int, int, int, int>, ModuleResult> gModuleBest;
double gModulePairsPerNs = 0.0;

void runModuleCase(benchmark::State& state, const vhModule* module, CallPath path, int n,
                   int shapeIndex, int build) {
    const ModuleShape& shape = kModuleShapes[shapeIndex];
    Operands ops;
    if (!makeOperands(state, ops, complexityOf(path), n, shape.samples, shape.channels)) return;
    const std::vector<const kaArray*> inputs(ops.arrays.begin(), ops.arrays.end());
    // The floors just before the case, the best of the run so far, as
    // filter_bench takes them: with the channels in column groups the chains
    // overlap, so the work and the memory bound a call.
    const char* widest = "";
    gModulePairsPerNs = std::max(gModulePairsPerNs, mulAddPairsPerNs(&widest));
    const double workNs = pairsPerSample(path, n) / gModulePairsPerNs;
    const double memoryNs =
        shape.inCache ? 0.0 : callMemoryFloorNs(path, n, shape.samples, shape.channels);
    // A path the module does not offer ends the case cleanly.
    const double totalNs = timeCalls(state, module, inputs);
    if (totalNs < 0) return;
    const double perSample = totalNs / static_cast<double>(state.iterations()) /
                             static_cast<double>(shape.samples * shape.channels);
    const double floorNs = std::max(workNs, memoryNs);
    state.counters["ns_per_sample"] = perSample;
    state.counters["work_ns"] = workNs;
    state.counters["memory_ns"] = memoryNs;
    state.counters["x_floor"] = perSample / floorNs;
    const auto key = std::make_tuple(shapeIndex, static_cast<int>(path), n, build);
    auto found = gModuleBest.find(key);
    if (found == gModuleBest.end() || perSample < found->second.nsPerSample)
        gModuleBest[key] = ModuleResult{perSample, workNs, memoryNs};
}

// The floors a few times before the first case, so that the first cases are
// not measured against a machine that had not yet shown its best.
void primeModuleFloors() {
    const char* widest = "";
    for (int round = 0; round < 3; ++round) {
        gModulePairsPerNs = std::max(gModulePairsPerNs, mulAddPairsPerNs(&widest));
        for (const ModuleShape& shape : kModuleShapes)
            if (!shape.inCache) callMemoryFloorNs(kRealPath, 0, shape.samples, shape.channels);
    }
    std::printf("module cases: %.2f unfused multiply-add pairs per ns (%s) before the first\n",
                gModulePairsPerNs, widest);
}

void printModuleSummary(bool withBaseline) {
    std::printf("\nthe module through vhCall, ns per channel-sample (each case: its fastest run;"
                " P/T and the memory floor M measured just before it, best of the run so far)\n");
    std::printf("%-16s %4s %9s %10s %10s %9s %8s %8s %8s %10s %9s\n", "path", "n", "shape",
                withBaseline ? "baseline" : "-", "this", "speedup", "P/T", "memory", "x floor",
                "real", "x real");
    auto best = [](int shape, int path, int n, int build) {
        const auto found = gModuleBest.find(std::make_tuple(shape, path, n, build));
        return found == gModuleBest.end() ? ModuleResult{0, 0, 0} : found->second;
    };
    for (int shape = 0; shape < static_cast<int>(std::size(kModuleShapes)); ++shape) {
        for (int path = kRealPath; path <= kAllComplexPath; ++path) {
            for (int n : kModuleStates) {
                const double before = best(shape, path, n, kBaseline).nsPerSample;
                const ModuleResult after = best(shape, path, n, kThisBuild);
                const double real = best(shape, kRealPath, n, kThisBuild).nsPerSample;
                if (after.nsPerSample <= 0) continue;
                std::printf("%-16s %4d %9s", kCallPathNames[path], n, kModuleShapes[shape].name);
                if (before > 0) {
                    std::printf(" %10.3f", before);
                } else {
                    std::printf(" %10s", "-");
                }
                std::printf(" %10.3f", after.nsPerSample);
                if (before > 0) {
                    std::printf(" %9.2f", before / after.nsPerSample);
                } else {
                    std::printf(" %9s", "-");
                }
                const double floorNs = std::max(after.workNs, after.memoryNs);
                std::printf(" %8.3f", after.workNs);
                if (after.memoryNs > 0) {
                    std::printf(" %8.3f", after.memoryNs);
                } else {
                    std::printf(" %8s", "-");
                }
                std::printf(" %8.2f %10.3f %9.2f\n", after.nsPerSample / floorNs, real,
                            real > 0 ? after.nsPerSample / real : 0.0);
            }
        }
    }
}

// Takes --baseline_module=PATH out of the arguments: the module to run
// beside this build's, or "" without one.
std::string takeBaselineModule(int& argc, char** argv) {
    const std::string flag = "--baseline_module=";
    std::string path;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, flag.size(), flag) == 0) {
            path = arg.substr(flag.size());
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string baselinePath = takeBaselineModule(argc, argv);
    const vhModule* modules[2] = {nullptr, nullptr};
    vhModule* loaded[2] = {nullptr, nullptr};
    loaded[kThisBuild] = vhModuleLoad(PILQUAY_MODULE_PATH);
    if (loaded[kThisBuild] == nullptr) {
        std::fprintf(stderr, "%s\n", vhModuleLoadError());
        return 2;
    }
    if (!baselinePath.empty()) {
        loaded[kBaseline] = vhModuleLoad(baselinePath.c_str());
        if (loaded[kBaseline] == nullptr) {
            std::fprintf(stderr, "%s\n", vhModuleLoadError());
            return 2;
        }
    }
    modules[kBaseline] = loaded[kBaseline];
    modules[kThisBuild] = loaded[kThisBuild];

    for (std::int32_t target = 0; target < targetCount(); ++target) {
        if (!targetAvailable(target)) continue;
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
            const std::string name =
                std::string("real/") + targetName(target) + "/n:" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), runRealCase, target, n)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (int kernel = kState; kernel <= kAllComplex; ++kernel) {
        for (std::int32_t target = 0; target < targetCount(); ++target) {
            if (!targetAvailable(target)) continue;
            for (int n : {1, 2, 4, 8, 16, 64}) {
                const std::string name = std::string(kKernelNames[kernel]) + "/" + targetName(target) +
                                         "/n:" + std::to_string(n);
                benchmark::RegisterBenchmark(name.c_str(), runCase, static_cast<Kernel>(kernel),
                                             target, n)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    for (int form = 0; form <= 4; ++form) {
        for (std::int32_t target = 0; target < targetCount(); ++target) {
            if (!targetAvailable(target)) continue;
            for (int n : kGroupStates) {
                const std::string name = std::string("groups/") +
                                         (form == 0 ? "real" : kKernelNames[form - 1]) + "/" +
                                         targetName(target) + "/n:" + std::to_string(n);
                benchmark::RegisterBenchmark(name.c_str(), runGroupCase, form, target, n)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    for (int shape = 0; shape < static_cast<int>(std::size(kModuleShapes)); ++shape) {
        for (int path = kRealPath; path <= kAllComplexPath; ++path) {
            for (int n : kModuleStates) {
                for (int build : {kBaseline, kThisBuild}) {
                    if (modules[build] == nullptr) continue;
                    const std::string name = std::string("module/") + kCallPathNames[path] +
                                             "/n:" + std::to_string(n) + "/" +
                                             kModuleShapes[shape].name + "/" + kBuildNames[build];
                    benchmark::RegisterBenchmark(name.c_str(), runModuleCase, modules[build],
                                                 static_cast<CallPath>(path), n, shape, build)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    primeModuleFloors();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gGroupBest.empty()) printGroupSummary();
    if (!gModuleBest.empty()) printModuleSummary(modules[kBaseline] != nullptr);
    for (vhModule* m : loaded)
        if (m) vhModuleUnload(m);
    return 0;
}
