#include "result_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace resultfiles {

namespace {

// The names of the files in the making, for the signal handler. Entries are
// filled and cleared with the signals blocked, so the handler never sees a
// half-written one; it only unlinks the names it finds.
constexpr int kRegistrySlots = 16;
char registry[kRegistrySlots][PATH_MAX];
volatile sig_atomic_t registryUsed[kRegistrySlots];

sigset_t cleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Holds SIGINT, SIGTERM and SIGHUP back while it lives; one that arrives
// meanwhile is handled when it ends.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t set = cleanupSignals();
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// Call with the signals held.
void remember(const std::string& name) {
    for (int i = 0; i < kRegistrySlots; ++i) {
        if (registryUsed[i]) continue;
        std::memcpy(registry[i], name.c_str(), name.size() + 1);
        registryUsed[i] = 1;
        return;
    }
}

void forget(const std::string& name) {
    SignalsHeld held;
    for (int i = 0; i < kRegistrySlots; ++i)
        if (registryUsed[i] && name == registry[i]) registryUsed[i] = 0;
}

// Removes a file that this run made and no longer needs.
void discard(std::string& name) {
    if (name.empty()) return;
    unlink(name.c_str());
    forget(name);
    name.clear();
}

const char kInterrupted[] = "vokhost: stopped by SIGINT; temporary files removed\n";
const char kTerminated[] = "vokhost: stopped by SIGTERM; temporary files removed\n";
const char kHungUp[] = "vokhost: stopped by SIGHUP; temporary files removed\n";

void onSignal(int signal) {
    for (int i = 0; i < kRegistrySlots; ++i)
        if (registryUsed[i]) unlink(registry[i]);
    const char* text = signal == SIGINT ? kInterrupted : signal == SIGTERM ? kTerminated : kHungUp;
    const std::size_t size = signal == SIGINT ? sizeof kInterrupted : signal == SIGTERM ? sizeof kTerminated
                                                                                        : sizeof kHungUp;
    const ssize_t ignored = write(2, text, size - 1);
    (void)ignored;
    _exit(128 + signal);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameIn(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

void writeAll(int fd, const void* data, std::size_t size, const std::string& name) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t chunk = size < (std::size_t(1) << 30) ? size : (std::size_t(1) << 30);
        const ssize_t put = ::write(fd, p, chunk);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            throw Error(name + ": cannot write the result file: " + std::strerror(put < 0 ? errno : EIO));
        p += put;
        size -= static_cast<std::size_t>(put);
    }
}

void installSignalCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    action.sa_mask = cleanupSignals();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

FileSet::~FileSet() {
    for (Target& t : targets_) {
        if (t.fd >= 0) close(t.fd);
        discard(t.temp);
        discard(t.kept);
    }
}

void FileSet::fail(const Target& t, const std::string& what, int error) const {
    throw Error(t.given + ": " + what + (error ? std::string(": ") + std::strerror(error) : std::string()));
}

void FileSet::add(const std::string& path) {
    Target t;
    t.given = path;
    t.path = path;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Written where the link points, so that the link itself stays.
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved) == nullptr)
                fail(t, "is a symbolic link to nothing that can be written through", errno);
            t.path = resolved;
            if (stat(t.path.c_str(), &st) != 0) fail(t, "cannot follow the symbolic link", errno);
        }
        if (S_ISDIR(st.st_mode)) fail(t, "is a directory, cannot write a result there");
        if (!S_ISREG(st.st_mode))
            fail(t, std::string("is ") + kindOf(st.st_mode) + ", not a regular file; it is left as it is");
        t.existed = true;
        t.dev = st.st_dev;
        t.ino = st.st_ino;
        t.mode = st.st_mode & 07777;
        t.uid = st.st_uid;
        t.gid = st.st_gid;
    } else if (errno != ENOENT) {
        fail(t, "cannot write a result there", errno);
    }
    t.dir = folderOf(t.path);
    struct stat dir;
    if (stat(t.dir.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || access(t.dir.c_str(), W_OK | X_OK) != 0)
        fail(t, "cannot write a result: folder '" + t.dir + "' is missing or not writable");
    if (t.dir.size() + 17 >= PATH_MAX) fail(t, "the folder's path is too long for a temporary file");
    if (!t.existed) {
        // A new file is known by its folder and its name in it.
        t.dev = dir.st_dev;
        t.ino = dir.st_ino;
        t.base = nameIn(t.path);
    }
    for (const Target& other : targets_) {
        if (other.existed == t.existed && other.dev == t.dev && other.ino == t.ino && other.base == t.base)
            fail(t, "is the same file as the result file '" + other.given + "'");
    }
    targets_.push_back(std::move(t));
}

