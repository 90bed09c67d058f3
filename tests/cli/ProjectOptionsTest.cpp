/*
 * Checks how command-line options and a project file merge into one set of settings and compile
 * options. The user's value wins where both give one, and the project fills the gaps.
 */
#include "ProjectOptions.h"

#include <gtest/gtest.h>

namespace {

using namespace quillmar;
using quillmar::cli::Options;

TEST(ProjectOptionsTest, TheUsersSettingsComeBeforeTheProjectFilesKeyByKey) {
    Options options;
    ASSERT_FALSE(options.settings.setAssignment("linear=65536"));
    ProjectFile project;
    ASSERT_FALSE(project.settings.setAssignment("linear=81920"));
    ASSERT_FALSE(project.settings.setAssignment("circle=65535"));

    const Settings settings = cli::settingsFor(options, &project).resolved();
    EXPECT_EQ(settings.linear, 65536);
    EXPECT_EQ(settings.circle, 65535);
    EXPECT_EQ(settings.rounding, Rounding::Truncate);
    // Without a project nothing sets circle, so it falls back to the default 65520 that resolved()
    // supplies.
    EXPECT_EQ(cli::settingsFor(options, nullptr).resolved().circle, 65520);
}

TEST(ProjectOptionsTest, TheProjectFilesFoldersAndDefinitionsComeAfterTheUsers) {
    Options options;
    options.includeDirs = {"mine"};
    options.defines = {{"A", "1"}};
    options.utf8 = true;
    ProjectFile project;
    project.includeDirs = {"/pack/headers"};
    project.defines = {{"A", "2"}, {"B", "3"}};

    const CompileOptions compile = cli::compileOptionsFor(options, &project);
    EXPECT_EQ(compile.includeDirs, (std::vector<std::string>{"mine", "/pack/headers"}));
    // Definitions merge by name: A is in both lists and keeps the user's 1, while B exists only in
    // the project and is appended.
    EXPECT_EQ(compile.defines, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", "3"}}));
    EXPECT_TRUE(compile.utf8);
}

} // namespace
