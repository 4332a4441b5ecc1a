#include "worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace front {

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

// One call's share of the pool: the pool threads still inside its work.
struct Share {
    Work work;
    void* context;
    std::int32_t running = 0;
    std::condition_variable done;
};

class Pool {
public:
    // Claims up to `wanted` idle threads for a call of the calling thread,
    // starting threads up to the cap, and hands them the work.
    std::int32_t claim(std::int32_t wanted, Share& share) {
        std::lock_guard<std::mutex> hold(lock_);
        const std::int32_t cores = processCores();
        const std::int32_t cap = std::max(0, cores - 1);
        while (started_ < std::min(wanted, cap)) {
            try {
                std::thread(&Pool::serve, this).detach();
                ++started_;
            } catch (const std::system_error&) {
                break;  // fewer threads; the call still runs
            }
        }
        ++callers_;
        const std::int32_t free =
            std::min(started_ - claimed_, cores - claimed_ - callers_);
        const std::int32_t taken = std::max(0, std::min(wanted, free));
        claimed_ += taken;
        share.running = taken;
        for (std::int32_t i = 0; i < taken; ++i) queue_.push_back(&share);
        if (taken > 0) wake_.notify_all();
        return taken;
    }

    // Waits until the call's pool threads are out of its work.
    void finish(Share& share, std::int32_t taken) {
        std::unique_lock<std::mutex> hold(lock_);
        share.done.wait(hold, [&] { return share.running == 0; });
        claimed_ -= taken;
        --callers_;
    }

private:
    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return !queue_.empty(); });
            Share* share = queue_.front();
            queue_.pop_front();
            hold.unlock();
            share->work(share->context);
            hold.lock();
            if (--share->running == 0) share->done.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Share*> queue_;
    std::int32_t started_ = 0, claimed_ = 0, callers_ = 0;
};

// Never destroyed: detached threads wait on it until the process ends. A
// forked child has none of the parent's threads and starts a pool anew.
Pool* pool = nullptr;
std::once_flag poolOnce;

void forgetPoolInChild() { pool = new Pool(); }

Pool& thePool() {
    std::call_once(poolOnce, [] {
        pool = new Pool();
        pthread_atfork(nullptr, nullptr, forgetPoolInChild);
    });
    return *pool;
}

}  // namespace

void runShared(std::int32_t helpers, Work work, void* context) {
    if (helpers <= 0) {
        work(context);
        return;
    }
    Pool& p = thePool();
    Share share;
    share.work = work;
    share.context = context;
    const std::int32_t taken = p.claim(helpers, share);
    work(context);
    p.finish(share, taken);
}

}  // namespace front
