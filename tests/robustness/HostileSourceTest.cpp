// Hostile BOS sources whose includes name what is no header: a FIFO, a
// folder, a device, a sparse file of gigabytes, headers that include each
// other without end. They go through the disk reader that quillmar-cli and
// the app use, and each is refused at once with its place.
#include "RunProgram.h"

#include "quillmar/Compiler.h"
#include "quillmar/SourceIndex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the file is ready to read when the
// function returns. Binary mode keeps the byte count exact, which the size limits depend on.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// "b3.h" and the like. (Built by appending: GCC 12 warns falsely on
// "b" + std::to_string(i).)
std::string header(char letter, int number) {
    std::string name(1, letter);
    return name.append(std::to_string(number)).append(".h");
}

// Gives each test a folder of its own, so pipes and huge files can be planted under fixed names.
// The random number in its name keeps test processes that run at the same time apart.
class HostileSources : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::random_device random;
        dir = fs::temp_directory_path() / ("quillmar-hostile-sources-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    struct Result {
        bool ok = false;
        std::vector<std::string> messages; // "FILE:LINE:COL: error: ..." with FILE relative to dir
    };

    // Compiles `source` as dir/main.bos, its includes read from the disk.
    Result compile(const std::string& source) const {
        quillmar::DiagnosticList diagnostics;
        // main.bos need not exist on disk: the source goes in as a string, and the path serves to
        // find relative includes and to name the place in messages.
        const std::string main = (dir / "main.bos").string();
        const quillmar::CompileResult r = quillmar::compileBos(source, main, {}, diagnostics);
        Result result;
        result.ok = r.ok;
        for (const quillmar::Diagnostic& d : diagnostics.items) {
            std::string text = d.describe();
            const std::string prefix = dir.string() + "/";
            // Cuts the folder only where it starts the text, so the expected messages need not
            // know the random name.
            if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
            result.messages.push_back(text);
        }
        return result;
    }
};

struct IncludeCase {
    const char* name;
    std::function<void(const fs::path&)> plant; // lays out what the include finds in the folder
    std::string source;
    std::string message; // the one error; none: it compiles
};

