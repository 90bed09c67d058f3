// Writes one large realistic BOS unit (about SIZE bytes, default 25M) for
// the compiler's measurements: the random unit generator with as many
// helper scripts as the size needs.
#include "RandomUnit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillmar_make_large_bos SIZE[K|M] OUT.bos\n");
        return 2;
    }
    char* end = nullptr;
    double size = std::strtod(argv[1], &end);
    if (*end == 'K' || *end == 'k') size *= 1024;
    if (*end == 'M' || *end == 'm') size *= 1024 * 1024;
    quillmar::test::RandomUnitOptions options;
    options.maxStatements = 10;
    // Sized from a small sample of the same shape.
    options.helperScripts = 200;
    const double perScript = static_cast<double>(quillmar::test::randomUnitSource(7, options).size()) / 200;
    options.helperScripts = static_cast<int>(size / perScript) + 1;
    const std::string text = quillmar::test::randomUnitSource(7, options);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "quillmar_make_large_bos: %s: cannot write the file\n", argv[2]);
        return 2;
    }
    return 0;
}
