// The bundled examples: each .cob is what the compiler makes of the .bos
// beside it, yields the .listing beside it, and decompiles to source that
// compiles back to the same bytes.

#include "quillmar/ClsCob.h"
#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path ExamplesDir = QUILLMAR_EXAMPLES_DIR;

// Binary mode keeps CR LF as it is, so that comparisons are made byte for byte.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The order of directory_iterator is unspecified; sorting makes runs and their failure output
// repeatable.
std::vector<fs::path> examples() {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(ExamplesDir))
        if (entry.path().extension() == ".cob") names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the path by value because replace_extension changes it in place.
fs::path beside(fs::path cob, const char* extension) { return cob.replace_extension(extension); }

std::string compiled(const std::string& source, const fs::path& path, const std::string& name) {
    quillmar::DiagnosticList diagnostics;
    const quillmar::CompileResult result = quillmar::compileBos(source, path.generic_string(), {}, diagnostics);
    // ASSERT cannot be used in a function that returns a value, so after a failure the image is
    // still returned and compared.
    EXPECT_TRUE(result.ok) << name << ": " << (diagnostics.items.empty() ? "" : diagnostics.items[0].render());
    // A mere warning fails the example too.
    EXPECT_EQ(diagnostics.items.size(), 0u) << name;
    return result.image;
}

TEST(Examples, EachIsTheCompileOfTheSourceBesideIt) {
    const std::vector<fs::path> cobs = examples();
    // The other loops would pass over an empty list without checking anything; this count catches
    // missing examples and must change when one is added.
    ASSERT_EQ(cobs.size(), 4u);
    for (const fs::path& cob : cobs) {
        const fs::path bos = beside(cob, ".bos");
        EXPECT_EQ(compiled(readFile(bos), bos, bos.filename().string()), readFile(cob))
            << cob.filename().string() << " differs; run scripts/regen-examples.sh";
    }
}

TEST(Examples, EachYieldsTheListingBesideIt) {
    for (const fs::path& cob : examples()) {
        quillmar::ClsCob translator;
        translator.LoadCob(cob.string());
        EXPECT_EQ(translator.TxtStr, readFile(beside(cob, ".listing"))) << cob.filename().string();
    }
}

TEST(Examples, TheAircraftPlaysSoundsSoItIsVersionSix) {
    // The version is read from the image's first byte.
    EXPECT_EQ(readFile(ExamplesDir / "aircraft.cob")[0], 6);
    EXPECT_EQ(readFile(ExamplesDir / "tank.cob")[0], 4);
}

TEST(Examples, EachDecompilesToSourceThatCompilesBack) {
    for (const fs::path& cob : examples()) {
        const std::string image = readFile(cob);
        const quillmar::DecompileResult source = quillmar::decompileCob(image);
        EXPECT_EQ(compiled(source.text, cob.filename(), cob.filename().string()), image) << source.text;
    }
}

} // namespace
