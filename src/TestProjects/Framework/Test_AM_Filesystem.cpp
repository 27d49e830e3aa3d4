#include "TestProjects/Framework/Test_AM_Filesystem.h"

#include "TestProjects/Framework/TestPrinting.h"

#include <boost/test/unit_test.hpp>

#include <cstring>
#include <memory>

namespace {
using path = AM_FilePath;

// The open test compares against this text literally, so both have to change together.
const char kPresetContent[] = "preset file content";
} // namespace

int64_t AM_VirtualMemoryFile::getSize() {
    // The text must end in a zero, which is not counted: the preset text gives 19.
    return static_cast<int64_t>(std::strlen(myText));
}

bool AM_VirtualMemoryFile::seek(int64_t inOffset, int inOrigin) {
    switch (inOrigin) {
    case 0:
        myPosition = inOffset;
        break;
    case 1:
        myPosition = getSize() - inOffset;
        break;
    case 2:
        myPosition += inOffset;
        break;
    default:
        break;
    }
    return false;
}

// Answers for the two files only. Folders give false here and are covered by doIsDirectory.
bool AM_TestPresetFileSystem::doExists(AM_FilePath inPath) {
    return inPath == path("Test.kpr") || inPath == path("folder/Test2.kpr");
}

bool AM_TestPresetFileSystem::doIsDirectory(AM_FilePath inPath) {
    return inPath == path("") || inPath == path("/") || inPath == path("folder") || inPath == path("/folder");
}

// Looks at the last segment only, so the folder part does not matter, and ignores inMode. For
// other names outFile stays as it was.
void AM_TestPresetFileSystem::doOpen(AM_FilePath inPath, AM_VirtualFilePtr &outFile, int inMode) {
    const AM_FilePath name = inPath.filename();
    if (name == path("Test.kpr") || name == path("Test2.kpr"))
        outFile = std::make_shared<AM_VirtualMemoryFile>(kPresetContent);
}

void AM_TestPresetFileSystem::doList(AM_FilePath inPath, std::vector<AM_FilePath> &ioList) {
    // Entries are appended in a fixed order that the list test relies on, and paths other than the
    // root and the folder add nothing.
    if (inPath == path("")) {
        ioList.push_back(path("/Test.kpr"));
        ioList.push_back(path("/folder"));
    } else if (inPath.filename() == path("folder")) {
        ioList.push_back(path("/folder/Test2.kpr"));
    }
}

AM_FilesystemPtr createTestFilesystem() {
    AM_FilesystemPtr fs = AM_Filesystem::create();
    AM_FilesystemPtr presets(new AM_TestPresetFileSystem);
    fs->mount("/presets", presets);
    return fs;
}

namespace {
// The exclusion filter of AM_Filesystem_Filter.
bool isTest2Preset(AM_FilePath inPath) {
    return inPath.filename() == path("Test2.kpr");
}
} // namespace

BOOST_AUTO_TEST_CASE(AM_Filesystem_Structure) {
    AM_FilesystemPtr fs = createTestFilesystem();
    BOOST_CHECK(fs->exists("/presets/Test.kpr"));
    BOOST_CHECK(fs->exists("/presets/folder/Test2.kpr"));
    BOOST_CHECK(!fs->exists("/presets/NoTest.kpr"));
    BOOST_CHECK(fs->isDirectory("/presets"));
    BOOST_CHECK(fs->isDirectory("/presets/folder"));
    BOOST_CHECK(!fs->isDirectory("/presets/Test.kpr"));
    BOOST_CHECK(!fs->isDirectory("/presets/folder/Test2.kpr"));
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_Open) {
    AM_FilesystemPtr fs = createTestFilesystem();
    AM_VirtualFilePtr f = fs->open("/presets/Test.kpr", 0);
    BOOST_CHECK(f.get() != 0);
    BOOST_CHECK_EQUAL(f->getContentBuffer(), "preset file content");
    // A missing file still yields a file object, so callers must check hasError rather than test
    // for null.
    AM_VirtualFilePtr f2 = fs->open("/presets/DOESNOTEXIST", 0);
    BOOST_CHECK(f2.get() != 0);
    BOOST_CHECK(f2->hasError());
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_List_Mounted_Filesystem) {
    AM_FilesystemPtr fs = createTestFilesystem();
    std::vector<AM_FilePath> l = fs->list("/");
    BOOST_CHECK_EQUAL(l.size(), 1u);
    BOOST_CHECK_EQUAL(l[0], path("/presets"));
    // A mount further down must not show up in the root listing, which holds direct children only.
    fs->mount("/presets/subfs", createTestFilesystem());
    l = fs->list("/");
    BOOST_CHECK_EQUAL(l.size(), 1u);
    BOOST_CHECK_EQUAL(l[0], path("/presets"));
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_List) {
    AM_FilesystemPtr fs = createTestFilesystem();
    std::vector<AM_FilePath> l = fs->list("/presets");
    BOOST_CHECK_EQUAL(l.size(), 2u);
    BOOST_CHECK_EQUAL(l[0], path("/presets/Test.kpr"));
    BOOST_CHECK_EQUAL(l[1], path("/presets/folder"));
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_Mount) {
    AM_FilesystemPtr fs = createTestFilesystem();
    AM_FilesystemPtr fs2 = createTestFilesystem();
    AM_FilesystemPtr fs3 = createTestFilesystem();
    fs->mount("/presets2", fs2);
    std::vector<AM_FilePath> l = fs->list("/presets2");
    BOOST_CHECK_EQUAL(l.size(), 1u);
    BOOST_CHECK_EQUAL(l[0], path("/presets2/presets"));
    // Mounting inside an already mounted file system merges both in one listing: first the entry
    // of fs2, then the new mount point.
    fs->mount("/presets2/presets3", fs3);
    l = fs->list("/presets2");
    BOOST_CHECK_EQUAL(l.size(), 2u);
    BOOST_CHECK_EQUAL(l[0], path("/presets2/presets"));
    BOOST_CHECK_EQUAL(l[1], path("/presets2/presets3"));
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_Filter) {
    AM_FilesystemPtr fs = createTestFilesystem();
    // Shows that the file is visible before the filter is added, so its absence afterwards is due
    // to the filter.
    BOOST_CHECK(fs->exists("/presets/folder/Test2.kpr"));
    fs->addFilter(isTest2Preset);
    std::vector<AM_FilePath> l = fs->list("/presets/folder");
    BOOST_CHECK_EQUAL(l.size(), 0u);
    // The filter hides a matching path from direct queries as well as from listings.
    BOOST_CHECK(!fs->exists("/presets/folder/Test2.kpr"));
}
