// The self-test suite's factory fixtures, run in a private working folder (they build their
// folders under "./tmp" of the current folder).
#include "TestProjects/Framework/Test_AM_FilesystemFactory.h"

#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const char kRoot[] = "tmp/test_filesystem_factory_Kestrel2.data";

// One of the 1024 bytes is held back from the copy, so paths of up to 1023 characters fit.
std::string narrow(const AM_String &inText) {
    char buffer[1024];
    inText.copyToBuffer(buffer, sizeof buffer - 1, 0);
    return buffer;
}

// The current folder belongs to the whole process, so the old one must be put back, and these
// tests cannot run beside others in the same process.
class FactoryFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        myOldFolder = std::filesystem::current_path();
        std::filesystem::current_path(myFolder.path());
    }
    // Runs before myFolder is destroyed, so the process has left the temporary folder by then.
    void TearDown() override { std::filesystem::current_path(myOldFolder); }

    // The order matters: is_empty throws on a missing path, so the folder check comes first.
    bool isEmptyFolder(const std::string &inPath) {
        return std::filesystem::is_directory(inPath) && std::filesystem::is_empty(inPath);
    }

    TempFolder myFolder;
    std::filesystem::path myOldFolder;
};

} // namespace

TEST_F(FactoryFixture, RebuildsTheSameEmptyFoldersOnEveryRun) {
    // The first run only makes the folders. A stray folder and a file are then planted in them,
    // and the second run must clear both.
    createTestFactory();
    std::filesystem::create_directories(myFolder.file(std::string(kRoot) + "/patches/MIDI Programs"));
    myFolder.write(std::string(kRoot) + "/support/left over.txt", "from an earlier run");

    std::shared_ptr<AM_TestFilesystemFactory> factory = createTestFactory();
    const std::string support = narrow(factory->getSupportFolder("ignored"));
    const std::string patches = narrow(factory->getPatchesFolder("ignored"));
    EXPECT_TRUE(std::filesystem::path(support).is_absolute()) << support;
    EXPECT_TRUE(isEmptyFolder(support)) << support;
    EXPECT_TRUE(isEmptyFolder(patches)) << patches;
    // Compares the files themselves and not their names, so an absolute path and one through a
    // link still match.
    EXPECT_TRUE(std::filesystem::equivalent(support, myFolder.file(std::string(kRoot) + "/support")));
    EXPECT_TRUE(std::filesystem::equivalent(patches, myFolder.file(std::string(kRoot) + "/patches")));
}

TEST_F(FactoryFixture, BadFactoryPointsAtMissingFolders) {
    std::shared_ptr<AM_TestFilesystemFactory> factory = createBadTestFactory();
    const std::string support = narrow(factory->getSupportFolder(nullptr));
    const std::string patches = narrow(factory->getPatchesFolder(nullptr));
    EXPECT_NE(support.find("support_not_exists"), std::string::npos) << support;
    EXPECT_NE(patches.find("patches_not_exists"), std::string::npos) << patches;
    EXPECT_FALSE(std::filesystem::exists(support));
    EXPECT_FALSE(std::filesystem::exists(patches));
    // The root itself is made, but asking for the two paths creates neither of them.
    EXPECT_TRUE(isEmptyFolder(myFolder.file(kRoot)));
}

TEST_F(FactoryFixture, LogsAnUnusableTmpFolderAndFailsOnItsContent) {
    // A plain file named tmp blocks the folder. That failure is logged, and the call still ends in
    // an exception.
    myFolder.write("tmp", "a file where the fixtures want a folder");
    LogCapture log;
    EXPECT_THROW(createTestFactory(), boost::filesystem::filesystem_error);
    EXPECT_TRUE(log.contains("Difficulties to create tmp folder - most likely this is just because of MS' "
                             "parallel execution of the tests."));
}
