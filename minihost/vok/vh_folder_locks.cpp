// Folder locks that say why they wait and give up past a timeout.
#include "vh_folder_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vh_commit_record.h"

namespace vhout {

namespace {

char noticePrefix[201] = "";
std::atomic<double> lockTimeout{-1.0};

double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void sleepFor(double seconds) {
    struct timespec wait = {static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(
                                                                              static_cast<time_t>(seconds))) * 1e9)};
    nanosleep(&wait, nullptr);  // a signal's handler ends the process, or the loop looks again
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

// A file system without locks (some network ones) still takes the results;
// only its other writers go unguarded.
bool noLocksHere(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

}  // namespace

void notice(const std::string& text) {
    std::string line = noticePrefix + text + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t put = write(2, p, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        p += put;
        left -= static_cast<std::size_t>(put);
    }
}

void setNoticePrefix(const char* prefix) { std::strncpy(noticePrefix, prefix ? prefix : "", sizeof noticePrefix - 1); }

void setLockTimeout(double s) { lockTimeout.store(s); }

FolderLocks::~FolderLocks() {
    release();
    for (Held& h : held_) close(h.folder.fd);
}

bool FolderLocks::holds(dev_t dev, ino_t ino) const {
    for (const Held& h : held_)
        if (h.folder.dev == dev && h.folder.ino == ino) return true;
    return false;
}

void FolderLocks::release() {
    for (Held& h : held_) {
        if (h.locked) flock(h.folder.fd, LOCK_UN);
        h.locked = false;
    }
}

bool FolderLocks::tryLock(Held& h) {
    for (;;) {
        if (flock(h.folder.fd, LOCK_EX | LOCK_NB) == 0) return h.locked = true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        if (noLocksHere(errno)) return true;  // held as far as it can be
        throw Refusal(h.folder.label + ": cannot lock the folder '" + h.folder.path +
                      "' for the renames; no result file was written: " + std::strerror(errno));
    }
}

// Polls rather than blocks, so that the wait can say why after a second and
// end at the timeout; a signal meanwhile finds no step running and ends the
// process with its usual line.
void FolderLocks::lockWaiting(Held& h) {
    const double start = now(), limit = lockTimeout.load();
    double pause = 0.002;
    bool said = false;
    while (!tryLock(h)) {
        const double waited = now() - start;
        if (limit >= 0 && waited >= limit)
            throw Refusal(h.folder.label + ": another process has held the lock of the folder '" + h.folder.path +
                          "' for " + seconds(limit) + " s (--lock-timeout); no result file was written");
        if (!said && waited >= 1.0) {
            struct stat st;
            const bool committing = fstatat(h.folder.fd, kRecordName, &st, AT_SYMLINK_NOFOLLOW) == 0;
            notice("waiting for the folder '" + h.folder.path + "': " +
                   (committing ? "another run is renaming its results there (it may be stopped, as by Ctrl-Z)"
                               : "another process holds its lock (a run renaming its results there, or a "
                                 "user's flock)") +
                   "; Ctrl-C stops this run");
            said = true;
        }
        double step = pause;
        if (limit >= 0) step = std::min(step, std::max(0.0, limit - waited));
        sleepFor(step);
        pause = std::min(pause * 2, 0.05);
    }
}

bool FolderLocks::acquire(const std::vector<Folder>& folders) {
    std::vector<Folder> missing;
    for (const Folder& f : folders) {
        bool seen = holds(f.dev, f.ino);
        for (const Folder& m : missing) seen = seen || (m.dev == f.dev && m.ino == f.ino);
        if (!seen) missing.push_back(f);
    }
    if (missing.empty()) return false;
    bool allFree = true;
    for (const Folder& f : missing) {
        Held h;
        h.folder = f;
        h.folder.fd = fcntl(f.fd, F_DUPFD_CLOEXEC, 0);
        if (h.folder.fd < 0) throw Refusal(f.label + ": cannot lock the folder '" + f.path + "': " + std::strerror(errno));
        held_.push_back(h);
        if (allFree && !tryLock(held_.back())) allFree = false;
    }
    if (allFree) return false;
    // Let go of everything and take the whole list again in order.
    release();
    std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
        return a.folder.dev != b.folder.dev ? a.folder.dev < b.folder.dev : a.folder.ino < b.folder.ino;
    });
    for (Held& h : held_) lockWaiting(h);
    return true;
}

}  // namespace vhout
