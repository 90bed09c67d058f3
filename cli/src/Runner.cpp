#include "Runner.h"

#include "CommandLine.h"
#include "InputFile.h"
#include "JobList.h"
#include "OutputFile.h"
#include "ProjectOptions.h"
#include "Reporter.h"
#include "TextEncoder.h"

#include "quillmar/CobError.h"
#include "quillmar/Codepage.h"
#include "quillmar/Pipeline.h"
#include "quillmar/RunTasks.h"
#include "quillmar/TextLimit.h"
#include "quillmar/Version.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace quillmar::cli {

namespace fs = std::filesystem;

namespace {

// Inputs held in memory at once, at most; a larger file runs alone.
constexpr std::uint64_t InputBudget = std::uint64_t{1} << 30;

// An output file that could not be written: ends the job's translation.
struct OutputFailure {
    std::string message;
};

// Hands out the jobs in order, each once the inputs of the jobs running
// beside it leave room for its own. Jobs are admitted strictly in order, so
// the job at the head of the report order never waits for a later one.
class Dispatcher {
public:
    explicit Dispatcher(const std::vector<Job>& jobs) : jobs_(jobs) {}

    struct Turn {
        std::size_t index;
        std::uint64_t bytes;
    };
    std::optional<Turn> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !admitting_; });
        if (next_ >= jobs_.size()) return std::nullopt;
        const Turn turn{next_++, expectedInputSize(jobs_[next_ - 1].input)};
        admitting_ = true;
        changed_.wait(lock, [&] { return inUse_ == 0 || inUse_ + turn.bytes <= InputBudget; });
        admitting_ = false;
        inUse_ += turn.bytes;
        changed_.notify_all();
        return turn;
    }
    void release(const Turn& turn) {
        std::lock_guard lock(mutex_);
        inUse_ -= turn.bytes;
        changed_.notify_all();
    }

private:
    const std::vector<Job>& jobs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::uint64_t inUse_ = 0;
    bool admitting_ = false;
};

class JobRunner {
public:
    JobRunner(const Options& options, Reporter& reporter, ProjectFiles projects)
        : options_(options), reporter_(reporter), projects_(std::move(projects)) {}

    // The run's only job: its input's mapping is left to the process's exit.
    void runAlone(const Job& job, unsigned threads) {
        alone_ = true;
        run(job, 0, threads);
    }

    void run(const Job& job, std::size_t index, unsigned threads) {
        try {
            runChecked(job, index, threads);
        } catch (const std::bad_alloc&) {
            reporter_.error(index, "out of memory");
        } catch (const std::exception& error) {
            reporter_.error(index, error.what());
        }
        reporter_.finish(index);
    }

private:
    void runChecked(const Job& job, std::size_t index, unsigned threads) {
        if (!job.failure.empty()) {
            reporter_.error(index, job.failure);
            return;
        }
        if (options_.mode == Mode::Format && (options_.inPlace || options_.check)) {
            reformat(job, index);
            return;
        }
        OutputFile file;
        if (!job.output.empty()) {
            std::error_code error;
            if (!job.outputNamed) fs::create_directories(job.output.parent_path(), error);
            if (error) {
                reporter_.error(index, "cannot create the folder " + job.output.parent_path().string() + ": " +
                                           error.message());
                return;
            }
            const std::string refusal = file.open(job.output, isStandardInput(job.input) ? std::string() : job.input,
                                                  options_.force, job.outputNamed);
            if (!refusal.empty()) {
                reporter_.error(index, refusal);
                return;
            }
        }
        const auto emit = [&](std::string_view bytes) {
            if (job.output.empty()) {
                reporter_.text(index, bytes);
            } else if (std::string failure = file.write(bytes); !failure.empty()) {
                throw OutputFailure{std::move(failure)};
            }
        };

        std::string failure;
        try {
            const ProjectFileRead* read = projects_[index].read.get();
            if (read && read->error) {
                // In full once; the other inputs below it point there.
                if (projects_[index].first)
                    reporter_.note(index, read->error->render(), true);
                else
                    reporter_.error(index, "not translated: its project file " + read->error->place.name +
                                               " has an error (shown above)");
                return;
            }
            // The decompiler runs on every thread it is given: they start
            // while the file is read and looked through.
            if (options_.mode == Mode::Decompile && threads > 1) prepareTaskThreads(threads - 1);
            InputBytes input = readInput(job.input);
            if (alone_) input.leaveMappingToExit();
            const std::string_view image = input.view();
            failure = translateJob(image, job, index, threads, read ? &read->project : nullptr, emit);
            // A mapped file cut short meanwhile was read as zeros: that
            // text is not the file's.
            if (std::string changed = input.changed(); !changed.empty()) failure = std::move(changed);
        } catch (const CobError& error) {
            failure = error.what();
        } catch (const OutputFailure& error) {
            failure = error.message;
        }
        if (failure == ReportedFailure) return; // the output file is dropped with `file`
        if (failure.empty() && !job.output.empty()) failure = file.commit();
        if (!failure.empty()) reporter_.error(index, failure);
    }

