// How much memory vokhost holds for a complex X written to Y.npy and
// ZF.npy, phase by phase. Loading holds the operand X (split real and
// imaginary blocks). The call adds three blocks of X's size, all written
// through before the module releases any: its interleaved input and output
// blocks and the result Y (split), built from the output block. Writing
// holds Y alone, interleaved a band at a time. So the phases peak at 1, 4
// and 1 times X over the process's baseline; a whole interleaved copy in
// the reader or the writer, an operand kept past the call or freed blocks
// kept instead of returned fails this test.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "gtest/gtest.h"
#include "minihost/runner/npy.h"

using namespace cli;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::int64_t kChannels = 64;
constexpr std::int64_t kSamples = std::int64_t(1) << 16;  // 64 MiB of complex doubles
// Room for what the data does not explain (2 MiB rounding of each mapped
// block, the band buffers, ZF): a quarter of X, far less than one more copy.
constexpr double kSlack = 0.25;

// A Fortran-order complex X written a column at a time, so that the test
// process stays small: a child's peak counts what it was at the fork.
std::uint64_t writeX(const std::string& path) {
    const npyio::Dtype c16{npyio::Kind::Complex, 16};
    const std::vector<unsigned char> header = npyio::encodeHeader(c16, true, {kSamples, kChannels});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<double> column(2 * kSamples);
    for (std::int64_t j = 0; j < kChannels; ++j) {
        for (std::int64_t k = 0; k < kSamples; ++k) {
            column[2 * k] = std::sin(0.001 * static_cast<double>(k + j));
            column[2 * k + 1] = std::cos(0.003 * static_cast<double>(k) - static_cast<double>(j));
        }
        out.write(reinterpret_cast<const char*>(column.data()),
                  static_cast<std::streamsize>(column.size() * sizeof(double)));
    }
    return static_cast<std::uint64_t>(kChannels * kSamples * 16);
}

// A 1 × kChannels literal row of `value`.
std::string row(const std::string& value) {
    std::string text = "[";
    for (std::int64_t j = 0; j < kChannels; ++j) text += (j ? " " : "") + value;
    return text + "]";
}

// A field of /proc/PID/status in KiB, 0 when it cannot be read.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

// Starts the next phase's high-water mark at what the process holds now.
bool resetPeak(pid_t pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), O_WRONLY);
    const bool done = fd >= 0 && write(fd, "5", 1) == 1;
    if (fd >= 0) close(fd);
    return done;
}

// The peak resident memory of loading, the call and writing, in KiB.
struct Phases {
    long load = 0, call = 0, write = 0;
    Exit exit;
};

// vokhost with a one-state system (A, B, C, D as literals), X, zero initial
// states and both results written, stopped between its phases.
Phases run(const TempDir& dir, const std::vector<std::string>& system, const std::string& x) {
    std::vector<std::string> args = {PILQUAY_MODULE_PATH};
    args.insert(args.end(), system.begin(), system.end());
    args.insert(args.end(), {x, row("0"), "-o", dir / "Y.npy", "-o", dir / "ZF.npy"});
    Background vokhost(args, stopAt("between-phases"));
    Phases phases;
    for (long* phase : {&phases.load, &phases.call}) {
        if (!vokhost.waitStopped()) break;
        *phase = statusKiB(vokhost.pid(), "VmHWM");
        EXPECT_TRUE(resetPeak(vokhost.pid()));
        vokhost.resume();
    }
    phases.exit = vokhost.wait();
    phases.write = phases.exit.peakKiB;
    return phases;
}

}  // namespace

TEST(RunnerMemory, AComplexXPeaksAtOneThenFourThenOneTimesX) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory and quarantine change the peak";
    TempDir dir;
    const std::string x = dir / "X.npy";
    const double xKiB = static_cast<double>(writeX(x)) / 1024;
    const struct {
        const char* path;
        std::vector<std::string> system;
    } paths[] = {
        {"complex system", {"0.5+0.25i", "1", "0.5i", "2-1i"}},
        {"real system", {"0.5", "1", "-0.75", "2"}},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        // One sample per channel: the process, the module and the libraries
        // without the data.
        const Phases base = run(dir, p.system, row("1+2i"));
        const Phases big = run(dir, p.system, x);
        ASSERT_EQ(base.exit.status, 0) << base.exit.err;
        ASSERT_EQ(big.exit.status, 0) << big.exit.err;
        EXPECT_EQ(npyio::readFile(dir / "Y.npy").data.size(), static_cast<std::size_t>(xKiB * 1024));
        const long floor = std::max({base.load, base.call, base.write});
        std::printf("%s, X of %.0f MiB: peak %.0f / %.0f / %.0f MiB (%.2f / %.2f / %.2f x X) loading / "
                    "in the call / writing; baseline %.1f MiB\n",
                    p.path, xKiB / 1024, big.load / 1024.0, big.call / 1024.0, big.write / 1024.0,
                    big.load / xKiB, big.call / xKiB, big.write / xKiB, floor / 1024.0);
        EXPECT_LE(big.load - floor, (1 + kSlack) * xKiB);
        EXPECT_LE(big.call - floor, (4 + kSlack) * xKiB);
        EXPECT_LE(big.write - floor, (1 + kSlack) * xKiB);
    }
}
