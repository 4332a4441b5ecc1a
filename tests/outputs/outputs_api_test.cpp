// The output set's C interface used as a caller would, misuse included:
// every failure is -1 with a one-line message and leaves the files alone.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "minihost/vokhost_outputs.h"

namespace {

// Drives output sets over real files in a scratch folder that is removed when each test ends. One
// test follows a set from its first write through finish and commit, then abandons a second set
// over the same name; the other opens sets that must be refused. Both judge the result by reading
// the files back, and by the last error message where a call fails.
struct Folder {
    std::string path;
    Folder() {
        // mkdtemp overwrites the X's in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/outputs-api-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A file that cannot be opened reads as "", just like an empty one; exists() tells the two apart.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    // lstat does not follow links, so even a dangling symbolic link left behind counts as
    // existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(OutputsApi, WritesCommitsAndAbandons) {
    Folder dir;
    const std::string y = dir / "Y", zf = dir / "ZF";
    // The unnamed stream closes at the end of this statement, so the old content is on disk before
    // the set is opened.
    std::ofstream(zf) << "old ZF";
    const char* paths[] = {y.c_str(), zf.c_str()};
    vhOutputs* set = vhOutputsOpen(2, paths, 0, nullptr, nullptr);
    ASSERT_NE(set, nullptr) << vhOutputsLastError();
    // Before the first write an output has no temporary, and its name is the empty string.
    EXPECT_STREQ(vhOutputsTemporary(set, 0), "");
    ASSERT_EQ(vhOutputsWrite(set, 0, "ab", 2), 0);
    ASSERT_EQ(vhOutputsWrite(set, 0, "cd", 2), 0);
    // Copied into a string because the name is still needed after the set has been freed.
    const std::string temp = vhOutputsTemporary(set, 0);
    EXPECT_EQ(temp.rfind(dir / ".vokhost-", 0), 0u) << temp;
    EXPECT_EQ(slurp(temp), "abcd");
    ASSERT_EQ(vhOutputsFinish(set, 0), 0);
    // Misuse fails with a message and changes nothing.
    EXPECT_EQ(vhOutputsWrite(set, 0, "x", 1), -1);
    EXPECT_NE(std::string(vhOutputsLastError()).find("written after it was finished"), std::string::npos);
    // Valid indexes here are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(vhOutputsWrite(set, 2, "x", 1), -1);
    EXPECT_STREQ(vhOutputsLastError(), "no such output in the set");
    EXPECT_EQ(vhOutputsCommit(nullptr), -1);
    // ZF is never written: it commits as an empty file, with Y.
    ASSERT_EQ(vhOutputsCommit(set), 0) << vhOutputsLastError();
    vhOutputsAbandon(set);  // after a commit it only frees
    EXPECT_EQ(slurp(y), "abcd");
    EXPECT_EQ(slurp(zf), "");
    EXPECT_FALSE(exists(temp));

    // An abandoned set leaves the old file and no temporary.
    set = vhOutputsOpen(1, paths, 0, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(vhOutputsWrite(set, 0, "new", 3), 0);
    const std::string second = vhOutputsTemporary(set, 0);
    vhOutputsAbandon(set);
    vhOutputsAbandon(nullptr);
    EXPECT_FALSE(exists(second));
    // Still the content committed by the first set, not "new".
    EXPECT_EQ(slurp(y), "abcd");
}

TEST(OutputsApi, RefusalsReturnNullAndName) {
    Folder dir;
    const std::string x = dir / "X", y = dir / "Y";
    std::ofstream(x) << "input";
    const struct {
        const char* name;
        std::string output;
        const char* message;
    } cases[] = {
        {"an input", x, "X: is the same file as operand 1; an input is never overwritten"},
        {"an empty name", "", "an output name is empty"},
        {"a trailing slash", y + "/", "Y/: ends with '/'"},
        {"a missing folder", dir / "no/Y", "no/Y: cannot write a result in the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* paths[] = {c.output.c_str()};
        const char* inputs[] = {x.c_str()};
        const char* names[] = {"operand 1"};
        EXPECT_EQ(vhOutputsOpen(1, paths, 1, inputs, names), nullptr);
        // Searched for as a substring because the message carries the full path, with the scratch
        // folder in front of "X" or "Y".
        EXPECT_NE(std::string(vhOutputsLastError()).find(c.message), std::string::npos) << vhOutputsLastError();
        EXPECT_EQ(slurp(x), "input");
        EXPECT_FALSE(exists(y));
    }
}

}  // namespace
