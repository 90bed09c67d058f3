#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::cli {

struct Options {
    std::vector<std::string> inputs;
    bool utf8 = false;
    bool force = false;
    std::optional<std::string> outputFile; // -o PATH
    std::optional<std::string> outputDir;  // -d DIR
    unsigned jobs = 0;                     // -j N; 0 means one per core
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    Options options;
    std::string usageError; // empty when the arguments are usable
};

// `args` are the arguments after the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

inline constexpr std::string_view ProgramName = "quillmar-cli";
std::string_view helpText();
// The short text printed after a usage error.
std::string_view usageText();

} // namespace quillmar::cli
