// The runner's command line:
//   vokhost MODULE [OPERAND ...] [-o FILE ...] [--results N] [--full] [--lock-timeout S]
//   vokhost --recover PATH ... [--lock-timeout S]
//   vokhost --help
//   vokhost --version [MODULE]
// Options may stand anywhere. An argument that starts with '-' but reads as
// a number (-0, -Inf, -1+2i) is an operand; '--' ends the options.
#ifndef MINIHOST_RUNNER_OPTIONS_H
#define MINIHOST_RUNNER_OPTIONS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vokhost {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool help = false;
    bool version = false;
    bool full = false;                  // show every element
    std::string module;                 // empty when not given
    std::vector<std::string> operands;  // in order
    std::vector<std::string> outputs;   // one file per result, in order
    bool resultsGiven = false;
    std::int32_t results = 0;
    bool recover = false;               // complete the cut commits in the folders of `paths`
    std::vector<std::string> paths;
    double lockTimeout = -1;            // seconds; -1 waits as long as it takes

    // The number of results asked of the module.
    std::int32_t outputCount() const {
        return resultsGiven ? results : static_cast<std::int32_t>(outputs.size());
    }
};

// Throws UsageError naming the argument at fault.
Options parseOptions(int argc, const char* const* argv);

extern const char* const kUsage;

}  // namespace vokhost

#endif
