#ifndef ENGINE_WORKER_POOL_H
#define ENGINE_WORKER_POOL_H

// The engine's threads: started on first use, kept for the life of the
// process and shared by every call. A call runs its work on the calling
// thread and on the pool threads it can claim; it takes only idle ones,
// and none while every core the process may use is filtering (calling
// threads of other calls included), so concurrent calls share the cores
// rather than oversubscribe them. The pool never holds more threads than
// those cores less one; a pool or a thread that cannot be made leaves a
// call fewer threads, and a later call tries again.
#include <cstdint>

namespace engine {

std::int32_t processCores();

// Runs work(context) on the calling thread and on up to `helpers` pool
// threads at once, and returns when every one of them has returned from
// it. work may throw: the thread that throws leaves the work there, the
// others run on to their end (work in pieces stops taking pieces once one
// has failed, by a flag of its own), and once every thread is out of it
// runShared rethrows the first failure on the calling thread, for the
// entry's guard (entry_guard.h). Handing out a call's work allocates
// nothing, and the pool is as usable after a failed call as before.
using Work = void (*)(void* context);
void runShared(std::int32_t helpers, Work work, void* context);

// The same for a callable.
template <class F>
void runShared(std::int32_t helpers, F& work) {
    runShared(helpers, [](void* f) { (*static_cast<F*>(f))(); }, &work);
}

}  // namespace engine

#endif
