/*
 * Checks how a quillmar.toml is found for an input file, read into settings, include folders and
 * definitions, and reported when it is bad. The fixture gives each test a temporary folder of its
 * own, and write() places files in it and returns their full paths for findProjectFile or
 * readProjectFile. A read result carries either a project or an error, so the tests look at the
 * error before they use the rest. parseDefinition is tested on its own, without the fixture.
 */
#include <quillmar/ProjectFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace quillmar {
namespace {

namespace fs = std::filesystem;

class ProjectFileTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::random_device random;
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("quillmar-project-test-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const fs::path& relative, const std::string& text) const {
        fs::create_directories((dir / relative).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk when the path is returned. An existing file is replaced.
        std::ofstream(dir / relative, std::ios::binary) << text;
        return dir / relative;
    }
};

TEST_F(ProjectFileTest, TheNearestFolderAtOrAboveTheInputWins) {
    write("a/quillmar.toml", "");
    write("a/b/quillmar.toml", "");
    // The input files and the folder c are never created: the search goes by the path and needs
    // only the project files to exist.
    EXPECT_EQ(findProjectFile(dir / "a/b/c/unit.bos"), dir / "a/b/quillmar.toml");
    EXPECT_EQ(findProjectFile(dir / "a/b/unit.bos"), dir / "a/b/quillmar.toml");
    EXPECT_EQ(findProjectFile(dir / "a/unit.bos"), dir / "a/quillmar.toml");
    // A name like the input's own folder's is not a folder above it.
    EXPECT_EQ(findProjectFile(dir / "a/b/../unit.bos"), dir / "a/quillmar.toml");
}

TEST_F(ProjectFileTest, AGoodFileGivesSettingsFoldersAndDefinitions) {
    const fs::path path = write("p/quillmar.toml", "# a unit pack\n"
                                                   "linear = 65536\ncircle = 65535\nrounding = \"nearest\"\n"
                                                   "logic = \"flat\"\ntail = \"code-block\"\n"
                                                   "include = [\"headers\", \"../common\"]\n"
                                                   "define = [\"DEBUG\", \"SPEED=5 * 2\", \"EMPTY=\"]\n");
    const ProjectFileRead read = readProjectFile(path);
    ASSERT_FALSE(read.error) << read.error->render();
    SettingValues expected;
    expected.linear = 65536;
    expected.circle = 65535;
    expected.rounding = Rounding::Nearest;
    expected.logic = Logic::Flat;
    expected.tail = Tail::CodeBlock;
    EXPECT_EQ(read.project.settings, expected);
    // Include folders are taken relative to the folder of the project file, and .. is resolved:
    // "../common" in p gives common beside p.
    EXPECT_EQ(read.project.includeDirs,
              (std::vector<std::string>{(dir / "p" / "headers").string(), (dir / "common").string()}));
    using Definitions = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(read.project.defines, (Definitions{{"DEBUG", "1"}, {"SPEED", "5 * 2"}, {"EMPTY", ""}}));

    EXPECT_FALSE(readProjectFile(write("empty/quillmar.toml", "")).error);
}

TEST_F(ProjectFileTest, ABadFileNamesItsLineAndColumn) {
    // Lines and columns count from 1. A bad value is reported where the value starts, so in
    // "circle = 0" the column is 10; an unknown key is reported at the key. In an array the bad
    // element is named: the 2 in include = ["a", 2] stands at column 17.
    struct Case {
        const char* text;
        int line, column;
        const char* message; // a part of it
    };
    const Case cases[] = {
        {"linear = 65536\nlinaer = 1\n", 2, 1, "unknown key 'linaer'"},
        {"[unit]\nx = 1\n", 1, 2, "unknown key 'unit'"},
        {"[linear]\n", 1, 1, "'linear' must be a whole number"},
        {"circle = 0\n", 1, 10, "'0' is not a value of 'circle'"},
        {"circle = 4294967296\n", 1, 10, "is not a value of 'circle'"},
        {"linear = \"65536\"\n", 1, 10, "'linear' must be a whole number"},
        {"linear = 1.5\n", 1, 10, "'linear' must be a whole number"},
        {"rounding = \"up\"\n", 1, 12, "expected truncate or nearest"},
        {"tail = 1\n", 1, 8, "'tail' must be a string"},
        {"include = \"inc\"\n", 1, 11, "'include' must be an array of strings"},
        {"include = [\"a\", 2]\n", 1, 17, "'include' must be an array of strings"},
        {"define = [\"=1\"]\n", 1, 11, "needs a NAME"},
        {"linear = [\n", 1, 12, "end-of-file"},
        {"linear = 1\nlinear = 2\n", 2, 10, "linear"},
        // Of two faults, the first in the file, whatever the keys' order.
        {"zeta = 1\nalpha = 2\n", 1, 1, "unknown key 'zeta'"},
    };
    for (const Case& c : cases) {
        const ProjectFileRead read = readProjectFile(write("bad/quillmar.toml", c.text));
        // Has to stop the test here, since the lines below read through the optional error.
        ASSERT_TRUE(read.error) << c.text;
        const DiagnosticPlace& place = read.error->place;
        EXPECT_EQ(place.name, (dir / "bad/quillmar.toml").string()) << c.text;
        EXPECT_EQ(std::pair(place.line, place.column), std::pair(c.line, c.column)) << c.text;
        EXPECT_NE(read.error->message.find(c.message), std::string::npos) << c.text << read.error->message;
        EXPECT_EQ(read.project.settings, SettingValues{}) << "a bad file gives nothing: " << c.text;
    }
}

TEST_F(ProjectFileTest, WhatIsNoFileIsAnErrorWithoutALine) {
    // A folder that bears the project file's name: there is no text to point into, so the message
    // has the path but no line or column.
    fs::create_directories(dir / "folder/quillmar.toml");
    const ProjectFileRead read = readProjectFile(dir / "folder/quillmar.toml");
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->describe(),
              (dir / "folder/quillmar.toml").string() + ": error: cannot read: not a regular file");
}

TEST(DefinitionTest, NameAndText) {
    using Definition = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(parseDefinition("X"), (Definition{{"X", "1"}}));
    // The split is at the first =, so a later one belongs to the text. Without any = the text is
    // 1, and a missing name gives no definition at all.
    EXPECT_EQ(parseDefinition("X=a=b"), (Definition{{"X", "a=b"}}));
    EXPECT_EQ(parseDefinition("X="), (Definition{{"X", ""}}));
    EXPECT_EQ(parseDefinition("=1"), std::nullopt);
    EXPECT_EQ(parseDefinition(""), std::nullopt);
}

} // namespace
} // namespace quillmar
