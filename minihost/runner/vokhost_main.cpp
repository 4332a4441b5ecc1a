// vokhost: loads an extension module, calls it once with operands from .npy
// files and literals, and writes its results to .npy files or shows them.
//
// Exit status 0 on success; 1 when the module reports an error (one line
// "error (IDENTIFIER): MESSAGE" on standard error, and no result file is
// written or changed); 2 for the runner's own problems (usage, files, the
// module itself, a lock not had within --lock-timeout); 128 + the signal's
// number when SIGINT, SIGTERM or SIGHUP stops it. Result files follow
// minihost/vokhost_outputs.h: written beside their targets and renamed, all
// or none, once every result has been written; --recover completes a set
// that kill -9 cut between its renames.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "display.h"
#include "host_arrays.h"
#include "literal.h"
#include "npy.h"
#include "options.h"
#include "minihost/vokhost_outputs.h"

using namespace vokhost;

namespace {

// A problem of the runner's own: exit status 2.
struct RunnerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ModuleDeleter {
    void operator()(vhModule* module) const { vhModuleUnload(module); }
};
using ModulePtr = std::unique_ptr<vhModule, ModuleDeleter>;

struct OutputsDeleter {
    void operator()(vhOutputs* outputs) const { vhOutputsAbandon(outputs); }
};
using OutputsPtr = std::unique_ptr<vhOutputs, OutputsDeleter>;

struct CallDeleter {
    void operator()(vhCallResult* result) const { vhCallRelease(result); }
};
using CallPtr = std::unique_ptr<vhCallResult, CallDeleter>;

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

ModulePtr loadModule(const std::string& path) {
    // A FIFO or a device would make dlopen wait or read forever: only a
    // regular file is loaded.
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) throw RunnerError(path + ": not a regular file, cannot load it as a module");
    // dlopen looks for a bare name on the library search path; a module named
    // on the command line is a file, so one in the current folder is meant.
    const std::string file = path.find('/') == std::string::npos && exists ? "./" + path : path;
    vhModule* module = vhModuleLoad(file.c_str());
    if (module == nullptr) throw RunnerError(vhModuleLoadError());
    return ModulePtr(module);
}

// Whether an operand is a literal; otherwise it names a .npy file.
bool isLiteral(const std::string& text) {
    Literal literal;
    std::string why;
    return parseLiteral(text, literal, why);
}

// One operand: a literal when it reads as one, otherwise a .npy file.
HostArrayPtr loadOperand(const std::string& text, std::size_t position) {
    Literal literal;
    std::string why;
    const std::string name = "operand " + std::to_string(position) + " '" + text + "'";
    if (parseLiteral(text, literal, why)) return arrayFromLiteral(literal, name);
    if (!isFile(text) && looksLikeLiteral(text)) throw RunnerError(name + ": not a valid literal: " + why);
    try {
        return arrayFromNpyFile(text);
    } catch (const npyio::Error& e) {
        throw RunnerError(e.what());
    } catch (const std::bad_alloc&) {
        throw RunnerError(text + ": not enough memory to hold its data");
    }
}

int showVersion(const Options& options) {
    if (options.module.empty()) {
        std::printf("vokhost %s\n", VOKHOST_VERSION);
        return 0;
    }
    ModulePtr module = loadModule(options.module);
    std::uint32_t first = 0, second = 0;
    vhModuleVersion(module.get(), &first, &second);
    std::printf("vokhost %s, module interface %u %u\n", VOKHOST_VERSION, first, second);
    return 0;
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

int run(const Options& options) {
    // Every output is checked before any work is done: its kind, its folder,
    // and that it is neither an input nor another output.
    std::vector<const char*> paths;
    for (const std::string& path : options.outputs) paths.push_back(path.c_str());
    std::vector<std::string> names{"the module"};
    std::vector<const char*> inputFiles{options.module.c_str()};
    for (std::size_t i = 0; i < options.operands.size(); ++i) {
        if (isLiteral(options.operands[i])) continue;
        names.push_back("operand " + std::to_string(i + 1));
        inputFiles.push_back(options.operands[i].c_str());
    }
    std::vector<const char*> inputNames;
    for (const std::string& name : names) inputNames.push_back(name.c_str());
    OutputsPtr files(vhOutputsOpen(static_cast<std::int32_t>(paths.size()), paths.data(),
                                   static_cast<std::int32_t>(inputFiles.size()), inputFiles.data(), inputNames.data()));
    if (!files) throw RunnerError(vhOutputsLastError());
    ModulePtr module = loadModule(options.module);
    std::vector<HostArrayPtr> operands;
    for (std::size_t i = 0; i < options.operands.size(); ++i)
        operands.push_back(loadOperand(options.operands[i], i + 1));

    std::vector<const kaArray*> inputs;
    for (const auto& a : operands) inputs.push_back(a.get());
    CallPtr call(vhCall(module.get(), options.outputCount(), static_cast<std::int32_t>(inputs.size()),
                        inputs.data()));
    if (vhCallFailed(call.get())) {
        std::fprintf(stderr, "error (%s): %s\n", oneLine(vhCallErrorId(call.get())).c_str(),
                     oneLine(vhCallErrorMessage(call.get())).c_str());
        return 1;
    }
    // The operands are no longer needed: their memory goes before the
    // results are written.
    operands.clear();

    if (options.outputs.empty() && !options.resultsGiven) {
        const std::int32_t count = vhCallResultCount(call.get());
        HostArrayPtr y(count > 0 ? vhCallTakeResult(call.get(), 0) : nullptr);
        if (y) std::fputs(displayArray("Y", y.get(), options.full).c_str(), stdout);
        return 0;
    }
    for (std::size_t i = 0; i < options.outputs.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        HostArrayPtr result(vhCallTakeResult(call.get(), index));
        if (!result) throw RunnerError(options.outputs[i] + ": the module returned no result " + std::to_string(i + 1));
        writeNpy(files.get(), index, result.get());
        if (vhOutputsFinish(files.get(), index) != 0) throw RunnerError(vhOutputsLastError());
    }
    if (vhOutputsCommit(files.get()) != 0) throw RunnerError(vhOutputsLastError());
    return 0;
}

// --recover: every path's folder, each with its own notice.
int recover(const Options& options) {
    std::vector<const char*> paths;
    for (const std::string& path : options.paths) paths.push_back(path.c_str());
    if (vhOutputsRecover(static_cast<std::int32_t>(paths.size()), paths.data()) != 0)
        throw RunnerError(vhOutputsLastError());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vokhost: %s\nTry 'vokhost --help'.\n", e.what());
        return 2;
    }
    vhOutputsHandleSignals("vokhost: stopped by ", "; temporary files removed, the result files untouched");
    vhOutputsSetNotices("vokhost: ");
    vhOutputsSetLockTimeout(options.lockTimeout);
    try {
        if (options.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options.version) return showVersion(options);
        if (options.recover) return recover(options);
        return run(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vokhost: not enough memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vokhost: %s\n", e.what());
    }
    return 2;
}
