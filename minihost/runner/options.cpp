#include "options.h"

#include "literal.h"

namespace vokhost {

const char* const kUsage =
    "Usage: vokhost MODULE [OPERAND ...] [-o FILE ...] [--results N] [--full]\n"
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
    "module or another output, is refused before the module is called.\n"
    "\n"
    "Exit status: 0 success, 1 the module reported an error (shown on standard\n"
    "error as 'error (IDENTIFIER): MESSAGE'; no result file is written), 2 a\n"
    "problem of the runner's own (usage, a file, the module), 129, 130 or 143\n"
    "stopped by SIGHUP, SIGINT or SIGTERM (temporary files removed; the result\n"
    "files are all old, or all new when the signal came while they were renamed\n"
    "into place). Runs that write the same result files at once commit one at a\n"
    "time; a run whose files another replaced meanwhile writes nothing and exits\n"
    "with status 2.\n";

namespace {

// The module gives at most two results, Y and ZF.
std::int32_t parseCount(const std::string& text) {
    if (text == "0" || text == "1" || text == "2") return text[0] - '0';
    throw UsageError("--results must be 0, 1 or 2, not '" + text + "'");
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* option) -> std::string {
            if (i + 1 >= argc) throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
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
            options.results = parseCount(arg.substr(10));
        } else {
            Literal literal;
            std::string why;
            if (!parseLiteral(arg, literal, why)) throw UsageError("unknown option '" + arg + "'");
            positional.push_back(arg);
        }
    }
    if (options.help) return options;
    for (const std::string& o : options.outputs)
        if (o.empty()) throw UsageError("-o needs a file name");
    if (!positional.empty()) {
        options.module = positional.front();
        options.operands.assign(positional.begin() + 1, positional.end());
    }
    if (options.version) return options;
    if (options.module.empty()) throw UsageError("no MODULE given");
    if (options.outputs.size() > 2)
        throw UsageError("at most 2 -o files (Y, then ZF), not " + std::to_string(options.outputs.size()));
    const std::int32_t count = options.outputCount();
    const std::size_t slots = count > 1 ? static_cast<std::size_t>(count) : 1;
    if (options.outputs.size() > slots)
        throw UsageError(std::to_string(options.outputs.size()) + " -o files but --results " +
                         std::to_string(count) + " gives only " + std::to_string(slots) +
                         (slots == 1 ? " result" : " results"));
    return options;
}

}  // namespace vokhost
