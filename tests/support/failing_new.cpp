// The free store with failures put in on request (failing_new.h).
#include "failing_new.h"

#include <execinfo.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

enum Mode { kOff, kCounting, kFailAt, kFailSizes };

// These atomics are constant-initialized, so allocations made by other static constructors before
// this file's own run already find the mode off.
std::atomic<int> mode{kOff};
std::atomic<long> counted{0}, failAt{0}, failures{0};
std::atomic<std::size_t> least{0}, most{0};
const char* const tracedText = std::getenv("FAILING_NEW_TRACE");
// Allocation numbers start at 1, so the 0 used when the variable is unset matches none.
const long traced = tracedText ? std::atol(tracedText) : 0;

// Whether this allocation is to fail; counts it while armed.
bool failsNow(std::size_t size) {
    // The acquire load pairs with the release store in arm, so a thread that sees the new mode
    // also sees the limits stored before it.
    const int m = mode.load(std::memory_order_acquire);
    if (m == kOff) return false;
    // fetch_add returns the old count, and adding 1 makes it 1-based: with failAt 3, the third
    // allocation gets n = 3 and fails, while the fourth gets 4 and passes.
    const long n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool fails = (m == kFailAt && n == failAt.load(std::memory_order_relaxed)) ||
                       (m == kFailSizes && size >= least.load(std::memory_order_relaxed) &&
                        size <= most.load(std::memory_order_relaxed));
    if (fails) failures.fetch_add(1, std::memory_order_relaxed);
    if (fails && n == traced) {
        void* frames[48];
        // backtrace_symbols_fd writes straight to standard error instead of returning strings from
        // malloc.
        backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
    }
    return fails;
}

// Shared by every form of operator new; null means failure, whether requested or real. An
// alignment of 0 stands for the default.
void* take(std::size_t size, std::size_t alignment) noexcept {
    if (failsNow(size)) return nullptr;
    // malloc(0) may return null, which would pass for a failure. The size test above has already
    // seen the true 0.
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    // posix_memalign reports failure by its return value, so p is used only when that is 0.
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* takeOrThrow(std::size_t size, std::size_t alignment) {
    void* p = take(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Counting stops before the counters are cleared and resumes last, so the new run starts from
// zero. Limits must be stored before this call.
void arm(int m) {
    mode.store(kOff, std::memory_order_release);
    counted = 0;
    failures = 0;
    mode.store(m, std::memory_order_release);
}

}  // namespace

extern "C" {

void failingNewCount(void) { arm(kCounting); }

void failingNewFailAt(long n) {
    failAt = n;
    arm(kFailAt);
}

void failingNewFailSizes(size_t leastBytes, size_t mostBytes) {
    least = leastBytes;
    most = mostBytes;
    arm(kFailSizes);
}

// The counters keep their values until the next arm, so failingNewFailures can still be read after
// this.
long failingNewDisarm(void) {
    mode.store(kOff, std::memory_order_release);
    return counted.load();
}

long failingNewFailures(void) { return failures.load(); }

}  // extern "C"

// The throwing forms go through takeOrThrow and the nothrow forms through take, so all share one
// count and one failure rule.
void* operator new(std::size_t size) { return takeOrThrow(size, 0); }
void* operator new[](std::size_t size) { return takeOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
    return takeOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return takeOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(a));
}

// Every form can ignore size and alignment, because free releases blocks from both malloc and
// posix_memalign. New and delete must stay replaced together for this to hold.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
