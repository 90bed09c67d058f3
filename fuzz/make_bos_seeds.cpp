// Writes the compiler's seed corpus: a few small generated units.
#include "RandomUnit.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillmar_fuzz_bos_seeds FOLDER\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    quillmar::test::RandomUnitOptions options;
    options.helperScripts = 1;
    options.maxStatements = 3;
    options.maxDepth = 2;
    // The loop's number is both the generator's seed and part of the file's name, so seed 3 goes
    // to unit3.bos; a second run over the same folder overwrites files of these names.
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const std::string text = quillmar::test::randomUnitSource(seed, options);
        const std::string path = std::string(argv[1]) + "/unit" + std::to_string(seed) + ".bos";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        // A failed open stops the chain before fwrite gets a null stream; fclose is tested too, as
        // buffered bytes may fail to reach the disk there.
        if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "quillmar_fuzz_bos_seeds: %s: cannot write the file\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
