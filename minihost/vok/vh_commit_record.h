// The record of a commit in progress, so that a commit cut by kill -9, a
// crash or a power loss between its renames can be completed (internal to
// libvok).
//
// Before its first rename a commit of two or more files writes the record
// of its pairs into each of its folders, under the one name kRecordName,
// and flushes it and the folder to disk; its temporaries are on disk
// already. The record goes after the last rename. The folder lock makes
// the name one commit's at a time, so a record found under the lock is one
// that a dead run left. Records are written with the first folder's (in
// lock order) last and removed with it last, so that it decides: while the
// first folder holds a whole record the set is completed, all new; without
// one the commit had not begun renaming and is discarded, all old.
//
// The format is the project's own text, one line per item, each line ended
// by a hash of itself and the whole by a hash of everything before it:
//   vokhost-commit-record 1 ID FOLDERS PAIRS
//   folder DEV INO PATH-IN-HEX|-
//   pair FOLDER NAME-IN-HEX TEMP TEMP-INO TEMP-SIZE KEPT|- EXISTED OLD-INO OLD-SIZE OLD-SEC OLD-NSEC
//   end HASH
// A record cut short (a prefix of one, or ending in zeros) is torn: its
// commit had not begun renaming. Anything else that is not a whole record
// is refused and left as it is. Recovery acts only on its own names
// (".vokhost-XXXXXX" temporaries and their "~" links, checked by inode)
// and replaces a target only when it is still the old file or absent.
#ifndef MINIHOST_VOK_VH_COMMIT_RECORD_H
#define MINIHOST_VOK_VH_COMMIT_RECORD_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vh_folder_locks.h"

namespace vhout {

extern const char kRecordName[];

struct RecordFolder {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;  // absolute, or "" when it could not be told
};

struct RecordPair {
    std::uint32_t folder = 0;  // index in Record::folders
    std::string name;          // the target's name in its folder
    std::string temp;          // the new file, renamed over it
    ino_t tempIno = 0;
    std::uint64_t tempSize = 0;
    std::string kept;          // hard link to the old file, or ""
    bool existed = false;
    ino_t oldIno = 0;
    std::uint64_t oldSize = 0;
    std::int64_t oldSec = 0, oldNsec = 0;  // the old file's modification time
};

struct Record {
    std::uint64_t id = 0;
    std::vector<RecordFolder> folders;  // in lock order: the first decides
    std::vector<RecordPair> pairs;
};

std::string encodeRecord(const Record& record);

// Writes the record into its folders (fds[i] is folders[i]), each flushed
// with its folder, the first last. On failure removes those written and
// throws a Refusal naming `label`.
void writeRecords(const std::string& bytes, const std::vector<const Folder*>& folders, const std::string& label);

// Removes the record from the folders, the first last.
void removeRecords(const std::vector<const Folder*>& folders);

// Completes or discards the commit whose record folder `at` holds, with the
// record's folders locked (through `locks`, which may take more), and says
// what it did in one notice. False when `at` holds no record; a Refusal
// when its record is not one.
bool recoverIn(const Folder& at, FolderLocks& locks);

// The names of temporaries and kept links in the folder (of runs that are
// writing, or that ended before their commit), sorted.
std::vector<std::string> leftTemporaries(int folder);

// Whether the folder holds a record (for a quick look without the lock).
bool recordIn(int folder);

}  // namespace vhout

#endif
