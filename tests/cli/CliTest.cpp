/*
 * Runs the command-line program as a process of its own on small files and checks its exit status,
 * its two output streams and the files it leaves. Inputs are either binary units put together with
 * CobBuilder or source text; the expected listings stand beside them as constants and helper
 * functions. The fixture gives each test a fresh folder, where `file` places inputs and returns
 * the path to pass on. The tests hold the program to one set of exit codes: 0 for success,
 * warnings included, 1 when an input failed, 2 for wrong usage.
 */
#include "CobBuilder.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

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

// Creates the folders above the file and replaces an older file of that name. The stream is a
// temporary that closes at the end of its statement, so the bytes are written before a program is
// started on them.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every expected listing starts with this line. The version number in it also appears in the
// --version test, so the two change together.
const std::string Banner = "// Beta Version of Quillmar -0.0.9//\r\n";

// A small good file whose piece name has a byte above 127 ("tête" in
// Windows-1252) and the text it yields.
std::string goodCob(const std::string& scriptName) {
    // Pieces are numbered from 0, so Show with operand 1 names the second one. The escape \xEA
    // ends before the following t because t is not a hexadecimal digit; a letter from a to f there
    // would be taken into it.
    return CobBuilder()
        .pieces({"base", "t\xEAte"})
        .script(scriptName, words({{op::Show, 1}, push(500), {op::Sleep, op::Return}}))
        .build();
}
// The listing of goodCob for the same script name, byte for byte, with CR LF line ends and the
// piece name still in Windows-1252. A change to one of the two functions needs the matching change
// in the other.
std::string goodBos(const std::string& scriptName) {
    return Banner + "piece base,t\xEAte;\r\n" + scriptName +
           "()\r\n\t{\r\n\tSHOW t\xEAte;\r\n\tsleep <500>;\r\n\t}\r\n\r\n";
}

// Its second script reads a word before its first one: translation stops
// there, leaving the first script and the second one's heading line.
std::string failingCob() {
    return CobBuilder()
        .pieces({"base"})
        .script("Create", {op::Hide, 0, op::Return})
        .script("Killed", {op::Sleep, op::Return})
        .build();
}
// Ends right after the heading of the second script, without braces, because nothing of its body
// was translated. Expected on standard output only; with -o or -d such a file is not written at
// all.
const std::string FailingPartialBos =
    Banner + "piece base;\r\nCreate()\r\n\t{\r\n\tHIDE base;\r\n\t}\r\n\r\nKilled()\r\n";

// Holds the folder of one test and the ways to run the program. GoogleTest builds a new fixture
// object for each test, so nothing carries over between tests.
class CliTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // A random number in the name keeps test processes that run at the same time out of each
        // other's folders.
        std::random_device random;
        dir = fs::temp_directory_path() / ("quillmar-cli-test-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    // GoogleTest also calls this after a failed assertion in the test body, so failing tests leave
    // no folder behind.
    void TearDown() override { fs::remove_all(dir); }

    // `relative` with '/' between its folders; the path as the system spells it.
    std::string file(const std::string& relative, const std::string& bytes) const {
        const fs::path path = dir / fs::path(relative).make_preferred();
        writeFile(path, bytes);
        return path.string();
    }

    RunResult run(const std::vector<std::string>& args) const { return runProgram(QUILLMAR_CLI_PATH, args, dir); }

    // The same in the test's folder, with standard input read from
    // `stdinFile` (a path, or a shell command's output when it starts with "|").
    RunResult runWithInput(const std::vector<std::string>& args, const std::string& stdinFile) const {
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        std::string command = commandLine(QUILLMAR_CLI_PATH, args);
        // Turns "|cat x" into "cat x | program ...". The redirections added further down then
        // belong to the program, the last command of the pipeline, and not to the one that feeds
        // it.
        if (stdinFile.starts_with("|"))
            command = stdinFile.substr(1) + " | " + command;
        else
            command += " <" + shellQuoted(stdinFile);
#ifdef _WIN32
        command = "cd /d " + shellQuoted(dir.string()) + " && " + command; // /d: also onto another drive
#else
        // The shell binds | tighter than &&, so the change of folder comes before the whole
        // pipeline. Relative names given to the program, such as an output file, therefore land in
        // the test's folder.
        command = "cd " + shellQuoted(dir.string()) + " && " + command;
#endif
        command += " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
        RunResult result;
        result.status = runCommand(command);
        result.out = readWholeFile(out);
        result.err = readWholeFile(err);
#ifdef _WIN32
        // Applied to the messages only. Standard output keeps its CR bytes, since the listings are
        // compared byte for byte.
        std::erase(result.err, '\r'); // messages are text: CR LF on Windows
#endif
        // The captured streams lie in the test's own folder and would otherwise show up when that
        // folder is listed.
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    // Names of the files left in `folder`, to see that no temporary file stayed.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        // Folders are listed as well as files, so expectations contain entries such as "sub"
        // beside "sub/CORE.bos". The generic form puts '/' between names on Windows too.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(entry.path(), folder).generic_string());
        // Directory iteration has no fixed order; without sorting, comparisons with a written list
        // would depend on the file system.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The piece name must come out as the single byte 0xEA and each line end as one CR LF, without
// conversion on the way to standard output.
TEST_F(CliTest, WritesTheTextToStandardOutputByteForByte) {
    const std::string cob = file("tank.cob", goodCob("Create"));
    RunResult r = run({cob});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, goodBos("Create"));
    EXPECT_EQ(r.err, "");
}

// Compared with the plain listing, only the piece name changes: the one byte 0xEA becomes the two
// bytes 0xC3 0xAA. The line ends stay CR LF.
TEST_F(CliTest, Utf8WritesTheSameTextInUtf8) {
    const std::string cob = file("tank.cob", goodCob("Create"));
    RunResult r = run({"--utf8", cob});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner + "piece base,t\xC3\xAAte;\r\nCreate()\r\n\t{\r\n\tSHOW t\xC3\xAAte;\r\n"
                              "\tsleep <500>;\r\n\t}\r\n\r\n");
}

