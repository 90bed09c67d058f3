#include "Runner.h"

#include "InputFile.h"
#include "OutputFile.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"
#include "quillmar/CobHeader.h"
#include "quillmar/Codepage.h"
#include "quillmar/Version.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <cerrno>
#include <system_error>
#include <thread>

namespace quillmar::cli {

namespace fs = std::filesystem;

namespace {

std::string errorLine(std::string_view file, std::string_view message)
{
    std::string line(ProgramName);
    line.append(": ").append(file).append(": ").append(message).append("\n");
    return line;
}

// "quillmar-cli: 12/40 files" on the error stream, redrawn in place. It is
// wiped before any other output so that lines never mix with it.
class ProgressLine {
public:
    ProgressLine(Console& console, bool enabled) : console_(console), enabled_(enabled) {}
    void show(std::size_t done, std::size_t total)
    {
        // A few redraws a second are enough to read, and cheap with many small files.
        const auto now = std::chrono::steady_clock::now();
        if (!enabled_ || (shownWidth_ != 0 && done != total && now - shownAt_ < std::chrono::milliseconds(100)))
            return;
        shownAt_ = now;
        std::string line = "\r";
        line.append(ProgramName).append(": ").append(std::to_string(done)).append("/");
        line.append(std::to_string(total)).append(" files");
        shownWidth_ = line.size() - 1;
        console_.writeError(line);
    }
    void clear()
    {
        if (shownWidth_ == 0)
            return;
        std::string blank(shownWidth_ + 2, ' ');
        blank.front() = blank.back() = '\r';
        console_.writeError(blank);
        shownWidth_ = 0;
    }

private:
    Console& console_;
    bool enabled_;
    std::size_t shownWidth_ = 0;
    std::chrono::steady_clock::time_point shownAt_;
};

// Results of the jobs, filled by the workers in any order and taken by the
// reporting thread in job order.
class ResultSlots {
public:
    explicit ResultSlots(std::size_t count) : slots_(count) {}

    void put(std::size_t index, JobResult result)
    {
        {
            std::lock_guard lock(mutex_);
            slots_[index] = std::move(result);
            ++finished_;
        }
        changed_.notify_one();
    }

    // Waits until the next result in order or the finished count changes;
    // moves out the results that are ready in order.
    std::vector<JobResult> takeReady(std::size_t& next, std::size_t& finished)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slots_[next].has_value() || finished_ != finished; });
        finished = finished_;
        std::vector<JobResult> ready;
        while (next < slots_.size() && slots_[next]) {
            ready.push_back(std::move(*slots_[next]));
            slots_[next].reset();
            ++next;
        }
        return ready;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<JobResult>> slots_;
    std::size_t finished_ = 0;
};

std::string refusedVersionMessage(std::int32_t version)
{
    return "refused version " + std::to_string(version) + "; accepted versions are 4 and 6";
}

// Starts up to `workerCount` threads that run the jobs and fill `results`.
// When the system grants no thread at all, the calling thread runs them.
std::vector<std::jthread> startWorkers(const std::vector<Job>& jobs, const Options& options,
                                       unsigned workerCount, ResultSlots& results,
                                       std::atomic<std::size_t>& nextJob)
{
    auto work = [&jobs, &options, &results, &nextJob] {
        for (std::size_t i; (i = nextJob++) < jobs.size();)
            results.put(i, runJob(jobs[i], options));
    };
    std::vector<std::jthread> workers;
    try {
        while (workers.size() < workerCount)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        if (workers.empty())
            work();
    }
    return workers;
}

unsigned threadsWanted(const Options& options)
{
    return options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
}

unsigned workerCountFor(const Options& options, std::size_t jobCount)
{
    return static_cast<unsigned>(std::min<std::size_t>(threadsWanted(options), std::max<std::size_t>(jobCount, 1)));
}

} // namespace

