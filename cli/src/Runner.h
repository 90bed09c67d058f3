#pragma once

#include "CommandLine.h"
#include "JobList.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::cli {

// Where the program's output goes: standard output and standard error, or a
// capture in a test.
class Console {
public:
    virtual ~Console() = default;
    // The translated text; false when it could not be written.
    virtual bool writeOutput(std::string_view bytes) = 0;
    virtual void writeError(std::string_view text) = 0;
    // Whether a progress line may be drawn on the error stream.
    virtual bool errorIsTerminal() const = 0;
};

struct JobResult {
    std::string text;  // for standard output; empty when written to a file
    std::string error; // empty when the file was translated and written
};

// Receives text for standard output as it is made.
using TextSink = std::function<void(std::string_view)>;

// Translates one file, on up to `threads` threads, and when it has an output
// file, writes it there. Text for standard output goes to `sink` in pieces
// when one is given, and the rest (all of it without a sink) comes back in
// the result.
JobResult runJob(const Job& job, const Options& options, const TextSink& sink = {}, unsigned threads = 1);

// The whole program after the program name: parses `args`, runs the jobs on
// a pool of threads and reports in argument order. Returns the exit status.
int runCommandLine(const std::vector<std::string>& args, Console& console);

} // namespace quillmar::cli
