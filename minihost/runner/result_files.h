// Writing a set of files so that nothing a user owns is lost.
//
// Each file of a set is written to a new temporary file in its target's
// folder (a short fixed-length name, ".vokhost-XXXXXX", so it always fits),
// flushed to the disk, and renamed over the target only once every file of
// the set is complete. Either every target is replaced or none is: before
// the renames the old files are kept as hard links, and a failed rename puts
// the ones already replaced back. A target that is a symlink to a regular
// file is written where it points, so the link stays; an existing file keeps
// its mode (and its owner, when the process may set it). Targets that exist
// but are not regular files, that are the same file as an input or as
// another target, or whose folder cannot be written are refused before
// anything is written. Temporary files are removed on every error, and by
// installSignalCleanup's handler on SIGINT, SIGTERM and SIGHUP.
#ifndef MINIHOST_RUNNER_RESULT_FILES_H
#define MINIHOST_RUNNER_RESULT_FILES_H

#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace resultfiles {

// A refused or failed target, its message starting with the name given.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileSet {
public:
    FileSet() = default;
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    // Removes every temporary file and kept old file of a set not committed.
    ~FileSet();

    // Checks a target and adds it to the set. Throws Error when it cannot or
    // must not be replaced.
    void add(const std::string& path);
    // Throws Error when a target is the same file as the input `path`
    // (named `what` in the message); an input that does not exist is no
    // target's file.
    void refuseInput(const std::string& path, const std::string& what) const;

    // Makes target i's temporary file and returns a descriptor open for
    // writing; finish(i) flushes and closes it.
    int begin(std::size_t i);
    void finish(std::size_t i);
    // Renames every temporary file over its target, all or none.
    void commit();

    std::size_t size() const { return targets_.size(); }
    // The folder and name of target i's temporary file (empty before begin).
    const std::string& temporary(std::size_t i) const { return targets_[i].temp; }

private:
    struct Target {
        std::string given;   // as the user wrote it, for messages
        std::string path;    // where the file goes: the symlink's target if any
        std::string dir;
        bool existed = false;
        dev_t dev = 0;       // the file's, or its folder's when it is new
        ino_t ino = 0;
        std::string base;    // the new file's name in its folder
        mode_t mode = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        std::string temp;    // temporary file, while it exists
        std::string kept;    // hard link to the old file, while it exists
        int fd = -1;
    };
    [[noreturn]] void fail(const Target& t, const std::string& what, int error = 0) const;
    void recheck(const Target& t) const;
    std::vector<Target> targets_;
};

// Writes all `size` bytes, or throws Error naming `name`.
void writeAll(int fd, const void* data, std::size_t size, const std::string& name);

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every
// temporary file in the making, write one line on standard error and exit
// with 128 + the signal's number.
void installSignalCleanup();

}  // namespace resultfiles

#endif
