#include "quillmar/RunTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

} // namespace
} // namespace quillmar::test
