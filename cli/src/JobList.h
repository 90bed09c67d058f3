#pragma once

#include "CommandLine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillmar::cli {

// One file to translate and where its output goes.
struct Job {
    std::string input;            // as named on the command line or found in a folder
    std::filesystem::path output; // empty: standard output
    std::string failure;          // set when the job is known to fail before it runs
    bool outputNamed = false;     // the user named `output` with -o
};

// Expands the FILE arguments into jobs, in argument order. Folders (with -d)
// become their files of the mode's input extension (any letter case),
// recursively, in path order, each written below DIR in the same subfolder
// as it lies below the folder. Faults found here (a folder without -d, an
// unreadable folder or subfolder, a folder without such files, two inputs
// with the same output file) become jobs with `failure` set, so they are
// reported in their place among the others before anything is written.
std::vector<Job> collectJobs(const Options& options);

// True for names ending in `extension` in any letter case.
bool hasExtension(const std::filesystem::path& path, std::string_view extension);

} // namespace quillmar::cli
