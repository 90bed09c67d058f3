#include "JobList.h"

#include "InputFile.h"

#include "quillmar/AsciiCase.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace quillmar::cli {

namespace fs = std::filesystem;

namespace {

// Output names that the file system would take for the same file.
std::string outputKey(const fs::path& output) {
    std::string key = output.lexically_normal().generic_string();
#ifdef _WIN32
    key = asciiLowered(key); // Windows file names ignore letter case
#endif
    return key;
}

// A file found in a folder, or a subfolder that could not be read.
struct Found {
    fs::path path;
    std::string failure;
};

// Every file with `extension` below `folder`, and every subfolder that
// cannot be read, which is reported while its siblings are still searched.
// Links to folders are not followed, so a loop of links ends.
void searchFolder(const fs::path& folder, std::string_view extension, std::vector<Found>& found) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (it->is_directory(statusError) && !it->is_symlink(statusError))
            searchFolder(it->path(), extension, found);
        else if (it->is_regular_file(statusError) && hasExtension(it->path(), extension))
            found.push_back({it->path(), {}});
    }
    if (error) found.push_back({folder, "cannot read the folder: " + error.message()});
}

} // namespace

bool hasExtension(const fs::path& path, std::string_view extension) {
    return equalsIgnoringAsciiCase(path.extension().string(), extension);
}

std::vector<Job> collectJobs(const Options& options) {
    const std::string_view extension = inputExtension(options.mode);
    std::vector<Job> jobs;
    // Where each job's output lies below DIR: its folder below the searched one.
    std::vector<fs::path> subfolders;
    const auto add = [&](Job job, fs::path subfolder = {}) {
        jobs.push_back(std::move(job));
        subfolders.push_back(std::move(subfolder));
    };
    for (const std::string& input : options.inputs) {
        std::error_code error;
        if (input.empty()) {
            add({input, {}, "cannot open: empty file name"});
            continue;
        }
        if (isStandardInput(input) || !fs::is_directory(input, error)) {
            add({input, {}, {}});
            continue;
        }
        // -i and --check rewrite or read each file where it stands.
        if (!options.outputDir && !options.inPlace && !options.check) {
            add({input, {}, "is a folder; use -d DIR to translate the " + std::string(extension) + " files in it"});
            continue;
        }
        std::vector<Found> found;
        searchFolder(input, extension, found);
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
        if (found.empty()) add({input, {}, "no *" + std::string(extension) + " files in the folder or its subfolders"});
        for (Found& file : found)
            add({file.path.string(), {}, std::move(file.failure)}, file.path.lexically_relative(input).parent_path());
    }

    if (options.outputFile) {
        for (Job& job : jobs) {
            job.output = *options.outputFile;
            job.outputNamed = true;
        }
    } else if (options.outputDir) {
        std::map<std::string, std::size_t> firstWithOutput;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            Job& job = jobs[i];
            if (!job.failure.empty()) continue;
            job.output = fs::path(*options.outputDir) / subfolders[i] / fs::path(job.input).stem();
            job.output += outputExtension(options.mode);
            auto [first, isNew] = firstWithOutput.emplace(outputKey(job.output), i);
            if (!isNew)
                job.failure =
                    "not translated: " + job.output.string() + " is already the output of " + jobs[first->second].input;
        }
    }
    return jobs;
}

} // namespace quillmar::cli
