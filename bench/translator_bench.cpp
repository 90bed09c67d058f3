// Translator throughput: LoadCobImage on generated realistic images, in MB/s
// of COB input (the "text" counter is the BOS output rate).

#include "RealisticCob.h"

#include "quillmar/ClsCob.h"

#include <benchmark/benchmark.h>

namespace {

void translate(benchmark::State& state, const std::string& image) {
    std::size_t textBytes = 0;
    for (auto _ : state) {
        // The copy stands for reading the file, which LoadCob does first.
        quillmar::ClsCob cob;
        cob.LoadCobImage(image);
        textBytes = cob.TxtStr.size();
        benchmark::DoNotOptimize(cob.TxtStr.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
    state.counters["text"] = benchmark::Counter(static_cast<double>(state.iterations() * textBytes),
                                                benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

// Many units' scripts in one file of a few megabytes.
void BM_LoadCobImage_Large(benchmark::State& state) {
    static const std::string image = quillmar::bench::realisticCob(std::size_t{4} << 20);
    translate(state, image);
}
BENCHMARK(BM_LoadCobImage_Large)->Unit(benchmark::kMillisecond);

// One unit's file of a few kilobytes, as in a mod's folder.
void BM_LoadCobImage_SmallUnit(benchmark::State& state) {
    static const std::string image = quillmar::bench::smallUnitCob(7);
    translate(state, image);
}
BENCHMARK(BM_LoadCobImage_SmallUnit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
