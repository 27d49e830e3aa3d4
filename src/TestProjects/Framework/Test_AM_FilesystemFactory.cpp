/*
 * Checks which mount points AM_FilesystemFactory::createFilesystem offers when its two source
 * folders exist and when they are missing. Both cases start from a factory that resets the same
 * root folder, so they can't run side by side, and a factory's folders last only until the next
 * one is built.
 */
#include "TestProjects/Framework/Test_AM_FilesystemFactory.h"

#include "TestProjects/Framework/TestFixtureFolders.h"

#include <boost/filesystem/operations.hpp>
#include <boost/test/unit_test.hpp>

#include <memory>

namespace fs = boost::filesystem;

namespace {

const char kFactoryRoot[] = "./tmp/test_filesystem_factory_Kestrel2.data";

// fs::absolute resolves against the current directory without checking that the path exists, so
// the missing folders pass through here as well.
std::shared_ptr<AM_TestFilesystemFactory> makeFactory(const fs::path &inSupport, const fs::path &inPatches) {
    return std::make_shared<AM_TestFilesystemFactory>(AM_String(fs::absolute(inSupport).wstring().c_str()),
                                                      AM_String(fs::absolute(inPatches).wstring().c_str()));
}

} // namespace

std::shared_ptr<AM_TestFilesystemFactory> createTestFactory() {
    const fs::path root(kFactoryRoot);
    const fs::path support = root / "support";
    const fs::path patches = root / "patches";
    resetFixtureFolder(root, root);
    waitForFixtureFolder();
    fs::create_directories(support);
    fs::create_directories(patches);
    return makeFactory(support, patches);
}

std::shared_ptr<AM_TestFilesystemFactory> createBadTestFactory() {
    const fs::path root(kFactoryRoot);
    resetFixtureFolder(root, root);
    waitForFixtureFolder();
    return makeFactory(root / "support_not_exists", root / "patches_not_exists");
}

BOOST_AUTO_TEST_CASE(AM_FilesystemFactory_Structure) {
    std::shared_ptr<AM_TestFilesystemFactory> factory = createTestFactory();
    AM_FilesystemPtr fs = AM_FilesystemFactory::createFilesystem(factory, "Test", "Test");
    BOOST_CHECK(fs->exists("/patches"));
    // The fixture creates only empty "support" and "patches" folders, so "MIDI Programs" has to
    // come from createFilesystem.
    BOOST_CHECK(fs->exists("/patches/MIDI Programs"));
    BOOST_CHECK(fs->exists("/support"));
}

BOOST_AUTO_TEST_CASE(AM_FilesystemFactory_Bad_Structure) {
    std::shared_ptr<AM_TestFilesystemFactory> factory = createBadTestFactory();
    AM_FilesystemPtr fs = AM_FilesystemFactory::createFilesystem(factory, "Test", "Test");
    // With missing source folders the file system is still built, but its mount points must not
    // exist.
    BOOST_CHECK(!fs->exists("/patches"));
    BOOST_CHECK(!fs->exists("/patches/MIDI Programs"));
    BOOST_CHECK(!fs->exists("/support"));
}
