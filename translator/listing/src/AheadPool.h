#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmar {

// Makes results 0, 1, ... count - 1 on threads of its own, at most `window`
// ahead of the caller, who takes them in order. A result's slot is used
// again once its result has been given back, so that its buffers keep
// their memory from one result to the next: fresh memory costs page faults,
// and memory given back to the system costs every thread a flush of its
// address translations.
template <typename Result>
class AheadPool {
public:
    using Make = std::function<void(std::size_t, Result&)>;

    // Starts up to `threads` threads; those the system refuses are not
    // needed, but with none at all started() is false and nothing is made.
    AheadPool(std::size_t count, unsigned threads, std::size_t window, Make make)
        : make_(std::move(make)), count_(count), slots_(window ? window : 1) {
        try {
            for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            // std::system_error or std::bad_alloc: the threads there are make them all
        }
    }

    AheadPool(const AheadPool&) = delete;
    AheadPool& operator=(const AheadPool&) = delete;

    // Stops the threads, waiting for the results being made.
    ~AheadPool() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    bool started() const { return !workers_.empty(); }

    // Result k, the next in order, once it is made; what making it threw is
    // thrown here.
    Result& take(std::size_t k) {
        Slot& slot = slots_[k % slots_.size()];
        std::unique_lock lock(mutex_);
        made_.wait(lock, [&] { return slot.made; });
        if (slot.error) std::rethrow_exception(slot.error);
        return slot.result;
    }

    // Gives the result taken last back, for its slot to be used again.
    void giveBack() {
        {
            const std::lock_guard lock(mutex_);
            slots_[taken_ % slots_.size()].made = false;
            ++taken_;
        }
        wake_.notify_one(); // one slot is free: one thread can go on
    }

private:
    struct Slot {
        Result result;
        std::exception_ptr error;
        bool made = false;
    };

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || next_ == count_ || next_ < taken_ + slots_.size(); });
            if (stop_ || next_ == count_) return;
            const std::size_t k = next_++;
            Slot& slot = slots_[k % slots_.size()];
            lock.unlock();
            slot.error = nullptr;
            try {
                make_(k, slot.result);
            } catch (...) {
                slot.error = std::current_exception();
            }
            lock.lock();
            slot.made = true;
            made_.notify_one(); // only the taker waits for it
        }
    }

    Make make_;
    const std::size_t count_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, made_;
    std::size_t next_ = 0, taken_ = 0;
    bool stop_ = false;
};

} // namespace quillmar
