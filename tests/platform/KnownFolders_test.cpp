/*
 * Checks how specialFolderPath turns a folder id into a path. A table of ids runs through three
 * parameterised tests: the folder's own environment variable, the default below HOME, and the
 * entry in the user-dirs.dirs file. Each test points the environment into a TempFolder through
 * ScopedEnv objects before it asks for a path. Separate tests cover XDG_DATA_HOME, failures, and
 * the folders a test program itself is given.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/KnownFolders.h"
#include "support/TempFolder.h"

using namespace AM_Platform;
namespace fs = std::filesystem;

// One folder as the tests expect it: homeDefault is relative to HOME, and userDirKey is null where
// user-dirs.dirs has no entry for the folder.
struct FolderRow {
    int id;
    const char *variable;
    const char *homeDefault;
    const char *userDirKey;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to name the row in its
// messages, instead of dumping the bytes of the structure.
void PrintTo(const FolderRow &inRow, std::ostream *outStream) {
    *outStream << inRow.variable;
}

class SpecialFolderTable : public ::testing::TestWithParam<FolderRow> {};

// The path comes back without the trailing slash of the variable. Without the create flag nothing
// appears on disk; with it both missing levels, over and ride, are made.
TEST_P(SpecialFolderTable, VariableWinsAndCreateMakesEveryLevel) {
    const auto row = GetParam();
    TempFolder tmp;
    EXPECT_STREQ(specialFolderVariable(row.id), row.variable);
    ScopedEnv env(row.variable, tmp.file("over/ride/"));
    std::string path;
    EXPECT_EQ(specialFolderPath(row.id, false, path), 0u);
    EXPECT_EQ(path, tmp.file("over/ride"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(specialFolderPath(row.id, true, path), 0u);
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_P(SpecialFolderTable, DefaultsBelowTheHomeFolder) {
    const auto row = GetParam();
    TempFolder tmp;
    ScopedEnv unset(row.variable, "");
    ScopedEnv home("HOME", tmp.path().string());
    ScopedEnv dataHome("XDG_DATA_HOME", "");
    // This folder holds no user-dirs.dirs, so the settings of the user who runs the tests can't
    // replace the default.
    ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config"));
    std::string path;
    EXPECT_EQ(specialFolderPath(row.id, false, path), 0u);
    EXPECT_EQ(path, tmp.file(row.homeDefault));
}

TEST_P(SpecialFolderTable, UserDirsFileIsHonoured) {
    const auto row = GetParam();
    // The program files row has no key and is skipped here rather than passed without a check.
    if (!row.userDirKey)
        GTEST_SKIP() << "no user-dirs entry for this folder";
    TempFolder tmp;
    ScopedEnv unset(row.variable, "");
    ScopedEnv home("HOME", tmp.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config"));
    // The entry is written with a literal $HOME, which the reader has to expand: the result must
    // be Mine inside the temporary folder. The comment line above it must be passed over.
    tmp.write("config/user-dirs.dirs",
              std::string("# written by xdg-user-dirs-update\n") + row.userDirKey + "=\"$HOME/Mine\"\n");
    std::string path;
    EXPECT_EQ(specialFolderPath(row.id, false, path), 0u);
    EXPECT_EQ(path, tmp.file("Mine"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpecialFolderTable,
    ::testing::Values(FolderRow{38, "KESTREL_PROGRAM_FILES", ".local/share", nullptr},
                      FolderRow{5, "KESTREL_DOCUMENTS", "Documents", "XDG_DOCUMENTS_DIR"},
                      FolderRow{46, "KESTREL_PUBLIC_DOCUMENTS", "Public", "XDG_PUBLICSHARE_DIR"},
                      FolderRow{16, "KESTREL_DESKTOP", "Desktop", "XDG_DESKTOP_DIR"}));

// XDG_DATA_HOME is the folder itself; the .local/share of the default isn't appended to it.
TEST(SpecialFolders, ProgramFilesFollowsXdgDataHome) {
    TempFolder tmp;
    ScopedEnv unset("KESTREL_PROGRAM_FILES", "");
    ScopedEnv dataHome("XDG_DATA_HOME", tmp.file("data"));
    std::string path;
    EXPECT_EQ(specialFolderPath(38, false, path), 0u);
    EXPECT_EQ(path, tmp.file("data"));
}

// Both failures return a non-zero code and leave the caller's string as it was, so a caller may
// keep a fallback in it.
TEST(SpecialFolders, UnknownIdAndBlockedCreation) {
    TempFolder tmp;
    std::string path = "unchanged";
    EXPECT_EQ(specialFolderPath(7, true, path), 87u);
    EXPECT_EQ(specialFolderVariable(7), nullptr);
    // A regular file stands where a parent folder is needed, so creating desk below it must fail.
    tmp.write("file", "x");
    ScopedEnv env("KESTREL_DESKTOP", tmp.file("file/desk"));
    EXPECT_NE(specialFolderPath(16, true, path), 0u);
    EXPECT_EQ(path, "unchanged");
}

// A test program never reaches the user's own folders, however it was started: every well-known
// folder lies in the temporary folder of its own process.
TEST(TestProgramFolders, EveryKnownFolderLiesInTheProcessTemporaryFolder) {
    // Canonical, so that a temporary folder reached through a symbolic link compares equal to the
    // resolved path.
    const fs::path temporary = fs::canonical(fs::temp_directory_path());
    for (int id : {kFolderProgramFiles, kFolderDocuments, kFolderPublicDocuments, kFolderDesktop}) {
        std::string path;
        ASSERT_EQ(specialFolderPath(id, false, path), 0u);
        const fs::path folder(path);
        EXPECT_EQ(folder.parent_path(), testProcessFolder()) << specialFolderVariable(id);
        // rfind with position 0 matches at the very start or not at all, so this is a test for the
        // prefix.
        EXPECT_EQ(fs::relative(folder, temporary).string().rfind("kestrel2-test-", 0), 0u) << path;
    }
}
