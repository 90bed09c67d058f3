#include "quillmar/RunTasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillmar::test {
namespace {

TEST(RunTasks, EveryTaskRunsOnceOnAnyNumberOfThreads) {
    for (unsigned threads : {0u, 1u, 3u, 64u}) {
        std::vector<std::atomic<int>> runs(100);
        runTasks(runs.size(), threads, [&](std::size_t task) { ++runs[task]; });
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads << " threads";
    }
}

// A task's exception reaches the caller once all threads have stopped,
// whichever thread ran it, and the tasks not yet taken are left undone.
TEST(RunTasks, TheFirstExceptionIsThrownOnTheCallingThread) {
    for (unsigned threads : {1u, 4u}) {
        std::atomic<int> done{0};
        EXPECT_THROW(runTasks(1000, threads,
                              [&](std::size_t task) {
                                  if (task == 5) throw std::bad_alloc();
                                  std::this_thread::sleep_for(std::chrono::microseconds(100));
                                  ++done;
                              }),
                     std::bad_alloc);
        EXPECT_LT(done.load(), 500) << threads << " threads";
    }
    EXPECT_THROW(runTasks(3, 2, [](std::size_t) { throw std::runtime_error("each"); }), std::runtime_error);
}

// Each worker number is one thread's for the whole call, and below the
// threads asked for, on the first call and on calls that reuse threads.
TEST(RunTasks, AWorkerNumberIsOneThreadsForTheWholeCall) {
    for (unsigned threads : {1u, 6u, 6u, 15u}) {
        std::mutex lock;
        std::map<unsigned, std::thread::id> owners;
        bool shared = false, tooLarge = false;
        runTasks(300, threads, [&](std::size_t, unsigned worker) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            const std::lock_guard guard(lock);
            tooLarge = tooLarge || worker >= threads;
            const auto [at, added] = owners.emplace(worker, std::this_thread::get_id());
            shared = shared || (!added && at->second != std::this_thread::get_id());
        });
        EXPECT_FALSE(shared) << threads << " threads";
        EXPECT_FALSE(tooLarge) << threads << " threads";
        EXPECT_TRUE(owners.contains(0)) << "the calling thread works too";
    }
}

// Calls made from inside a task, and calls made side by side from threads
// of their own, share the threads and still run every task once; a task
// that waits for tasks taken before it is not left waiting.
TEST(RunTasks, NestedAndConcurrentCallsRunEveryTask) {
    constexpr std::size_t Outer = 24, Inner = 50;
    const auto nested = [&](unsigned threads) {
        std::vector<std::atomic<int>> runs(Outer * Inner);
        runTasks(Outer, threads, [&](std::size_t outer) {
            runTasks(Inner, threads, [&](std::size_t inner) { ++runs[outer * Inner + inner]; });
        });
        return std::count(runs.begin(), runs.end(), 1) == static_cast<std::ptrdiff_t>(runs.size());
    };
    EXPECT_TRUE(nested(8));
    std::vector<char> whole(6, 0);
    {
        std::vector<std::jthread> callers;
        for (std::size_t c = 0; c < whole.size(); ++c)
            callers.emplace_back([&, c] { whole[c] = nested(c % 2 == 0 ? 4 : 15) ? 1 : 0; });
    }
    EXPECT_EQ(std::count(whole.begin(), whole.end(), 1), 6);

    // The later tasks wait for every earlier one to have started.
    constexpr std::size_t First = 10;
    std::atomic<std::size_t> started{0};
    std::mutex lock;
    std::condition_variable changed;
    runTasks(2 * First, 8, [&](std::size_t task) {
        std::unique_lock guard(lock);
        if (task < First) {
            ++started;
            changed.notify_all();
        } else {
            changed.wait(guard, [&] { return started.load() == First; });
        }
    });
    EXPECT_EQ(started.load(), First);
}

} // namespace
} // namespace quillmar::test
