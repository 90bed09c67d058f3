#include "Reporter.h"

#include "quillmar/Codepage.h"

#include <cerrno>
#include <system_error>

namespace quillmar::cli {

std::string errorLine(std::string_view file, std::string_view message) {
    constexpr std::size_t Whole = std::string_view::npos - 1;
    std::string line(ProgramName);
    line.append(": ").append(messageTextUtf8(file, Whole)).append(": ").append(messageTextUtf8(message, Whole));
    line.append("\n");
    return line;
}

Reporter::Reporter(Console& console, std::vector<std::string> inputs, bool progress)
    : console_(console), inputs_(std::move(inputs)), progress_(progress && inputs_.size() > 1), slots_(inputs_.size()) {
}

void Reporter::writeNow(bool toOutput, std::string_view bytes) {
    if (bytes.empty()) return;
    clearProgress();
    if (!toOutput) {
        console_.writeError(bytes);
        return;
    }
    if (outputBroken_) return;
    errno = 0;
    if (!console_.writeOutput(bytes)) {
        const int reason = errno;
        outputBroken_ = true;
        console_.writeError(
            errorLine("standard output", reason ? "cannot write: " + std::generic_category().message(reason)
                                                : std::string("cannot write")));
    }
}

void Reporter::put(std::size_t index, bool toOutput, std::string_view bytes, std::unique_lock<std::mutex>& lock) {
    if (toOutput) changed_.wait(lock, [&] { return index == head_ || held_ + bytes.size() <= HeldTextLimit; });
    if (index == head_) {
        writeNow(toOutput, bytes);
        return;
    }
    // The copy is made outside the lock: fresh memory for a large text
    // costs time that the other jobs need not wait for. Only this job's own
    // thread adds to its slot, so its pieces stay in order.
    if (toOutput) held_ += bytes.size();
    lock.unlock();
    Piece piece{toOutput, {}};
    try {
        piece.bytes.assign(bytes);
    } catch (...) {
        lock.lock();
        held_ -= toOutput ? bytes.size() : 0;
        changed_.notify_all();
        throw;
    }
    lock.lock();
    if (index != head_) {
        slots_[index].pieces.push_back(std::move(piece));
        return;
    }
    // It became the head meanwhile, and what it kept before went out.
    writeNow(toOutput, piece.bytes);
    if (toOutput) held_ -= piece.bytes.size();
    changed_.notify_all();
}

void Reporter::text(std::size_t index, std::string_view bytes) {
    std::unique_lock lock(mutex_);
    put(index, true, bytes, lock);
}

void Reporter::error(std::size_t index, std::string_view message) {
    std::unique_lock lock(mutex_);
    anyFailed_ = true;
    put(index, false, errorLine(inputs_[index], message), lock);
}

void Reporter::warning(std::size_t index, std::string_view message) {
    std::unique_lock lock(mutex_);
    put(index, false, errorLine(inputs_[index], "warning: " + std::string(message)), lock);
}

void Reporter::note(std::size_t index, std::string_view line, bool failed) {
    std::unique_lock lock(mutex_);
    anyFailed_ = anyFailed_ || failed;
    put(index, false, line, lock);
}

void Reporter::finish(std::size_t index) {
    std::unique_lock lock(mutex_);
    slots_[index].done = true;
    ++finished_;
    advance();
    changed_.notify_all();
}

// Writes what the jobs at the head kept, in order, up to the first one
// still running, which then writes straight through.
void Reporter::advance() {
    while (head_ < slots_.size()) {
        Slot& slot = slots_[head_];
        for (Piece& piece : slot.pieces) {
            writeNow(piece.toOutput, piece.bytes);
            if (piece.toOutput) held_ -= piece.bytes.size();
        }
        slot.pieces.clear();
        if (!slot.done) return;
        ++head_;
    }
}

void Reporter::waitForAll() {
    std::unique_lock lock(mutex_);
    for (;;) {
        showProgress();
        if (finished_ == slots_.size()) break;
        const std::size_t seen = finished_;
        changed_.wait(lock, [&] { return finished_ != seen; });
    }
    clearProgress();
}

// "quillmar-cli: 12/40 files" on the error stream, redrawn in place and
// wiped before any other output so that lines never mix with it.
void Reporter::showProgress() {
    // A few redraws a second are enough to read, and cheap with many small files.
    const auto now = std::chrono::steady_clock::now();
    if (!progress_ ||
        (shownWidth_ != 0 && finished_ != slots_.size() && now - shownAt_ < std::chrono::milliseconds(100)))
        return;
    shownAt_ = now;
    std::string line = "\r";
    line.append(ProgramName).append(": ").append(std::to_string(finished_)).append("/");
    line.append(std::to_string(slots_.size())).append(" files");
    shownWidth_ = line.size() - 1;
    console_.writeError(line);
}

void Reporter::clearProgress() {
    if (shownWidth_ == 0) return;
    std::string blank(shownWidth_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    console_.writeError(blank);
    shownWidth_ = 0;
}

} // namespace quillmar::cli
