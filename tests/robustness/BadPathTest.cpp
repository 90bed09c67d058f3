// Bad paths: what the translator and quillmar-cli answer for a missing
// file, a folder, a FIFO, a device, an unreadable file, an output folder
// that cannot be written and a full disk. Each bad path is reported on its
// own, the other files are still translated, and no output is left
// half-written or emptied.
#include "CobBuilder.h"
#include "RunProgram.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quillmar::test;

namespace {

std::string readFile(const fs::path& path) { return readWholeFile(path); }

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string goodCob(const std::string& script) {
    return CobBuilder().pieces({"base"}).script(script, {op::Show, 0, 0}).build();
}
std::string goodBos(const std::string& script) {
    return "// Beta Version of Quillmar -0.0.9//\r\npiece base;\r\n" + script + "()\r\n\t{\r\n\tSHOW base;\r\n\t}\r\n\r\n";
}

struct CliRun {
    int status = -1;
    std::string out;
    std::vector<std::string> errLines;
};

class BadPaths : public ::testing::Test {
protected:
    fs::path dir;
    std::string good1, good2;

    void SetUp() override {
        std::random_device random;
        dir = fs::temp_directory_path() / ("quillmar-bad-paths-" + std::to_string(random()));
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        good1 = (dir / "good1.cob").string();
        good2 = (dir / "good2.cob").string();
        writeFile(good1, goodCob("One"));
        writeFile(good2, goodCob("Two"));
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }

    // Root reads and writes whatever the permissions say; the cases that
    // need them run the program as the user nobody instead.
    static bool permissionsApply() { return geteuid() != 0 || std::system("command -v setpriv >/dev/null") == 0; }

    CliRun run(const std::vector<std::string>& args, const std::string& stdoutTo = {}) const {
        std::string command;
        if (geteuid() == 0) command = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        command += commandLine(QUILLMAR_CLI_PATH, args);
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        command.append(" >").append(shellQuoted(stdoutTo.empty() ? out.string() : stdoutTo));
        command.append(" 2>").append(shellQuoted(err.string()));
        CliRun result;
        result.status = runCommand(command);
        result.out = readFile(out);
        std::istringstream lines(readFile(err));
        for (std::string line; std::getline(lines, line);) result.errLines.push_back(line);
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(BadPaths, TranslatorRefusesWhatIsNoRegularFileWithoutWaiting) {
    const fs::path fifo = dir / "pipe.cob";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    quillmar::ClsCob cob;
    for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
        try {
            cob.LoadCob(path);
            ADD_FAILURE() << path << ": no error";
        } catch (const quillmar::CobError& e) {
            EXPECT_STREQ(e.what(), "cannot read: not a regular file") << path;
        }
    }
    EXPECT_EQ(cob.TxtStr, "");
}

TEST_F(BadPaths, EachBadInputIsReportedAndTheOthersAreTranslated) {
    if (!permissionsApply()) GTEST_SKIP() << "running as root without setpriv";
    const std::string missing = (dir / "missing.cob").string();
    const std::string folder = (dir / "folder.cob").string();
    const std::string fifo = (dir / "pipe.cob").string();
    const std::string secret = (dir / "secret.cob").string();
    fs::create_directories(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    writeFile(secret, goodCob("Secret"));
    fs::permissions(secret, fs::perms::none);

    const CliRun r = run({good1, missing, folder, fifo, secret, good2});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, goodBos("One") + goodBos("Two"));
    const std::vector<std::string> expected = {
        "quillmar-cli: " + missing + ": cannot open: No such file or directory",
        "quillmar-cli: " + folder + ": is a folder; use -d DIR to translate the .cob files in it",
        "quillmar-cli: " + fifo + ": cannot read: not a regular file",
        "quillmar-cli: " + secret + ": cannot open: Permission denied",
    };
    EXPECT_EQ(r.errLines, expected);
}

TEST_F(BadPaths, OutputFolderThatCannotBeWrittenKeepsItsFiles) {
    if (!permissionsApply()) GTEST_SKIP() << "running as root without setpriv";
    const fs::path out = dir / "out";
    fs::create_directories(out);
    writeFile(out / "good1.bos", "old text");
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                             fs::perms::others_exec);

    const CliRun r = run({"-d", out.string(), "--force", good1, good2});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> expected = {
        "quillmar-cli: " + good1 + ": cannot write " + (out / "good1.bos").string() + ": Permission denied",
        "quillmar-cli: " + good2 + ": cannot write " + (out / "good2.bos").string() + ": Permission denied",
    };
    EXPECT_EQ(r.errLines, expected);
    EXPECT_EQ(namesIn(out), std::vector<std::string>{"good1.bos"}); // no temporary file left
    EXPECT_EQ(readFile(out / "good1.bos"), "old text");
}

TEST_F(BadPaths, FullDiskIsReportedForTheFileAndForStandardOutput) {
    CliRun r = run({"-o", "/dev/full", good1});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errLines,
              std::vector<std::string>{"quillmar-cli: " + good1 + ": cannot write /dev/full: No space left on device"});
    // A device is written to, never renamed over.
    struct stat device {};
    ASSERT_EQ(stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));

    r = run({good1, good2}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errLines, std::vector<std::string>{"quillmar-cli: standard output: cannot write: No space left on device"});
}

} // namespace
