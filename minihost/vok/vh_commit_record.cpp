// Commit records: their format, how they are written and removed, and the
// recovery of a commit that a dead run left.
#include "vh_commit_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace vhout {

// Every folder of a commit holds its record under this one fixed name. Its first 15 characters
// read like a temporary's name, but the tail "-record" is not tildes, so leftTemporaries does not
// list it.
const char kRecordName[] = ".vokhost-commit-record";

namespace {

// Both the start of a record's first line, with the format's version as its last word, and what a
// cut first line is compared with. parseRecord also spells out the word and the version, so a
// change here needs one there.
const char kMagic[] = "vokhost-commit-record 1";
// A larger file is refused unparsed, which bounds the memory a foreign file can take. A full
// record stays below it: 64 folders with paths of 4096 bytes need 64 * 8192 = 524288 hex digits,
// about half of this.
constexpr std::size_t kMaxRecordBytes = std::size_t(1) << 20;
// Bounds the folders and, separately, the pairs that a header may announce. A record with 65 of
// either is refused on reading, so its writer has to stay within 64.
constexpr std::uint64_t kMaxItems = 64;
constexpr std::size_t kHashDigits = 16;

// 64-bit FNV-1a: the byte is mixed in before the multiplication. It detects lines that were cut or
// damaged and is no cryptographic protection. Records on disk depend on it, so another hash would
// need another format version.
std::uint64_t fnv(const char* p, std::size_t n) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Fills from the last digit backwards and keeps leading zeros, so 255 gives "00000000000000ff".
// The fixed width is what lets parseRecord find a line's hash by counting from its end.
std::string hex64(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out(kHashDigits, '0');
    for (std::size_t i = kHashDigits; i-- > 0; v >>= 4) out[i] = digits[v & 15];
    return out;
}

// Names and paths may hold spaces and newlines, which separate tokens and lines in a record, so
// they are written as hex: "a b" becomes "612062". The loop variable is unsigned because a
// negative char would index before the table.
std::string hexBytes(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Upper case is refused, since the writers above produce lower case only.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Refuses empty text, so a successful result has at least one byte. On failure out may hold the
// bytes decoded so far; callers must go by the return value.
bool unhex(const std::string& text, std::string& out) {
    if (text.empty() || text.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// A decimal number without sign, leading zeros or overflow.
bool unsignedNumber(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so out cannot wrap. With out at 1844674407370955161 a digit 5
        // gives exactly the largest 64-bit value and passes, while a digit 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        out = out * 10 + digit;
    }
    return true;
}

// For modification times, which lie below zero before 1970. "-0" is refused so that zero has one
// spelling, and the magnitude is held to the largest positive value so that negating it cannot
// overflow.
bool signedNumber(const std::string& text, std::int64_t& out) {
    const bool negative = !text.empty() && text[0] == '-';
    std::uint64_t magnitude;
    if (!unsignedNumber(negative ? text.substr(1) : text, magnitude)) return false;
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return !(negative && magnitude == 0);
}

// Whether a number from a record survives the conversion to the system's own type. With a 32-bit
// T, 4294967296 would turn into 0 and could match a different inode; the round trip exposes that.
template <typename T>
bool fits(std::uint64_t v, T& out) {
    out = static_cast<T>(v);
    return static_cast<std::uint64_t>(out) == v;
}

// Each single space separates, so two in a row give an empty token and empty content gives one
// empty token. The result thus has at least one element, and t[0] can be read before any count is
// known to fit.
std::vector<std::string> tokens(const std::string& content) {
    std::vector<std::string> out(1);
    for (char c : content) {
        if (c == ' ') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// The prefix of 9 characters and exactly 6 letters or digits, as in ".vokhost-a1B2c3". Names read
// from a record must pass this before recovery may unlink or rename them, so a record cannot point
// it at some other file.
bool isTemporaryName(const std::string& name) {
    if (name.size() != 15 || name.compare(0, 9, ".vokhost-") != 0) return false;
    for (std::size_t i = 9; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// A kept old file is named after its pair's temporary with 1 to 9 tildes added:
// ".vokhost-a1B2c3~~" belongs to ".vokhost-a1B2c3".
bool isKeptName(const std::string& kept, const std::string& temp) {
    if (kept.size() <= temp.size() || kept.size() > temp.size() + 9 || kept.compare(0, temp.size(), temp) != 0)
        return false;
    for (std::size_t i = temp.size(); i < kept.size(); ++i)
        if (kept[i] != '~') return false;
    return true;
}

// A target must be a single entry of its folder. A slash or ".." would let the *at calls leave the
// folder that was locked, and a NUL would cut the name short at the system call.
bool isTargetName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Every line carries the hash of its own content, so the lines before a cut can still be trusted
// one by one.
std::string line(const std::string& content) { return content + " " + hex64(fnv(content.data(), content.size())) + "\n"; }

// The state decides what recovery may do: Whole can be completed or discarded, Torn can only be
// discarded, and Refused means that the file is left untouched and the run stops.
enum class State { Absent, Whole, Torn, Refused };

// What reading a folder's record gave. The items in record are complete only for Whole; for Torn
// they are a prefix, possibly empty, and id has a meaning only when hasId is set.
struct ReadRecord {
    State state = State::Absent;
    bool hasId = false;  // a torn record's header was whole
    Record record;
    std::string why;     // why it was refused
};

// Reads a record's bytes. A whole record fills every item; a torn one has
// as many as were whole before the cut.
ReadRecord parseRecord(const std::string& bytes) {
    // Works as a small state machine over lines. A line with a wrong hash ends the loop and is
    // judged below as a possible cut, while a line with a right hash but wrong content is refused
    // at once, since a cut cannot produce it.
    ReadRecord r;
    std::uint64_t folders = 0, pairs = 0;
    std::size_t pos = 0;
    int stage = 0;  // 0 the header, 1 the folders, 2 the pairs, 3 the end
    std::string badLine;
    auto refuse = [&](const std::string& why) {
        r.state = State::Refused;
        r.why = why;
        return r;
    };
    for (;;) {
        const std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) break;
        const std::string text = bytes.substr(pos, end - pos);
        // The content must have at least one character: the shortest accepted line is one
        // character, the space and 16 digits, 18 in all.
        const bool hashed = text.size() > kHashDigits + 1 && text[text.size() - kHashDigits - 1] == ' ';
        const std::string content = hashed ? text.substr(0, text.size() - kHashDigits - 1) : std::string();
        if (!hashed || text.compare(text.size() - kHashDigits, kHashDigits,
                                    hex64(fnv(content.data(), content.size()))) != 0)
            break;  // a line cut short, or not one of ours
        const std::vector<std::string> t = tokens(content);
        if (stage == 0) {
            std::uint64_t version;
            std::string id;
            // Both counts must be at least 1, because the stage moves on only after an item was
            // added; a count of 0 would not be met. The bytes in id are not used: unhex only
            // proves that t[2] is all hex digits.
            if (t.size() != 5 || t[0] != "vokhost-commit-record" || !unsignedNumber(t[1], version) || version != 1 ||
                t[2].size() != kHashDigits || !unhex(t[2], id) || !unsignedNumber(t[3], folders) ||
                !unsignedNumber(t[4], pairs) || folders < 1 || folders > kMaxItems || pairs < 1 ||
                pairs > kMaxItems)
                return refuse("its first line is not a record's");
            // Cannot meet a -1 from hexDigit, as unhex has accepted the same text, and 16 digits
            // fill the 64 bits exactly.
            for (char c : t[2]) r.record.id = r.record.id * 16 + static_cast<std::uint64_t>(hexDigit(c));
            r.hasId = true;
            stage = 1;
        } else if (stage == 1) {
            RecordFolder f;
            std::uint64_t dev, ino;
            if (t.size() != 4 || t[0] != "folder" || !unsignedNumber(t[1], dev) || !unsignedNumber(t[2], ino) ||
                !fits(dev, f.dev) || !fits(ino, f.ino))
                return refuse("a folder line is malformed");
            // "-" stands for a folder recorded without a path; recovery then reaches it only when
            // it is the very folder it was started in. Other paths must be absolute, because a
            // later run may have another working directory.
            if (t[3] != "-" && (!unhex(t[3], f.path) || f.path[0] != '/' || f.path.find('\0') != std::string::npos))
                return refuse("a folder's path is not an absolute path");
            // Device and inode identify a folder, so a repeated one would be opened and locked as
            // if it were two.
            for (const RecordFolder& other : r.record.folders)
                if (other.dev == f.dev && other.ino == f.ino) return refuse("it names a folder twice");
            r.record.folders.push_back(f);
        } else if (stage == 2) {
            RecordPair p;
            std::uint64_t folder, tempIno, oldIno;
            // The folder index is checked against the header's count here, and recoverIn relies on
            // that when it indexes its opened folders with it. The names are checked here too,
            // before anything is done with them on disk.
            if (t.size() != 12 || t[0] != "pair" || !unsignedNumber(t[1], folder) || folder >= folders ||
                !unhex(t[2], p.name) || !isTargetName(p.name) || !isTemporaryName(t[3]) ||
                !unsignedNumber(t[4], tempIno) || !fits(tempIno, p.tempIno) || !unsignedNumber(t[5], p.tempSize) ||
                (t[6] != "-" && !isKeptName(t[6], t[3])) || (t[7] != "0" && t[7] != "1") ||
                !unsignedNumber(t[8], oldIno) || !fits(oldIno, p.oldIno) || !unsignedNumber(t[9], p.oldSize) ||
                !signedNumber(t[10], p.oldSec) || !signedNumber(t[11], p.oldNsec) || p.oldNsec < 0 ||
                p.oldNsec >= 1000000000)
                return refuse("a pair line is malformed");
            p.folder = static_cast<std::uint32_t>(folder);
            p.temp = t[3];
            p.kept = t[6] == "-" ? "" : t[6];
            p.existed = t[7] == "1";
            if (!p.existed && !p.kept.empty()) return refuse("a new file has an old one kept");
            // Two pairs with one target or one temporary would make the second rename act on what
            // the first had done. The same name in two different folders is fine.
            for (const RecordPair& other : r.record.pairs)
                if (other.folder == p.folder && (other.name == p.name || other.temp == p.temp))
                    return refuse("it names a file twice");
            r.record.pairs.push_back(p);
        } else {
            // The hash in the last line covers all bytes before it, newlines included. Lines that
            // are each valid but come from different records, or are missing or reordered, are
            // found here.
            if (t.size() != 2 || t[0] != "end" || t[1] != hex64(fnv(bytes.data(), pos)))
                return refuse("its last line does not match the lines before it");
            if (end + 1 != bytes.size()) return refuse("there is more after its last line");
            r.state = State::Whole;
            return r;
        }
        pos = end + 1;
        // One step per line: the else keeps a folder line that completes the folders from also
        // being tested against the pairs.
        if (stage == 1 && r.record.folders.size() == folders) stage = 2;
        else if (stage == 2 && r.record.pairs.size() == pairs) stage = 3;
    }
    // Not whole. A run killed while writing leaves a prefix of its record; a
    // power loss may leave zeros where the rest would be. Anything else is
    // not a record this tool wrote.
    const std::string rest = bytes.substr(pos);
    // An empty rest counts as zeros, so an empty file, or one that ends cleanly after some whole
    // line but before the end line, is Torn.
    bool zeros = true;
    for (char c : rest) zeros = zeros && c == '\0';
    const std::string magic = kMagic;
    // A cut line has no newline. After a valid header that is enough; before it, the rest must
    // also agree with the magic as far as both go, so "vokhost-com" is a cut record and "hello" is
    // refused.
    const bool cutShort = rest.find('\n') == std::string::npos &&
                          (stage > 0 || rest.compare(0, magic.size(), magic, 0, std::min(rest.size(), magic.size())) == 0);
    if (!zeros && !cutShort) return refuse("it is neither whole nor cut short");
    r.state = State::Torn;
    return r;
}

// Reads the record through the folder's descriptor, so a folder renamed meanwhile does not matter.
// Only a missing file is Absent; any other failure is Refused, because taking it for absent would
// let a run write over an unfinished commit.
ReadRecord readRecord(int folder) {
    ReadRecord r;
    // O_NOFOLLOW keeps a link from leading to a file elsewhere, and O_NONBLOCK keeps the open from
    // waiting on a FIFO before the check for a regular file can reject it.
    const int fd = openat(folder, kRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return r;
        r.state = State::Refused;
        r.why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return r;
    }
    struct stat st;
    std::string bytes;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.state = State::Refused;
        r.why = "it is not a regular file";
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxRecordBytes) {
        r.state = State::Refused;
        r.why = "it is too long for one";
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                r.state = State::Refused;
                r.why = std::strerror(errno);
                break;
            }
            if (got == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            // The file may have grown since fstat, so the size is limited while reading as well;
            // the test after the close then refuses it.
            if (bytes.size() > kMaxRecordBytes) break;
        }
    }
    close(fd);
    if (r.state == State::Refused) return r;
    if (bytes.size() > kMaxRecordBytes) {
        r.state = State::Refused;
        r.why = "it is too long for one";
        return r;
    }
    return parseRecord(bytes);
}

// Looks at the entry itself and does not follow a link, so a symbolic link put in a file's place
// fails the callers' checks for a regular file.
bool entry(int folder, const std::string& name, struct stat& st) {
    return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The quoted path for messages. "." adds nothing and "/" gets no second slash: "/" with "y.npy"
// gives '/y.npy'.
std::string shown(const std::string& folder, const std::string& name) {
    return "'" + (folder == "." ? name : folder == "/" ? "/" + name : folder + "/" + name) + "'";
}

// Gives "a", "a and b" or "a, b and c"; an empty list gives empty text.
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

// The pair's new file into place, if it is still ours and the target is
// still the old file or absent; else why not (its new file is left).
std::string complete(int folder, const RecordPair& p, const std::string& name, bool& renamed) {
    struct stat temp, target;
    const bool hasTemp = entry(folder, p.temp, temp) && S_ISREG(temp.st_mode) && temp.st_ino == p.tempIno;
    const bool hasTarget = entry(folder, p.name, target);
    // No temporary with the recorded inode: either its rename was done, and the target now has
    // that inode, or the file is lost. This makes recovery repeatable when it is itself cut
    // between two renames.
    if (!hasTemp) {
        if (hasTarget && target.st_ino == p.tempIno) return "";  // renamed before the interruption
        return name + " could not be completed: its new file is gone";
    }
    // The inode alone would miss a file rewritten in place, so size and modification time to the
    // nanosecond must match as well. A target that did not exist before the commit fails this if
    // anything has appeared there since.
    const bool old = hasTarget && p.existed && S_ISREG(target.st_mode) && target.st_ino == p.oldIno &&
                     static_cast<std::uint64_t>(target.st_size) == p.oldSize && target.st_mtim.tv_sec == p.oldSec &&
                     target.st_mtim.tv_nsec == p.oldNsec;
    if (hasTarget && !old)
        return name + " changed after the interruption and is left as it is; its new result is in " +
               shown(".", p.temp) + " beside it";
    if (renameat(folder, p.temp.c_str(), folder, p.name.c_str()) != 0)
        return name + " could not be completed: " + std::strerror(errno) + "; its new result is in " +
               shown(".", p.temp) + " beside it";
    renamed = true;
    return "";
}

// Removes a file of the commit's own making: the temporary or the kept link,
// recognised by its inode.
void removeOwn(int folder, const std::string& name, ino_t ino) {
    struct stat st;
    if (!name.empty() && entry(folder, name, st) && S_ISREG(st.st_mode) && st.st_ino == ino)
        unlinkat(folder, name.c_str(), 0);
}

// A folder of the record during recovery. The folder recovery was started in uses the caller's
// descriptor, so own stays false there and the descriptor is not closed.
struct Opened {
    Folder folder;
    bool own = false;     // opened here, closed at the end
    bool reached = false; // the record's folder is where its path leads
};

}  // namespace

// Must mirror parseRecord token for token: 5 in the header, 4 for a folder, 12 for a pair and 2 at
// the end, each line followed by its hash. The end line is made last, as it hashes everything
// already in out.
std::string encodeRecord(const Record& r) {
    std::string out = line(std::string(kMagic) + " " + hex64(r.id) + " " + std::to_string(r.folders.size()) + " " +
                           std::to_string(r.pairs.size()));
    for (const RecordFolder& f : r.folders)
        out += line("folder " + std::to_string(static_cast<std::uint64_t>(f.dev)) + " " +
                    std::to_string(static_cast<std::uint64_t>(f.ino)) + " " + (f.path.empty() ? "-" : hexBytes(f.path)));
    for (const RecordPair& p : r.pairs)
        out += line("pair " + std::to_string(p.folder) + " " + hexBytes(p.name) + " " + p.temp + " " +
                    std::to_string(static_cast<std::uint64_t>(p.tempIno)) + " " + std::to_string(p.tempSize) + " " +
                    (p.kept.empty() ? "-" : p.kept) + " " + (p.existed ? "1" : "0") + " " +
                    std::to_string(static_cast<std::uint64_t>(p.oldIno)) + " " + std::to_string(p.oldSize) + " " +
                    std::to_string(p.oldSec) + " " + std::to_string(p.oldNsec));
    out += line("end " + hex64(fnv(out.data(), out.size())));
    return out;
}

// Lists temporaries and kept files by name alone, without telling whose they are. A folder that
// cannot be opened or read gives an empty list, the same as one with nothing left.
std::vector<std::string> leftTemporaries(int folder) {
    std::vector<std::string> out;
    // Opens the folder anew because closedir closes the descriptor it was given; the caller's own
    // stays open and its read position is unaffected.
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        if (fd >= 0) close(fd);
        return out;
    }
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        const std::size_t tildes = name.size() > 15 ? name.size() - 15 : 0;
        if (isTemporaryName(name.substr(0, 15)) && (tildes == 0 || isKeptName(name, name.substr(0, 15))))
            out.push_back(name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Any entry of that name counts, even a link or a folder, as its content is not looked at.
// Failures of the lookup also give false.
bool recordIn(int folder) {
    struct stat st;
    return fstatat(folder, kRecordName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void writeRecords(const std::string& bytes, const std::vector<const Folder*>& folders, const std::string& label) {
    std::vector<const Folder*> written;
    for (std::size_t k = 0; k < folders.size(); ++k) {
        // With three folders the order is 1, 2, 0. A whole record in folder 0 therefore proves
        // that all the others were written and synced before it, and recovery takes it as the sign
        // to go forward.
        const Folder& f = *folders[(k + 1) % folders.size()];  // the first last
        // O_EXCL makes an existing record an error. Its folder is then not in written, so the
        // cleanup below does not remove a record that another commit left.
        const int fd = openat(f.fd, kRecordName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        int error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            written.push_back(&f);
            for (std::size_t done = 0; error == 0 && done < bytes.size();) {
                const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
                if (put < 0 && errno == EINTR) continue;
                // A write that takes nothing and gives no error would loop forever; it is reported
                // as a full disk.
                if (put <= 0) error = put < 0 ? errno : ENOSPC;
                else done += static_cast<std::size_t>(put);
            }
            if (error == 0 && fsync(fd) != 0) error = errno;
            if (close(fd) != 0 && error == 0) error = errno;
            // Syncing the file does not make its name durable; that takes a sync of the folder.
            // EINVAL is let pass, since some file systems cannot sync a folder.
            if (error == 0 && fsync(f.fd) != 0 && errno != EINVAL) error = errno;
        }
        if (error != 0) {
            removeRecords(written);
            throw Refusal(label + ": cannot write the commit's record in the folder '" + f.path +
                          "'; no result file was written: " + std::strerror(error));
        }
    }
}

// The reverse of writeRecords: folders[0] loses its record last, and each earlier removal is
// synced first. Were the first record to vanish while another remained, recovery would take a
// finished commit for one whose renames had not begun.
void removeRecords(const std::vector<const Folder*>& folders) {
    if (folders.empty()) return;
    for (std::size_t k = 1; k < folders.size(); ++k) {
        unlinkat(folders[k]->fd, kRecordName, 0);
        fsync(folders[k]->fd);
    }
    unlinkat(folders[0]->fd, kRecordName, 0);
}

// Returns false when the folder has no record and true after one has been dealt with; throws when
// the record must be left alone. The loop starts over whenever the locks were let go, since
// another run may have changed or finished the commit meanwhile.
bool recoverIn(const Folder& at, FolderLocks& locks) {
    for (;;) {
        // The record is read only with the folder locked, so that a commit still being made by a
        // live run is not mistaken for a dead one.
        locks.acquire({at});
        ReadRecord found = readRecord(at.fd);
        if (found.state == State::Absent) return false;
        if (found.state == State::Refused)
            throw Refusal(at.label + ": the folder '" + at.path + "' holds a file '" + kRecordName +
                          "' that is not a commit record of this tool (" + found.why +
                          "); it is left as it is and no result file was written");
        const Record& record = found.record;
        if (found.state == State::Torn) {
            // Cut while it was written: no rename had begun. Only the pairs of
            // this folder that were whole can be told.
            for (std::size_t i = 0; i < record.folders.size(); ++i) {
                // Matching by device and inode means that a torn record copied along with its
                // folder removes no temporaries there.
                if (record.folders[i].dev != at.dev || record.folders[i].ino != at.ino) continue;
                for (const RecordPair& p : record.pairs) {
                    if (p.folder != i) continue;
                    removeOwn(at.fd, p.temp, p.tempIno);
                    removeOwn(at.fd, p.kept, p.oldIno);
                }
            }
            unlinkat(at.fd, kRecordName, 0);
            fsync(at.fd);
            notice("discarded a commit in '" + at.path +
                   "' that was cut before its renames began: its files are as they were, the temporary files its "
                   "record named removed");
            return true;
        }
        // A whole record: every folder of it that can be reached, locked.
        std::vector<Opened> opened(record.folders.size());
        bool here = false;
        for (std::size_t i = 0; i < record.folders.size(); ++i) {
            const RecordFolder& rf = record.folders[i];
            Opened& o = opened[i];
            o.folder.dev = rf.dev;
            o.folder.ino = rf.ino;
            o.folder.path = rf.path;
            o.folder.label = at.label;
            if (rf.dev == at.dev && rf.ino == at.ino) {
                o.folder.fd = at.fd;
                o.folder.path = rf.path.empty() ? at.path : rf.path;
                o.reached = here = true;
                continue;
            }
            if (rf.path.empty()) continue;
            o.folder.fd = open(rf.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            o.own = o.folder.fd >= 0;
            // The path may now lead to a different folder, so the opened one must have the
            // recorded device and inode. If not, it is still closed at the end but otherwise not
            // touched.
            o.reached = o.own && fstat(o.folder.fd, &st) == 0 && st.st_dev == rf.dev && st.st_ino == rf.ino;
        }
        // Closes the opened folders on every way out: the return, the throw below and the continue
        // that reads the record again.
        struct Closer {
            std::vector<Opened>& all;
            ~Closer() {
                for (Opened& o : all)
                    if (o.own) close(o.folder.fd);
            }
        } closer{opened};
        if (!here)
            throw Refusal(at.label + ": the folder '" + at.path + "' holds '" + kRecordName +
                          "', the record of a cut commit in another folder (is this one a copy?); its files are not "
                          "here, so it is left as it is (remove it to write here) and no result file was written");
        std::vector<Folder> wanted;
        for (const Opened& o : opened)
            if (o.reached) wanted.push_back(o.folder);
        if (locks.acquire(wanted)) continue;  // let go meanwhile: read it again

        // The folders of this commit that still hold its record, and the
        // first folder's verdict.
        std::vector<bool> holds(opened.size(), false);
        for (std::size_t i = 0; i < opened.size(); ++i) {
            if (!opened[i].reached) continue;
            const ReadRecord r = opened[i].folder.fd == at.fd ? found : readRecord(opened[i].folder.fd);
            // A torn record counts if its header gives this commit's id, so a folder whose record
            // was cut while being written is cleaned up too. A record of another commit is not
            // touched.
            holds[i] = (r.state == State::Whole || (r.state == State::Torn && r.hasId)) && r.record.id == record.id;
        }
        const ReadRecord first = opened[0].reached ? (opened[0].folder.fd == at.fd ? found : readRecord(opened[0].folder.fd))
                                                   : ReadRecord();
        // The first folder's record is written last and removed last. Whole there, renames may
        // have begun and the set must be completed; otherwise the commit was cut before them and
        // is discarded.
        const bool forward = first.state == State::Whole && first.record.id == record.id;
        std::vector<std::string> names, done, problems;
        bool renamed = false;
        for (const RecordPair& p : record.pairs) {
            const Opened& o = opened[p.folder];
            const std::string name = shown(o.folder.path.empty() ? "?" : o.folder.path, p.name);
            names.push_back(name);
            // Say folders A and B both had records and the run died after removing B's. A's is
            // still whole, so the set goes forward: B's files count as done, and only A's pairs
            // are examined.
            if (!holds[p.folder]) {
                // Done and its record removed before the cut, or out of reach.
                if (!o.reached) problems.push_back(name + " is left as it is: its folder is gone or moved");
                else done.push_back(name);
                continue;
            }
            if (forward) {
                const std::string problem = complete(o.folder.fd, p, name, renamed);
                if (problem.empty()) done.push_back(name);
                else problems.push_back(problem);
            } else {
                removeOwn(o.folder.fd, p.temp, p.tempIno);
            }
            removeOwn(o.folder.fd, p.kept, p.oldIno);
        }
        std::vector<const Folder*> records;
        for (std::size_t i = 0; i < opened.size(); ++i)
            if (holds[i]) {
                // The renames and removals must be on disk before the record that describes them
                // goes; a power loss could otherwise keep the removal and lose a rename.
                fsync(opened[i].folder.fd);
                records.push_back(&opened[i].folder);
            }
        // The first folder's record goes last (records[0] when it holds one):
        // while it is there, the set is to be completed.
        removeRecords(records);
        std::string text;
        if (!forward)
            text = "discarded a commit that was cut before its renames began: " + listed(names) +
                   " are as they were, its temporary files removed";
        else if (!renamed && problems.empty())
            text = "removed the record of a commit that had finished its renames: " + listed(names) +
                   " hold its results";
        else if (done.empty())
            text = "could not complete a commit that was cut between its renames";
        else
            text = "completed a commit that was cut between its renames (kill -9, a crash or a power loss): " +
                   listed(done) + (done.size() == 1 ? " holds" : " hold") + " its new results";
        for (const std::string& p : problems) text += "; " + p;
        notice(text);
        return true;
    }
}

}  // namespace vhout
