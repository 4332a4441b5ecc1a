// vokhost: loads an extension module, calls it once with operands from .npy
// files and literals, and writes its results to .npy files or shows them.
//
// Exit status 0 on success; 1 when the module reports an error (one line
// "error (IDENTIFIER): MESSAGE" on standard error, and no result file is
// written or changed); 2 for the runner's own problems (usage, files, the
// module itself). Result files are written to temporary files beside them
// and renamed only once every result has been written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

struct CallDeleter {
    void operator()(vhCallResult* result) const { vhCallRelease(result); }
};
using CallPtr = std::unique_ptr<vhCallResult, CallDeleter>;

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

ModulePtr loadModule(const std::string& path) {
    // dlopen looks for a bare name on the library search path; a module named
    // on the command line is a file, so one in the current folder is meant.
    const std::string file = path.find('/') == std::string::npos && isFile(path) ? "./" + path : path;
    vhModule* module = vhModuleLoad(file.c_str());
    if (module == nullptr) throw RunnerError(vhModuleLoadError());
    return ModulePtr(module);
}

// One operand: a literal when it reads as one, otherwise a .npy file.
HostArrayPtr loadOperand(const std::string& text, std::size_t position) {
    Literal literal;
    std::string why;
    const std::string name = "operand " + std::to_string(position) + " '" + text + "'";
    if (parseLiteral(text, literal, why)) return arrayFromLiteral(literal, name);
    if (!isFile(text) && looksLikeLiteral(text)) throw RunnerError(name + ": not a valid literal: " + why);
    try {
        return arrayFromNpy(npyio::readFile(text), text);
    } catch (const npyio::Error& e) {
        throw RunnerError(e.what());
    } catch (const std::bad_alloc&) {
        throw RunnerError(text + ": not enough memory to hold its data");
    }
}

// Checks before the call that a result file can be made, so that an
// unwritable path is found before any work is done.
void checkWritable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw RunnerError(path + ": is a directory, cannot write a result there");
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        throw RunnerError(path + ": cannot write a result: folder '" + dir + "' is missing or not writable");
}

// Result files in the making: each written to a temporary file beside its
// target, all renamed only when every one has been written, and removed if
// anything goes wrong first.
class PendingFiles {
public:
    ~PendingFiles() {
        for (const auto& p : pending_) unlink(p.second.c_str());
    }
    void write(const std::string& path, const std::vector<unsigned char>& image) {
        std::string temp = path + ".tmp-XXXXXX";
        const int fd = mkstemp(&temp[0]);
        if (fd < 0) fail(path);
        pending_.emplace_back(path, temp);
        std::size_t done = 0;
        while (done < image.size()) {
            const ssize_t put = ::write(fd, image.data() + done, image.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                const int e = errno;
                close(fd);
                errno = e;
                fail(path);
            }
            done += static_cast<std::size_t>(put);
        }
        // mkstemp makes the file private; a result file gets the usual mode.
        const bool modeSet = fchmod(fd, 0666 & ~currentUmask()) == 0;
        if (close(fd) != 0 || !modeSet) fail(path);
    }
    void commit() {
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            if (rename(pending_[i].second.c_str(), pending_[i].first.c_str()) != 0) {
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(i));
                fail(pending_[0].first);
            }
        }
        pending_.clear();
    }

private:
    [[noreturn]] static void fail(const std::string& path) {
        throw RunnerError(path + ": cannot write the result file: " + std::strerror(errno));
    }
    static mode_t currentUmask() {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
    }
    std::vector<std::pair<std::string, std::string>> pending_;  // target, temporary
};

std::string defaultModulePath() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    std::string path(exe, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path = path.substr(0, slash) + "/../lib/pilquay.so";
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : "";
}

int showVersion(const Options& options) {
    std::printf("vokhost %s\n", VOKHOST_VERSION);
    const std::string path = options.module.empty() ? defaultModulePath() : options.module;
    if (path.empty()) return 0;
    ModulePtr module = loadModule(path);
    std::uint32_t first = 0, second = 0;
    vhModuleVersion(module.get(), &first, &second);
    std::printf("%s: version query reports %u %u\n", path.c_str(), first, second);
    return 0;
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

int run(const Options& options) {
    for (const std::string& path : options.outputs) checkWritable(path);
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

    if (options.outputs.empty() && !options.resultsGiven) {
        const std::int32_t count = vhCallResultCount(call.get());
        HostArrayPtr y(count > 0 ? vhCallTakeResult(call.get(), 0) : nullptr);
        if (y) std::fputs(displayArray("Y", y.get()).c_str(), stdout);
        return 0;
    }
    PendingFiles files;
    for (std::size_t i = 0; i < options.outputs.size(); ++i) {
        HostArrayPtr result(vhCallTakeResult(call.get(), static_cast<std::int32_t>(i)));
        if (!result)
            throw RunnerError(options.outputs[i] + ": the module returned no result " + std::to_string(i + 1));
        files.write(options.outputs[i], npyImage(result.get()));
    }
    files.commit();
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
    try {
        if (options.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options.version) return showVersion(options);
        return run(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vokhost: not enough memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vokhost: %s\n", e.what());
    }
    return 2;
}
