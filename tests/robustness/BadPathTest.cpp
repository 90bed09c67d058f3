// Bad paths: what the translator and quillmar-cli answer for a missing
// file, a folder, a FIFO, a device, an unreadable file, an output folder
// that cannot be written and a full disk; and for links, FIFOs and devices
// in the outputs' places, inputs that change while read, too little memory,
// closed standard streams, interrupts, unreadable subfolders and names at
// the length limit. Each bad path is reported on its own, the other files
// are still translated, and no output is left half-written or emptied.
#include "CobBuilder.h"
#include "RunProgram.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace quillmar::test;

namespace {

// AddressSanitizer reserves terabytes of address space at start, so the
// programs of a sanitized build cannot run under `ulimit -v`.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSpaceCanBeLimited = false;
#else
constexpr bool AddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool AddressSpaceCanBeLimited = true;
#endif

std::string readFile(const fs::path& path) { return readWholeFile(path); }

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string goodCob(const std::string& script) {
    return CobBuilder().pieces({"base"}).script(script, {op::Show, 0, 0}).build();
}
std::string goodBos(const std::string& script) {
    return "// Beta Version of Quillmar -0.0.9//\r\npiece base;\r\n" + script +
           "()\r\n\t{\r\n\tSHOW base;\r\n\t}\r\n\r\n";
}

// Little-endian words, for files no builder would make.
std::string words32(const std::vector<std::int64_t>& values) {
    std::string bytes;
    for (const std::int64_t value : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((static_cast<std::uint64_t>(value) >> shift) & 0xFF);
    return bytes;
}

// A small file whose pieces all bear one name of 100,000 bytes 0x80 (the
// euro sign, three bytes in UTF-8): a piece line of 100 KB per piece.
std::string hugePieceLineCob(std::int64_t pieces) {
    constexpr std::int64_t NameLength = 100000, Table = 52;
    const std::int64_t Pieces = pieces, Name = Table + 4 * Pieces;
    std::string bytes = words32({4, 1, Pieces, 0, 0, 0, 44, 48, Table, 44, 0, 0, Name});
    bytes += words32(std::vector<std::int64_t>(Pieces, Name));
    return bytes + std::string(NameLength, '\x80') + '\0';
}

// A sparse file of zeros whose header asks to walk all of it as code: the
// reading and the walk take a while and the text is a few lines.
void writeZerosCob(const fs::path& path, std::uintmax_t size) {
    writeFile(path, words32({4, 1, 1, 2147483647, 0, 0, 44, 44, 44, 44, 0}));
    fs::resize_file(path, size);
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

    // `before` is put in front of the command (such as a ulimit), `after`
    // behind it (such as a redirection).
    CliRun run(const std::vector<std::string>& args, const std::string& stdoutTo = {}, const std::string& before = {},
               const std::string& after = {}) const {
        std::string command = before;
        if (geteuid() == 0) command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        command += commandLine(QUILLMAR_CLI_PATH, args) + after;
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
    fs::permissions(out,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);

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
    EXPECT_EQ(r.errLines,
              std::vector<std::string>{"quillmar-cli: standard output: cannot write: No space left on device"});
}

TEST_F(BadPaths, EntriesInTheOutputsPlaceAreLeftAloneOrReplacedNeverWrittenThrough) {
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    struct Entry {
        std::string name;
        fs::path linkTo; // empty: the entry is a FIFO itself
    };
    const std::vector<Entry> entries = {
        {"null", "/dev/null"}, {"fifo", fifo}, {"zero", "/dev/zero"}, {"dangling", dir / "nowhere"}, {"pipe", {}}};
    std::vector<std::string> args = {"-d", out.string()};
    for (const Entry& entry : entries) {
        const fs::path output = out / (entry.name + ".bos");
        if (entry.linkTo.empty())
            ASSERT_EQ(mkfifo(output.c_str(), 0666), 0);
        else
            fs::create_symlink(entry.linkTo, output);
        const std::string input = (dir / (entry.name + ".cob")).string();
        writeFile(input, goodCob(entry.name));
        args.push_back(input);
    }

    const CliRun kept = run(args, {}, "timeout 20 ");
    EXPECT_EQ(kept.status, 1) << "124 means it blocked";
    ASSERT_EQ(kept.errLines.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const fs::path output = out / (entries[i].name + ".bos");
        EXPECT_EQ(kept.errLines[i],
                  "quillmar-cli: " + args[2 + i] + ": " + output.string() + " exists; use --force to replace it");
        const fs::file_status status = fs::symlink_status(output);
        EXPECT_TRUE(entries[i].linkTo.empty() ? fs::is_fifo(status) : fs::is_symlink(status)) << output;
    }

    args.insert(args.begin(), "--force");
    const CliRun replaced = run(args, {}, "timeout 20 ");
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.errLines, std::vector<std::string>{});
    for (const Entry& entry : entries) {
        const fs::path output = out / (entry.name + ".bos");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output))) << output;
        EXPECT_EQ(readFile(output), goodBos(entry.name));
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(namesIn(out).size(), entries.size()) << "no temporary file left";
}

