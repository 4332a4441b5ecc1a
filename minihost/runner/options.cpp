/*
 * Turns the command line into an Options record, or throws UsageError with a message for the user.
 * One pass over the arguments sets flags, consumes option values and collects everything else as
 * positionals, whose meaning is settled only after the pass. The checks that follow run in a fixed
 * order, help, recovery, version, then an ordinary run, and each of the first three returns before
 * demands that do not apply to it. The two small parsers check values that are complete in
 * themselves, while rules that join several options wait until all arguments are read.
 */
#include "options.h"

#include <cstdlib>

#include "literal.h"

namespace vokhost {

// The extern declaration in options.h gives this const pointer external linkage; without it the
// name would be local to this file. The limits stated in the text are enforced by the functions
// below, so change both together.
const char* const kUsage =
    "Usage: vokhost MODULE [OPERAND ...] [-o FILE ...] [--results N] [--full]\n"
    "               [--lock-timeout SECONDS]\n"
    "       vokhost --recover PATH ... [--lock-timeout SECONDS]\n"
    "       vokhost --help\n"
    "       vokhost --version [MODULE]\n"
    "\n"
    "Loads the extension module MODULE, calls it once with the operands and\n"
    "writes or shows its results.\n"
    "\n"
    "OPERAND is a .npy file (format 1.0 to 3.0, C or Fortran order) or a literal:\n"
    "  2  -0  1.5e-3  Inf  -Inf  NaN  1+2i  3i  [1 2; 3 4]  [1, 2]  [1+2i 3]  []\n"
    "Negative numbers are operands, not options. A .npy file of type <f8 gives a\n"
    "real double array, <c16 a complex one; other types (<f4, <i4, |b1, ...) give\n"
    "arrays of those classes. Shape () gives 1x1, (n,) gives nx1.\n"
    "\n"
    "Options:\n"
    "  -o FILE        write the next result (Y first, then ZF) to FILE as .npy,\n"
    "                 Fortran order, <f8 or <c16; at most two\n"
    "  --results N    ask the module for N results, 0, 1 or 2 (default: the\n"
    "                 number of -o options); results without a file are discarded\n"
    "  --full         show every element of Y; without it a Y of more than 1000\n"
    "                 elements shows the first and last 3 rows, columns and pages\n"
    "  --lock-timeout SECONDS\n"
    "                 give up, with nothing changed, when another process has held\n"
    "                 a result folder's lock that long (default: wait; a wait of\n"
    "                 more than a second is shown)\n"
    "  --recover PATH ...\n"
    "                 complete a commit of result files that kill -9, a crash or\n"
    "                 a power loss cut, in the folder of each PATH (a file or a\n"
    "                 folder), and say what was done\n"
    "  --help         show this text\n"
    "  --version      print 'vokhost VERSION'; with MODULE, print\n"
    "                 'vokhost VERSION, module interface FIRST SECOND', the two\n"
    "                 numbers that the module's version query reports\n"
    "  --             end of options\n"
    "\n"
    "With no -o and no --results the module is asked for no results and the first\n"
    "one is shown as text.\n"
    "\n"
    "Result files: each is written to a temporary file beside it and renamed over\n"
    "it only when every result is written, so the set of files appears whole or\n"
    "not at all; an existing file keeps its mode and owner, a symlink is written\n"
    "through. An output that is not a regular file, or that is an operand, the\n"
    "module or another output, is refused before the module is called. A set of\n"
    "files cut between its renames (kill -9, a crash, a power loss) leaves a\n"
    "record beside them; the next run writing there, or --recover, completes it.\n"
    "\n"
    "Exit status: 0 success, 1 the module reported an error (shown on standard\n"
    "error as 'error (IDENTIFIER): MESSAGE'; no result file is written), 2 a\n"
    "problem of the runner's own (usage, a file, the module, a lock not had within\n"
    "--lock-timeout), 129, 130 or 143 stopped by SIGHUP, SIGINT or SIGTERM (the\n"
    "line says whether the result files are untouched or all new). Runs that write\n"
    "the same result files at once commit one at a time; a run whose files\n"
    "another replaced meanwhile writes nothing and exits with status 2.\n";

namespace {

// The module gives at most two results, Y and ZF.
std::int32_t parseCount(const std::string& text) {
    // The whole string must match, so "02", "+1" and an empty value are refused, and the
    // subtraction only ever sees one digit.
    if (text == "0" || text == "1" || text == "2") return text[0] - '0';
    throw UsageError("--results must be 0, 1 or 2, not '" + text + "'");
}

double parseSeconds(const std::string& text) {
    char* end = nullptr;
    // strtod does not run for empty text and end stays null; the empty test below comes first so
    // that null is not dereferenced.
    const double s = text.empty() ? -1 : std::strtod(text.c_str(), &end);
    // strtod also reads hexadecimal, infinity and NaN, which the letter search refuses: "0x10"
    // would otherwise pass as 16. Writing !(s >= 0) rejects NaN as well as negatives, and the end
    // test rejects trailing text such as "5s". "1e9" itself is accepted.
    if (text.empty() || *end != '\0' || !(s >= 0) || s > 1e9 || text.find_first_of("xXnNiI") != std::string::npos)
        throw UsageError("--lock-timeout must be a number of seconds, 0 or more, not '" + text + "'");
    return s;
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. The value is
        // taken whatever it looks like: "-o --full" names a file "--full" and leaves the full flag
        // unset.
        auto value = [&](const char* option) -> std::string {
            if (i + 1 >= argc) throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
        // A lone "-" and an empty argument count as positionals. Once options have ended, a second
        // "--" is one too.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--full") {
            options.full = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-o") {
            options.outputs.push_back(value("-o"));
        } else if (arg == "--results") {
            options.resultsGiven = true;
            options.results = parseCount(value("--results"));
        } else if (arg.compare(0, 10, "--results=") == 0) {
            options.resultsGiven = true;
            // The prefix "--results=" is 10 characters long; with nothing after it, parseCount
            // gets an empty string and throws.
            options.results = parseCount(arg.substr(10));
        } else if (arg == "--recover") {
            options.recover = true;
        } else if (arg == "--lock-timeout") {
            options.lockTimeout = parseSeconds(value("--lock-timeout"));
        } else if (arg.compare(0, 15, "--lock-timeout=") == 0) {
            options.lockTimeout = parseSeconds(arg.substr(15));
        } else {
            // Reached only when no known option matched. The parse just tells a negative literal
            // such as "-1+2i" from a mistyped option; its result is dropped and the original text
            // is kept.
            Literal literal;
            std::string why;
            if (!parseLiteral(arg, literal, why)) throw UsageError("unknown option '" + arg + "'");
            positional.push_back(arg);
        }
    }
    // Help skips the checks below, but an error thrown during the pass still wins over it.
    if (options.help) return options;
    for (const std::string& o : options.outputs)
        if (o.empty()) throw UsageError("-o needs a file name");
    // Must come before the module is split off, because here every positional is a path, including
    // the first.
    if (options.recover) {
        if (options.version || !options.outputs.empty() || options.resultsGiven || options.full)
            throw UsageError("--recover takes only paths (and --lock-timeout)");
        if (positional.empty()) throw UsageError("--recover needs a PATH");
        options.paths = positional;
        return options;
    }
    if (!positional.empty()) {
        options.module = positional.front();
        options.operands.assign(positional.begin() + 1, positional.end());
    }
    // Returns before the module check, since --version is valid without one.
    if (options.version) return options;
    if (options.module.empty()) throw UsageError("no MODULE given");
    // Needed besides the slot check below: without --results the count equals the number of files,
    // so three files would give three slots and pass there.
    if (options.outputs.size() > 2)
        throw UsageError("at most 2 -o files (Y, then ZF), not " + std::to_string(options.outputs.size()));
    const std::int32_t count = options.outputCount();
    // A count of 0 still leaves one slot, so "--results 0 -o a" is accepted, whereas "--results 1
    // -o a -o b" has 2 files for 1 slot and throws.
    const std::size_t slots = count > 1 ? static_cast<std::size_t>(count) : 1;
    if (options.outputs.size() > slots)
        throw UsageError(std::to_string(options.outputs.size()) + " -o files but --results " +
                         std::to_string(count) + " gives only " + std::to_string(slots) +
                         (slots == 1 ? " result" : " results"));
    return options;
}

}  // namespace vokhost
