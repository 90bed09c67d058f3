#pragma once

#include "quillmar/Pipeline.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar::cli {

using Mode = quillmar::Mode;

struct Options {
    Mode mode = Mode::Listing;
    std::vector<std::string> inputs;
    bool utf8 = false;
    bool lf = false;
    bool force = false;
    bool verify = true;                                       // --no-verify turns it off (--decompile)
    bool verbose = false;                                     // -v
    bool inPlace = false;                                     // -i (--format)
    bool check = false;                                       // --check (--format)
    std::optional<std::string> outputFile;                    // -o PATH
    std::optional<std::string> outputDir;                     // -d DIR
    unsigned jobs = 0;                                        // -j N; 0 means one per core
    std::vector<std::string> includeDirs;                     // -I DIR (--compile)
    std::vector<std::pair<std::string, std::string>> defines; // -D NAME[=TEXT] (--compile)
    SettingValues settings;                                   // --set KEY=VALUE (--compile, --decompile)
    bool settingsGiven = false;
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

// What each mode reads and writes: the extension of the files searched in a
// folder and of the files written with -d.
std::string_view inputExtension(Mode mode);
std::string_view outputExtension(Mode mode);

} // namespace quillmar::cli
