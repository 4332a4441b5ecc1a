// The folder locks of the output files' commits, and the one-line notices
// that a waiting or recovering run prints (internal to libvok).
#ifndef MINIHOST_VOK_VH_FOLDER_LOCKS_H
#define MINIHOST_VOK_VH_FOLDER_LOCKS_H

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vhout {

// A refused or failed step; the message is the one line the caller shows.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the notice prefix, text and a newline on standard error at once.
void notice(const std::string& text);
void setNoticePrefix(const char* prefix);

// Seconds a lock is waited for before the step is refused; negative: no
// limit.
void setLockTimeout(double seconds);

// A folder held open: its device and inode identify it; path and label
// (the output as given, or the folder) name it in lines.
struct Folder {
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
    std::string path;
    std::string label;
};

// Exclusive flocks on folders, held by a commit from its checks to its last
// rename, so that another process writing the same targets either commits
// wholly before those checks (which then refuse: the targets changed) or
// waits until this commit is done; two writers never interleave their
// renames into a mixed set. A run waits rather than fails at once, since
// the other commit holds the lock only for its renames. The lock is taken
// on the folder itself (no lock file is made, and the kernel drops it with
// a killed process). Every process
// takes them in one order (device, inode), so that two never wait on each
// other: a folder added to those held is taken at once if it is free, and
// otherwise everything held is let go and the whole list is taken again in
// order. Each folder is locked through one descriptor of this object's
// own, since a second open of a folder would wait on the first.
//
// A wait says, after a second, which folder it waits for and why, and
// stays interruptible (the signals are not held while it waits); past the
// lock timeout it is refused ("... no result file was written"). A file
// system that offers no locks is written unguarded.
class FolderLocks {
public:
    FolderLocks() = default;
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;
    ~FolderLocks();

    // Holds every folder given as well as those held. True when it had to
    // let go of them meanwhile: what the caller read under them may have
    // changed.
    bool acquire(const std::vector<Folder>& folders);
    bool holds(dev_t dev, ino_t ino) const;

private:
    struct Held {
        Folder folder;
        bool locked = false;
    };
    void release();
    bool tryLock(Held& h);
    void lockWaiting(Held& h);
    std::vector<Held> held_;
};

}  // namespace vhout

#endif
