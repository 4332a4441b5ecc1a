#include "worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace engine {

std::int32_t processCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::int32_t>(online) : 1;
}

namespace {

// One call's share of the pool: the pool threads still to take it and
// those still inside its work, linked in the queue of shares waiting for
// threads (so that handing out a share allocates nothing), and the first
// failure thrown on a pool thread.
struct Share {
    Work work;
    void* context;
    std::int32_t waiting = 0, running = 0;
    Share* next = nullptr;
    std::exception_ptr failure;
    std::condition_variable done;
};

class Pool {
public:
    // Claims up to `wanted` idle threads for a call of the calling thread,
    // starting threads up to the cap, and hands them the work.
    std::int32_t claim(std::int32_t wanted, Share& share) noexcept {
        std::lock_guard<std::mutex> hold(lock_);
        const std::int32_t cores = processCores();
        const std::int32_t cap = std::max(0, cores - 1);
        while (started_ < std::min(wanted, cap)) {
            try {
                std::thread(&Pool::serve, this).detach();
                ++started_;
            } catch (...) {
                break;  // no thread or no memory for one: fewer threads, the call still runs
            }
        }
        ++callers_;
        const std::int32_t free =
            std::min(started_ - claimed_, cores - claimed_ - callers_);
        const std::int32_t taken = std::max(0, std::min(wanted, free));
        claimed_ += taken;
        share.running = share.waiting = taken;
        if (taken > 0) {
            share.next = nullptr;
            (last_ ? last_->next : first_) = &share;
            last_ = &share;
            wake_.notify_all();
        }
        return taken;
    }

    // Waits until the call's pool threads are out of its work.
    void finish(Share& share, std::int32_t taken) noexcept {
        std::unique_lock<std::mutex> hold(lock_);
        share.done.wait(hold, [&] { return share.running == 0; });
        claimed_ -= taken;
        --callers_;
    }

private:
    void serve() noexcept {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return first_ != nullptr; });
            Share* share = first_;
            if (--share->waiting == 0) {
                first_ = share->next;
                if (first_ == nullptr) last_ = nullptr;
            }
            hold.unlock();
            std::exception_ptr failure;
            try {
                share->work(share->context);
            } catch (...) {
                failure = std::current_exception();
            }
            hold.lock();
            if (failure && !share->failure) share->failure = failure;
            if (--share->running == 0) share->done.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    Share* first_ = nullptr;
    Share* last_ = nullptr;
    std::int32_t started_ = 0, claimed_ = 0, callers_ = 0;
};

// Never destroyed: detached threads wait on it until the process ends. A
// forked child has none of the parent's threads and starts a pool anew.
// Null until it could be made: calls meanwhile run on their calling
// thread, and the next call tries again.
std::atomic<Pool*> pool{nullptr};
std::mutex making;
bool childMakesItsOwn = false;  // the fork handler that drops the pool in a child is in place

void forgetPoolInChild() { pool = new (std::nothrow) Pool(); }

Pool* thePool() noexcept {
    if (Pool* p = pool.load(std::memory_order_acquire)) return p;
    std::lock_guard<std::mutex> hold(making);
    if (pool.load(std::memory_order_relaxed) == nullptr) {
        if (!childMakesItsOwn) childMakesItsOwn = pthread_atfork(nullptr, nullptr, forgetPoolInChild) == 0;
        if (childMakesItsOwn) pool.store(new (std::nothrow) Pool(), std::memory_order_release);
    }
    return pool.load(std::memory_order_relaxed);
}

}  // namespace

void runShared(std::int32_t helpers, Work work, void* context) {
    Pool* p = helpers > 0 ? thePool() : nullptr;
    if (p == nullptr) {
        work(context);
        return;
    }
    Share share;
    share.work = work;
    share.context = context;
    const std::int32_t taken = p->claim(helpers, share);
    std::exception_ptr failure;
    try {
        work(context);
    } catch (...) {
        failure = std::current_exception();
    }
    p->finish(share, taken);
    if (!failure) failure = share.failure;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace engine
