// The C interface's call half: loading a module with dlopen and running one
// request through it.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/vok.h"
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
thread_local std::string lastLoadError;

// The one body of vhCall and vhCallInto: max(outputCount, 1) result slots,
// no snapshots (a caller of the C interface sees none), and after a failure
// no result list, so a failed call hands back no arrays whichever form made
// it.
void runCall(const vhModule* module, int32_t outputCount, int32_t inputCount,
             const kaArray* const* inputs, vhCallResult& result) {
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
        many.assign(inputs, inputs + count);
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
}  // namespace

extern "C" {

vhModule* vhModuleLoad(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        lastLoadError = std::string("cannot load module '") + path + "': " + (why ? why : "unknown error");
        return nullptr;
    }
    auto* module = new vhModule;
    module->handle = handle;
    module->function = reinterpret_cast<vokFunctionType>(dlsym(handle, "vokFunction"));
    module->version = reinterpret_cast<vokVersionType>(dlsym(handle, "vokfilerequiredapiversion"));
    if (module->function == nullptr || module->version == nullptr) {
        lastLoadError = std::string("module '") + path + "' does not export " +
                        (module->function ? "vokfilerequiredapiversion" : "vokFunction");
        dlclose(handle);
        delete module;
        return nullptr;
    }
    return module;
}

const char* vhModuleLoadError(void) { return lastLoadError.c_str(); }

void vhModuleVersion(const vhModule* module, uint32_t* first, uint32_t* second) {
    module->version(first, second);
}

void vhModuleUnload(vhModule* module) {
    if (module == nullptr) return;
    dlclose(module->handle);
    delete module;
}

vhCallResult* vhCall(const vhModule* module, int32_t outputCount, int32_t inputCount,
                     const kaArray* const* inputs) {
    auto* result = new vhCallResult;
    runCall(module, outputCount, inputCount, inputs, *result);
    return result;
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
    if (result == nullptr) return;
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
    *out = new vhCallResult;
    runCall(module, outputCount, inputCount, inputs, **out);
    return vhCallFailed(*out);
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
