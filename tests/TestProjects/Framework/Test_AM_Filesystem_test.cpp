// The self-test suite's doubles: the memory file and the preset tree, checked through their own
// operations (the suite's cases see them only through the virtual file system).
#include "TestProjects/Framework/Test_AM_Filesystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Asks for '/' as separator, so the expected strings are the same on every platform.
std::vector<std::string> texts(const std::vector<AM_FilePath> &inPaths) {
    std::vector<std::string> out;
    for (const AM_FilePath &p : inPaths)
        out.push_back(p.c_str('/'));
    return out;
}

} // namespace

TEST(AM_VirtualMemoryFile, ReadsItsTextWithoutError) {
    // Static because the file keeps the pointer and makes no copy, as the address comparison below
    // shows: the text must outlive the file. Its 19 characters leave out the closing zero.
    static const char kText[] = "preset file content";
    AM_VirtualMemoryFile file(kText);
    EXPECT_EQ(file.getSize(), 19);
    EXPECT_EQ(file.getContentBuffer(), kText);
    EXPECT_FALSE(file.hasError());
    EXPECT_TRUE(file.load());
    // The file is read-only: flush fails and write takes 0 bytes, leaving the text as it was.
    EXPECT_FALSE(file.flush());
    EXPECT_EQ(file.write("x", 1), 0u);
    EXPECT_STREQ(file.getContentBuffer(), "preset file content");
    EXPECT_EQ(file.getDate(0), 0u);
}

// Origin 0 counts from the start, 1 back from the end and 2 from the current position, so 1 and 2
// are swapped against the usual SEEK_CUR and SEEK_END.
struct SeekStep {
    int64_t offset;
    int origin;
    int64_t position; // expected after the step
};

TEST(AM_VirtualMemoryFile, SeeksBackFromTheEndByTheOffset) {
    AM_VirtualMemoryFile file("0123456789");
    // The steps run on one file, each starting where the last one stopped, so their order matters:
    // 10, then 10 - 3 = 7, 0, 2, 4, still 4, and 6.
    const SeekStep steps[] = {
        {0, 1, 10},                       // the end
        {3, 1, 7},                        // three before the end: size - offset
        {0, 0, 0},  {2, 2, 2}, {2, 2, 4}, // relative steps add up
        {5, 7, 4},                        // an unknown origin changes nothing
        {6, 0, 6},
    };
    for (const SeekStep &step : steps) {
        file.seek(step.offset, step.origin);
        EXPECT_EQ(file.tell(), step.position) << "seek(" << step.offset << ", " << step.origin << ")";
    }
}

class PresetTree : public ::testing::Test {
  protected:
    AM_TestPresetFileSystem tree;
};

TEST_F(PresetTree, KnowsItsTwoFilesAndItsFolders) {
    EXPECT_TRUE(tree.doExists("Test.kpr"));
    EXPECT_TRUE(tree.doExists("folder\\Test2.kpr"));
    EXPECT_TRUE(tree.doExists("folder/Test2.kpr"));
    EXPECT_FALSE(tree.doExists("folder/Test.kpr")); // the whole path counts
    // doExists answers for files only; folders are known to doIsDirectory, with or without the
    // leading slash.
    EXPECT_FALSE(tree.doExists("folder"));
    for (const char *folder : {"", "/", "folder", "/folder"})
        EXPECT_TRUE(tree.doIsDirectory(folder)) << folder;
    EXPECT_FALSE(tree.doIsDirectory("Test.kpr"));
}

TEST_F(PresetTree, OpensByTheLastSegmentOnly) {
    // folder/Test.kpr opens although doExists denies it, because only the name after the last
    // slash is compared.
    for (const char *name : {"Test.kpr", "folder/Test2.kpr", "folder/Test.kpr", "elsewhere/Test2.kpr"}) {
        AM_VirtualFilePtr file;
        tree.doOpen(name, file, 0);
        ASSERT_TRUE(file) << name;
        EXPECT_STREQ(file->getContentBuffer(), "preset file content");
    }
    AM_VirtualFilePtr missing;
    // An unknown name leaves the pointer empty, which is how the caller learns of the failure.
    tree.doOpen("Test3.kpr", missing, 1);
    EXPECT_FALSE(missing);
}

TEST_F(PresetTree, ListsTheRootOnlyWhenAskedForTheEmptyPath) {
    // "/" counts as a directory yet lists nothing; only "" lists the root. The listed paths start
    // with a slash even when the request did not.
    std::vector<AM_FilePath> root, slash, folder, file;
    tree.doList("", root);
    tree.doList("/", slash);
    tree.doList("folder", folder);
    tree.doList("Test.kpr", file);
    EXPECT_EQ(texts(root), (std::vector<std::string>{"/Test.kpr", "/folder"}));
    EXPECT_TRUE(slash.empty());
    EXPECT_EQ(texts(folder), (std::vector<std::string>{"/folder/Test2.kpr"}));
    EXPECT_TRUE(file.empty());
}

TEST(CreateTestFilesystem, BuildsIndependentTrees) {
    AM_FilesystemPtr first = createTestFilesystem();
    AM_FilesystemPtr second = createTestFilesystem();
    // A filter hides the paths for which it returns true. It is added to the first tree only, so
    // the second must still show the file.
    first->addFilter([](AM_FilePath p) { return p.filename() == AM_FilePath("Test.kpr"); });
    EXPECT_FALSE(first->exists("/presets/Test.kpr"));
    EXPECT_TRUE(second->exists("/presets/Test.kpr"));
}
