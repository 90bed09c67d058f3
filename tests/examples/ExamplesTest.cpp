// The bundled examples: each .cob still yields the .bos beside it, and the
// generator still lays out the same .cob bytes.

#include "RunProgram.h"
#include "quillmar/ClsCob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path ExamplesDir = QUILLMAR_EXAMPLES_DIR;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> cobNamesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".cob")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Examples, EachYieldsTheTextBesideIt)
{
    const std::vector<std::string> names = cobNamesIn(ExamplesDir);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const fs::path cob = ExamplesDir / name;
        fs::path bos = cob;
        bos.replace_extension(".bos");
        ASSERT_TRUE(fs::exists(bos)) << bos;
        quillmar::ClsCob translator;
        translator.LoadCob(cob.string());
        EXPECT_EQ(translator.TxtStr, readFile(bos)) << name;
    }
}

TEST(Examples, GeneratorStillWritesTheBundledFiles)
{
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("quillmar-examples-" + std::to_string(random()));
    ASSERT_EQ(quillmar::test::runCommand(quillmar::test::commandLine(QUILLMAR_MAKE_EXAMPLES, {dir.string()})), 0);
    const std::vector<std::string> made = cobNamesIn(dir);
    EXPECT_EQ(made, cobNamesIn(ExamplesDir));
    for (const std::string& name : made)
        EXPECT_EQ(readFile(dir / name), readFile(ExamplesDir / name)) << name << " differs; run scripts/regen-examples.sh";
    fs::remove_all(dir);
}

} // namespace