JobResult runJob(const Job& job, const Options& options, const TextSink& sink, unsigned threads)
{
    JobResult result;
    if (!job.failure.empty()) {
        result.error = job.failure;
        return result;
    }
    std::error_code existsError;
    if (!job.output.empty() && !options.force && fs::exists(job.output, existsError) &&
        !isStreamTarget(job.output)) {
        result.error = existsMessage(job.output);
        return result;
    }

    ClsCob cob;
    cob.setParallelism(threads);
    if (sink && job.output.empty()) {
        cob.setTextSink([&](std::string_view piece) { sink(options.utf8 ? cp1252ToUtf8(piece) : std::string(piece)); });
    }
    try {
        const InputFile input(job.input);
        cob.LoadCobImage(input.bytes());
        if (!CobHeader::isAcceptedVersion(cob.header().Version))
            result.error = refusedVersionMessage(cob.header().Version);
    } catch (const CobError& error) {
        result.error = error.what();
    } catch (const std::bad_alloc&) {
        result.error = "out of memory";
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    std::string text = options.utf8 ? cp1252ToUtf8(cob.TxtStr) : std::move(cob.TxtStr);

    if (job.output.empty()) {
        result.text = std::move(text); // the partial text too, as the desktop app shows it
    } else if (result.error.empty()) {
        result.error = writeFileInPlace(job.output, text, options.force);
    }
    return result;
}

int runCommandLine(const std::vector<std::string>& args, Console& console)
{
    ParsedCommandLine parsed = parseCommandLine(args);
    const Options& options = parsed.options;
    if (!parsed.usageError.empty()) {
        console.writeError(std::string(ProgramName) + ": " + parsed.usageError + "\n");
        console.writeError(usageText());
        return 2;
    }
    if (options.help) {
        console.writeOutput(helpText());
        return 0;
    }
    if (options.version) {
        console.writeOutput(std::string(ProgramName) + " " + VersionText + "\n");
        return 0;
    }

    if (options.outputDir) {
        std::error_code error;
        fs::create_directories(*options.outputDir, error);
        if (error) {
            console.writeError(errorLine(*options.outputDir, "cannot create the folder: " + error.message()));
            return 1;
        }
    }

    const std::vector<Job> jobs = collectJobs(options);
    bool anyFailed = false;
    bool outputBroken = false;
    const auto writeText = [&](std::string_view text) {
        if (text.empty() || outputBroken)
            return;
        errno = 0;
        if (!console.writeOutput(text)) {
            const int reason = errno;
            outputBroken = true;
            console.writeError(errorLine("standard output", reason ? "cannot write: " + std::generic_category().message(reason)
                                                                   : std::string("cannot write")));
        }
    };
    const auto report = [&](const JobResult& result, const Job& job) {
        writeText(result.text);
        if (!result.error.empty()) {
            anyFailed = true;
            console.writeError(errorLine(job.input, result.error));
        }
    };

    // One file: its text streams out as it is made, and is never held whole.
    if (jobs.size() == 1) {
        report(runJob(jobs[0], options, writeText, threadsWanted(options)), jobs[0]);
        return anyFailed || outputBroken ? 1 : 0;
    }

    ResultSlots results(jobs.size());
    std::atomic<std::size_t> nextJob{0};
    std::vector<std::jthread> workers =
        startWorkers(jobs, options, workerCountFor(options, jobs.size()), results, nextJob);

    ProgressLine progress(console, console.errorIsTerminal());
    for (std::size_t next = 0, finished = 0; next < jobs.size();) {
        std::size_t first = next;
        std::vector<JobResult> ready = results.takeReady(next, finished);
        for (std::size_t k = 0; k < ready.size(); ++k) {
            const JobResult& result = ready[k];
            if (!result.text.empty() || !result.error.empty())
                progress.clear();
            report(result, jobs[first + k]);
        }
        progress.show(finished, jobs.size());
    }
    progress.clear();
    return anyFailed || outputBroken ? 1 : 0;
}

} // namespace quillmar::cli