    // A failure whose messages are out already (a compiler's diagnostics).
    static constexpr std::string_view ReportedFailure{"\0", 1};

    void reportDiagnostics(std::size_t index, const std::vector<Diagnostic>& diagnostics) {
        for (const Diagnostic& diagnostic : diagnostics) {
            const bool error = diagnostic.severity == Severity::Error;
            if (diagnostic.place.kind == DiagnosticPlace::Kind::Source)
                reporter_.note(index, diagnostic.render(), error); // as compilers show them
            else if (error)
                reporter_.error(index, diagnostic.describe());
            else
                reporter_.warning(index, diagnostic.describe());
        }
    }

    // -i and --check: the file laid out anew in memory, then rewritten only
    // when that changes it, by renaming a new file into its place.
    void reformat(const Job& job, std::size_t index) {
        std::string failure;
        try {
            const InputBytes input = readInput(job.input);
            std::string text;
            failure =
                translateJob(input.view(), job, index, 1, nullptr, [&](std::string_view piece) { text += piece; });
            if (!failure.empty() || text == input.view()) {
                if (!failure.empty() && failure != ReportedFailure) reporter_.error(index, failure);
                return;
            }
            if (options_.check) {
                reporter_.error(index, "would be reformatted");
                return;
            }
            OutputFile file;
            failure = file.open(job.input, {}, true, false);
            if (failure.empty()) failure = file.write(text);
            if (failure.empty()) failure = file.commit();
        } catch (const CobError& error) {
            failure = error.what();
        }
        if (!failure.empty()) reporter_.error(index, failure);
    }

    // Translates `input` by the mode and hands what it makes to `emit` in
    // pieces; returns what went wrong, if anything (what was made up to the
    // fault has been emitted).
    template <typename Emit>
    std::string translateJob(std::string_view input, const Job& job, std::size_t index, unsigned threads,
                             const ProjectFile* project, const Emit& emit) {
        TranslateRequest request;
        request.mode = options_.mode;
        request.input = input;
        request.fileName = isStandardInput(job.input) ? "-" : job.input;
        request.threads = threads;
        request.verify = options_.verify;
        request.settings = settingsFor(options_, project);
        request.compile = compileOptionsFor(options_, project);

        // Text goes out as it is made, converted for a terminal where asked;
        // a COB file as it is.
        const bool convert =
            options_.mode != Mode::Compile && options_.mode != Mode::Format && (options_.utf8 || options_.lf);
        TextEncoder encoder(options_.utf8, options_.lf, DefaultTextLimit);
        std::string bytes;
        const TextOut out = [&](std::string_view piece) {
            if (!convert) return emit(piece);
            try {
                emit(encoder.encoded(piece, bytes));
            } catch (const CobError&) {
                emit(bytes);
                throw;
            }
        };
        DiagnosticList diagnostics;
        TranslateOutcome outcome;
        std::string failure;
        try {
            outcome = translate(request, out, diagnostics);
            failure = outcome.failureReported ? std::string(ReportedFailure) : outcome.failure;
            if (convert) {
                bytes.clear();
                encoder.finish(bytes);
                emit(bytes);
            }
        } catch (const CobError& error) {
            if (failure.empty()) failure = error.what();
        }
        reportDiagnostics(index, diagnostics.items);
        if (options_.verbose && options_.mode == Mode::Decompile && outcome.failure.empty()) {
            const DecompileResult& result = outcome.decompiled;
            reporter_.note(index, messageTextUtf8(job.input, std::string_view::npos - 1) + ": " +
                                      describeResult(result) + "\n");
            const std::lock_guard lock(totalsMutex_);
            ++files_;
            totals_.scripts += result.scripts;
            totals_.exact += result.exact;
            totals_.equivalent += result.equivalent;
            totals_.notRebuilt += result.notRebuilt;
            totals_.verified = result.verified;
        }
        return failure;
    }

public:
    // The line that sums up a batch of `jobs` decompiled files.
    std::string summary(std::size_t jobs) const {
        std::string line = std::to_string(jobs) + (jobs == 1 ? " file" : " files");
        if (jobs > files_) line += ", " + std::to_string(jobs - files_) + " not translated";
        return line + ": " + describeResult(totals_, false) + "\n";
    }

private:
    const Options& options_;
    Reporter& reporter_;
    ProjectFiles projects_;
    bool alone_ = false;
    std::mutex totalsMutex_;
    std::size_t files_ = 0;
    DecompileResult totals_;
};