TEST_F(CliTest, ManyFilesOnStandardOutputKeepArgumentOrder) {
    // With 24 inputs and up to 8 jobs, files may finish in a different order from the one they
    // were given in. Each has its own script name, Script0 to Script23, so text in the wrong place
    // or mixed together fails the comparison.
    std::vector<std::string> args = {"-j", "8"};
    std::string expected;
    for (int i = 0; i < 24; ++i) {
        const std::string number = std::to_string(i);
        const std::string name = std::string("Script").append(number);
        args.push_back(file(std::string("f").append(number).append(".cob"), goodCob(name)));
        expected += goodBos(name);
    }
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "") << "no progress line when standard error is no terminal";
}

TEST_F(CliTest, OutputFileIsReplacedOnlyWithForce) {
    const std::string cob = file("in/tank.cob", goodCob("Create"));
    const std::string target = (dir / "out" / "tank.txt").string();
    file("out/tank.txt", "old text");

    // Without --force an existing target is an error of that input: exit status 1, a message
    // naming both paths, and the old content left alone.
    RunResult skipped = run({"-o", target, cob});
    EXPECT_EQ(skipped.status, 1);
    EXPECT_EQ(skipped.err, "quillmar-cli: " + cob + ": " + target + " exists; use --force to replace it\n");
    EXPECT_EQ(readFile(target), "old text");

    RunResult forced = run({"--force", "-o", target, cob});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.out, "");
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(readFile(target), goodBos("Create"));
    // The exact listing of the folder also shows that replacing the file left no temporary file
    // beside it.
    EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"tank.txt"});

    RunResult utf8 = run({"--force", "--utf8", "-o", target, cob});
    EXPECT_EQ(utf8.status, 0);
    EXPECT_NE(readFile(target).find("t\xC3\xAAte"), std::string::npos);
}

// Below a folder the ending .cob counts in any letter case, while other files are passed over
// silently. The output name keeps the case of the stem, so CORE.COB gives CORE.bos. A file named
// directly goes to the top of the output folder, which the program creates here together with its
// parent.
TEST_F(CliTest, FolderWithDirTranslatesEveryCobFileInItsTree) {
    file("models/arm.cob", goodCob("Arm"));
    file("models/sub/CORE.COB", goodCob("Core"));
    file("models/sub/deeper/wing.Cob", goodCob("Wing"));
    file("models/notes.txt", "not a script");
    file("models/sub/old.bos", "not a script either");
    const std::string single = file("extra/lone.bin", goodCob("Lone")); // named files need no .cob
    const fs::path out = dir / "new" / "out";

    RunResult r = run({"-d", out.string(), (dir / "models").string(), single});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The folder's structure is kept below DIR, as cp -r keeps it.
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"arm.bos", "lone.bos", "sub", "sub/CORE.bos", "sub/deeper",
                                                      "sub/deeper/wing.bos"}));
    EXPECT_EQ(readFile(out / "arm.bos"), goodBos("Arm"));
    EXPECT_EQ(readFile(out / "sub" / "CORE.bos"), goodBos("Core"));
    EXPECT_EQ(readFile(out / "sub" / "deeper" / "wing.bos"), goodBos("Wing"));
    EXPECT_EQ(readFile(out / "lone.bos"), goodBos("Lone"));
}

TEST_F(CliTest, DirSkipsExistingOutputsWithoutForce) {
    const std::string a = file("a.cob", goodCob("A"));
    const std::string b = file("b.cob", goodCob("B"));
    file("out/a.bos", "old text");
    const std::string out = (dir / "out").string();

    // One skipped output makes the exit status 1, yet the other input is still written.
    RunResult skipped = run({"-d", out, a, b});
    EXPECT_EQ(skipped.status, 1);
    EXPECT_EQ(skipped.err, "quillmar-cli: " + a + ": " + (fs::path(out) / "a.bos").string() +
                               " exists; use --force to replace it\n");
    EXPECT_EQ(readFile(dir / "out" / "a.bos"), "old text");
    EXPECT_EQ(readFile(dir / "out" / "b.bos"), goodBos("B"));

    RunResult forced = run({"--force", "-d", out, a, b});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(readFile(dir / "out" / "a.bos"), goodBos("A"));
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"a.bos", "b.bos"}));
}

// The failing file stands between two good ones, so the test shows both that work continues and
// where the partial text ends up. The same inputs are then run with -d and -o, where the partial
// text must not become a file.
TEST_F(CliTest, FailingFileIsReportedAndTheOthersGoOn) {
    const std::string a = file("a.cob", goodCob("A"));
    const std::string bad = file("bad.cob", failingCob());
    const std::string c = file("c.cob", goodCob("C"));

    RunResult toStdout = run({a, bad, c});
    EXPECT_EQ(toStdout.status, 1);
    // Standard output does get what was translated before the error, in its place between the
    // other two listings.
    EXPECT_EQ(toStdout.out, goodBos("A") + FailingPartialBos + goodBos("C"));
    const std::string prefix = "quillmar-cli: " + bad + ": ";
    // rfind with position 0 can match only at the very start, so a result of 0 means "starts
    // with". Several tests below use this form.
    ASSERT_EQ(toStdout.err.rfind(prefix, 0), 0u) << toStdout.err;
    EXPECT_GT(toStdout.err.size(), prefix.size() + 1) << "the message says what went wrong";
    // The first line break is also the last character, so the message is exactly one line.
    EXPECT_EQ(toStdout.err.find('\n'), toStdout.err.size() - 1) << "one line";
    EXPECT_NE(toStdout.err.find("Killed"), std::string::npos) << "names the failing script";

    const fs::path out = dir / "out";
    RunResult toDir = run({"-d", out.string(), a, bad, c});
    EXPECT_EQ(toDir.status, 1);
    EXPECT_EQ(toDir.err, toStdout.err);
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{"a.bos", "c.bos"}));

    RunResult toFile = run({"-o", (dir / "bad.bos").string(), bad});
    EXPECT_EQ(toFile.status, 1);
    EXPECT_FALSE(fs::exists(dir / "bad.bos"));
}

