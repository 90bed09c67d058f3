#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmar::cli {

// Where the program's output goes: standard output and standard error, or a
// capture in a test.
class Console {
public:
    virtual ~Console() = default;
    // The program's output; false when it could not be written.
    virtual bool writeOutput(std::string_view bytes) = 0;
    virtual void writeError(std::string_view text) = 0;
    // Whether a progress line may be drawn on the error stream.
    virtual bool errorIsTerminal() const = 0;
    // Binary output (--compile) is never written to a terminal.
    virtual bool outputIsTerminal() const = 0;
};

// The whole program after the program name: parses `args`, runs the jobs on
// a pool of threads and reports in argument order. Returns the exit status.
int runCommandLine(const std::vector<std::string>& args, Console& console);

} // namespace quillmar::cli
