#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AM_Files/AM_SettingsFile.h"
#include "platform/NativePath.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A native path in the product's backslash form, as AM_Directory keeps folder paths.
AM_String productPath(const std::string &inNative) {
    return AM_String(AM_Platform::fromNativeSeparators(inNative).c_str());
}

class NativeSettingsFileTest : public ::testing::Test {
  protected:
    TempFolder myFolder;
    LogCapture myLog;
};

} // namespace

TEST_F(NativeSettingsFileTest, WritesANewFileAndReplacesAnOldOneWhole) {
    const AM_String path = productPath(myFolder.file("prefs.txt"));
    ASSERT_TRUE(AM_SettingsFile::writeWholeNative(path, std::string_view("first, a long text\n")));
    EXPECT_EQ(myFolder.read("prefs.txt"), "first, a long text\n");

    // A shorter text leaves no tail of the longer one.
    ASSERT_TRUE(AM_SettingsFile::writeWholeNative(path, std::string_view("short")));
    EXPECT_EQ(myFolder.read("prefs.txt"), "short");
    EXPECT_FALSE(fs::exists(myFolder.path() / "prefs.txt.tmp"));

    // An empty text is a file of no bytes.
    ASSERT_TRUE(AM_SettingsFile::writeWholeNative(path, std::string_view()));
    EXPECT_EQ(fs::file_size(myFolder.path() / "prefs.txt"), 0u);
}

TEST_F(NativeSettingsFileTest, AFailureLeavesThePreviousFileAndNoTemporary) {
    myFolder.write("prefs.txt", "the previous file");
    const AM_String path = productPath(myFolder.file("prefs.txt"));

    // A writer that gives up touches no file.
    EXPECT_FALSE(AM_SettingsFile::writeWholeNative(path, [](std::string &ioText) {
        ioText += "half";
        return false;
    }));
    EXPECT_EQ(myFolder.read("prefs.txt"), "the previous file");
    EXPECT_FALSE(fs::exists(myFolder.path() / "prefs.txt.tmp"));
    EXPECT_TRUE(myLog.contains("not written"));

    // A folder in the target's place can't be replaced; the temporary file is removed.
    myFolder.makeFolder("taken");
    EXPECT_FALSE(
        AM_SettingsFile::writeWholeNative(productPath(myFolder.file("taken")), std::string_view("x")));
    EXPECT_TRUE(fs::is_directory(myFolder.path() / "taken"));
    EXPECT_FALSE(fs::exists(myFolder.path() / "taken.tmp"));

    // A missing folder takes nothing.
    EXPECT_FALSE(AM_SettingsFile::writeWholeNative(productPath(myFolder.file("nowhere/prefs.txt")),
                                                   std::string_view("x")));
    EXPECT_FALSE(fs::exists(myFolder.path() / "nowhere"));

    EXPECT_TRUE(AM_SettingsFile::writeWholeNative(path, [](std::string &ioText) {
        ioText += "new";
        return true;
    }));
    EXPECT_EQ(myFolder.read("prefs.txt"), "new");
}

TEST(NativeSettingsFile, TemporaryPathIsTheTargetWithTmp) {
    const AM_String temporary = AM_SettingsFile::temporaryNativePath(AM_String("C:\\a\\b.txt"));
    char buffer[64];
    temporary.copyToBuffer(buffer, sizeof(buffer) - 1);
    EXPECT_STREQ(buffer, "C:\\a\\b.txt.tmp");
}