// Five inputs fail for five different reasons, and their messages must appear in argument order.
// The lines are read one by one, and a sixth would fail the test.
TEST_F(CliTest, FilesThatCannotBeTranslatedAreReportedInOrder) {
    const std::string refused = file("v5.cob", CobBuilder().version(5).pieces({"base"}).script("A", {0}).build());
    const std::string empty = file("empty.cob", "");
    const std::string missing = (dir / "missing.cob").string();
    const std::string folder = (dir / "folder").string();
    fs::create_directories(folder);

    RunResult r = run({refused, empty, missing, folder, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::istringstream lines(r.err);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "quillmar-cli: " + refused + ": refused version 5; accepted versions are 4 and 6");
    std::getline(lines, line);
    // An empty file counts as version 0 and is refused for that, not for its length.
    EXPECT_EQ(line, "quillmar-cli: " + empty + ": refused version 0; accepted versions are 4 and 6");
    std::getline(lines, line);
    // The reason after the path is not compared, only that the line begins with the right file.
    EXPECT_EQ(line.rfind("quillmar-cli: " + missing + ": ", 0), 0u) << line;
    std::getline(lines, line);
    EXPECT_EQ(line, "quillmar-cli: " + folder + ": is a folder; use -d DIR to translate the .cob files in it");
    std::getline(lines, line);
    EXPECT_EQ(line, "quillmar-cli: : cannot open: empty file name");
    EXPECT_FALSE(std::getline(lines, line)) << line;
}

// Both names turn into tank.bos, as the ending is dropped in either letter case. --force allows
// replacing files from before the run, not the output of another input of the same run; the first
// argument wins.
TEST_F(CliTest, InputsWithTheSameOutputNameAreNotBothWritten) {
    const std::string first = file("a/tank.cob", goodCob("First"));
    const std::string second = file("b/tank.COB", goodCob("Second"));
    const fs::path out = dir / "out";
    RunResult r = run({"--force", "-d", out.string(), first, second});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quillmar-cli: " + second + ": not translated: " + (out / "tank.bos").string() +
                         " is already the output of " + first + "\n");
    EXPECT_EQ(readFile(out / "tank.bos"), goodBos("First"));
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    const std::string cob = file("tank.cob", goodCob("Create"));
    // Covers no arguments at all, unknown options, job counts that are zero, a word or a number
    // with a letter behind it, -o without its value, -o with two inputs, and -o together with -d.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", cob},
        {"-x", cob},
        {"-j", "0", cob},
        {"-j", "two", cob},
        {"-j4x", cob},
        {cob, "-o"},
        {"-o", "x.bos", cob, cob},
        {"-o", "x.bos", "-d", "out", cob},
    };
    for (const auto& args : cases) {
        RunResult r = run(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("quillmar-cli: ", 0), 0u) << shown << r.err;
        // The message comes first, and the usage text must start on a line of its own after it.
        EXPECT_NE(r.err.find("\nUsage: quillmar-cli "), std::string::npos) << shown << r.err;
    }
    // The name is relative, so this looks in the current folder of the test process, not in `dir`.
    EXPECT_FALSE(fs::exists("x.bos"));
}

TEST_F(CliTest, OptionValuesMayBeJoinedAndFilesMayLookLikeOptions) {
    const std::string cob = file("-tank.cob", goodCob("Create"));
    // The values of -j and -o are joined to their options here, and "--" ends the options, so what
    // follows is taken as a file name.
    RunResult r = run({"-j1", "-o" + (dir / "t.bos").string(), "--", cob});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "t.bos"), goodBos("Create"));
}

TEST_F(CliTest, HelpFitsAScreenAndVersionIsOneLine) {
    RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quillmar-cli ", 0), 0u);
    std::istringstream lines(help.out);
    int count = 0;
    // The loop counts the lines while it checks them. Length is measured in bytes, and 79 columns
    // by 24 lines fit a terminal of 80 by 24.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_LE(count, 24);

    RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quillmar-cli 0.0.9\n");
}

TEST_F(CliTest, DashAndDevStdinReadStandardInput) {
    const std::string cob = file("tank.cob", goodCob("Create"));
    // Both spellings must work on every platform; on Windows "/dev/stdin" cannot be an ordinary
    // device path, so the program has to recognise the name itself.
    for (const std::string& name : {std::string("-"), std::string("/dev/stdin")}) {
        RunResult redirected = runWithInput({name}, cob);
        EXPECT_EQ(redirected.status, 0) << name << redirected.err;
        EXPECT_EQ(redirected.out, goodBos("Create")) << name;
#ifndef _WIN32
        // A pipe has no size and cannot be rewound, unlike the redirected file above, so the
        // program must read it to its end to learn its length.
        RunResult piped = runWithInput({"--utf8", name}, "|cat " + shellQuoted(cob));
        EXPECT_EQ(piped.status, 0) << name << piped.err;
        EXPECT_NE(piped.out.find("t\xC3\xAAte"), std::string::npos) << name;
#endif
    }
    RunResult toFile = runWithInput({"-o", (dir / "t.bos").string(), "-"}, cob);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(readFile(dir / "t.bos"), goodBos("Create"));

    // The number is the first four bytes read lowest byte first: H, e, l, l are 0x48, 0x65, 0x6C,
    // 0x6C, which gives 0x6C6C6548, or 1819043144. The message shows the letters as well because
    // they are readable text.
    RunResult refused = runWithInput({"-"}, file("text.cob", "Hello there"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "quillmar-cli: -: refused version 1819043144 (\"Hell\"); accepted versions are 4 and 6; "
                           "this does not look like a COB file\n");
}

TEST_F(CliTest, LfWritesLfLineEndsInEitherEncoding) {
    const std::string cob = file("tank.cob", goodCob("Create"));
    std::string lf = goodBos("Create");
    // Erases one character at each CR LF, the CR, until none is left. The expected text is thus
    // the normal listing with nothing but its line ends changed.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    RunResult plain = run({"--lf", cob});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, lf);

    // --lf has to combine with --utf8 and with -d; the last check finds the two-byte letter and
    // bare LF line ends in one stretch of text.
    RunResult utf8 = run({"--lf", "--utf8", "-d", (dir / "out").string(), cob, file("b.cob", goodCob("B"))});
    EXPECT_EQ(utf8.status, 0) << utf8.err;
    const std::string text = readFile(dir / "out" / "tank.bos");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("piece base,t\xC3\xAAte;\nCreate()\n"), std::string::npos) << text;
}