void FileSet::refuseInput(const std::string& path, const std::string& what) const {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    for (const Target& t : targets_) {
        if (t.existed && t.dev == st.st_dev && t.ino == st.st_ino)
            fail(t, "is the same file as " + what + "; an input is never overwritten");
    }
}

int FileSet::begin(std::size_t i) {
    Target& t = targets_[i];
    std::string name = t.dir + "/.vokhost-XXXXXX";
    {
        SignalsHeld held;
        t.fd = mkstemp(&name[0]);
        if (t.fd < 0) fail(t, "cannot make a temporary file in '" + t.dir + "'", errno);
        t.temp = name;
        remember(t.temp);
    }
    // The new file takes the old one's owner and mode; the owner first,
    // since changing it may clear set-id bits.
    mode_t mode = 0666 & ~currentUmask();
    if (t.existed) {
        if (fchown(t.fd, t.uid, t.gid) != 0) {
            // Not permitted for another user's file: keep the group if we can.
            const int ignored = fchown(t.fd, static_cast<uid_t>(-1), t.gid);
            (void)ignored;
        }
        mode = t.mode;
    }
    if (fchmod(t.fd, mode) != 0) fail(t, "cannot set the mode of the temporary file", errno);
    return t.fd;
}

void FileSet::finish(std::size_t i) {
    Target& t = targets_[i];
    const int fd = t.fd;
    t.fd = -1;
    if (fsync(fd) != 0) {
        const int e = errno;
        close(fd);
        fail(t, "cannot write the result file", e);
    }
    if (close(fd) != 0) fail(t, "cannot write the result file", errno);
}

// The target must be as it was when it was added: a file that appeared or
// was swapped meanwhile is not ours to replace. A directory is left to
// rename, which refuses to replace it.
void FileSet::recheck(const Target& t) const {
    struct stat st;
    if (lstat(t.path.c_str(), &st) != 0) {
        if (errno == ENOENT && !t.existed) return;
        fail(t, "changed while the module ran; no result file was written", errno == ENOENT ? 0 : errno);
    }
    if (S_ISDIR(st.st_mode)) return;
    if (!t.existed || !S_ISREG(st.st_mode) || st.st_dev != t.dev || st.st_ino != t.ino)
        fail(t, "changed while the module ran; no result file was written");
}

void FileSet::commit() {
    SignalsHeld held;
    for (const Target& t : targets_) recheck(t);
    // Every target but the last may have to be put back if a later rename
    // fails, so its old file is kept under a hard link until the set is done.
    for (std::size_t i = 0; i + 1 < targets_.size(); ++i) {
        Target& t = targets_[i];
        if (!t.existed) continue;
        std::string kept = t.temp + "~";
        while (link(t.path.c_str(), kept.c_str()) != 0) {
            if (errno != EEXIST || kept.size() > t.temp.size() + 8)
                fail(t, "cannot keep the old file while the results are renamed; no result file was written",
                     errno);
            kept += "~";
        }
        t.kept = kept;
        remember(t.kept);
    }
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        Target& t = targets_[i];
        if (rename(t.temp.c_str(), t.path.c_str()) == 0) {
            forget(t.temp);
            t.temp.clear();
            continue;
        }
        const int error = errno;
        for (std::size_t j = i; j-- > 0;) {
            Target& done = targets_[j];
            if (!done.kept.empty()) {
                if (rename(done.kept.c_str(), done.path.c_str()) == 0) {
                    forget(done.kept);
                    done.kept.clear();
                }
            } else if (!done.existed) {
                unlink(done.path.c_str());
            }
        }
        fail(t, "cannot replace the file; no result file was written", error);
    }
    for (Target& t : targets_) discard(t.kept);
    // Make the renames themselves durable.
    for (const Target& t : targets_) {
        const int dir = open(t.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
}

}  // namespace resultfiles
