// The tests' own definitions of the host operations a module calls, and of
// the host's runRequest: each records an event for the request running on
// this thread, may be made to fail, and hands the call on to the host's
// definition (the next one in the lookup order). The executable's
// definitions come first, for the module and the host's C interface loaded
// into it too.
#include "recorded_requests.h"

#include <dlfcn.h>

#include <cstdlib>

#include "minihost/vokhost.h"

namespace minihost {

[[noreturn]] void abortRequest(const char* identifier, const char* message);

namespace {

struct Recording {
    kaArray** slots = nullptr;
    std::size_t slotCount = 0;
    bool snapshots = false;
    long allocations = 0;
    std::vector<Event> events;
};

thread_local Recording* recording = nullptr;
thread_local Settings threadSettings;
// How the next request of this thread is recorded, and what the last one
// recorded.
thread_local bool nextSnapshots = false;
thread_local std::vector<Event> lastEvents;
// Host operations the host calls on its own (one creation through another)
// are one operation.
thread_local int depth = 0;

template <typename F>
F hosts(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) std::abort();
    return reinterpret_cast<F>(found);
}

void record(Event::Kind kind, const void* subject, std::size_t count, std::size_t size) {
    if (recording == nullptr || depth != 0) return;
    Event event{kind, subject, count, size, {}};
    if (recording->snapshots) event.slots.assign(recording->slots, recording->slots + recording->slotCount);
    recording->events.push_back(std::move(event));
}

// Counts one host allocation and ends the request when the settings say
// that this one cannot be met.
void countAllocation() {
    if (recording == nullptr || depth != 0) return;
    if (++recording->allocations == threadSettings.failAllocationAt)
        abortRequest(VH_OUT_OF_MEMORY, "Out of memory: the host could not meet an allocation.");
}

// One host operation: counted (if it allocates); an error report that ends
// it is its event (the caller records the others once it returns).
template <typename Call>
auto operation(bool allocates, Call&& call) {
    if (allocates) countAllocation();
    ++depth;
    struct Leave {
        ~Leave() { --depth; }
    } leave;
    try {
        return call();
    } catch (const RequestAbort&) {
        --depth;
        record(Event::ErrorReport, nullptr, 0, 0);
        ++depth;
        throw;
    }
}

}  // namespace

Settings& settings() { return threadSettings; }

// Every request of the process comes here first, the C interface's too
// (vhCall), so that each is counted for failAllocationAt and recorded.
Outcome runRequest(std::size_t slotCount, const std::function<void(kaArray**)>& body) noexcept {
    using Run = Outcome (*)(std::size_t, const std::function<void(kaArray**)>&);
    static const auto host = hosts<Run>("_ZN8minihost10runRequestEmRKSt8functionIFvPP7kaArrayEE");
    Recording here;
    here.snapshots = nextSnapshots;
    nextSnapshots = false;
    // Everything the body refers to through one pointer, which std::function
    // holds without a block of its own: the host's runRequest throws
    // nothing, and neither may this one.
    struct Frame {
        Recording* here;
        Recording* outer;
        std::size_t slotCount;
        const std::function<void(kaArray**)>* body;
    } frame{&here, recording, slotCount, &body};
    const Frame* f = &frame;
    Outcome outcome = host(slotCount, [f](kaArray** slots) {
        f->here->slots = slots;
        f->here->slotCount = f->slotCount;
        recording = f->here;
        struct Restore {
            Recording* outer;
            ~Restore() { recording = outer; }
        } restore{f->outer};
        (*f->body)(slots);
    });
    lastEvents = std::move(here.events);
    return outcome;
}

RecordedOutcome recordRequest(std::size_t slotCount, const std::function<void(kaArray**)>& body,
                              Bookkeeping bookkeeping) {
    nextSnapshots = bookkeeping == Bookkeeping::Full;
    RecordedOutcome outcome;
    static_cast<Outcome&>(outcome) = runRequest(slotCount, body);
    if (outcome.failed && bookkeeping == Bookkeeping::Full) outcome.results.assign(slotCount, nullptr);
    outcome.events = std::move(lastEvents);
    return outcome;
}

void abortRequest(const char* identifier, const char* message) {
    static const auto host = hosts<void (*)(const char*, const char*)>("_ZN8minihost12abortRequestEPKcS1_");
    // Within a host operation, the operation records it.
    record(Event::ErrorReport, nullptr, 0, 0);
    host(identifier, message);
    std::abort();  // the host's never returns
}

}  // namespace minihost

using minihost::Event;
using minihost::operation;

namespace {
// Null for an array that could not be made outside a request.
std::size_t elementsOf(const kaArray* array) { return array ? kaGetNumberOfElements(array) : 0; }
}  // namespace

extern "C" {

kaArray* kaCreateNumericArray(std::int32_t ndim, const std::int32_t* dims, kaClassID classID,
                              kaComplexity complexity) {
    static const auto host =
        minihost::hosts<kaArray* (*)(std::int32_t, const std::int32_t*, kaClassID, kaComplexity)>(
            "kaCreateNumericArray");
    kaArray* array = operation(true, [&] { return host(ndim, dims, classID, complexity); });
    minihost::record(Event::CreateArray, array, elementsOf(array), 0);
    return array;
}

kaArray* kaCreateDoubleMatrix(std::int32_t rows, std::int32_t cols, kaComplexity complexity) {
    static const auto host =
        minihost::hosts<kaArray* (*)(std::int32_t, std::int32_t, kaComplexity)>("kaCreateDoubleMatrix");
    kaArray* array = operation(true, [&] { return host(rows, cols, complexity); });
    minihost::record(Event::CreateArray, array, elementsOf(array), 0);
    return array;
}

kaArray* kaDuplicateArray(const kaArray* array) {
    static const auto host = minihost::hosts<kaArray* (*)(const kaArray*)>("kaDuplicateArray");
    kaArray* copy = operation(true, [&] { return host(array); });
    minihost::record(Event::DuplicateArray, copy, elementsOf(copy), 0);
    return copy;
}

void* kaCalloc(std::size_t count, std::size_t size) {
    static const auto host = minihost::hosts<void* (*)(std::size_t, std::size_t)>("kaCalloc");
    void* block = operation(true, [&] { return host(count, size); });
    minihost::record(Event::Calloc, block, count, size);
    return block;
}

void kaFree(void* block) {
    static const auto host = minihost::hosts<void (*)(void*)>("kaFree");
    operation(false, [&] {
        host(block);
        return 0;
    });
    minihost::record(Event::Free, block, 0, 0);
}

}  // extern "C"
