#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <type_traits>

namespace quillmar {

namespace detail {

// Runs body(context, 0) on the calling thread and offers body(context, n)
// for n in [1, helpers] to the process's task threads, made once and parked
// between calls. Returns once every offer has either run to its end or,
// still untaken when the calling thread's own run ended, been withdrawn:
// the body must leave no work that only a helper would do.
void runOnTaskThreads(unsigned helpers, void (*body)(void*, unsigned) noexcept, void* context);

} // namespace detail

// Starts, in the background, task threads for up to `helpers` helpers that
// a later runTasks call finds waiting: their start then overlaps the work
// done before it.
void prepareTaskThreads(unsigned helpers);

// Runs work(task) for every task in [0, tasks) on up to `threads` threads,
// the calling one among them, each taking the next task as it comes free.
// A `work` that also takes a worker number (below max(threads, 1), one per
// thread) can keep state that a thread reuses from task to task.
// The first exception a task throws stops the others from taking more and
// is thrown again here once every thread has stopped. Threads the system
// refuses leave their tasks to the ones that started, and so do threads
// busy with other calls: nested and concurrent calls share them.
template <typename Work>
void runTasks(std::size_t tasks, unsigned threads, const Work& work) {
    struct Shared {
        Shared(std::size_t count, const Work& what) : tasks(count), work(what) {}
        std::size_t tasks;
        const Work& work;
        std::atomic<std::size_t> next{0};
        std::exception_ptr first;
        std::mutex firstLock;
    } shared(tasks, work);
    const auto worker = [](void* context, unsigned number) noexcept {
        Shared& s = *static_cast<Shared*>(context);
        try {
            for (std::size_t task; (task = s.next.fetch_add(1, std::memory_order_relaxed)) < s.tasks;) {
                if constexpr (std::is_invocable_v<const Work&, std::size_t, unsigned>)
                    s.work(task, number);
                else
                    s.work(task);
            }
        } catch (...) {
            s.next.store(s.tasks, std::memory_order_relaxed);
            const std::lock_guard lock(s.firstLock);
            if (!s.first) s.first = std::current_exception();
        }
    };
    const std::size_t pool = std::min<std::size_t>(std::max(1u, threads), tasks);
    if (pool > 1)
        detail::runOnTaskThreads(static_cast<unsigned>(pool - 1), worker, &shared);
    else
        worker(&shared, 0);
    if (shared.first) std::rethrow_exception(shared.first);
}

} // namespace quillmar
