#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace quillmar {

// Runs work(task) for every task in [0, tasks) on up to `threads` threads,
// the calling one among them, each taking the next task as it comes free.
// A `work` that also takes a worker number (below max(threads, 1), one per
// thread) can keep state that a thread reuses from task to task.
// The first exception a task throws stops the others from taking more and
// is thrown again here once every thread has stopped. Threads the system
// refuses leave their tasks to the ones that started.
template <typename Work>
void runTasks(std::size_t tasks, unsigned threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr first;
    std::mutex firstLock;
    const auto worker = [&](unsigned number) noexcept {
        try {
            for (std::size_t task; (task = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
                if constexpr (std::is_invocable_v<const Work&, std::size_t, unsigned>)
                    work(task, number);
                else
                    work(task);
            }
        } catch (...) {
            next.store(tasks, std::memory_order_relaxed);
            const std::lock_guard lock(firstLock);
            if (!first) first = std::current_exception();
        }
    };
    const std::size_t pool = std::min<std::size_t>(std::max(1u, threads), tasks);
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(pool > 0 ? pool - 1 : 0);
        for (unsigned t = 1; t < pool; ++t) helpers.emplace_back(worker, t);
    } catch (const std::exception&) {
        // std::system_error or std::bad_alloc: the threads there are do it all.
    }
    worker(0);
    for (std::thread& t : helpers) t.join();
    if (first) std::rethrow_exception(first);
}

} // namespace quillmar