// The path below each folder argument is what counts for the output, so units/a/tank.cob and
// more/a/tank.cob both lead to a/tank.bos. As with files named directly, the first one is written
// and the second is reported.
TEST_F(CliTest, TwoFoldersWithTheSameSubfolderMeetOnOneName) {
    // As the folder walk names them, with the system's separators.
    const std::string first = fs::path(file("units/a/tank.cob", goodCob("First"))).make_preferred().string();
    const std::string second = fs::path(file("more/a/tank.cob", goodCob("Second"))).make_preferred().string();
    const fs::path out = dir / "out";
    RunResult r = run({"-d", out.string(), (dir / "units").string(), (dir / "more").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quillmar-cli: " + second + ": not translated: " + (out / "a" / "tank.bos").string() +
                         " is already the output of " + first + "\n");
    EXPECT_EQ(readFile(out / "a" / "tank.bos"), goodBos("First"));
#ifndef _WIN32
    // Names are compared exactly where the file system keeps letter case.
    const std::string upper = file("other/A/tank.cob", goodCob("Upper"));
    // --force is needed because a/tank.bos is still there from the run above. The names a and A
    // now differ, so neither input is refused.
    RunResult cased = run({"-d", out.string(), "--force", (dir / "units").string(), (dir / "other").string()});
    EXPECT_EQ(cased.status, 0) << cased.err;
    EXPECT_EQ(readFile(out / "A" / "tank.bos"), goodBos("Upper"));
#endif
}

// A folder that yields nothing is an error of its own, with exit status 1, but does not stop the
// input after it.
TEST_F(CliTest, FolderWithoutMatchingFilesIsReported) {
    file("units/notes.txt", "no scripts here");
    const std::string good = file("good.cob", goodCob("Good"));
    RunResult r = run({"-d", (dir / "out").string(), (dir / "units").string(), good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "quillmar-cli: " + (dir / "units").string() + ": no *.cob files in the folder or its subfolders\n");
    EXPECT_EQ(readFile(dir / "out" / "good.bos"), goodBos("Good"));
}

TEST_F(CliTest, WhatTheListingReadsAsZerosIsAWarning) {
    // The tables lie beyond a file cut after its header and code.
    const std::string whole = goodCob("Create");
    const std::string cut = file("cut.cob", whole.substr(0, 60));
    const RunResult r = run({cut});
    EXPECT_EQ(r.status, 0) << "the text is written; warnings do not fail the file";
    // Only the banner is compared, since what follows depends on how the lost tables are read.
    EXPECT_EQ(r.out.rfind(Banner, 0), 0u);
    std::istringstream lines(r.err);
    int warnings = 0;
    // Each line on standard error has to be a warning for this file; the loop counts them so that
    // the check below can require at least one.
    for (std::string line; std::getline(lines, line); ++warnings)
        EXPECT_EQ(line.rfind("quillmar-cli: " + cut + ": warning: ", 0), 0u) << line;
    EXPECT_GT(warnings, 0);
    EXPECT_NE(r.err.find("beyond the end of the file"), std::string::npos) << r.err;
}

TEST_F(CliTest, ControlCharactersInFileNamesAreEscaped) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names cannot hold control characters";
#else
    // The line break would split the message in two, and the ESC sequence would reach the terminal
    // as a command. Both must be printed as \x0a and \x1b, while the [2J after the ESC is ordinary
    // text and stays.
    const std::string name = file("line\nbreak\x1b[2J.cob", "Hello there");
    const RunResult r = run({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find((dir / "line\\x0abreak\\x1b[2J.cob").string() + ": refused version"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
#endif
}

// 4000000000 is above the largest signed 32-bit number, 2147483647, so it must neither overflow
// nor be refused, in contrast to "-j 0". It is tried as a separate and as a joined value.
TEST_F(CliTest, AnyJobCountIsCappedAndGivesTheSameText) {
    const std::string a = file("a.cob", goodCob("A"));
    const std::string b = file("b.cob", goodCob("B"));
    RunResult one = run({"-j", "4000000000", a});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, goodBos("A"));
    RunResult two = run({"-j4000000000", a, b});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, goodBos("A") + goodBos("B"));
}

// A small source and the listing of what it compiles to.
const std::string UnitBos = "piece base, turret;\n\nCreate()\n{\n\thide turret;\n}\n";
// Differs from the source in layout: no space after the comma, the statement in upper case, a
// banner and CR LF line ends. Tests compile UnitBos and compare the listing of the result with
// this text.
const std::string UnitListing = Banner + "piece base,turret;\r\nCreate()\r\n\t{\r\n\tHIDE turret;\r\n\t}\r\n\r\n";

TEST_F(CliTest, CompileWritesCobFilesThatTranslateBack) {
    const std::string bos = file("unit.bos", UnitBos);
    RunResult toOutput = run({"--compile", bos});
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(toOutput.err, "");
    // The compiled bytes are not compared with a fixed file; they are listed again by the same
    // program, and the listing must be the expected one.
    EXPECT_EQ(runWithInput({"-"}, file("piped.cob", toOutput.out)).out, UnitListing);

    RunResult toFile = run({"--compile", "-o", (dir / "unit.cob").string(), bos});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    // -o must write the same bytes that went to standard output, which also shows that no line-end
    // conversion touched the binary data.
    EXPECT_EQ(readFile(dir / "unit.cob"), toOutput.out);

    // A folder stands for its *.bos files in any letter case, kept in their subfolders.
    file("src/a/GUN.BOS", UnitBos);
    file("src/notes.txt", "no source");
    RunResult toDir = run({"--compile", "-d", (dir / "out").string(), (dir / "src").string(), bos});
    EXPECT_EQ(toDir.status, 0) << toDir.err;
    // notes.txt is left out, GUN.BOS keeps its stem and its subfolder, and the source named
    // directly lands at the top.
    EXPECT_EQ(namesIn(dir / "out"), (std::vector<std::string>{"a", "a/GUN.cob", "unit.cob"}));
    EXPECT_EQ(readFile(dir / "out" / "a" / "GUN.cob"), toOutput.out);
}

TEST_F(CliTest, CompileTakesIncludeFoldersDefinitionsAndStandardInput) {
    // The two headers give GUN different meanings, turret here and base in here.h, so the piece
    // named in the listing tells which header was used.
    file("inc/defs.h", "#define GUN turret\n");
    file("here.h", "#define GUN base\n");
    const std::string source = "#include \"defs.h\"\npiece base, turret;\nCreate()\n{\n\thide GUN;\n"
                               "#ifdef EXTRA\n\tshow base;\n#endif\n}\n";
    const std::string bos = file("src/unit.bos", source);
    RunResult plain = run({"--compile", "-I", (dir / "inc").string(), "-o", (dir / "plain.cob").string(), bos});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(run({(dir / "plain.cob").string()}).out, UnitListing);

    // The joined form of -I and both forms of -D are used here. EXTRA switches on the #ifdef part,
    // which adds the second statement; UNUSED only shows that a value is accepted.
    RunResult defined = run({"--compile", "-I" + (dir / "inc").string(), "-D", "EXTRA", "-DUNUSED=7", "-o",
                             (dir / "extra.cob").string(), bos});
    EXPECT_EQ(defined.status, 0) << defined.err;
    EXPECT_NE(run({(dir / "extra.cob").string()}).out.find("\tHIDE turret;\r\n\tSHOW base;\r\n"), std::string::npos);

    // From standard input, includes come from the current folder.
    RunResult piped = runWithInput({"--compile", "-o", "stdin.cob", "-"},
                                   file("in.txt", "#include \"here.h\"\n" + source.substr(source.find('\n') + 1)));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(run({(dir / "stdin.cob").string()}).out.find("\tHIDE base;\r\n"), std::string::npos);
}

TEST_F(CliTest, CompileErrorsAreRenderedAndWriteNoFile) {
    const std::string bad = file("bad.bos", "piece base;\nCreate()\n{\n\thide base\n}\n");
    const std::string good = file("good.bos", UnitBos);
    RunResult r = run({"--compile", "-d", (dir / "out").string(), bad, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(bad + ":5:1: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\n}\n^\n"), std::string::npos) << "the line and a caret under the column: " << r.err;
    // Errors in a source begin with its path, line and column and carry no program name, unlike
    // the messages about whole files.
    EXPECT_EQ(r.err.find("quillmar-cli: "), std::string::npos) << r.err;
    EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"good.cob"});

    RunResult toFile = run({"--compile", "-o", (dir / "bad.cob").string(), bad});
    EXPECT_EQ(toFile.status, 1);
    EXPECT_FALSE(fs::exists(dir / "bad.cob"));
}

TEST_F(CliTest, ModeOptionsAreCheckedAsUsage) {
    const std::string bos = file("unit.bos", UnitBos);
    const std::string cob = file("unit.cob", goodCob("Create"));
    // Mostly options given to a mode that does not take them, such as --lf with --compile or --set
    // with --disassemble, and options that exclude each other. The rest are malformed values: a
    // definition without a name and --set without its assignment.
    const std::vector<std::vector<std::string>> cases = {
        {"--compile", bos, bos}, // two binary files on standard output
        {"--compile", "--lf", "-o", "x.cob", bos},
        {"--compile", "--decompile", bos},
        {"-I", "inc", cob},
        {"-D", "=1", "--compile", "-o", "x.cob", bos},
        {"--no-verify", cob},
        {"-v", "--disassemble", cob},
        {"--set", "tail=sound", cob},
        {"--disassemble", "--set=tail=sound", cob},
        {"--compile", "-o", "x.cob", bos, "--set"},
        {"-i", bos},
        {"--compile", "--check", "-o", "x.cob", bos},
        {"--format", "-i", "--check", bos},
        {"--format", "-i", "-o", "x.bos", bos},
        {"--format", "--lf", bos},
        {"--format", "-i", "-"},
    };
    for (const auto& args : cases) {
        RunResult r = run(args);
        // The message prints the first two arguments, so a case added to the list needs at least
        // two.
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << r.err;
        EXPECT_NE(r.err.find("\nUsage: quillmar-cli "), std::string::npos) << r.err;
    }
#ifndef _WIN32
    // A terminal as standard output, where `script` can make one.
    if (std::system("command -v script >/dev/null") == 0) {
        // `script` runs the command on a pseudo-terminal and, with -e, passes on its exit status.
        // Both output streams of the program go to that terminal, so the message for standard
        // error also ends up in tty.txt.
        const std::string command = "script -qec " + shellQuoted(commandLine(QUILLMAR_CLI_PATH, {"--compile", bos})) +
                                    " /dev/null >" + shellQuoted((dir / "tty.txt").string());
        EXPECT_EQ(runCommand(command), 2);
        EXPECT_NE(readFile(dir / "tty.txt").find("--compile writes a binary COB file"), std::string::npos);
    }
#endif
}

TEST_F(CliTest, DisassembleAndDecompileWriteTextWithTheListingsOptions) {
    const std::string bos = file("unit.bos", UnitBos);
    // An assertion that ends the test, because everything below works on this compiled file.
    ASSERT_EQ(run({"--compile", "-o", (dir / "unit.cob").string(), bos}).status, 0);
    const std::string cob = (dir / "unit.cob").string();

    RunResult asm_ = run({"--disassemble", cob});
    EXPECT_EQ(asm_.status, 0) << asm_.err;
    EXPECT_NE(asm_.out.find("turret"), std::string::npos) << asm_.out;
    EXPECT_NE(asm_.out.find("\r\n"), std::string::npos);
    RunResult asmDir = run({"--disassemble", "--lf", "-d", (dir / "asm").string(), cob});
    EXPECT_EQ(asmDir.status, 0) << asmDir.err;
    // The expected file is the text from standard output without its CR bytes, so --lf and -d may
    // change nothing else.
    std::string lf = asm_.out;
    std::erase(lf, '\r');
    EXPECT_EQ(readFile(dir / "asm" / "unit.asm"), lf);

    // The decompiled source compiles back to the same file.
    RunResult source = run({"--decompile", "-d", (dir / "src").string(), cob});
    EXPECT_EQ(source.status, 0) << source.err;
    RunResult again = run({"--compile", (dir / "src" / "unit.bos").string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, readFile(cob));

    RunResult verbose = run({"--decompile", "-v", "-o", (dir / "v.bos").string(), cob});
    EXPECT_EQ(verbose.status, 0);
    // The report of -v goes to standard error and counts the scripts by how closely their source
    // compiles back to the original code.
    EXPECT_EQ(verbose.err, cob + ": 1 script, 1 exact, 0 equivalent, 0 not rebuilt; default settings\n");
    RunResult unverified = run({"--decompile", "--no-verify", "-v", "-o", (dir / "n.bos").string(), cob});
    EXPECT_EQ(unverified.err, cob + ": 1 script, not verified, 0 not rebuilt; default settings\n");
    // Skipping the verification changes the report but not the source that is written.
    EXPECT_EQ(readFile(dir / "n.bos"), readFile(dir / "v.bos"));

    // A batch ends with its totals, the files that could not be read among them.
    const std::string junk = file("junk.cob", "not a unit");
    // The unreadable file counts among the 2 files and as the 1 not translated, while the script
    // figures cover the readable one alone.
    RunResult batch = run({"--decompile", "-v", "-d", (dir / "batch").string(), cob, junk});
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("2 files, 1 not translated: 1 script, 1 exact, 0 equivalent, 0 not rebuilt\n"),
              std::string::npos)
        << batch.err;
}

TEST_F(CliTest, DisassembleAndDecompileReportWarningsAndUnreadableFiles) {
    // Tables beyond the end of a cut file: text with warnings, exit 0.
    const std::string cut = file("cut.cob", goodCob("Create").substr(0, 60));
    // Both modes must treat damaged input as the plain listing does: a warning and exit status 0
    // for the cut file, a refusal and exit status 1 for the wrong version.
    for (const char* mode : {"--disassemble", "--decompile"}) {
        RunResult r = run({mode, cut});
        EXPECT_EQ(r.status, 0) << mode << r.err;
        EXPECT_FALSE(r.out.empty()) << mode;
        EXPECT_EQ(r.err.rfind("quillmar-cli: " + cut + ": warning: ", 0), 0u) << mode << r.err;

        const std::string refused = file("v5.cob", CobBuilder().version(5).pieces({"base"}).script("A", {0}).build());
        RunResult bad = run({mode, refused, file("good.cob", goodCob("Good"))});
        EXPECT_EQ(bad.status, 1) << mode;
        EXPECT_EQ(bad.err.rfind("quillmar-cli: " + refused + ": refused version 5", 0), 0u) << mode << bad.err;
        EXPECT_NE(bad.out.find("Good"), std::string::npos) << mode << "the other file goes on";
    }
}

TEST_F(CliTest, SetTakesTheFiveSettingsAndRefusesOthersAsUsage) {
    const std::string bos = file("unit.bos", UnitBos);
    // Shows what is allowed: the joined form with spaces around the second equals sign, and the
    // same setting twice as long as the value is the same.
    RunResult good = run({"--compile", "--set", "linear=65536", "--set=tail = code-block", "--set", "linear=65536",
                          "-o", (dir / "unit.cob").string(), bos});
    EXPECT_EQ(good.status, 0) << good.err;
    RunResult decompiled = run({"--decompile", "--set", "rounding=nearest", (dir / "unit.cob").string()});
    EXPECT_EQ(decompiled.status, 0) << decompiled.err;

    struct Case {
        const char* assignment;
        const char* message;
    };
    const Case cases[] = {
        {"bogus=1", "quillmar-cli: --set: unknown setting 'bogus': expected linear, circle, rounding, logic or tail\n"},
        {"circle=0", "quillmar-cli: --set: '0' is not a value of 'circle': expected a positive whole number\n"},
        {"logic=c", "quillmar-cli: --set: 'c' is not a value of 'logic': expected levels or flat\n"},
        {"linear", "quillmar-cli: --set: expected KEY=VALUE, found 'linear'\n"},
        {"linear=81920", "quillmar-cli: --set: 'linear=81920' contradicts an earlier --set\n"},
    };
    for (const Case& c : cases) {
        // Each bad assignment follows linear=65536. For the last case this earlier value is what
        // linear=81920 contradicts; the others are wrong on their own.
        RunResult r = run({"--compile", "--set", "linear=65536", "--set", c.assignment, "-o", "x.cob", bos});
        EXPECT_EQ(r.status, 2) << c.assignment;
        // Takes the first line with its line break, as the usage text follows it. Without any line
        // break, npos + 1 wraps to 0 and the empty result fails the comparison.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
    }
    EXPECT_FALSE(fs::exists(dir / "x.cob"));
}

TEST_F(CliTest, TheNearestProjectFileAboveASourceCounts) {
    // Each level's file defines WHO and says which header folder it has.
    file("pack/quillmar.toml", "define = [\"WHO=1\"]\ninclude = [\"headers\"]\n");
    file("pack/headers/parts.h", "#define GUN turret\n");
    file("pack/units/quillmar.toml", "define = [\"WHO=2\", \"GUN=base\"]\n");
    const std::string source = "#include \"parts.h\"\npiece base, turret;\nCreate()\n{\n"
                               "#if WHO == 2\n\tshow GUN;\n#else\n\thide GUN;\n#endif\n}\n";
    const std::string top = file("pack/top.bos", source);
    // 19 is the length of the #include line with its line break, so deep.bos defines GUN itself.
    // It has to, because its nearest project file names no folder in which parts.h could be found.
    const std::string deep = file("pack/units/tanks/deep.bos", "#define GUN base\n" + source.substr(19));

    // One run with two inputs, each under its own project file: the settings found for top.bos
    // must not leak into deep.bos.
    RunResult r = run({"--compile", "-d", (dir / "out").string(), top, deep});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(run({(dir / "out/top.cob").string()}).out.find("\tHIDE turret;\r\n"), std::string::npos)
        << "pack/quillmar.toml: its folder's header, WHO 1";
    EXPECT_NE(run({(dir / "out/deep.cob").string()}).out.find("\tSHOW base;\r\n"), std::string::npos)
        << "pack/units/quillmar.toml, nearer, wins whole: WHO 2";

    // The user's -D keeps its text; the user's -I is searched first.
    file("mine/parts.h", "#define GUN base\n");
    // WHO=2 selects the SHOW branch against the WHO=1 of the project file, and GUN is base only if
    // the header in mine is found before the one in headers. The expected SHOW base needs both.
    RunResult mine =
        run({"--compile", "-D", "WHO=2", "-I", (dir / "mine").string(), "-o", (dir / "mine.cob").string(), top});
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_NE(run({(dir / "mine.cob").string()}).out.find("\tSHOW base;\r\n"), std::string::npos);
}

TEST_F(CliTest, SettingsComeFromPragmasThenSetThenTheProjectFile) {
    file("p/quillmar.toml", "linear = 81920\n");
    const std::string move = "piece base;\nCreate()\n{\n\tmove base to x-axis [1] now;\n}\n";
    const std::string plain = file("p/plain.bos", move);
    const std::string pragma = file("p/pragma.bos", "#pragma quillmar linear=163840\n" + move);
    // The word [1] compiled to, as the disassembly shows it.
    const auto one = [&](const std::vector<std::string>& args) {
        // --force is there because each call writes the same out.cob, and the last result stays on
        // disk for the steps after it.
        std::vector<std::string> all = {"--compile", "--force", "-o", (dir / "out.cob").string()};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = run(all);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string words = run({"--disassemble", (dir / "out.cob").string()}).out;
        const std::size_t at = words.find("PUSH_CONSTANT ");
        // The search text is 14 characters long with its space; the number runs from there to the
        // next space. An empty result means that no such instruction was found.
        return at == std::string::npos ? std::string() : words.substr(at + 14, words.find(' ', at + 14) - at - 14);
    };
    EXPECT_EQ(one({plain}), "81920");
    EXPECT_EQ(one({"--set", "linear=65536", plain}), "65536");
    EXPECT_EQ(one({"--set", "linear=65536", pragma}), "163840");

    // The decompiler writes under the user's settings and says so.
    ASSERT_EQ(one({"--set", "linear=65536", plain}), "65536");
    RunResult source = run({"--decompile", "--set", "linear=65536", (dir / "out.cob").string()});
    EXPECT_EQ(source.status, 0) << source.err;
    EXPECT_EQ(source.out.rfind("#pragma quillmar linear=65536\r\n", 0), 0u) << source.out;
    EXPECT_NE(source.out.find("[1] now;"), std::string::npos) << source.out;
}

TEST_F(CliTest, ABadProjectFileFailsTheInputsBelowIt) {
    file("bad/quillmar.toml", "linear = 65536\nrounding = \"up\"\n");
    const std::string bos = file("bad/unit.bos", UnitBos);
    const std::string cob = file("bad/unit.cob", goodCob("Create"));
    const std::string good = file("good/other.bos", UnitBos);
    const std::string toml = (dir / "bad" / "quillmar.toml").string();
    const std::string rendered = toml + ":2:12: error: 'up' is not a value of 'rounding': expected truncate or "
                                        "nearest\nrounding = \"up\"\n           ^\n";

    const std::string below = file("bad/sub/below.bos", UnitBos);

    // Two inputs lie below the bad project file, with a good one between them. The first shows the
    // error in full, the later one just refers to it.
    RunResult compiled = run({"--compile", "-d", (dir / "out").string(), bos, good, below});
    EXPECT_EQ(compiled.status, 1);
    EXPECT_EQ(compiled.err, rendered + "quillmar-cli: " + below + ": not translated: its project file " + toml +
                                " has an error (shown above)\n")
        << "the error in full once";
    EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"other.cob"}) << "the other input goes on";

    RunResult decompiled = run({"--decompile", "-o", (dir / "unit.bos").string(), cob});
    EXPECT_EQ(decompiled.status, 1);
    EXPECT_EQ(decompiled.err, rendered);
    EXPECT_FALSE(fs::exists(dir / "unit.bos"));

    // The listing and the disassembly take no settings: no project file.
    EXPECT_EQ(run({cob}).status, 0);
    EXPECT_EQ(run({"--disassemble", cob}).status, 0);
}

