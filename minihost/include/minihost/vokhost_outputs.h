/* Output files that appear whole under their names or not at all, and never
 * cost a user a file: the one implementation that the runner, the stream
 * command and the example scripts share (in libvok).
 *
 * A set of outputs is opened with every check done at once: an output that
 * exists but is not a regular file (a FIFO, a device, a directory, a socket),
 * a dangling symbolic link, a name ending in '/', an existing file this
 * process cannot write, a file or folder that is missing or cannot be
 * written, and an output that is the same file as one of the inputs or as
 * another output are refused, and nothing is written. Two outputs are the
 * same file when they are one existing file (device and inode, after
 * following symbolic links) or one new name in one folder (the folder's
 * device and inode plus the name, so a bind mount or a second path to the
 * folder is caught).
 *
 * Each output is written to a new temporary file ".vokhost-XXXXXX" in its
 * target's folder. vhOutputsFinish sets the temporary's owner and mode (an
 * existing target's, set-id bits included where the process may set them;
 * else 0666 less the umask) after its data, since a write clears set-id
 * bits, and flushes it to disk. vhOutputsCommit checks that every target is
 * still what it was when the set was opened (the same inode, still held
 * open, with the same size, modification and change times; or still
 * absent), then renames every temporary over its target, all or none: the
 * old files are kept as hard links until the renames are done, and a failed
 * rename puts back the ones already replaced. A symbolic link to a regular
 * file is written through, so the link stays.
 *
 * Other processes: from those checks to the last rename the commit holds an
 * exclusive flock on every target's folder (the folder itself; no lock file
 * is made; a file system that offers no locks is written unguarded).
 * Another process committing into one of those folders through this
 * library waits until the renames are done; its own checks then see the
 * targets this commit replaced and refuse ("changed while the module
 * ran"), so two writers never leave a set mixed from both, and a run whose
 * targets another run replaced never reports success. A wait of more than a
 * second says, in one notice, which folder it waits for and why; it stays
 * interruptible, and past the lock timeout (vhOutputsSetLockTimeout) the
 * step is refused with nothing changed.
 *
 * Kill -9, a crash or a power loss: a set of two or more files leaves,
 * before its first rename, a record of its pairs in each of its folders
 * (".vokhost-commit-record", flushed to disk with the folder; the
 * temporaries are flushed already), removed after the last rename. A set
 * cut between its renames (some targets new, the rest old, a temporary and
 * a ".vokhost-XXXXXX~" link of an old file left) is completed from its
 * record, all new, by vhOutputsRecover, and by the next set opened or
 * committed in one of its folders, which says so in one notice; a record
 * cut while it was written means that no rename had begun: its temporaries
 * go and the old files stay. A record is read as this library's own format
 * and refused, left as it is, when it is not one; recovery renames only its
 * own temporaries (checked by inode) onto targets that are still the old
 * file or absent, and removes only its own temporaries and links.
 *
 * Notices (a lock waited for, a commit completed) are one line each on
 * standard error, after the prefix of vhOutputsSetNotices.
 *
 * Functions returning int give 0 on success and -1 on failure; the failure's
 * one-line message, starting with the output's name as given, is then in
 * vhOutputsLastError() (per thread). A set that failed is still abandoned
 * by its owner. */
#ifndef MINIHOST_VOKHOST_OUTPUTS_H
#define MINIHOST_VOKHOST_OUTPUTS_H

#include <stddef.h>
#include <stdint.h>

#include "minihost/vokhost.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vhOutputs vhOutputs;

/* Checks `count` outputs and the `inputCount` inputs that none of them may
 * be (inputNames[i] names input i in messages, e.g. "operand 5"; an input
 * that does not exist is no output's file), after completing a cut commit
 * recorded in an output's folder (see above). Returns the set, or NULL when
 * an output is refused or memory is short. */
VH_API vhOutputs* vhOutputsOpen(int32_t count, const char* const* paths, int32_t inputCount,
                                const char* const* inputs, const char* const* inputNames);

/* Appends `size` bytes to output `index`, making its temporary file on the
 * first call. Disk full reads "No space left on device". */
VH_API int vhOutputsWrite(vhOutputs* set, int32_t index, const void* data, size_t size);

/* Gives output `index` its owner and mode, flushes it to disk and closes it;
 * commit does this for every output not yet finished. */
VH_API int vhOutputsFinish(vhOutputs* set, int32_t index);

/* Renames every output into place, all or none (see above). */
VH_API int vhOutputsCommit(vhOutputs* set);

/* Removes every temporary file and kept old file of the set (never a
 * target) and frees it; after a commit it only frees. NULL is ignored. */
VH_API void vhOutputsAbandon(vhOutputs* set);

/* The name of output index's temporary file, or "" before its first write. */
VH_API const char* vhOutputsTemporary(const vhOutputs* set, int32_t index);

VH_API const char* vhOutputsLastError(void);

/* Completes or discards the cut commit recorded in the folder of each path
 * (a folder, or a file meaning its folder; see above), one notice per
 * folder saying what it did or that there was nothing to do, and one for
 * temporaries left there by runs that ended before their commit (never
 * removed: a run may be writing them). -1 at the first path refused. */
VH_API int vhOutputsRecover(int32_t count, const char* const* paths);

/* The prefix of every notice (copied, up to 200 bytes; "" by default). */
VH_API void vhOutputsSetNotices(const char* prefix);

/* How long a folder lock is waited for, in seconds, before the open or the
 * commit is refused ("... --lock-timeout ...; no result file was written");
 * -1 (the default) waits as long as it takes. -1 for anything else
 * negative or NaN. */
VH_API int vhOutputsSetLockTimeout(double seconds);

/* Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every
 * temporary file of every open set, write the one line
 * before + "SIGINT" (or "SIGTERM", "SIGHUP") + after + "\n" on standard
 * error and exit with 128 + the signal's number. The two texts are copied
 * (each up to 200 bytes). Renames are never cut short, whichever thread of
 * the process the signal reaches: one that arrives while a set commits
 * takes effect when the commit is done, with the set whole. The line says
 * what is on disk: once a set is committed (until another set makes its
 * first file) it reads before + "SIGINT once the result files were
 * written; the new results are in place" (no `after`), whichever thread
 * held the signal back meanwhile. */
VH_API void vhOutputsHandleSignals(const char* before, const char* after);

#ifdef __cplusplus
}
#endif

#endif
