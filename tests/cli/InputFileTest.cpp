/*
 * Pins down how input bytes are read and how trouble with them surfaces. Files go through
 * readInput by path, streams through readStream on an open descriptor; both give an object whose
 * view() holds the bytes. A file altered after opening does not throw: the caller has to ask
 * changed(), which is empty as long as nothing went wrong. Exceeding a stream's limit does throw,
 * as CobError.
 */
#include "InputFile.h"

#include "quillmar/CobError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include <fcntl.h>

#include <unistd.h>

namespace fs = std::filesystem;
using quillmar::cli::readInput;
using quillmar::cli::readStream;

namespace {

// The process id in the folder name keeps test processes running at the same time out of each
// other's files. TearDown removes the folder with its contents, so tests need not delete what they
// write.
class InputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quillmar-input-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, std::size_t size, char fill) {
        const fs::path path = dir / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it, so the file has its full size before a test opens it.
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

    // The cut comes before any byte is looked at. Since each original byte is 1, the sum counts
    // the survivors: 1 MiB of ones, with the 7 MiB beyond the new end adding nothing.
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
    // With 90 of the 100 bytes gone from disk, a view that still depended on the file could not
    // match.
    fs::resize_file(path, 10);
    EXPECT_EQ(input.view(), std::string(100, 'y'));
    EXPECT_EQ(input.changed(), "");
}

#ifndef _WIN32
// A stream has no size to check first: it is read up to the limit and one
// byte more, whose arrival is the error.
TEST_F(InputFileTest, AStreamIsReadWholeUpToItsLimitAndNoFurther) {
    struct Case {
        std::size_t size, limit;
        bool fits;
    };
    // Across the first room (64 KiB) and from a string into a region (2 MiB).
    const Case cases[] = {{0, 10, true},
                          {10, 10, true},
                          {11, 10, false},
                          {100000, 100000, true},
                          {100001, 100000, false},
                          {5u << 20, 8u << 20, true},
                          {(3u << 20) + 1, 3u << 20, false}};
    for (const Case& c : cases) {
        std::string bytes(c.size, '\0');
        // Multiples of 7 alone repeat every 256 bytes; adding i / 251 shifts the pattern, so
        // misplaced blocks show. Index 0 gives 0, while index 256 gives 1792 + 1, which is 1 as a
        // byte.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        std::ofstream(dir / "stream", std::ios::binary) << bytes;
        const int fd = ::open((dir / "stream").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        try {
            const auto input = readStream(fd, c.limit);
            // Reaching this line means nothing was thrown, so an oversized case fails here; the
            // handler makes the opposite check.
            EXPECT_TRUE(c.fits) << c.size;
            EXPECT_TRUE(input.view() == bytes) << c.size;
        } catch (const quillmar::CobError& error) {
            EXPECT_FALSE(c.fits) << c.size;
            EXPECT_EQ(std::string(error.what()),
                      "cannot read: larger than " + std::to_string(c.limit) + " bytes, more than a COB file can use");
        }
        ::close(fd);
    }
}

TEST_F(InputFileTest, AnEndlessStreamStopsAtTheLimit) {
    const int fd = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(fd, 0);
    // This device never reports an end, so the call returns only if the reader itself gives up at
    // 16 MiB.
    EXPECT_THROW(readStream(fd, 16u << 20), quillmar::CobError);
    ::close(fd);
}
#endif

} // namespace