TEST_F(CliTest, AUnitWithoutPiecesGoesThroughEveryMode) {
    const std::string wall =
        file("wall.cob", CobBuilder().script("Create", words({push(500), {op::Sleep, op::Return}})).build());
    RunResult listing = run({wall});
    EXPECT_EQ(listing.status, 0) << listing.err;
    // With no pieces the listing goes straight from the banner to the first script, without an
    // empty piece line.
    EXPECT_EQ(listing.out, Banner + "Create()\r\n\t{\r\n\tsleep <500>;\r\n\t}\r\n\r\n");
    RunResult disassembly = run({"--disassemble", wall});
    EXPECT_EQ(disassembly.status, 0) << disassembly.err;
    EXPECT_NE(disassembly.out.find("SLEEP"), std::string::npos) << disassembly.out;
    RunResult source = run({"--decompile", wall});
    EXPECT_EQ(source.status, 0) << source.err;
    EXPECT_EQ(source.out.find("piece"), std::string::npos) << source.out;
}

TEST_F(CliTest, FormatWritesRewritesInPlaceOrChecks) {
    // This file has CR LF line ends and the next one LF; the formatter must keep whichever kind a
    // file uses, so `formatted` has CR LF.
    const std::string messy = file("messy.bos", "Go(){x=1;\r\n}\r\n");
    const std::string tidy = file("tidy.bos", "Go()\n{\n\tx = 1;\n}\n");
    const std::string broken = file("broken.bos", "Go() { /* open");
    const std::string formatted = "Go()\r\n{\r\n\tx = 1;\r\n}\r\n";

    RunResult shown = run({"--format", messy});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, formatted);

    // Three outcomes in one run: the messy file is reported, the tidy one is not mentioned, and
    // the broken one gives its error at column 8, where the comment opens. --check prints no
    // formatted text.
    RunResult checked = run({"--format", "--check", messy, tidy, broken});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.err, "quillmar-cli: " + messy + ": would be reformatted\n" + broken +
                               ":1:8: error: unterminated comment: '/*' has no '*/'\nGo() { /* open\n       ^\n");
    EXPECT_EQ(run({"--format", "--check", tidy}).status, 0);

    const auto tidyTime = fs::last_write_time(tidy);
    RunResult rewritten = run({"--format", "-i", messy, tidy});
    EXPECT_EQ(rewritten.status, 0) << rewritten.err;
    EXPECT_EQ(readFile(messy), formatted);
    EXPECT_EQ(fs::last_write_time(tidy), tidyTime) << "a file that does not change is not written";
    // Formatting in place must not touch a source it cannot read to the end.
    EXPECT_EQ(run({"--format", "-i", broken}).status, 1);
    EXPECT_EQ(readFile(broken), "Go() { /* open");
    // Lists the whole test folder, so a temporary file left by any of the runs above would show.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"broken.bos", "messy.bos", "tidy.bos"}));

    // A folder stands for the sources below it.
    const std::string deep = file("units/deep/one.bos", "One(){}");
    file("units/notes.txt", "One(){}");
    RunResult folder = run({"--format", "--check", (dir / "units").string()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "quillmar-cli: " + deep + ": would be reformatted\n");
    EXPECT_EQ(run({"--format", "-i", (dir / "units").string()}).status, 0);
    EXPECT_EQ(readFile(deep), "One()\n{\n}\n");
    // Holds the same text as one.bos and stays unformatted, so it is the ending .bos that selects
    // files in a folder.
    EXPECT_EQ(readFile(dir / "units/notes.txt"), "One(){}");
}

