/*
 * Checks folder listing and folder identity on real temporary folders, including symbolic links.
 * Listing fills a vector of entries in a fixed order, so the tests can address entries by index.
 * Identity tells whether two paths lead to the same folder, and lineage gives the identities from
 * a folder up to the root.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/NativeFolders.h"
#include "support/TempFolder.h"

using namespace AM_Platform;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> names(const std::vector<FolderEntry> &inEntries) {
    std::vector<std::string> out;
    for (const auto &e : inEntries)
        out.push_back(e.name);
    return out;
}
} // namespace

// Windows lists NTFS folders in upper-case-folded order: "_" sorts after the letters, "b" with "B".
TEST(NativeFolders, ListsInWindowsOrder) {
    TempFolder tmp;
    for (const char *name : {"frame10.png", "Frame2.png", "frame1.png", "b", "A_b", "Ab", "_x", "a.txt"})
        tmp.write(name, "");
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(tmp.path().c_str(), entries), 0u);
    // Names compare as if in upper case, character by character: "." (0x2E) comes before "B"
    // (0x42), which comes before "_" (0x5F), so a.txt, Ab, A_b. Digits aren't read as numbers, so
    // frame10 comes before Frame2.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"a.txt", "Ab", "A_b", "b", "frame1.png",
                                                        "frame10.png", "Frame2.png", "_x"}));
}

TEST(NativeFolders, ReportsKindsAndLinks) {
    TempFolder tmp;
    tmp.makeFolder("folder");
    tmp.write("file.txt", "x");
    fs::create_symlink(tmp.file("folder"), tmp.file("toFolder"));
    fs::create_symlink(tmp.file("file.txt"), tmp.file("toFile"));
    fs::create_symlink(tmp.file("gone"), tmp.file("broken"));
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(tmp.path().c_str(), entries), 0u);
    // Five entries were made, so "." and ".." must not be listed.
    ASSERT_EQ(entries.size(), 5u);
    // broken, file.txt, folder, toFile, toFolder
    EXPECT_EQ(entries[0].kind, kPathMissing);
    // The kind describes what a link leads to, while isLink describes the entry itself. A broken
    // link is therefore still listed, with kind kPathMissing.
    EXPECT_TRUE(entries[0].isLink);
    EXPECT_EQ(entries[1].kind, kPathFile);
    EXPECT_FALSE(entries[1].isLink);
    EXPECT_EQ(entries[2].kind, kPathFolder);
    EXPECT_EQ(entries[3].kind, kPathFile);
    EXPECT_TRUE(entries[3].isLink);
    EXPECT_EQ(entries[4].kind, kPathFolder);
    EXPECT_TRUE(entries[4].isLink);
}

TEST(NativeFolders, UnreadableFolderGivesAnErrorAndNoEntries) {
    TempFolder tmp;
    // The stale entry shows that a failed listing clears the vector instead of leaving old results
    // in it.
    std::vector<FolderEntry> entries{{"stale", kPathFile, false}};
    EXPECT_EQ(listFolder(tmp.file("missing").c_str(), entries), 2u);
    EXPECT_TRUE(entries.empty());
    // A file given in place of a folder gives 3, unlike the 2 for a missing one.
    EXPECT_EQ(listFolder(tmp.write("file", "x").c_str(), entries), 3u);
}

// A folder is known by its identity whatever path leads to it; its lineage runs up its real place.
TEST(NativeFolders, IdentityFollowsLinksAndLineageRunsUpTheRealPlace) {
    TempFolder tmp;
    tmp.makeFolder("a/b");
    fs::create_directory_symlink(tmp.file("a/b"), tmp.file("link"));
    FolderIdentity real, linked, top;
    ASSERT_TRUE(folderIdentity(tmp.file("a/b").c_str(), real));
    ASSERT_TRUE(folderIdentity(tmp.file("link").c_str(), linked));
    ASSERT_TRUE(folderIdentity(tmp.path().c_str(), top));
    EXPECT_EQ(real, linked);
    EXPECT_FALSE(real == top);
    FolderIdentity none;
    tmp.write("file", "x");
    EXPECT_FALSE(folderIdentity(tmp.file("file").c_str(), none));
    EXPECT_FALSE(folderIdentity(tmp.file("missing").c_str(), none));

    const std::vector<FolderIdentity> lineage = folderLineage(tmp.file("link").c_str());
    // Iterating a path yields the root and each name, so "/tmp/x" counts 3, which is also its
    // number of folders up to the root.
    const size_t depth = static_cast<size_t>(std::distance(tmp.path().begin(), tmp.path().end()));
    ASSERT_EQ(lineage.size(), depth + 2); // a, b and every folder up to the root
    EXPECT_EQ(lineage[0], real);
    // Index 0 is b, 1 is a and 2 is the temp folder. Had the lineage followed the link's own
    // place, the temp folder would be at index 1.
    EXPECT_EQ(lineage[2], top);
    EXPECT_TRUE(folderLineage(tmp.file("file").c_str()).empty());
}
