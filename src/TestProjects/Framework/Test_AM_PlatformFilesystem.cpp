/*
 * Runs AM_PlatformFilesystem against a small real folder tree on disk. Each case calls
 * createPlatformTestFilesystem, which rebuilds the tree, so files written by one case don't reach
 * the next. Paths given to the file system are relative to the root passed to its constructor.
 */
#include "AM_Files/AM_Filesystem.h"
#include "TestProjects/Framework/TestFixtureFolders.h"
#include "TestProjects/Framework/TestPrinting.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

using path = AM_FilePath;
using std::find;

// A folder with testfile.txt, subfolder and subfolder/subtestfile.txt under "./tmp".
std::shared_ptr<AM_PlatformFilesystem> createPlatformTestFilesystem() {
    namespace bfs = boost::filesystem;
    const bfs::path root("./tmp/test_platform_filesystem_Kestrel2.data");
    const bfs::path sub = root / "subfolder";
    resetFixtureFolder(root, "./tmp");
    waitForFixtureFolder();
    // create_directory makes one level only, so "./tmp" has to exist by now and root has to come
    // before sub.
    bfs::create_directory(root);
    bfs::create_directory(sub);
    bfs::ofstream file(root / "testfile.txt");
    file << "some test content\nsecond line\n";
    bfs::ofstream subfile(sub / "subtestfile.txt");
    subfile << "some test2 content\nsecond2 line\n";
    // Both streams are still open here; flushing hands their text to the system before the file
    // system is built.
    file.flush();
    subfile.flush();
    return std::make_shared<AM_PlatformFilesystem>(bfs::absolute(root).wstring().c_str());
}

} // namespace

BOOST_AUTO_TEST_CASE(AM_PlatformFilesystem_Structure) {
    std::shared_ptr<AM_PlatformFilesystem> fs = createPlatformTestFilesystem();
    BOOST_CHECK(fs->exists("testfile.txt"));
    BOOST_CHECK(fs->exists("subfolder"));
    BOOST_CHECK(fs->exists("subfolder/subtestfile.txt"));
    BOOST_CHECK(!fs->exists("notexists.txt"));
    BOOST_CHECK(!fs->isDirectory("testfile.txt"));
    BOOST_CHECK(fs->isDirectory("subfolder"));
    BOOST_CHECK(!fs->isDirectory("subfolder/subtestfile.txt"));
    // "/" lists the root's direct children as bare names: subfolder/subtestfile.txt isn't counted.
    std::vector<AM_FilePath> lst = fs->list("/");
    BOOST_CHECK_EQUAL(lst.size(), 2u);
    if (!lst.empty())
        std::cout << lst[0].c_str() << std::endl;
    BOOST_CHECK(find(lst.begin(), lst.end(), path("testfile.txt")) != lst.end());
    BOOST_CHECK(find(lst.begin(), lst.end(), path("subfolder")) != lst.end());
}

BOOST_AUTO_TEST_CASE(AM_PlatformFilesystem_ReadWrite) {
    std::shared_ptr<AM_PlatformFilesystem> fs = createPlatformTestFilesystem();
    // The fixture has no such file, so opening for writing must create it, with empty content.
    BOOST_CHECK_EQUAL(fs->open("newtestfile.txt", AM_Filesystem::kWrite)->getContentBuffer(), "");
    BOOST_CHECK(fs->exists("newtestfile.txt"));
}
