/*
 * Checks shortcuts, which are symbolic links on this platform: createShortcut makes one and
 * readShortcutTarget resolves it to an absolute path. Links are also made directly through the
 * standard library, to cover relative and broken ones.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Shortcuts.h"
#include "support/TempFolder.h"

using namespace AM_Platform;
namespace fs = std::filesystem;

TEST(Shortcuts, CreatedLinkResolvesToItsTarget) {
    TempFolder tmp;
    const std::string target = tmp.makeFolder("real data");
    const std::string link = tmp.file("Kestrel2.data.lnk");
    ASSERT_EQ(createShortcut(link.c_str(), target.c_str()), 0u);
    std::string resolved;
    ASSERT_TRUE(readShortcutTarget(link.c_str(), resolved));
    EXPECT_EQ(resolved, target);
}

TEST(Shortcuts, RelativeLinkResolvesToAnAbsolutePath) {
    TempFolder tmp;
    tmp.write("sub/target.txt", "x");
    // The link text is relative to the folder that holds the link, not to the working directory,
    // so resolving has to start from there.
    fs::create_symlink("sub/target.txt", tmp.file("rel.lnk"));
    std::string resolved;
    ASSERT_TRUE(readShortcutTarget(tmp.file("rel.lnk").c_str(), resolved));
    EXPECT_EQ(resolved, tmp.file("sub/target.txt"));
}

TEST(Shortcuts, NotALinkBrokenOrTooLongFails) {
    TempFolder tmp;
    // No failing call below may touch the output, which the last check confirms.
    std::string resolved = "unchanged";
    EXPECT_FALSE(readShortcutTarget(tmp.write("plain.lnk", "x").c_str(), resolved));
    EXPECT_FALSE(readShortcutTarget(tmp.file("missing.lnk").c_str(), resolved));
    fs::create_symlink(tmp.file("gone"), tmp.file("broken.lnk"));
    EXPECT_FALSE(readShortcutTarget(tmp.file("broken.lnk").c_str(), resolved));
    fs::create_symlink(tmp.path(), tmp.file("ok.lnk"));
    // The link itself is good; the limit of 3 passed as last argument is too short for the
    // target's path, and the call fails rather than cutting it.
    EXPECT_FALSE(readShortcutTarget(tmp.file("ok.lnk").c_str(), resolved, 3));
    EXPECT_EQ(resolved, "unchanged");
}

TEST(Shortcuts, CreatingReplacesALinkButNotAFile) {
    TempFolder tmp;
    const std::string a = tmp.makeFolder("a"), b = tmp.makeFolder("b");
    const std::string link = tmp.file("x.lnk");
    ASSERT_EQ(createShortcut(link.c_str(), a.c_str()), 0u);
    ASSERT_EQ(createShortcut(link.c_str(), b.c_str()), 0u);
    std::string resolved;
    ASSERT_TRUE(readShortcutTarget(link.c_str(), resolved));
    EXPECT_EQ(resolved, b);
    const std::string file = tmp.write("y.lnk", "keep me");
    // Only an existing link may be replaced. An ordinary file of that name gives 80 and keeps its
    // content.
    EXPECT_EQ(createShortcut(file.c_str(), a.c_str()), 80u);
    EXPECT_EQ(tmp.read("y.lnk"), "keep me");
}
