// What vokhost does to the files around it: outputs that must not be
// replaced are refused before the call and left exactly as they were,
// inputs that would block are refused at once, a result set appears whole or
// not at all, signals leave no temporary file, and a replaced file keeps its
// mode, its owner and the symlink that led to it.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli_support.h"
#include "gtest/gtest.h"
#include "minihost/runner/npy.h"

using namespace cli;

namespace {

const std::vector<std::string> kStopHook = stopAt("after-write");

// Everything lstat and a read can tell about a folder's entries.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const std::string& name : TempDir::names(dir)) {
        const std::string p = dir + "/" + name;
        struct stat st;
        lstat(p.c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                           std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                           std::to_string(st.st_size) + " " + std::to_string(st.st_rdev) + " ";
        if (S_ISREG(st.st_mode)) what += slurp(p);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(p.c_str(), target, sizeof target);
            what += std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        out[name] = what;
    }
    return out;
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool isTemporary(const std::string& name) { return name.rfind(".vokhost-", 0) == 0; }

std::vector<std::string> temporaries(const TempDir& dir) {
    std::vector<std::string> out;
    for (const std::string& n : dir.files())
        if (isTemporary(n)) out.push_back(n);
    return out;
}

// A 2-sample, 1-channel call: A B C D X ZI.
std::vector<std::string> callWith(const std::string& x) { return {PILQUAY_MODULE_PATH, "0.5", "1", "1", "2", x, "1"}; }
const std::vector<std::string> kCall = callWith("[1;2]");

// A .npy file that reads as an operand.
std::string npyFile(const TempDir& dir, const std::string& name) {
    const double v[2] = {1, 2};
    const std::vector<unsigned char> image = npyio::encode({npyio::Kind::Float, 8}, true, {2}, v, sizeof v);
    put(dir / name, std::string(image.begin(), image.end()));
    return dir / name;
}

bool makeDevice(const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }

TEST(RunnerFiles, RefusedOutputsAreLeftExactlyAsTheyWere) {
    // Five operands: a call would end in the module's error with status 1,
    // so status 2 shows that each refusal comes before the call.
    const struct {
        const char* name;
        std::function<std::vector<std::string>(const TempDir&)> setup;  // gives the arguments after the call
        std::string message;
        bool needsRoot;
    } cases[] = {
        {"FIFO", [](const TempDir& d) { mkfifo((d / "f").c_str(), 0644); return std::vector<std::string>{"-o", d / "f"}; },
         "f: is a FIFO, not a regular file", false},
        {"symlink to a FIFO",
         [](const TempDir& d) {
             mkfifo((d / "f").c_str(), 0644);
             symlink("f", (d / "l").c_str());
             return std::vector<std::string>{"-o", d / "l"};
         },
         "l: is a FIFO", false},
        {"character device",
         [](const TempDir& d) { makeDevice(d / "dev"); return std::vector<std::string>{"-o", d / "dev"}; },
         "dev: is a character device", true},
        {"directory", [](const TempDir& d) { mkdir((d / "sub").c_str(), 0755); return std::vector<std::string>{"-o", d / "sub"}; },
         "sub: is a directory", false},
        {"dangling symlink",
         [](const TempDir& d) { symlink("nothing", (d / "l").c_str()); return std::vector<std::string>{"-o", d / "l"}; },
         "l: is a symbolic link to nothing", false},
        {"same name twice",
         [](const TempDir& d) { put(d / "Y.npy", "old"); return std::vector<std::string>{"-o", d / "Y.npy", "-o", d / "Y.npy"}; },
         "Y.npy: is the same file as the result file", false},
        {"one new file under two names",
         [](const TempDir& d) { return std::vector<std::string>{"-o", d / "Y.npy", "-o", d.path() + "/./Y.npy"}; },
         "/./Y.npy: is the same file as the result file", false},
        {"hard links to one file",
         [](const TempDir& d) {
             put(d / "a", "old");
             link((d / "a").c_str(), (d / "b").c_str());
             return std::vector<std::string>{"-o", d / "a", "-o", d / "b"};
         },
         "b: is the same file as the result file", false},
        {"an operand", [](const TempDir& d) { return std::vector<std::string>{npyFile(d, "X.npy"), "-o", d / "X.npy"}; },
         "X.npy: is the same file as operand 5", false},
        {"a symlink to an operand",
         [](const TempDir& d) {
             symlink("X.npy", (d / "l").c_str());
             return std::vector<std::string>{npyFile(d, "X.npy"), "-o", d / "l"};
         },
         "l: is the same file as operand 5", false},
        {"the module",
         [](const TempDir& d) {
             symlink(PILQUAY_MODULE_PATH, (d / "m").c_str());
             return std::vector<std::string>{"-o", d / "m"};
         },
         "m: is the same file as the module", false},
        {"three outputs", [](const TempDir& d) { return std::vector<std::string>{"-o", d / "a", "-o", d / "b", "-o", d / "c"}; },
         "at most 2 -o files", false},
    };
    const std::string module = slurp(PILQUAY_MODULE_PATH);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;  // mknod needs root
        TempDir dir;
        const std::vector<std::string> args = c.setup(dir);
        const auto before = snapshot(dir.path());
        const Exit run = vokhost(cat({PILQUAY_MODULE_PATH, "0.5", "1", "1", "2"}, args));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("vokhost: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
    EXPECT_EQ(slurp(PILQUAY_MODULE_PATH), module);
}

TEST(RunnerFiles, InputsThatWouldBlockAreRefusedAtOnce) {
    const struct {
        const char* name;
        bool asModule;
        bool device;
    } cases[] = {{"FIFO operand", false, false}, {"FIFO module", true, false}, {"device operand", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string node = dir / "node";
        if (c.device ? !makeDevice(node) : mkfifo(node.c_str(), 0644) != 0) continue;  // mknod needs root
        const Exit run = vokhost(c.asModule ? std::vector<std::string>{node, "1"} : callWith(node));
        EXPECT_EQ(run.status, 2) << run.err;  // not 142: the run's alarm did not end it
        EXPECT_NE(run.err.find(node + ": not a regular file"), std::string::npos) << run.err;
    }
}

TEST(RunnerFiles, ReplacedFilesKeepModeOwnerAndLinks) {
    TempDir dir;
    const std::string longName(250, 'y');
    const struct {
        const char* name;
        std::function<void(const TempDir&)> setup;
        std::string output, written;  // the -o name and the file that must hold Y
        std::function<void(const TempDir&)> check;
    } cases[] = {
        {"mode 0600",
         [](const TempDir& d) {
             put(d / "p.npy", "old");
             chmod((d / "p.npy").c_str(), 0600);
         },
         "p.npy", "p.npy",
         [](const TempDir& d) {
             struct stat st;
             stat((d / "p.npy").c_str(), &st);
             EXPECT_EQ(st.st_mode & 07777, 0600u);
         }},
        {"mode 0751 and another owner",
         [](const TempDir& d) {
             put(d / "o.npy", "old");
             chmod((d / "o.npy").c_str(), 0751);
             if (geteuid() == 0) chown((d / "o.npy").c_str(), 1234, 4321);
         },
         "o.npy", "o.npy",
         [](const TempDir& d) {
             struct stat st;
             stat((d / "o.npy").c_str(), &st);
             EXPECT_EQ(st.st_mode & 07777, 0751u);
             if (geteuid() == 0) {
                 EXPECT_EQ(st.st_uid, 1234u);
                 EXPECT_EQ(st.st_gid, 4321u);
             }
         }},
        {"symlink written through",
         [](const TempDir& d) {
             put(d / "real.npy", "old");
             symlink("real.npy", (d / "link.npy").c_str());
         },
         "link.npy", "real.npy",
         [](const TempDir& d) {
             char target[64] = {};
             EXPECT_EQ(readlink((d / "link.npy").c_str(), target, sizeof target - 1), 8);
             EXPECT_STREQ(target, "real.npy");
         }},
        {"a 250-character name", [](const TempDir&) {}, longName, longName, [](const TempDir&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup(dir);
        const Exit run = vokhost(cat(kCall, {"-o", dir / c.output}));
        ASSERT_EQ(run.status, 0) << run.err;
        const npyio::Array y = npyio::readFile(dir / c.written);
        EXPECT_EQ(y.shape, (std::vector<std::int64_t>{2, 1}));
        c.check(dir);
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    }
}

// The stop hook halts the run after each temporary file is written; a
// signal then must remove them and leave the old files.
TEST(RunnerFiles, SignalsLeaveNoTemporaryAndTheOldFiles) {
    const struct {
        int signal;
        int status;
        const char* line;
        int stops;  // temporaries written before the signal
    } cases[] = {
        {SIGINT, 130, "vokhost: stopped by SIGINT; temporary files removed, the result files untouched\n", 1},
        {SIGTERM, 143, "vokhost: stopped by SIGTERM; temporary files removed, the result files untouched\n", 1},
        {SIGINT, 130, "vokhost: stopped by SIGINT; temporary files removed, the result files untouched\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        put(dir / "Y.npy", "old Y");
        const auto before = snapshot(dir.path());
        Background run(cat(kCall, {"-o", dir / "Y.npy", "-o", dir / "ZF.npy"}), kStopHook);
        for (int i = 0; i < c.stops; ++i) {
            if (i) run.resume();
            ASSERT_TRUE(run.waitStopped());
        }
        EXPECT_EQ(temporaries(dir).size(), static_cast<std::size_t>(c.stops));
        run.signal(c.signal);
        run.resume();
        const Exit e = run.wait();
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.err, c.line);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// ZF's target is swapped for something that cannot be replaced, either
// after both temporaries are written (the commit's checks see it) or after
// those checks, just before the renames (ZF's rename fails): no result may
// appear, and Y's old file (the same inode) is back in place.
TEST(RunnerFiles, AFailedSetLeavesEveryOldFile) {
    const std::vector<std::string> kBeforeRename = stopAt("before-rename");
    const struct {
        const char* name;
        bool yExists, zfExists;
        bool fifo;          // swap ZF for a FIFO rather than a directory
        bool beforeRename;  // swap after the commit's checks
        const char* message;
    } cases[] = {
        {"both exist, ZF becomes a directory", true, true, false, true, "ZF.npy: cannot replace the file"},
        {"neither exists, ZF becomes a directory", false, false, false, true, "ZF.npy: cannot replace the file"},
        {"Y exists, ZF becomes a FIFO", true, false, true, false, "ZF.npy: changed while the module ran"},
        {"both exist, ZF becomes a directory while written", true, true, false, false,
         "ZF.npy: changed while the module ran"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.yExists) put(dir / "Y.npy", "old Y");
        if (c.zfExists) put(dir / "ZF.npy", "old ZF");
        Background run(cat(kCall, {"-o", dir / "Y.npy", "-o", dir / "ZF.npy"}),
                       c.beforeRename ? kBeforeRename : kStopHook);
        ASSERT_TRUE(run.waitStopped());
        if (!c.beforeRename) {
            run.resume();
            ASSERT_TRUE(run.waitStopped());
        }
        unlink((dir / "ZF.npy").c_str());
        if (c.fifo) mkfifo((dir / "ZF.npy").c_str(), 0644);
        else mkdir((dir / "ZF.npy").c_str(), 0755);
        const auto before = snapshot(dir.path());
        std::map<std::string, std::string> expected;
        for (const auto& entry : before)
            if (!isTemporary(entry.first)) expected.insert(entry);
        run.resume();
        const Exit e = run.wait();
        EXPECT_EQ(e.status, 2);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
        EXPECT_EQ(snapshot(dir.path()), expected);
    }
}

}  // namespace

namespace {

const char kRecord[] = ".vokhost-commit-record";

// Old Y and ZF, and a run killed (kill -9) at the stop point of its commit.
void killedInCommit(const TempDir& dir, const char* point) {
    put(dir / "Y.npy", "old Y");
    put(dir / "ZF.npy", "old ZF");
    Background run(cat(kCall, {"-o", dir / "Y.npy", "-o", dir / "ZF.npy"}), stopAt(point));
    ASSERT_TRUE(run.waitStopped());
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait().status, 128 + SIGKILL);
    EXPECT_EQ(temporaries(dir).size(), 3u);  // the record and two temporaries, or one and a kept link
}

// The record as recovery reads it (these tests run under the sanitizers):
// a whole one completes the set, a torn one discards it, one that is not a
// record is refused with nothing changed.
TEST(RunnerFiles, ARecordOfAKilledCommitIsCompletedDiscardedOrRefused) {
    const struct {
        const char* name;
        const char* point;
        std::function<void(const std::string&)> change;  // of the record, before --recover
        int status;
        const char* message;
        bool allNew;
    } cases[] = {
        {"killed between the renames", "between-renames", [](const std::string&) {}, 0,
         "completed a commit that was cut between its renames", true},
        {"killed before the renames", "before-rename", [](const std::string&) {}, 0,
         "completed a commit that was cut between its renames", true},
        {"a record cut short", "before-rename",
         [](const std::string& r) { put(r, slurp(r).substr(0, slurp(r).size() - 30)); }, 0,
         "discarded a commit in", false},
        {"zeros after a power loss", "before-rename",
         [](const std::string& r) { put(r, slurp(r).substr(0, 80) + std::string(40, '\0')); }, 0,
         "discarded a commit in", false},
        {"not a record", "before-rename", [](const std::string& r) { put(r, "vokhost-commit-record 1 zz\n"); }, 2,
         "is not a commit record of this tool", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        killedInCommit(dir, c.point);
        c.change(dir / kRecord);
        const auto before = snapshot(dir.path());
        const Exit e = vokhost({"--recover", dir / "Y.npy"});
        EXPECT_EQ(e.status, c.status) << e.err;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        if (c.status != 0) {
            EXPECT_EQ(snapshot(dir.path()), before);
            continue;
        }
        EXPECT_EQ(dir.files().count(kRecord), 0u);
        if (c.allNew) {
            EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
            EXPECT_EQ(npyio::readFile(dir / "Y.npy").shape, (std::vector<std::int64_t>{2, 1}));
            EXPECT_EQ(npyio::readFile(dir / "ZF.npy").shape, (std::vector<std::int64_t>{1, 1}));
        } else {
            EXPECT_EQ(slurp(dir / "Y.npy"), "old Y");
            EXPECT_EQ(slurp(dir / "ZF.npy"), "old ZF");
        }
    }
}

}  // namespace
