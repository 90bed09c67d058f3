#include "InputFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include <unistd.h>

namespace fs = std::filesystem;
using quillmar::cli::readInput;

namespace {

class InputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quillmar-input-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, std::size_t size, char fill) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
        return path;
    }
    fs::path dir;
};

#ifndef _WIN32
// A large file is mapped; whoever cuts it short meanwhile leaves zeros in
// the bytes beyond its new end and the file's error, never SIGBUS.
TEST_F(InputFileTest, ALargeFileCutShortWhileMappedReadsAsZerosAndSaysSo) {
    const fs::path path = write("large.cob", std::size_t{8} << 20, '\1');
    const auto input = readInput(path.string());
    ASSERT_EQ(input.view().size(), std::size_t{8} << 20);
    EXPECT_EQ(input.changed(), "");

    fs::resize_file(path, std::size_t{1} << 20);
    const std::string_view bytes = input.view();
    const auto ones = std::accumulate(bytes.begin(), bytes.end(), std::size_t{0},
                                      [](std::size_t sum, char c) { return sum + static_cast<unsigned char>(c); });
    EXPECT_EQ(ones, std::size_t{1} << 20);
    EXPECT_EQ(input.changed(),
              "cannot read: the file was cut short while it was read (it had 8388608 bytes when opened)");
}

TEST_F(InputFileTest, AFileThatGrowsAfterItWasMappedIsThatFilesError) {
    const fs::path path = write("large.cob", std::size_t{4} << 20, 'x');
    const auto input = readInput(path.string());
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    EXPECT_EQ(input.changed(), "cannot read: the file grew while it was read (it had 4194304 bytes when opened)");
}

#endif

TEST_F(InputFileTest, ASmallFileIsCopiedAndStaysAsItWasRead) {
    const fs::path path = write("small.cob", 100, 'y');
    const auto input = readInput(path.string());
    fs::resize_file(path, 10);
    EXPECT_EQ(input.view(), std::string(100, 'y'));
    EXPECT_EQ(input.changed(), "");
}

} // namespace
