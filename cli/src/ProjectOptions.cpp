/*
 * Matches each job with the project file above its input and lays the user's options over that
 * file's. The list from projectFilesOf has one entry per job at the same index, empty where no
 * project applies, so callers can index it by job.
 */
#include "ProjectOptions.h"

#include "InputFile.h"

#include <map>

namespace quillmar::cli {

namespace fs = std::filesystem;

ProjectFiles projectFilesOf(const Options& options, const std::vector<Job>& jobs) {
    ProjectFiles projects(jobs.size());
    if (options.mode != Mode::Compile && options.mode != Mode::Decompile) return projects;
    std::map<fs::path, std::shared_ptr<const ProjectFileRead>> read;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // A job that already failed must not become `first`: it would never show the project
        // file's error.
        if (!jobs[i].failure.empty()) continue;
        const std::optional<fs::path> path =
            findProjectFile(isStandardInput(jobs[i].input) ? fs::path("-") : fs::path(jobs[i].input));
        if (!path) continue;
        // A new key starts as a null pointer, so only the first job under a path reads the file.
        auto& project = read[*path];
        const bool first = !project;
        if (first) project = std::make_shared<const ProjectFileRead>(readProjectFile(*path));
        projects[i] = {project, first};
    }
    return projects;
}

SettingValues settingsFor(const Options& options, const ProjectFile* project) {
    return project ? options.settings.over(project->settings) : options.settings;
}

CompileOptions compileOptionsFor(const Options& options, const ProjectFile* project) {
    CompileOptions compile;
    compile.includeDirs = options.includeDirs;
    compile.defines = options.defines;
    compile.utf8 = options.utf8;
    compile.settings = options.settings;
    return project ? overProject(std::move(compile), *project) : compile;
}

} // namespace quillmar::cli
