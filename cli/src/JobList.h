#pragma once

#include "CommandLine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillmar::cli {

// One file to translate and where its text goes.
struct Job {
    std::string input;             // as named on the command line or found in a folder
    std::filesystem::path output;  // empty: standard output
    std::string failure;           // set when the job is known to fail before it runs
};

// Expands the FILE arguments into jobs, in argument order. Folders (with -d)
// become their *.cob files (any letter case), recursively, in path order.
// Faults found here (a folder without -d, an unreadable folder, two inputs
// with the same output file) become jobs with `failure` set, so they are
// reported in their place among the others.
std::vector<Job> collectJobs(const Options& options);

// True for names ending in .cob in any letter case.
bool hasCobExtension(const std::filesystem::path& path);

} // namespace quillmar::cli
