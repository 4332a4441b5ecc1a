// Stop points and slow renames for the tools that write result files, put
// in from outside by LD_PRELOAD, so that the products carry none of them.
//
//   STOP_POINTS=after-write      the process stops itself (SIGSTOP) after
//                                each temporary result file is flushed
//   STOP_POINTS=before-rename    once, after the commit's checks, at its
//                                first link or rename
//   STOP_POINTS=between-renames  once, after the first rename of a
//                                temporary into place (a set half new)
//   STOP_POINTS=between-phases   once the runner's operands are loaded (its
//                                call of vhCall) and once the call's operands
//                                are released (its first vhCallTakeResult)
//   STOP_POINTS=first-import     once, at the first module file (.py, .pyc)
//                                opened from outside a "pilquay" folder after
//                                one from inside it: the first module the
//                                package imports
//   STOP_POINTS=default-action   once, when the default action of SIGINT,
//                                SIGTERM or SIGHUP is put back (as an
//                                interpreter's shutdown does)
//   SLOW_RENAME_MS=N             every rename of a temporary into place
//                                waits N ms first (SLOW_RENAME_TO=name: only
//                                those onto that file name)
//   IDLE_THREAD=1                one more thread, idle and taking signals,
//                                like a caller's worker thread
//
// A temporary is a file named ".vokhost-XXXXXX". Several points may be given,
// separated by commas.
#include <dlfcn.h>
#include <pthread.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <cstdio>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "minihost/vokhost.h"

namespace {

const char kTemporary[] = ".vokhost-";

bool asked(const char* point) {
    const char* points = std::getenv("STOP_POINTS");
    if (points == nullptr) return false;
    const std::size_t n = std::strlen(point);
    for (const char* p = std::strstr(points, point); p != nullptr; p = std::strstr(p + 1, point))
        if ((p == points || p[-1] == ',') && (p[n] == '\0' || p[n] == ',')) return true;
    return false;
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// ".vokhost-" and six letters, or a "~" link of one; not the commit's record.
bool isTemporary(const char* path) {
    const char* name = baseName(path);
    const std::size_t n = std::strlen(name), letters = sizeof kTemporary - 1 + 6;
    if (std::strncmp(name, kTemporary, sizeof kTemporary - 1) != 0 || n < letters) return false;
    for (std::size_t i = letters; i < n; ++i)
        if (name[i] != '~') return false;
    return true;
}

bool fdIsTemporary(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return isTemporary(target);
}

void stopOnce(std::atomic<bool>& done, const char* point) {
    if (asked(point) && !done.exchange(true)) raise(SIGSTOP);
}

std::atomic<bool> stoppedBeforeRename{false}, stoppedBetweenRenames{false}, stoppedAtCall{false}, stoppedAtResults{false},
    stoppedAtDefault{false}, stoppedAtImport{false};
std::atomic<bool> packageOpened{false};

bool isModuleFile(const char* path) {
    const std::size_t n = std::strlen(path);
    return (n > 3 && std::strcmp(path + n - 3, ".py") == 0) || (n > 4 && std::strcmp(path + n - 4, ".pyc") == 0);
}

void opening(const char* path) {
    if (!isModuleFile(path) || !asked("first-import")) return;
    if (std::strstr(path, "/pilquay/") != nullptr) packageOpened = true;
    else if (packageOpened) stopOnce(stoppedAtImport, "first-import");
}

void* idle(void*) {
    for (;;) pause();
}

__attribute__((constructor)) void startIdleThread() {
    pthread_t thread;
    if (std::getenv("IDLE_THREAD") != nullptr && pthread_create(&thread, nullptr, idle, nullptr) == 0)
        pthread_detach(thread);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    const int status = real(fd);
    if (asked("after-write") && fdIsTemporary(fd)) raise(SIGSTOP);
    return status;
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (isTemporary(newpath)) stopOnce(stoppedBeforeRename, "before-rename");
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    if (isTemporary(oldpath)) {
        stopOnce(stoppedBeforeRename, "before-rename");
        const char* slow = std::getenv("SLOW_RENAME_MS");
        const char* onto = std::getenv("SLOW_RENAME_TO");
        if (slow != nullptr && (onto == nullptr || std::strcmp(onto, baseName(newpath)) == 0)) {
            const long ms = std::atol(slow);
            struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
            while (nanosleep(&wait, &wait) != 0) {
            }
        }
    }
    const int status = real(olddirfd, oldpath, newdirfd, newpath);
    if (status == 0 && isTemporary(oldpath)) stopOnce(stoppedBetweenRenames, "between-renames");
    return status;
}

// open and open64 take their mode only with O_CREAT or O_TMPFILE.
static int openThrough(int (*real)(const char*, int, ...), const char* path, int flags, va_list rest) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    opening(path);
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list rest;
    va_start(rest, flags);
    const int fd = openThrough(real, path, flags, rest);
    va_end(rest);
    return fd;
}

int open64(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    va_list rest;
    va_start(rest, flags);
    const int fd = openThrough(real, path, flags, rest);
    va_end(rest);
    return fd;
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
    static const auto real = next<int (*)(int, const struct sigaction*, struct sigaction*)>("sigaction");
    const int status = real(signal, action, old);
    if (action != nullptr && action->sa_handler == SIG_DFL &&
        (signal == SIGINT || signal == SIGTERM || signal == SIGHUP))
        stopOnce(stoppedAtDefault, "default-action");
    return status;
}

vhCallResult* vhCall(const vhModule* module, int32_t outputCount, int32_t inputCount,
                     const kaArray* const* inputs) {
    static const auto real =
        next<vhCallResult* (*)(const vhModule*, int32_t, int32_t, const kaArray* const*)>("vhCall");
    stopOnce(stoppedAtCall, "between-phases");
    return real(module, outputCount, inputCount, inputs);
}

kaArray* vhCallTakeResult(vhCallResult* result, int32_t i) {
    static const auto real = next<kaArray* (*)(vhCallResult*, int32_t)>("vhCallTakeResult");
    stopOnce(stoppedAtResults, "between-phases");
    return real(result, i);
}

}  // extern "C"
