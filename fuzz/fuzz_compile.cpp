// Any text compiles to a COB image or to diagnostics, never a crash, and
// compiling it again gives the same answer. An image that comes out reads
// back through the format layer. Includes are answered from memory (one
// small file, and nothing else exists), and once more from the disk, through
// the reader quillmar-cli and the app use, over a small tree of headers with
// a guarded one, a folder and a FIFO among them. The first byte also chooses
// the settings of the run (it stays part of the source).
#include "quillmar/CobView.h"
#include "quillmar/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Answer {
    bool ok = false;
    std::string image;
    std::string diagnostics;
};

// Bits 0-1 the tail (or none), then logic, rounding, linear, circle and
// whether the code before ended in RETURN.
void chooseSettings(std::uint8_t bits, quillmar::CompileOptions& options) {
    quillmar::SettingValues& s = options.settings;
    if (bits & 3) s.tail = static_cast<quillmar::Tail>((bits & 3) - 1);
    if (bits & 4) s.logic = quillmar::Logic::Flat;
    if (bits & 8) s.rounding = quillmar::Rounding::Nearest;
    if (bits & 16) s.linear = 65536;
    if (bits & 32) s.circle = 65535;
    options.previousEndsInReturn = (bits & 64) != 0;
}

// The tree the disk-backed compile reads its includes from, made once per
// process and removed at its exit.
const std::filesystem::path& includeTree() {
    static const std::filesystem::path tree = [] {
        namespace fs = std::filesystem;
        const fs::path root = fs::temp_directory_path() / ("quillmar-fuzz-includes-" + std::to_string(::getpid()));
        fs::create_directories(root / "inc" / "sub.h");
        const auto write = [&](const char* name, const char* text) { std::ofstream(root / name) << text; };
        write("sig.h", "#define SIG_AIM 2\npiece extra;\n");
        write("guard.h", "#ifndef GUARD_H\n#define GUARD_H\n#define TWICE(x) x x\n#include \"inc/deep.h\"\n#endif\n");
        write("inc/deep.h", "#include \"../sig.h\"\n#if SIG_AIM > 1 && defined GUARD_H\npiece deep;\n#endif\n");
        write("self.h", "#include \"self.h\"\n");
        ::mkfifo((root / "pipe.h").c_str(), 0644);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(includeTree(), ignored);
        });
        return root;
    }();
    return tree;
}

Answer compile(const std::string& source, bool fromDisk) {
    quillmar::CompileOptions options;
    if (!source.empty()) chooseSettings(static_cast<std::uint8_t>(source[0]), options);
    if (!fromDisk)
        options.readFile = [](const std::string& path) -> std::optional<std::string> {
            if (path == "sig.h") return std::string("#define SIG_AIM 2\npiece extra;\n");
            return std::nullopt;
        };
    options.defines = {{"FUZZ", ""}};
    quillmar::DiagnosticList diagnostics;
    const std::string name = fromDisk ? (includeTree() / "fuzz.bos").string() : "fuzz.bos";
    const quillmar::CompileResult result = quillmar::compileBos(source, name, options, diagnostics);
    Answer answer;
    answer.ok = result.ok;
    answer.image = result.image;
    for (const auto& d : diagnostics.items) answer.diagnostics += d.render();
    if (result.ok != (diagnostics.errorCount() == 0) || result.ok == result.image.empty()) {
        std::fprintf(stderr, "ok is %d with %zu errors and %zu image bytes\n", result.ok, diagnostics.errorCount(),
                     result.image.size());
        std::abort();
    }
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const Answer first = compile(source, false);
    const Answer second = compile(source, false);
    if (first.ok != second.ok || first.image != second.image || first.diagnostics != second.diagnostics) {
        std::fprintf(stderr, "the second compile differs\nfirst:\n%s\nsecond:\n%s\n", first.diagnostics.c_str(),
                     second.diagnostics.c_str());
        std::abort();
    }
    if (first.ok) (void)quillmar::CobView::read(first.image); // throws, and so fails, when it cannot be read
    const Answer disk = compile(source, true);
    if (disk.ok) (void)quillmar::CobView::read(disk.image);
    return 0;
}