TEST_F(CliTest, CompileMessagesShowExcerptsOfLongLinesWithControlBytesEscaped) {
    // Ten errors on one line of 10 MB: each shows a bounded excerpt.
    std::string line;
    // Each piece is a 14-character statement and 1048576 spaces, so the second statement starts at
    // column 1048591 and its name nopiece1 at 1048596, the column expected below.
    for (int i = 0; i < 10; ++i) line += "hide nopiece" + std::to_string(i) + ";" + std::string(1 << 20, ' ');
    const std::string bos = file("long.bos", "piece base;\nCreate()\n{\n" + line + "\n}\n");
    RunResult r = run({"--compile", "-o", (dir / "long.cob").string(), bos});
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.err.size(), 3000u) << r.err.substr(0, 500);
    // The excerpt holds 100 characters of the line, 45 + 14 + 41, between two marks of three dots.
    // The caret follows 53 spaces: 3 for the dots, 45 spaces and 5 for "hide ".
    EXPECT_NE(r.err.find(":4:1048596: error: unknown piece 'nopiece1'\n..." + std::string(45, ' ') + "hide nopiece1;" +
                         std::string(41, ' ') + "...\n" + std::string(53, ' ') + "^\n"),
              std::string::npos)
        << r.err.substr(0, 500);

    // ESC, BEL and NUL in a source line and in an include's name; a lone CR
    // ends a line.
    const char hostileText[] = "piece base;\nCreate()\n{\r\a\0 hide \x1b[2J;\n}\n#include \"x\x1b]0;\a.h\"\n";
    // The length is passed because the text contains a NUL, at which a plain conversion from a C
    // string would stop. The 1 taken off is the terminating NUL that sizeof counts.
    const std::string hostile = file("hostile.bos", std::string(hostileText, sizeof hostileText - 1));
    RunResult escaped = run({"--compile", "-o", (dir / "hostile.cob").string(), hostile});
    EXPECT_EQ(escaped.status, 1);
    // None of the raw bytes may reach the messages, wherever they came from: the excerpt, the
    // token named in the error or the include's file name.
    for (const char control : {'\x1b', '\a', '\r', '\0'})
        EXPECT_EQ(escaped.err.find(control), std::string::npos) << int(control) << escaped.err;
    EXPECT_NE(
        escaped.err.find("hostile.bos:4:1: error: expected a statement, found '\\x07'\n\\x07\\x00 hide \\x1b[2J;\n"),
        std::string::npos)
        << escaped.err;
    EXPECT_NE(escaped.err.find("'x\\x1b]0;\\x07.h'"), std::string::npos) << escaped.err;
}

} // namespace
