#include "quillmar/RunTasks.h"

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace quillmar {
namespace {

// One runOnTaskThreads call: how many of its offers a thread runs now.
struct Call {
    unsigned running = 0;
    std::condition_variable finished;
};

struct Offer {
    void (*body)(void*, unsigned) noexcept;
    void* context;
    unsigned number;
    Call* call;
};

// The task threads. They never end: a thread parks on `offered` between
// calls, and the process's exit takes it down. The pool itself is never
// destroyed, so that no thread outlives the mutex it waits on.
class TaskThreads {
public:
    static TaskThreads& instance() {
        static TaskThreads* const threads = new TaskThreads;
        return *threads;
    }

    void run(unsigned helpers, void (*body)(void*, unsigned) noexcept, void* context) {
        Call call;
        unsigned missing = 0;
        {
            const std::lock_guard lock(mutex_);
            try {
                for (unsigned n = 1; n <= helpers; ++n) offers_.push_back({body, context, n, &call});
                missing = reserveLocked();
            } catch (const std::bad_alloc&) {
                // No room to offer them all: the calling thread does it all.
                withdrawLocked(call);
            }
        }
        offered_.notify_all();
        start(missing);
        body(context, 0);
        std::unique_lock lock(mutex_);
        // Every task is taken by now: what no thread took is not needed.
        withdrawLocked(call);
        call.finished.wait(lock, [&] { return call.running == 0; });
    }

    void prepare(unsigned helpers) {
        unsigned missing = 0;
        {
            const std::lock_guard lock(mutex_);
            if (free_ < helpers) {
                missing = static_cast<unsigned>(helpers - free_);
                free_ = helpers;
            }
        }
        start(missing);
    }

private:
    void withdrawLocked(const Call& call) {
        std::erase_if(offers_, [&](const Offer& offer) { return offer.call == &call; });
    }

    // Counts in the threads that the offers waiting want beyond those free,
    // which the caller then starts.
    unsigned reserveLocked() {
        if (free_ >= offers_.size()) return 0;
        const auto missing = static_cast<unsigned>(offers_.size() - free_);
        free_ += missing;
        return missing;
    }

    // Starts one thread, which starts the other `count - 1` before it
    // takes offers: the caller goes back to its work after one start.
    void start(unsigned count) {
        if (count == 0) return;
        try {
            std::thread([this, count] {
                startMore(count - 1);
                serve();
            }).detach();
        } catch (const std::exception&) {
            // std::system_error or std::bad_alloc: the threads there are do it all.
            refused(count);
        }
    }

    void startMore(unsigned count) {
        for (unsigned made = 0; made < count; ++made) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::exception&) {
                refused(count - made);
                return;
            }
        }
    }

    void refused(unsigned count) {
        const std::lock_guard lock(mutex_);
        free_ -= count;
    }

    [[noreturn]] void serve() {
        takeHeap();
        std::unique_lock lock(mutex_);
        for (;;) {
            offered_.wait(lock, [&] { return !offers_.empty(); });
            const Offer offer = offers_.front();
            offers_.pop_front();
            --free_;
            ++offer.call->running;
            lock.unlock();
            offer.body(offer.context, offer.number);
            lock.lock();
            ++free_;
            if (--offer.call->running == 0) offer.call->finished.notify_all();
        }
    }

    // A thread's first allocation gives it a heap of its own, which changes
    // the process's memory map and so stalls the page faults of threads at
    // work: taken here, it is done before the first task.
    static void takeHeap() {
        void* volatile first = std::malloc(1);
        std::free(first);
    }

    std::mutex mutex_;
    std::condition_variable offered_;
    std::deque<Offer> offers_;
    // Threads started or starting that run no offer.
    std::size_t free_ = 0;
};

} // namespace

void detail::runOnTaskThreads(unsigned helpers, void (*body)(void*, unsigned) noexcept, void* context) {
    TaskThreads::instance().run(helpers, body, context);
}

void prepareTaskThreads(unsigned helpers) { TaskThreads::instance().prepare(helpers); }

} // namespace quillmar
