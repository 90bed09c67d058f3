#include "JobList.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

namespace quillmar::cli {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Output names that the file system would take for the same file.
std::string outputKey(const fs::path& output)
{
    std::string key = output.lexically_normal().generic_string();
#ifdef _WIN32
    key = lowerAscii(key); // Windows file names ignore letter case
#endif
    return key;
}

// The .cob files under `folder`, sorted so that runs are reproducible.
std::vector<fs::path> cobFilesUnder(const fs::path& folder, std::error_code& error)
{
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (it->is_regular_file(statusError) && hasCobExtension(it->path()))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

bool hasCobExtension(const fs::path& path)
{
    return lowerAscii(path.extension().string()) == ".cob";
}

std::vector<Job> collectJobs(const Options& options)
{
    std::vector<Job> jobs;
    for (const std::string& input : options.inputs) {
        std::error_code error;
        if (input.empty()) {
            jobs.push_back({input, {}, "cannot open: empty file name"});
            continue;
        }
        if (!fs::is_directory(input, error)) {
            jobs.push_back({input, {}, {}});
            continue;
        }
        if (!options.outputDir) {
            jobs.push_back({input, {}, "is a folder; use -d DIR to translate the .cob files in it"});
            continue;
        }
        std::vector<fs::path> files = cobFilesUnder(input, error);
        for (const fs::path& file : files)
            jobs.push_back({file.string(), {}, {}});
        if (error)
            jobs.push_back({input, {}, "cannot read the folder: " + error.message()});
    }

    if (options.outputFile) {
        for (Job& job : jobs)
            job.output = *options.outputFile;
    } else if (options.outputDir) {
        std::map<std::string, std::size_t> firstWithOutput;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            Job& job = jobs[i];
            if (!job.failure.empty())
                continue;
            job.output = fs::path(*options.outputDir) / fs::path(job.input).stem();
            job.output += ".bos";
            auto [first, isNew] = firstWithOutput.emplace(outputKey(job.output), i);
            if (!isNew)
                job.failure = "not translated: " + job.output.string() + " is already the output of " +
                              jobs[first->second].input;
        }
    }
    return jobs;
}

} // namespace quillmar::cli
