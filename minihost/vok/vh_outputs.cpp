// The output contract of minihost/vokhost_outputs.h.
#include "minihost/vokhost_outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "vh_commit_record.h"
#include "vh_folder_locks.h"

namespace {

using vhout::Refusal;

thread_local std::string lastError;

// The files in the making, each a name in a folder held open, for the
// signal handler. Entries are filled and cleared with the signals blocked,
// so the handler never sees a half-written one; it only unlinks the names
// it finds. Working through the folder's descriptor, every step reaches the
// folder that was checked, even if it is renamed meanwhile.
constexpr int kRegistrySlots = 64;
constexpr std::size_t kNameBytes = 32;  // ".vokhost-XXXXXX" and a few '~'
struct Entry {
    int folder;
    char name[kNameBytes];
};
Entry registry[kRegistrySlots];
volatile sig_atomic_t registryUsed[kRegistrySlots];

char lineBefore[201] = "stopped by ";
char lineAfter[201] = "";

sigset_t cleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Holds SIGINT, SIGTERM and SIGHUP back while it lives, in this thread only
// (the handler's own mask holds them in any thread it runs on). Another
// thread may still take one; Uninterrupted covers that.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t set = cleanupSignals();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// Call with the signals held.
bool remember(int folder, const std::string& name) {
    if (name.size() >= kNameBytes) return false;
    for (int i = 0; i < kRegistrySlots; ++i) {
        if (registryUsed[i]) continue;
        registry[i].folder = folder;
        std::memcpy(registry[i].name, name.c_str(), name.size() + 1);
        registryUsed[i] = 1;
        return true;
    }
    return false;
}

void forget(int folder, const std::string& name) {
    SignalsHeld held;
    for (int i = 0; i < kRegistrySlots; ++i)
        if (registryUsed[i] && registry[i].folder == folder && name == registry[i].name) registryUsed[i] = 0;
}

// Removes a file that this run made and no longer needs.
void discard(int folder, std::string& name) {
    if (name.empty()) return;
    unlinkat(folder, name.c_str(), 0);
    forget(folder, name);
    name.clear();
}

void put(const char* text) {
    const ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
}

// Whether the last set of this process is in place, all new: from the end
// of its renames until another set makes its first file. The line of a
// signal says so, wherever it was held back meanwhile (a signal that the
// committing thread itself takes is held until its commit is done).
std::atomic<int> resultsInPlace{0};

// Removes every file in the making, says what is on disk and ends the
// process.
[[noreturn]] void endBySignal(int signal) {
    for (int i = 0; i < kRegistrySlots; ++i)
        if (registryUsed[i]) unlinkat(registry[i].folder, registry[i].name, 0);
    put(lineBefore);
    put(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    put(resultsInPlace.load() ? " once the result files were written; the new results are in place" : lineAfter);
    put("\n");
    _exit(128 + signal);
}

// The signals and the steps that a signal must not cut (making and
// registering a temporary; a commit from its checks to its last rename), on
// every thread. steps counts the steps running; -1 means that a handler is
// ending the process. A signal that finds a step running is left in
// deferred for the step's end: the kernel may hand a process's signal to
// any thread that does not block it (a worker of the caller's), and a
// handler that ran meanwhile would miss a temporary just made, or remove
// the temporaries not yet renamed and leave a set half new. Both are
// lock-free atomics, so the handler may use them.
std::atomic<int> steps{0};
std::atomic<int> deferred{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void onSignal(int signal) {
    // Deferred first: a step that ends after this reads it.
    deferred.store(signal);
    int idle = 0;
    if (steps.compare_exchange_strong(idle, -1)) endBySignal(signal);
    // A step runs and ends the process when it is done; or another thread's
    // handler is ending it already, and this thread must not go on making
    // files meanwhile.
    if (idle < 0)
        for (;;) pause();
}

// A step that a signal, on any thread, waits for: one that arrives while it
// lives takes effect when it ends, with every file of the step in the
// registry (and a set whole: all new once committed, else all old).
class Uninterrupted {
public:
    Uninterrupted() {
        int running = steps.load();
        do {
            // A handler is ending the process: start nothing now.
            while (running < 0) {
                pause();
                running = steps.load();
            }
        } while (!steps.compare_exchange_weak(running, running + 1));
    }
    ~Uninterrupted() {
        if (steps.fetch_sub(1) != 1) return;
        const int signal = deferred.load();
        int idle = 0;
        if (signal != 0 && steps.compare_exchange_strong(idle, -1)) endBySignal(signal);
    }
    Uninterrupted(const Uninterrupted&) = delete;
    Uninterrupted& operator=(const Uninterrupted&) = delete;
};

// A new file ".vokhost-XXXXXX" (six random letters or digits) in the folder,
// registered for the signal handler; its descriptor, or -1 with errno set.
int makeTemporary(int folder, std::string& made) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local unsigned long long state =
        static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(&made);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        state = (state ^ static_cast<unsigned long long>(now.tv_nsec)) * 6364136223846793005ull + 1442695040888963407ull;
        std::string name = ".vokhost-";
        for (int k = 0; k < 6; ++k) name += kLetters[(state >> (10 + 6 * k)) % (sizeof kLetters - 1)];
        SignalsHeld held;
        Uninterrupted step;
        const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        if (!remember(folder, name)) {
            unlinkat(folder, name.c_str(), 0);
            close(fd);
            errno = EMFILE;
            return -1;
        }
        made = name;
        resultsInPlace.store(0);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

const char* kindOf(mode_t mode) {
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

bool sameTimes(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

struct Target {
    std::string given;  // as the user wrote it, for messages
    std::string path;   // where the file goes: the symlink's target if any
    std::string dir;
    bool existed = false;
    struct stat old {};  // the existing file as it was when the set opened
    int held = -1;       // the existing file, held open so its inode cannot be reused
    dev_t dev = 0;       // the file's, or its folder's when it is new
    ino_t ino = 0;
    std::string base;    // the new file's name in its folder
    struct stat folder {};  // the folder, which must stay the same one
    struct stat link {};    // the symbolic link written through, if any
    bool linked = false;
    std::string name;    // the file's name in its folder
    int dirfd = -1;      // the folder, held open
    std::string temp;    // temporary file's name in the folder, while it exists
    std::string tempPath;
    std::string kept;    // hard link to the old file, while it exists
    int fd = -1;
    bool finished = false;
    struct stat written {};  // the finished temporary
};

[[noreturn]] void fail(const Target& t, const std::string& what, int error = 0) {
    throw Refusal(t.given + ": " + what + (error ? std::string(": ") + std::strerror(error) : std::string()));
}

}  // namespace

struct vhOutputs {
    std::vector<Target> targets;
    bool committed = false;

    void add(const std::string& path);
    void refuseInput(const std::string& path, const std::string& what) const;
    void begin(Target& t);
    void write(Target& t, const void* data, std::size_t size);
    void finish(Target& t);
    void recheck(const Target& t) const;
    void commit();
    ~vhOutputs();
};

void vhOutputs::add(const std::string& path) {
    Target t;
    t.given = path;
    t.path = path;
    if (path.empty()) throw Refusal("an output name is empty");
    // "out.npy/" names a folder: writing it would make "out.npy" instead.
    if (path.back() == '/') fail(t, "ends with '/', so it names a folder, not a result file");
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Written where the link points, so that the link itself stays.
            t.link = st;
            t.linked = true;
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved) == nullptr)
                fail(t, "is a symbolic link to nothing that can be written through", errno);
            t.path = resolved;
            if (stat(t.path.c_str(), &st) != 0) fail(t, "cannot follow the symbolic link", errno);
        }
        if (S_ISDIR(st.st_mode)) fail(t, "is a directory, cannot write a result there");
        if (!S_ISREG(st.st_mode))
            fail(t, std::string("is ") + kindOf(st.st_mode) + ", not a regular file; it is left as it is");
        // One rule for every tool: a file this user may not write is not
        // replaced, even where the folder would allow the rename.
        if (faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
            fail(t, "exists and this user may not write it; it is left as it is");
        t.existed = true;
        t.held = open(t.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (t.held < 0 || fstat(t.held, &t.old) != 0 || t.old.st_dev != st.st_dev || t.old.st_ino != st.st_ino)
            fail(t, "changed while its checks ran; it is left as it is", t.held < 0 ? errno : 0);
        t.dev = st.st_dev;
        t.ino = st.st_ino;
    } else if (errno != ENOENT) {
        fail(t, "cannot write a result there", errno);
    }
    t.dir = folderOf(t.path);
    struct stat dir;
    const int reach = stat(t.dir.c_str(), &dir) != 0 ? errno : !S_ISDIR(dir.st_mode) ? ENOTDIR
                      : access(t.dir.c_str(), W_OK | X_OK) != 0 ? errno : 0;
    if (reach != 0) fail(t, "cannot write a result in the folder '" + t.dir + "'", reach);
    t.folder = dir;
    t.name = nameIn(t.path);
    if (!t.existed) {
        // A new file is known by its folder and its name in it.
        t.dev = dir.st_dev;
        t.ino = dir.st_ino;
        t.base = t.name;
    }
    for (const Target& other : targets) {
        if (other.existed == t.existed && other.dev == t.dev && other.ino == t.ino && other.base == t.base) {
            if (t.held >= 0) close(t.held);
            fail(t, "is the same file as the result file '" + other.given + "'");
        }
    }
    t.dirfd = open(t.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat opened;
    if (t.dirfd < 0 || fstat(t.dirfd, &opened) != 0 || opened.st_dev != dir.st_dev || opened.st_ino != dir.st_ino) {
        const int e = t.dirfd < 0 ? errno : 0;
        if (t.held >= 0) close(t.held);
        if (t.dirfd >= 0) close(t.dirfd);
        fail(t, "cannot write a result in the folder '" + t.dir + "'", e);
    }
    targets.push_back(std::move(t));
}

void vhOutputs::refuseInput(const std::string& path, const std::string& what) const {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    for (const Target& t : targets) {
        if (t.existed && t.dev == st.st_dev && t.ino == st.st_ino)
            fail(t, "is the same file as " + what + "; an input is never overwritten");
    }
}

void vhOutputs::begin(Target& t) {
    t.fd = makeTemporary(t.dirfd, t.temp);
    if (t.fd < 0) fail(t, "cannot make a temporary file in '" + t.dir + "'", errno);
    t.tempPath = t.dir + "/" + t.temp;
}

void vhOutputs::write(Target& t, const void* data, std::size_t size) {
    if (t.finished) fail(t, "written after it was finished");
    if (t.fd < 0) begin(t);
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t chunk = size < (std::size_t(1) << 30) ? size : (std::size_t(1) << 30);
        const ssize_t put = ::write(t.fd, p, chunk);
        if (put < 0 && errno == EINTR) continue;
        // A short write is followed by one more, which tells why (ENOSPC).
        if (put <= 0) fail(t, "cannot write the result file", put < 0 ? errno : ENOSPC);
        p += put;
        size -= static_cast<std::size_t>(put);
    }
}

void vhOutputs::finish(Target& t) {
    if (t.finished) return;
    if (t.fd < 0) begin(t);
    // Owner first, then the mode: both after the data, since an unprivileged
    // write and a change of owner each clear the set-id bits.
    mode_t mode = 0666 & ~currentUmask();
    if (t.existed) {
        if (fchown(t.fd, t.old.st_uid, t.old.st_gid) != 0) {
            // Not permitted for another user's file: keep the group if we can.
            const int ignored = fchown(t.fd, static_cast<uid_t>(-1), t.old.st_gid);
            (void)ignored;
        }
        mode = t.old.st_mode & 07777;
    }
    if (fchmod(t.fd, mode) != 0 && fchmod(t.fd, mode & 01777) != 0)
        fail(t, "cannot set the mode of the temporary file", errno);
    const int fd = t.fd;
    t.fd = -1;
    t.finished = true;
    if (fsync(fd) != 0 || fstat(fd, &t.written) != 0) {
        const int e = errno;
        close(fd);
        fail(t, "cannot write the result file", e);
    }
    if (close(fd) != 0) fail(t, "cannot write the result file", errno);
}

// The target must be as it was when the set opened: a file that appeared,
// was swapped, written or replaced meanwhile is not ours to replace. The old
// file is held open, so a new file cannot carry its inode number.
void vhOutputs::recheck(const Target& t) const {
    struct stat now;
    // The link that led here, and the folder at its path, must be the ones
    // checked too.
    if (t.linked && (lstat(t.given.c_str(), &now) != 0 || now.st_dev != t.link.st_dev ||
                     now.st_ino != t.link.st_ino || !sameTimes(now, t.link)))
        fail(t, "changed while the module ran; no result file was written");
    if (stat(t.dir.c_str(), &now) != 0 || now.st_dev != t.folder.st_dev || now.st_ino != t.folder.st_ino)
        fail(t, "changed while the module ran (its folder was replaced); no result file was written");
    if (fstatat(t.dirfd, t.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT && !t.existed) return;
        fail(t, "changed while the module ran; no result file was written", errno == ENOENT ? 0 : errno);
    }
    struct stat held;
    if (!t.existed || fstat(t.held, &held) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino ||
        now.st_size != t.old.st_size || !sameTimes(now, t.old))
        fail(t, "changed while the module ran; no result file was written");
}

std::uint64_t recordId() {
    std::uint64_t id = 0;
    if (getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        id = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
             (static_cast<std::uint64_t>(getpid()) << 40);
    }
    return id;
}

// The folder as an absolute path, if it still leads to the folder checked
// (a path too long for realpath gives "": the record is then found from the
// folder itself only).
std::string absoluteFolder(const Target& t) {
    char resolved[PATH_MAX];
    struct stat st;
    if (realpath(t.dir.c_str(), resolved) == nullptr || stat(resolved, &st) != 0 || st.st_dev != t.folder.st_dev ||
        st.st_ino != t.folder.st_ino)
        return "";
    return resolved;
}

void vhOutputs::commit() {
    for (Target& t : targets) finish(t);
    // Each folder once, in lock order: the first decides a record's fate.
    std::vector<vhout::Folder> folders;
    for (const Target& t : targets) {
        bool seen = false;
        for (const vhout::Folder& f : folders) seen = seen || (f.dev == t.folder.st_dev && f.ino == t.folder.st_ino);
        if (!seen) folders.push_back({t.folder.st_dev, t.folder.st_ino, t.dirfd, t.dir, t.given});
    }
    std::sort(folders.begin(), folders.end(), [](const vhout::Folder& a, const vhout::Folder& b) {
        return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
    });
    auto indexOf = [&](const Target& t) {
        std::uint32_t i = 0;
        while (folders[i].dev != t.folder.st_dev || folders[i].ino != t.folder.st_ino) ++i;
        return i;
    };
    // Locked before the signals are held: a run that waits for another's
    // renames can still be interrupted, and the kernel drops its lock.
    vhout::FolderLocks locks;
    locks.acquire(folders);
    // A commit that a dead run left in these folders is completed first; if
    // it wrote these targets, the checks below find them changed.
    for (const vhout::Folder& f : folders) vhout::recoverIn(f, locks);
    SignalsHeld held;
    Uninterrupted window;
    for (const Target& t : targets) recheck(t);
    // Every target but the last may have to be put back if a later rename
    // fails, so its old file is kept under a hard link until the set is done;
    // its name is chosen now, for the record.
    std::vector<std::string> keptNames(targets.size());
    for (std::size_t i = 0; i + 1 < targets.size(); ++i) {
        const Target& t = targets[i];
        if (!t.existed) continue;
        struct stat st;
        std::string kept = t.temp + "~";
        while (fstatat(t.dirfd, kept.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && kept.size() < t.temp.size() + 8)
            kept += "~";
        keptNames[i] = kept;
    }
    // The record of the pairs, durable before the first rename, so that a
    // commit cut between its renames can be completed.
    std::vector<const vhout::Folder*> recorded;
    if (targets.size() > 1) {
        vhout::Record record;
        record.id = recordId();
        for (const vhout::Folder& f : folders) record.folders.push_back({f.dev, f.ino, ""});
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const Target& t = targets[i];
            const std::uint32_t at = indexOf(t);
            if (record.folders[at].path.empty()) record.folders[at].path = absoluteFolder(t);
            vhout::RecordPair p;
            p.folder = at;
            p.name = t.name;
            p.temp = t.temp;
            p.tempIno = t.written.st_ino;
            p.tempSize = static_cast<std::uint64_t>(t.written.st_size);
            p.kept = keptNames[i];
            p.existed = t.existed;
            if (t.existed) {
                p.oldIno = t.old.st_ino;
                p.oldSize = static_cast<std::uint64_t>(t.old.st_size);
                p.oldSec = t.old.st_mtim.tv_sec;
                p.oldNsec = t.old.st_mtim.tv_nsec;
            }
            record.pairs.push_back(p);
        }
        for (const vhout::Folder& f : folders) recorded.push_back(&f);
        vhout::writeRecords(vhout::encodeRecord(record), recorded, targets[0].given);
    }
    try {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            Target& t = targets[i];
            if (keptNames[i].empty()) continue;
            if (linkat(t.dirfd, t.name.c_str(), t.dirfd, keptNames[i].c_str(), 0) != 0)
                fail(t, "cannot keep the old file while the results are renamed; no result file was written", errno);
            if (!remember(t.dirfd, keptNames[i])) {
                unlinkat(t.dirfd, keptNames[i].c_str(), 0);
                fail(t, "too many result files in the making");
            }
            t.kept = keptNames[i];
        }
        for (std::size_t i = 0; i < targets.size(); ++i) {
            Target& t = targets[i];
            if (renameat(t.dirfd, t.temp.c_str(), t.dirfd, t.name.c_str()) == 0) {
                forget(t.dirfd, t.temp);
                t.temp.clear();
                continue;
            }
            const int error = errno;
            for (std::size_t j = i; j-- > 0;) {
                Target& done = targets[j];
                if (!done.kept.empty()) {
                    if (renameat(done.dirfd, done.kept.c_str(), done.dirfd, done.name.c_str()) == 0) {
                        forget(done.dirfd, done.kept);
                        done.kept.clear();
                    }
                } else if (!done.existed) {
                    unlinkat(done.dirfd, done.name.c_str(), 0);
                }
            }
            fail(t, "cannot replace the file; no result file was written", error);
        }
    } catch (...) {
        // Put back or never begun: the record must not complete it.
        vhout::removeRecords(recorded);
        throw;
    }
    committed = true;
    resultsInPlace.store(1);
    // The renames durable, then the record goes (the first folder's last).
    for (const vhout::Folder& f : folders) fsync(f.fd);
    for (Target& t : targets) discard(t.dirfd, t.kept);
    vhout::removeRecords(recorded);
}

vhOutputs::~vhOutputs() {
    for (Target& t : targets) {
        if (t.fd >= 0) close(t.fd);
        if (t.held >= 0) close(t.held);
        discard(t.dirfd, t.temp);
        discard(t.dirfd, t.kept);
        if (t.dirfd >= 0) close(t.dirfd);
    }
}

namespace {

// Runs one step of the interface: 0, or -1 with the message kept.
template <typename F>
int guarded(F&& step) {
    try {
        step();
        return 0;
    } catch (const std::bad_alloc&) {
        lastError = "not enough memory for the result files";
    } catch (const std::exception& e) {
        lastError = e.what();
    }
    return -1;
}

// A folder held open for one step.
struct OpenFolder {
    int fd;
    explicit OpenFolder(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd >= 0) close(fd);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
};

// The folder an output's file lies in (through a symbolic link), as add()
// finds it.
std::string folderOfOutput(const std::string& path) {
    char resolved[PATH_MAX];
    return folderOf(realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path);
}

// Completes or discards a commit that a dead run left where the output
// goes, before its checks look at the target: the commit may have been
// writing it. A quick look first, so that a run takes no lock here unless
// a record lies there.
void recoverBefore(const std::string& path) {
    if (path.empty() || path.back() == '/') return;
    const std::string dir = folderOfOutput(path);
    OpenFolder folder(dir);
    struct stat st;
    if (folder.fd < 0 || !vhout::recordIn(folder.fd) || fstat(folder.fd, &st) != 0) return;  // add() says why
    vhout::FolderLocks locks;
    vhout::recoverIn({st.st_dev, st.st_ino, folder.fd, dir, path}, locks);
}

// vhOutputsRecover for one path: a folder, or a file whose folder is meant.
void recoverPath(const std::string& path) {
    if (path.empty()) throw Refusal("a path to recover is empty");
    struct stat st;
    const std::string dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? path : folderOfOutput(path);
    OpenFolder folder(dir);
    if (folder.fd < 0 || fstat(folder.fd, &st) != 0)
        throw Refusal(path + ": cannot open the folder '" + dir + "': " + std::strerror(errno));
    vhout::FolderLocks locks;
    if (!vhout::recoverIn({st.st_dev, st.st_ino, folder.fd, dir, path}, locks))
        vhout::notice("nothing to recover in '" + dir + "': no commit was cut there");
    const std::vector<std::string> left = vhout::leftTemporaries(folder.fd);
    if (left.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < left.size() && i < 4; ++i) names += (i ? ", " : "") + left[i];
    if (left.size() > 4) names += ", ...";
    vhout::notice("'" + dir + "' also holds " + std::to_string(left.size()) + " temporary file" +
                  (left.size() == 1 ? "" : "s") + " (" + names +
                  ") of a run that is writing there or that ended before its commit; they are left as they are: "
                  "remove them once no run writes there");
}

bool validIndex(const vhOutputs* set, int32_t index) {
    if (set != nullptr && index >= 0 && static_cast<std::size_t>(index) < set->targets.size()) return true;
    lastError = "no such output in the set";
    return false;
}

}  // namespace

extern "C" {

vhOutputs* vhOutputsOpen(int32_t count, const char* const* paths, int32_t inputCount, const char* const* inputs,
                         const char* const* inputNames) {
    vhOutputs* set = nullptr;
    const int status = guarded([&] {
        for (int32_t i = 0; i < count; ++i) recoverBefore(paths[i]);
        set = new vhOutputs;
        for (int32_t i = 0; i < count; ++i) set->add(paths[i]);
        for (int32_t i = 0; i < inputCount; ++i)
            if (inputs[i] != nullptr) set->refuseInput(inputs[i], inputNames[i]);
    });
    if (status == 0) return set;
    delete set;
    return nullptr;
}

int vhOutputsWrite(vhOutputs* set, int32_t index, const void* data, size_t size) {
    if (!validIndex(set, index)) return -1;
    return guarded([&] { set->write(set->targets[index], data, size); });
}

int vhOutputsFinish(vhOutputs* set, int32_t index) {
    if (!validIndex(set, index)) return -1;
    return guarded([&] { set->finish(set->targets[index]); });
}

int vhOutputsCommit(vhOutputs* set) {
    if (set == nullptr) {
        lastError = "no output set";
        return -1;
    }
    return guarded([&] { set->commit(); });
}

void vhOutputsAbandon(vhOutputs* set) { delete set; }

const char* vhOutputsTemporary(const vhOutputs* set, int32_t index) {
    if (!validIndex(set, index)) return "";
    const Target& t = set->targets[index];
    return t.temp.empty() ? "" : t.tempPath.c_str();
}

const char* vhOutputsLastError(void) { return lastError.c_str(); }

int vhOutputsRecover(int32_t count, const char* const* paths) {
    return guarded([&] {
        for (int32_t i = 0; i < count; ++i) recoverPath(paths[i] ? paths[i] : "");
    });
}

void vhOutputsSetNotices(const char* prefix) { vhout::setNoticePrefix(prefix); }

int vhOutputsSetLockTimeout(double seconds) {
    if (!(seconds >= 0) && seconds != -1) {  // NaN included
        lastError = "a lock timeout must be a number of seconds, 0 or more";
        return -1;
    }
    vhout::setLockTimeout(seconds);
    return 0;
}

void vhOutputsHandleSignals(const char* before, const char* after) {
    std::strncpy(lineBefore, before ? before : "", sizeof lineBefore - 1);
    std::strncpy(lineAfter, after ? after : "", sizeof lineAfter - 1);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    action.sa_mask = cleanupSignals();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // extern "C"
