// The C interface's call half: loading a module with dlopen and running one
// request through it.
#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/vok.h"
#include "minihost/ka/entry_guard.h"
#include "minihost/request.h"
#include "minihost/vokhost.h"

struct vhModule {
    void* handle = nullptr;
    vokFunctionType function = nullptr;
    vokVersionType version = nullptr;
};

struct vhCallResult {
    minihost::Outcome outcome;
};

namespace {
// The load error: a static text, or loadErrorText.
thread_local std::string loadErrorText;
thread_local const char* loadError = "";

constexpr const char* kNoMemoryForCall = "Out of memory: the host could not make the call's result.";

void failForMemory(minihost::Outcome& outcome, const char* message) noexcept {
    outcome.failed = true;
    outcome.identifier = minihost::ReportText::fixed(VH_OUT_OF_MEMORY);
    outcome.message = minihost::ReportText::fixed(message);
    outcome.results.clear();
}

// The result of a call that could not even have a result of its own: one
// failed result for every such call, never released.
vhCallResult makeNoMemoryResult() noexcept {
    vhCallResult result;
    failForMemory(result.outcome, kNoMemoryForCall);
    return result;
}
vhCallResult noMemoryResult = makeNoMemoryResult();

// What a call gives when its result cannot be made: the placements it was
// to take go, as a request that starts takes them.
vhCallResult* noResult(const minihost::Failure&) noexcept {
    vhPlacementClear();
    return &noMemoryResult;
}

// The one body of vhCall and vhCallInto: max(outputCount, 1) result slots,
// no snapshots (a caller of the C interface sees none), and after a failure
// no result list, so a failed call hands back no arrays whichever form made
// it. Throws nothing.
void runCall(const vhModule* module, int32_t outputCount, int32_t inputCount,
             const kaArray* const* inputs, vhCallResult& result) noexcept {
    const std::size_t slots = outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1;
    // The module's own copy of the operand list; on the stack for the
    // usual few, as is everything the body refers to (one pointer, which
    // std::function holds without a block of its own).
    constexpr std::size_t kFew = 16;
    const std::size_t count = inputCount > 0 ? static_cast<std::size_t>(inputCount) : 0;
    const kaArray* few[kFew];
    std::vector<const kaArray*> many;
    const kaArray** operands = few;
    if (count > kFew) {
        const bool copied = minihost::guard([&] {
            many.assign(inputs, inputs + count);
            return true;
        }, minihost::failWith(false));
        if (!copied) {
            vhPlacementClear();
            failForMemory(result.outcome, "Out of memory: the host could not copy the operand list.");
            return;
        }
        operands = many.data();
    } else {
        std::copy(inputs, inputs + count, few);
    }
    struct Body {
        const vhModule* module;
        int32_t outputCount, inputCount;
        const kaArray** operands;
    } body{module, outputCount, inputCount, operands};
    const Body* call = &body;
    result.outcome = minihost::runRequest(slots, [call](kaArray** outputs) {
        call->module->function(call->outputCount, outputs, call->inputCount, call->operands);
    });
}

struct CloseHandle {
    void operator()(void* handle) const { dlclose(handle); }
};
}  // namespace

extern "C" {

vhModule* vhModuleLoad(const char* path) {
    return minihost::guard([&]() -> vhModule* {
        loadError = "";
        std::unique_ptr<void, CloseHandle> handle(dlopen(path, RTLD_NOW | RTLD_LOCAL));
        if (!handle) {
            const char* why = dlerror();
            loadErrorText = std::string("cannot load module '") + path + "': " + (why ? why : "unknown error");
            loadError = loadErrorText.c_str();
            return nullptr;
        }
        auto function = reinterpret_cast<vokFunctionType>(dlsym(handle.get(), "vokFunction"));
        auto version = reinterpret_cast<vokVersionType>(dlsym(handle.get(), "vokfilerequiredapiversion"));
        if (function == nullptr || version == nullptr) {
            loadErrorText = std::string("module '") + path + "' does not export " +
                            (function ? "vokfilerequiredapiversion" : "vokFunction");
            loadError = loadErrorText.c_str();
            return nullptr;
        }
        auto* module = new vhModule{handle.get(), function, version};
        handle.release();
        return module;
    }, [](const minihost::Failure&) noexcept -> vhModule* {
        loadError = "cannot load a module: out of memory";
        return nullptr;
    });
}

const char* vhModuleLoadError(void) { return loadError; }

void vhModuleVersion(const vhModule* module, uint32_t* first, uint32_t* second) {
    minihost::guard([&] { module->version(first, second); }, [](const minihost::Failure&) noexcept {});
}

void vhModuleUnload(vhModule* module) {
    if (module == nullptr) return;
    dlclose(module->handle);
    delete module;
}

vhCallResult* vhCall(const vhModule* module, int32_t outputCount, int32_t inputCount,
                     const kaArray* const* inputs) {
    return minihost::guard([&] {
        auto* result = new vhCallResult;
        runCall(module, outputCount, inputCount, inputs, *result);
        return result;
    }, noResult);
}

int vhCallFailed(const vhCallResult* result) { return result->outcome.failed ? 1 : 0; }
const char* vhCallErrorId(const vhCallResult* result) { return result->outcome.identifier.c_str(); }
const char* vhCallErrorMessage(const vhCallResult* result) { return result->outcome.message.c_str(); }

int32_t vhCallResultCount(const vhCallResult* result) {
    return static_cast<int32_t>(result->outcome.results.size());
}

kaArray* vhCallTakeResult(vhCallResult* result, int32_t i) {
    auto& results = result->outcome.results;
    if (i < 0 || static_cast<std::size_t>(i) >= results.size()) return nullptr;
    kaArray* array = results[static_cast<std::size_t>(i)];
    results[static_cast<std::size_t>(i)] = nullptr;
    return array;
}

void vhCallRelease(vhCallResult* result) {
    if (result == nullptr || result == &noMemoryResult) return;
    for (kaArray* array : result->outcome.results) {
        if (array) vhArrayDestroy(array);
    }
    delete result;
}

}  // extern "C"

// Calls whose result is owned by a caller's slot from the start.
extern "C" {

int vhCallInto(const vhModule* module, int32_t outputCount, int32_t inputCount,
               const kaArray* const* inputs, vhCallResult** out) {
    return minihost::guard([&] {
        *out = new vhCallResult;
        runCall(module, outputCount, inputCount, inputs, **out);
        return vhCallFailed(*out);
    }, [out](const minihost::Failure& failure) noexcept {
        *out = noResult(failure);
        return 1;
    });
}

kaArray* vhCallResultArray(const vhCallResult* result, int32_t i) {
    const auto& results = result->outcome.results;
    if (i < 0 || static_cast<std::size_t>(i) >= results.size()) return nullptr;
    return results[static_cast<std::size_t>(i)];
}

void vhCallReleaseAt(vhCallResult** slot) {
    vhCallResult* result = *slot;
    *slot = nullptr;
    vhCallRelease(result);
}

}  // extern "C"