TEST_F(HostileSources, IncludesAreBoundedAndOnlyRegularFilesAreRead) {
    const std::string unit = "piece p;\nGo() {}\n";
    // Writes b0.h, b1.h and so on, each a single comment of exactly the given number of bytes, so
    // they add nothing to the unit but their size. The number must be at least 4, or the comment
    // marks would overlap.
    const auto headers = [](const fs::path& d, int count, std::size_t bytes) {
        std::string comment(bytes, ' ');
        comment.replace(0, 2, "/*").replace(bytes - 2, 2, "*/");
        for (int i = 0; i < count; ++i) writeFile(d / header('b', i), comment);
    };
    std::string fiveHeaders, oneHeaderFiveTimes, manyGuarded;
    for (int i = 0; i < 5; ++i) {
        fiveHeaders.append("#include \"").append(header('b', i)).append("\"\n");
        oneHeaderFiveTimes += "#include \"b0.h\"\n";
    }
    // 900 stays below the limit of 1000 inclusions, and the guard lets piece p be declared just
    // once.
    for (int i = 0; i < 900; ++i) manyGuarded += "#include \"g.h\"\n";
    const IncludeCase cases[] = {
        {"fifo", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "pipe.h").c_str(), 0644), 0); },
         "#include \"pipe.h\"\n" + unit, "main.bos:1:10: error: cannot include 'pipe.h': not a regular file"},
        {"folder", [](const fs::path& d) { fs::create_directory(d / "sub.h"); }, "#include \"sub.h\"\n" + unit,
         "main.bos:1:10: error: cannot include 'sub.h': it is a folder"},
        {"device", [](const fs::path&) {}, unit + "#include \"/dev/zero\"\n",
         "main.bos:3:10: error: cannot include '/dev/zero': not a regular file"},
        {"sparse 2 GiB",
         [](const fs::path& d) {
             // resize_file needs an existing file, hence the empty one first. The shift is done in
             // uintmax_t because 2 << 30 is 2147483648, one more than a 32-bit int holds.
             writeFile(d / "big.h", "");
             fs::resize_file(d / "big.h", std::uintmax_t{2} << 30); // no disk blocks
         },
         "#include \"big.h\"\n" + unit,
         "main.bos:1:10: error: cannot include 'big.h': the file has 2147483648 bytes, more than the 4194304 that "
         "includes may still hold"},
        {"five headers of 1 MB", [&](const fs::path& d) { headers(d, 5, 1000000); }, fiveHeaders + unit,
         "main.bos:5:10: error: cannot include 'b4.h': the file has 1000000 bytes, more than the 194304 that "
         "includes may still hold"},
        {"one header of 1 MB five times", [&](const fs::path& d) { headers(d, 1, 1000000); }, oneHeaderFiveTimes + unit,
         "main.bos:5:10: error: cannot include 'b0.h': the includes would hold more than 4194304 bytes in all"},
        // Each header includes the next twice: 2^30 inclusions but for the bound.
        {"include bomb",
         [](const fs::path& d) {
             for (int i = 0; i < 30; ++i) {
                 std::string next = "#include \"";
                 next.append(header('h', i + 1)).append("\"\n");
                 writeFile(d / header('h', i), next.append(next));
             }
             writeFile(d / "h30.h", "");
         },
         "#include \"h0.h\"\n" + unit, "h28.h:1:10: error: cannot include 'h29.h': more than 1000 inclusions in all"},
        // What real units do, far below the bounds.
        {"guarded header 900 times",
         [](const fs::path& d) { writeFile(d / "g.h", "#ifndef G_H\n#define G_H\npiece p;\n#endif\n"); },
         manyGuarded + "Go() {}\n", ""},
        {"3 MB header", [&](const fs::path& d) { headers(d, 1, 3000000); }, "#include \"b0.h\"\n" + unit, ""},
    };
    for (const IncludeCase& c : cases) {
        // The cases share one folder and reuse names such as b0.h with other sizes, so it is
        // emptied before each.
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        c.plant(dir);
        const Result r = compile(c.source);
        EXPECT_EQ(r.ok, c.message.empty()) << c.name;
        // Comparing the whole list also shows that a refused include brings no follow-up errors.
        EXPECT_EQ(r.messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.name;
    }
}

// Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader that
// opened it before checking its kind would hang the test.
TEST_F(HostileSources, CliRefusesAFifoIncludeAndWritesNothing) {
    ASSERT_EQ(mkfifo((dir / "pipe.h").c_str(), 0644), 0);
    writeFile(dir / "unit.bos", "#include \"pipe.h\"\npiece p;\nGo() {}\n");
    const quillmar::test::RunResult run = quillmar::test::runProgram(
        QUILLMAR_CLI_PATH, {"--compile", (dir / "unit.bos").string(), "-o", (dir / "unit.cob").string()}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unit.bos:1:10: error: cannot include 'pipe.h': not a regular file"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "unit.cob"));
}

// The app's outline reads includes through the same reader.
TEST_F(HostileSources, SourceIndexPassesOverWhatIsNoRegularFile) {
    ASSERT_EQ(mkfifo((dir / "pipe.h").c_str(), 0644), 0);
    writeFile(dir / "real.h", "piece turret;\n");
    const quillmar::SourceIndex index = quillmar::SourceIndex::build(
        "#include \"pipe.h\"\n#include \"/dev/zero\"\n#include \"real.h\"\npiece base;\nGo() {}\n",
        (dir / "main.bos").string(), {});
    ASSERT_EQ(index.includes.size(), 3u);
    // Refused includes keep their position in the list with an empty resolved path, and the index
    // goes on to the piece in real.h.
    EXPECT_EQ(index.includes[0].resolved, "");
    EXPECT_EQ(index.includes[1].resolved, "");
    EXPECT_EQ(index.includes[2].resolved, (dir / "real.h").string());
    ASSERT_EQ(index.pieces.size(), 2u);
    EXPECT_EQ(index.pieces[0].name, "turret");
}

} // namespace
