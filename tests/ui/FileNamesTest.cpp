/*
 * Checks the helpers that handle file names as text, from joining and unquoting a command line to
 * proposing a name to save under, and the one that asks the disk whether a name or pattern finds
 * an ordinary file. The text helpers need no files; the disk tests fill a temporary folder with
 * names chosen for their edges.
 */
#include "FileNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

TEST(CommandLineText, JoinsTheArgumentsAfterTheProgramWithSingleBlanks) {
    EXPECT_EQ(commandLineText({"quillmar"}), "");
    EXPECT_EQ(commandLineText({"quillmar", "unit.cob"}), "unit.cob");
    EXPECT_EQ(commandLineText({"quillmar", "my", "unit.cob"}), "my unit.cob");
}

TEST(UnquotedName, RemovesOneLeadingAndOneTrailingQuote) {
    EXPECT_EQ(unquotedName("\"a b.cob\""), "a b.cob");
    EXPECT_EQ(unquotedName("a.cob\""), "a.cob");
    EXPECT_EQ(unquotedName("\"a.cob"), "a.cob");
    // One quote goes from each end, so of a doubled pair the inner ones stay.
    EXPECT_EQ(unquotedName("\"\"a.cob\"\""), "\"a.cob\"");
    EXPECT_EQ(unquotedName("\""), "");
}

TEST(EndsInCob, ComparesTheLastThreeCharactersInAnyCase) {
    // No dot is asked for: cob and xcob pass, while ob is too short to have three characters.
    for (const char* yes : {"unit.cob", "unit.COB", "unit.Cob", "cob", "xcob"}) EXPECT_TRUE(endsInCob(yes)) << yes;
    for (const char* no : {"unit.txt", "ob", "", "unit.cob.bak", "unit.co"}) EXPECT_FALSE(endsInCob(no)) << no;
}

TEST(ProposedSaveName, TurnsACobExtensionIntoBos) {
    EXPECT_EQ(proposedSaveName("/g/unit.cob"), "/g/unit.bos");
    EXPECT_EQ(proposedSaveName("C:\\g\\UNIT.COB"), "C:\\g\\UNIT.bos");
    EXPECT_EQ(proposedSaveName("/g/unit.txt"), "/g/unit.txt");
    // Here the dot counts, unlike in endsInCob: the name ends in cob but has no extension, so it
    // stays.
    EXPECT_EQ(proposedSaveName("/g/notcob"), "/g/notcob");
    EXPECT_EQ(proposedSaveName(""), "");
}

class OrdinaryFileMatches : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"unit.cob", "ob", ".hidden.cob", "[x].cob"}) touch(name);
        ASSERT_TRUE(QDir(folder.path()).mkdir("dir.cob"));
    }
    void touch(const QString& name) {
        QFile file(at(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString at(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

TEST_F(OrdinaryFileMatches, FindsOrdinaryFilesOnly) {
    EXPECT_TRUE(ordinaryFileMatches(at("unit.cob")));
    EXPECT_TRUE(ordinaryFileMatches(at("ob")));
    EXPECT_TRUE(ordinaryFileMatches(at("[x].cob")));
    EXPECT_FALSE(ordinaryFileMatches(at("missing.cob")));
    EXPECT_FALSE(ordinaryFileMatches(at("dir.cob")));
    EXPECT_FALSE(ordinaryFileMatches(at("dir.cob") + "/"));
    EXPECT_FALSE(ordinaryFileMatches(at(".hidden.cob")));
    EXPECT_FALSE(ordinaryFileMatches(""));
}

TEST_F(OrdinaryFileMatches, TakesStarAndQuestionMarkInTheLastPart) {
    EXPECT_TRUE(ordinaryFileMatches(at("u*.cob")));
    EXPECT_TRUE(ordinaryFileMatches(at("unit.c?b")));
    EXPECT_TRUE(ordinaryFileMatches(at("[x]*"))); // [ is no wildcard
    // Read as a set of letters, [a-z] would have found unit.cob.
    EXPECT_FALSE(ordinaryFileMatches(at("[a-z]*")));
    EXPECT_FALSE(ordinaryFileMatches(at("dir.c*"))); // a folder only
    // An empty star would match .hidden.cob, but hidden files are left out of patterns too.
    EXPECT_FALSE(ordinaryFileMatches(at("*.hidden.cob")));
    EXPECT_FALSE(ordinaryFileMatches(at("x*.cob")));
}

} // namespace
} // namespace quillmar
