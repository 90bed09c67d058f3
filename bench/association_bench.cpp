// One start's association (AssociateFileType, four keys) on a store that
// already holds many keys of other programs, as a fresh RegistryStore each
// time, the way every start of the app makes one.
#include <quillmar/RegistryStore.h>
#include <quillmar/modRegistry.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void BM_AssociateOnStore(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmar-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path folder = pattern;
    const auto store = folder / "registry.reg";
    {
        std::ofstream out(store, std::ios::binary);
        out << "REGEDIT4\n\n";
        for (int i = 0; i < state.range(0); ++i)
            out << "[HKEY_CLASSES_ROOT\\Other.Program" << i << "\\shell\\open\\command]\n@=\"other " << i
                << " %1\"\n\n";
    }
    for (auto _ : state) {
        quillmar::RegistryStore registry(store, folder / "data");
        if (!quillmar::AssociateFileType(registry, "cob", "/usr/bin/quillmar", "", "Cob 2 Bos", "Cob -> Bos"))
            state.SkipWithError("the association failed");
    }
    state.counters["keys"] = static_cast<double>(state.range(0));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AssociateOnStore)->Arg(100)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