TEST_F(BadPaths, FifoNamedWithOIsWrittenOnlyWhileSomethingReadsIt) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    fs::permissions(fifo, fs::perms::all);
    const CliRun alone = run({"-o", fifo.string(), good1}, {}, "timeout 20 ");
    EXPECT_EQ(alone.status, 1) << "124 means it blocked";
    EXPECT_EQ(alone.errLines, std::vector<std::string>{"quillmar-cli: " + good1 + ": cannot write " + fifo.string() +
                                                       ": nothing reads from it"});

    // This test reads it; the text is small enough for the pipe's buffer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const CliRun read = run({"-o", fifo.string(), good1}, {}, "timeout 20 ");
    EXPECT_EQ(read.status, 0);
    std::string received(4096, '\0');
    const ssize_t got = ::read(reader, received.data(), received.size());
    ::close(reader);
    received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(received, goodBos("One"));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(BadPaths, InputCutShortOrGrownWhileReadIsThatFilesErrorNeverACrash) {
    const fs::path big = dir / "big.cob";
    writeZerosCob(big, std::uintmax_t{64} << 20);
    fs::permissions(big, fs::perms::all);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (std::uintmax_t step = 0; !stop; ++step) {
            std::error_code ignored;
            fs::resize_file(big, step % 2 ? std::uintmax_t{64} << 20 : std::uintmax_t{1} << 20, ignored);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (int round = 0; round < 12; ++round) {
        const CliRun r = run({"--force", "-d", out.string(), big.string(), good1});
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << " (-1: ended by a signal)";
        for (const std::string& line : r.errLines)
            EXPECT_TRUE(line.find(": warning: ") != std::string::npos ||
                        line.find("the file was cut short while it was read") != std::string::npos ||
                        line.find("the file grew while it was read") != std::string::npos ||
                        line.find("is larger than the file") != std::string::npos)
                << line;
        EXPECT_EQ(readFile(out / "good1.bos"), goodBos("One"));
    }
    stop = true;
    changer.join();
    for (const std::string& name : namesIn(out)) EXPECT_TRUE(name == "big.bos" || name == "good1.bos") << name;
}

TEST_F(BadPaths, AllocationFailuresAndTheTextLimitAreTheFilesErrors) {
    if (!AddressSpaceCanBeLimited) GTEST_SKIP() << "a sanitized build cannot run with limited address space";
    const std::string huge1 = (dir / "huge1.cob").string(), huge2 = (dir / "huge2.cob").string();
    // 5 GB of piece line, asked for in 300 KB, in too little memory for the
    // text limit's 1 GB: each file says so, none aborts,
    // and the good file after them is still translated.
    writeFile(huge1, hugePieceLineCob(50000));
    writeFile(huge2, hugePieceLineCob(50000));
    const CliRun starved = run({"--utf8", "-j", "2", huge1, huge2, good1}, {}, "ulimit -v 1000000; ");
    EXPECT_EQ(starved.status, 1) << "-1: ended by a signal";
    ASSERT_EQ(starved.errLines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string prefix = "quillmar-cli: " + (i ? huge2 : huge1) + ": ";
        EXPECT_EQ(starved.errLines[i].rfind(prefix, 0), 0u) << starved.errLines[i];
        const std::string message = starved.errLines[i].substr(prefix.size());
        EXPECT_TRUE(message == "out of memory" || message.find("would exceed the limit") != std::string::npos)
            << message;
    }
    EXPECT_TRUE(starved.out.ends_with(goodBos("One")));

    // 400 MB of piece line, 1.2 GB in UTF-8: the limit holds for the bytes
    // written, not only for the text before its conversion.
    writeFile(huge1, hugePieceLineCob(4000));
    const fs::path errors = dir / "errors.txt";
    const CliRun limited = run({"--utf8", huge1}, {}, "", " 2>" + shellQuoted(errors.string()) + " | wc -c");
    EXPECT_NE(readFile(errors).find("would exceed the limit of 1073741824 bytes in UTF-8"), std::string::npos)
        << readFile(errors);
    const std::uintmax_t written = std::stoull(limited.out);
    EXPECT_LE(written, std::uintmax_t{1} << 30);
    EXPECT_GT(written, std::uintmax_t{1} << 29);
}

TEST_F(BadPaths, BatchOnStandardOutputHoldsOnlyPartOfItsText) {
    if (!AddressSpaceCanBeLimited) GTEST_SKIP() << "a sanitized build cannot run with limited address space";
    // 40 files of 50 MB of text each, 2 GB in all, to a reader that starts
    // late: in 1.6 GB of address space only if the later files' text is not
    // all held until its turn.
    std::vector<std::string> args = {"-j", "4"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = (dir / ("fifty" + std::to_string(i) + ".cob")).string();
        if (i == 0)
            writeFile(name, hugePieceLineCob(500));
        else
            fs::create_symlink(args[2], name);
        args.push_back(name);
    }
    const fs::path status = dir / "status.txt";
    const CliRun r =
        run(args, {}, "ulimit -v 1600000; { ", "; echo $? >" + shellQuoted(status.string()) + "; } | (sleep 1; wc -c)");
    EXPECT_EQ(readFile(status), "0\n");
    EXPECT_EQ(r.errLines, std::vector<std::string>{});
    const CliRun one = run({args[2]}, {}, "", " | wc -c");
    EXPECT_EQ(r.out, std::to_string(40 * std::stoull(one.out)) + "\n");
}

TEST_F(BadPaths, ClosedStandardErrorNeverLandsInAnOutputFile) {
    // A file cut after its code: its warnings go to standard error while
    // the output file is open.
    const std::string cut = (dir / "cut.cob").string();
    writeFile(cut, goodCob("Cut").substr(0, 56));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    const CliRun r = run({"-d", out.string(), cut}, {}, "", " 2>&-");
    EXPECT_EQ(r.status, 0);
    const std::string text = readFile(out / "cut.bos");
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("// Beta Version", 0), 0u) << text;
}

