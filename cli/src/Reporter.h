#pragma once

#include "CommandLine.h"
#include "Runner.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::cli {

// Puts the jobs' standard output and messages out in job order while the
// jobs run in any order. The job at the head of the order writes straight
// through; the others keep their output until their turn, and wait once
// they hold too much, so a batch never holds every file's text at once.
class Reporter {
public:
    Reporter(Console& console, std::vector<std::string> inputs, bool progress);

    // Text for standard output from job `index`.
    void text(std::size_t index, std::string_view bytes);
    // "quillmar-cli: FILE: message" for job `index`; an error marks the run failed.
    void error(std::size_t index, std::string_view message);
    void warning(std::size_t index, std::string_view message);
    // Other lines for standard error, such as a summary or a diagnostic;
    // `failed` marks the run failed.
    void note(std::size_t index, std::string_view line, bool failed = false);
    void finish(std::size_t index);

    // Draws the progress line until every job has finished.
    void waitForAll();

    bool anyFailed() const { return anyFailed_; }
    bool outputBroken() const { return outputBroken_; }

    // Standard output kept back for later jobs, at most.
    static constexpr std::size_t HeldTextLimit = std::size_t{512} << 20;

private:
    struct Piece {
        bool toOutput;
        std::string bytes;
    };
    struct Slot {
        std::vector<Piece> pieces;
        bool done = false;
    };

    void put(std::size_t index, bool toOutput, std::string_view bytes, std::unique_lock<std::mutex>& lock);
    void writeNow(bool toOutput, std::string_view bytes);
    void advance();
    void showProgress();
    void clearProgress();

    Console& console_;
    std::vector<std::string> inputs_;
    bool progress_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t head_ = 0, finished_ = 0, held_ = 0;
    bool anyFailed_ = false, outputBroken_ = false;
    std::size_t shownWidth_ = 0;
    std::chrono::steady_clock::time_point shownAt_;
};

// "quillmar-cli: FILE: message\n", with control characters in the file
// name and the message escaped.
std::string errorLine(std::string_view file, std::string_view message);

} // namespace quillmar::cli
