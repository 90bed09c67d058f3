// Compiles one BOS file to a COB file through compileBos, the way
// `quillmar-cli --compile FILE -o OUT` does: the benchmark's driver until
// the CLI compiles, and a check of the compiler's speed apart from the CLI.
#include "quillmar/Compiler.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillmar_compile_file FILE.bos OUT.cob\n");
        return 2;
    }
    std::string source;
    if (std::FILE* f = std::fopen(argv[1], "rb")) {
        char chunk[1 << 16];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) source.append(chunk, n);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "quillmar_compile_file: %s: cannot read the file\n", argv[1]);
        return 2;
    }
    quillmar::DiagnosticList diagnostics;
    const quillmar::CompileResult result = quillmar::compileBos(source, argv[1], {}, diagnostics);
    for (const auto& d : diagnostics.items) std::cerr << d.render();
    if (!result.ok) return 1;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(result.image.data(), 1, result.image.size(), out) != result.image.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "quillmar_compile_file: %s: cannot write the file\n", argv[2]);
        return 2;
    }
    return 0;
}