TEST_F(BadPaths, InterruptRemovesTheTemporaryAndTheNextRunRemovesStaleOnes) {
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    const fs::path big = dir / "big.cob";
    writeZerosCob(big, std::uintmax_t{3} << 30);
    fs::permissions(big, fs::perms::all);
    const CliRun r = run({"-o", (out / "big.bos").string(), big.string()}, {}, "",
                         " & sleep 0.5; kill -TERM $!; wait $!; echo status $?");
    EXPECT_EQ(r.out, "status " + std::to_string(128 + SIGTERM) + "\n") << "ended by SIGTERM";
    EXPECT_EQ(namesIn(out), std::vector<std::string>{});

    // What a killed run left: a name of this program's with the id of a
    // process that is gone. A live process's file and other names stay.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = ".quillmar-" + std::to_string(gone) + "-0.tmp";
    const std::string live = ".quillmar-" + std::to_string(getpid()) + "-0.tmp";
    for (const std::string& name : {stale, live, std::string(".quillmar-x-0.tmp")}) writeFile(out / name, "half");
    const CliRun next = run({"-d", out.string(), good1});
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{live, ".quillmar-x-0.tmp", "good1.bos"}));
}

TEST_F(BadPaths, UnreadableSubfolderIsReportedAndItsSiblingsTranslated) {
    if (!permissionsApply()) GTEST_SKIP() << "running as root without setpriv";
    const fs::path units = dir / "units";
    for (const char* sub : {"a", "b", "c"}) {
        fs::create_directories(units / sub);
        writeFile(units / sub / (std::string(sub) + ".cob"), goodCob(sub));
    }
    fs::permissions(units / "b", fs::perms::none);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    const CliRun r = run({"-d", out.string(), units.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errLines, std::vector<std::string>{"quillmar-cli: " + (units / "b").string() +
                                                   ": cannot read the folder: Permission denied"});
    EXPECT_EQ(readFile(out / "a" / "a.bos"), goodBos("a"));
    EXPECT_EQ(readFile(out / "c" / "c.bos"), goodBos("c"));
}

TEST_F(BadPaths, LongNamesAndForceKeepWhatTheUserHas) {
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    // The longest name a folder takes: only a short temporary name fits beside it.
    const std::string stem(251, 'n');
    const std::string input = (dir / (stem + ".cob")).string();
    writeFile(input, goodCob("Long"));
    const CliRun longName = run({"-d", out.string(), input});
    EXPECT_EQ(longName.status, 0) << (longName.errLines.empty() ? "" : longName.errLines[0]);
    EXPECT_EQ(readFile(out / (stem + ".bos")), goodBos("Long"));

    // --force renames a new file into place: the mode stays, a hard link
    // keeps the old bytes (as --help says).
    const fs::path target = out / "good1.bos";
    writeFile(target, "old text");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read | fs::perms::others_write);
    fs::create_hard_link(target, dir / "link.bos");
    const CliRun forced = run({"--force", "-d", out.string(), good1});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(readFile(target), goodBos("One"));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                    fs::perms::others_read | fs::perms::others_write);
    EXPECT_EQ(readFile(dir / "link.bos"), "old text");
}

} // namespace
