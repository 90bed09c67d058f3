#pragma once

#include "CommandLine.h"
#include "JobList.h"

#include "quillmar/Compiler.h"
#include "quillmar/ProjectFile.h"

#include <memory>
#include <vector>

namespace quillmar::cli {

// The project file a job's input falls under, read once for all the inputs
// below its folder; none for the modes that take no settings. `first`:
// this is the first job under it, which shows a bad file's error in full.
struct JobProject {
    std::shared_ptr<const ProjectFileRead> read;
    bool first = false;
};
using ProjectFiles = std::vector<JobProject>;
ProjectFiles projectFilesOf(const Options& options, const std::vector<Job>& jobs);

// The user's settings over the project file's (when there is one).
SettingValues settingsFor(const Options& options, const ProjectFile* project);

// The compiler's options for one source besides the settings: the user's
// first, then the project file's include folders (searched after -I) and
// definitions (a name the user defines keeps the user's text).
CompileOptions compileOptionsFor(const Options& options, const ProjectFile* project);

} // namespace quillmar::cli
