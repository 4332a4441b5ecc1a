#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "entry_guard.h"
#include "minihost/vokhost.h"
#include "request_context.h"

namespace minihost {

namespace {
thread_local RequestContext* current = nullptr;
thread_local std::vector<Placement> pending;
}  // namespace

std::vector<Placement>& pendingPlacements() { return pending; }

const Placement* offerPlacement() {
    if (!current) return nullptr;
    const std::size_t k = current->creations++;
    return k < current->placements.size() ? &current->placements[k] : nullptr;
}

RequestContext* currentRequest() { return current; }
bool inRequest() noexcept { return current != nullptr; }
std::size_t liveArrays() { return liveArrayCount(); }
std::size_t liveBlocks() { return liveBlockCount(); }

void abortRequestStatic(const char* identifier, const char* message) {
    throw RequestAbort{ReportText::fixed(identifier), ReportText::fixed(message)};
}

// A module's report: its texts are copied, since they may live on the
// module's stack; a copy that cannot be made ends the request for want of
// memory instead.
void abortRequest(const char* identifier, const char* message) {
    RequestAbort abort;
    try {
        abort.identifier = ReportText::copy(identifier);
        abort.message = ReportText::copy(message);
    } catch (...) {
        abortRequestStatic(VH_OUT_OF_MEMORY, "Out of memory: the host could not keep an error report.");
    }
    throw abort;
}

namespace {

// Slots past the ones the module is given: a module that stores into them
// has written past the result list.
constexpr std::size_t kGuardSlots = 4;
kaArray* const kGuard = reinterpret_cast<kaArray*>(std::uintptr_t(0x5105));

// Static texts only: copies nothing.
void fail(Outcome& outcome, const char* identifier, const char* message) noexcept {
    outcome.failed = true;
    outcome.identifier = ReportText::fixed(identifier);
    outcome.message = ReportText::fixed(message);
}

struct FreeSlots {
    void operator()(kaArray** slots) const { std::free(slots); }
};

// Whether every array in the slots is one the request created, each
// appearing once. May throw std::bad_alloc (a long slot list is checked
// through a set).
bool slotsHoldOwnArrays(kaArray* const* slots, std::size_t slotCount, const RequestContext& context) {
    // Slots already seen: by a look back over the few of a usual call,
    // through a set beyond that.
    constexpr std::size_t kFewSlots = 8;
    std::set<HostArray*> returned;
    auto seen = [&](std::size_t i, HostArray* array) {
        if (slotCount > kFewSlots) return !returned.insert(array).second;
        for (std::size_t k = 0; k < i; ++k)
            if (slots[k] == array) return true;
        return false;
    };
    for (std::size_t i = 0; i < slotCount; ++i) {
        if (slots[i] == nullptr) continue;
        HostArray* array = hostArray(slots[i]);
        if (!context.arrays.count(array) || seen(i, array)) return false;
    }
    return true;
}

}  // namespace

Outcome runRequest(std::size_t slotCount, const std::function<void(kaArray**)>& body) noexcept {
    Outcome outcome;
    // Zero-filled on demand: a long slot list that the module leaves alone
    // costs address space, not memory.
    const std::size_t total = slotCount + kGuardSlots;
    std::unique_ptr<kaArray*, FreeSlots> slotList(
        total < slotCount ? nullptr : static_cast<kaArray**>(std::calloc(total, sizeof(kaArray*))));
    if (!slotList) {
        fail(outcome, VH_OUT_OF_MEMORY, "Out of memory: the host could not make the result list.");
        return outcome;
    }
    kaArray** const slots = slotList.get();
    for (std::size_t i = slotCount; i < total; ++i) slots[i] = kGuard;
    // The result list is taken before the module runs, so that handing its
    // arrays over cannot fail once they exist.
    try {
        outcome.results.reserve(slotCount);
    } catch (...) {
        fail(outcome, VH_OUT_OF_MEMORY, "Out of memory: the host could not make the result list.");
        return outcome;
    }

    RequestContext context;
    // The placements belong to this request alone, whatever becomes of it.
    context.placements.swap(pending);
    pending.clear();
    RequestContext* outer = current;
    current = &context;
    try {
        body(slots);
    } catch (const RequestAbort& abort) {
        // Shares the report's texts: copies nothing.
        outcome.failed = true;
        outcome.identifier = abort.identifier;
        outcome.message = abort.message;
    } catch (const std::bad_alloc&) {
        fail(outcome, VH_OUT_OF_MEMORY, "Out of memory: the module could not allocate.");
    } catch (...) {
        fail(outcome, "vokhost:moduleFault", "The module ended with an exception of its own.");
    }
    current = outer;

    for (std::size_t i = slotCount; i < total; ++i) {
        if (slots[i] != kGuard && !outcome.failed) {
            fail(outcome, "vokhost:moduleFault", "The module stored past the result list.");
        }
    }
    // A finished request returns the arrays in its slots; each must be one the
    // request created, and appear once.
    if (!outcome.failed) {
        const int own = guard([&] { return slotsHoldOwnArrays(slots, slotCount, context) ? 1 : 0; },
                              [](const Failure&) noexcept { return -1; });
        if (own < 0) {
            fail(outcome, VH_OUT_OF_MEMORY, "Out of memory: the host could not check the results.");
        } else if (own == 0) {
            fail(outcome, "vokhost:moduleFault",
                 "The module stored an array in a result slot that it did not create.");
        } else {
            for (std::size_t i = 0; i < slotCount; ++i) {
                outcome.results.push_back(slots[i]);  // reserved above: cannot throw
                if (slots[i]) context.arrays.erase(hostArray(slots[i]));
            }
        }
    }
    if (outcome.failed) outcome.results.clear();

    for (HostArray* array : context.arrays) destroyArray(array);
    outcome.arraysReclaimed = context.arrays.size();
    for (auto& block : context.blocks) {
        releaseStorage(block.second);
        countBlock(-1);
    }
    outcome.blocksReclaimed = context.blocks.size();
    return outcome;
}

}  // namespace minihost