unsigned threadCap() { return 4 * std::max(1u, std::thread::hardware_concurrency()); }

unsigned threadsWanted(const Options& options) {
    const unsigned wanted = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    return std::min(wanted, threadCap());
}

// Runs the jobs on up to `workerCount` threads; when the system grants no
// thread at all, the calling thread runs them.
void runJobs(const std::vector<Job>& jobs, unsigned workerCount, JobRunner& runner, Reporter& reporter) {
    Dispatcher dispatcher(jobs);
    auto work = [&] {
        while (const auto turn = dispatcher.take()) {
            runner.run(jobs[turn->index], turn->index, 1);
            dispatcher.release(*turn);
        }
    };
    std::vector<std::jthread> workers;
    try {
        while (workers.size() < workerCount) workers.emplace_back(work);
    } catch (const std::system_error&) {
        if (workers.empty()) work();
    }
    reporter.waitForAll();
}

// Temporary files that killed runs left in the folders this run writes to.
void removeStaleTemporariesOf(const std::vector<Job>& jobs) {
    std::set<fs::path> folders;
    for (const Job& job : jobs) {
        std::error_code error;
        const fs::file_status status = fs::status(job.output, error);
        // A device or FIFO given to -o is written to in place: no temporaries beside it.
        if (!job.output.empty() && !fs::is_character_file(status) && !fs::is_block_file(status) &&
            !fs::is_fifo(status) && !fs::is_socket(status))
            folders.insert(job.output.parent_path().empty() ? fs::path(".") : job.output.parent_path());
    }
    for (const fs::path& folder : folders) removeStaleTemporaries(folder);
}

} // namespace

int runCommandLine(const std::vector<std::string>& args, Console& console) {
    ParsedCommandLine parsed = parseCommandLine(args);
    const Options& options = parsed.options;
    // COB files are binary: on standard output only one, and never on a terminal.
    const bool compileToOutput = parsed.usageError.empty() && !options.help && !options.version &&
                                 options.mode == Mode::Compile && !options.outputFile && !options.outputDir;
    if (compileToOutput && console.outputIsTerminal())
        parsed.usageError = "--compile writes a binary COB file; give -o PATH or -d DIR, or redirect the output";
    else if (compileToOutput && options.inputs.size() > 1)
        parsed.usageError = "--compile writes one FILE to standard output; give -d DIR for several";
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
    removeStaleTemporariesOf(jobs);
    std::vector<std::string> inputs;
    inputs.reserve(jobs.size());
    for (const Job& job : jobs) inputs.push_back(job.input);
    Reporter reporter(console, std::move(inputs), console.errorIsTerminal());
    JobRunner runner(options, reporter, projectFilesOf(options, jobs));
    // One file gets every thread, to translate in stretches side by side.
    if (jobs.size() == 1)
        runner.runAlone(jobs[0], threadsWanted(options));
    else
        runJobs(jobs, static_cast<unsigned>(std::min<std::size_t>(threadsWanted(options), jobs.size())), runner,
                reporter);
    if (options.verbose && jobs.size() > 1) console.writeError(runner.summary(jobs.size()));
    return reporter.anyFailed() || reporter.outputBroken() ? 1 : 0;
}

} // namespace quillmar::cli
