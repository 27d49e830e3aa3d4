/*
 * Drives the virtual file system through three setups: a fixed in-memory preset tree mounted at
 * /presets, a platform file system over a temporary folder, and the set of mounts that a factory
 * builds. A path goes in with its mount prefix, the mounted tree is asked with the prefix removed,
 * and listed entries come back with the prefix joined on again. Listings are compared as text with
 * forward slashes and in exact order. Tests that look for log messages create their LogCapture
 * before the calls that should log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AM_Files/AM_Filesystem.h"
#include "platform/NativePath.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace amfilesystemtest {

namespace fs = std::filesystem;
using path = AM_FilePath;

namespace {

// A read-only file over a text in memory.
class MemoryFile : public AM_VirtualFile {
  public:
    // Keeps the pointer and not a copy, so the text must outlive the file. PresetTree passes a
    // string literal, which lives as long as the program.
    explicit MemoryFile(const char *inText) : myText(inText) {}
    bool flush() override { return false; }
    bool load() override { return true; }
    bool hasError() const override { return false; }
    // Counts up to the first zero byte on each call, so "preset file content" gives 19 and the
    // terminator is not part of the size.
    int64_t getSize() override { return static_cast<int64_t>(std::strlen(myText)); }
    uint32_t getDate(int) override { return 0; }
    // Stores the position as given, without a range check and without regard to the second
    // argument. The content is handed out whole by getContentBuffer(), which ignores this
    // position.
    bool seek(int64_t inPosition, int) override {
        myPosition = inPosition;
        return false;
    }
    int64_t tell() override { return myPosition; }
    uint32_t write(const char *, uint32_t) override { return 0; }
    // The interface wants a writable pointer, so the const is cast away. Nobody may write through
    // it, because the text behind it is a string literal.
    char *getContentBuffer() override { return const_cast<char *>(myText); }

  private:
    const char *myText;
    int64_t myPosition = 0;
};

// A fixed preset tree: Test.kpr, folder, folder/Test2.kpr.
class PresetTree : public AM_Filesystem {
  public:
    // Only the two files count as existing. Folders answer false here and true in doIsDirectory(),
    // which is why the table below expects "/presets/folder" to be a directory that does not
    // exist.
    bool doExists(AM_FilePath inPath) override {
        return inPath == path("Test.kpr") || inPath == path("folder/Test2.kpr");
    }
    // The root and the folder are accepted with and without a leading slash, so the answer does
    // not depend on which form the caller passes down.
    bool doIsDirectory(AM_FilePath inPath) override {
        return inPath == path("") || inPath == path("/") || inPath == path("folder") ||
               inPath == path("/folder");
    }
    // Looks at the last path component alone, so the folder in front of it is not checked. For
    // another name outFile stays untouched, and the open test relies on the caller turning that
    // into an error file.
    void doOpen(AM_FilePath inPath, AM_VirtualFilePtr &outFile, int) override {
        const AM_FilePath name = inPath.filename();
        if (name == path("Test.kpr") || name == path("Test2.kpr"))
            outFile = std::make_shared<MemoryFile>("preset file content");
    }
    // Entries are full paths from this tree's root with a leading slash, not bare names. A path
    // that is neither the root nor the folder adds nothing.
    void doList(AM_FilePath inPath, std::vector<AM_FilePath> &ioList) override {
        if (inPath == path("")) {
            ioList.push_back(path("/Test.kpr"));
            ioList.push_back(path("/folder"));
        } else if (inPath.filename() == path("folder")) {
            ioList.push_back(path("/folder/Test2.kpr"));
        }
    }
};

// Each call makes a new outer file system with its own tree, so a test can mount several of them
// into one another without shared state.
AM_FilesystemPtr createTestFilesystem() {
    AM_FilesystemPtr fs = AM_Filesystem::create();
    fs->mount("/presets", std::make_shared<PresetTree>());
    return fs;
}

// As a filter, true means that the entry is hidden. Comparing the last component only makes it
// work whatever mount prefix the path carries.
bool isTest2Preset(AM_FilePath inPath) {
    return inPath.filename() == path("Test2.kpr");
}

std::vector<std::string> texts(const std::vector<AM_FilePath> &inList) {
    std::vector<std::string> out;
    for (const AM_FilePath &entry : inList)
        out.push_back(entry.c_str('/'));
    return out;
}

} // namespace

struct StructureCase {
    const char *path;
    bool exists, isDirectory;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// StructureCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StructureCase &inCase, std::ostream *outStream) {
    *outStream << inCase.path;
}

class MountedStructure : public ::testing::TestWithParam<StructureCase> {};

TEST_P(MountedStructure, AnswersComeFromTheMountedTree) {
    const auto c = GetParam();
    AM_FilesystemPtr fs = createTestFilesystem();
    EXPECT_EQ(fs->exists(c.path), c.exists);
    EXPECT_EQ(fs->isDirectory(c.path), c.isDirectory);
}

// "/presets" reaches the tree as its root, which is a directory but not one of its two files.
// "/elsewhere" lies below no mount, so both answers are false.
INSTANTIATE_TEST_SUITE_P(Table, MountedStructure,
                         ::testing::Values(StructureCase{"/presets/Test.kpr", true, false},
                                           StructureCase{"/presets/folder/Test2.kpr", true, false},
                                           StructureCase{"/presets/NoTest.kpr", false, false},
                                           StructureCase{"/presets", false, true},
                                           StructureCase{"/presets/folder", false, true},
                                           StructureCase{"/elsewhere", false, false}));

TEST(Filesystem, OpenNeverYieldsNull) {
    AM_FilesystemPtr fs = createTestFilesystem();
    AM_VirtualFilePtr f = fs->open("/presets/Test.kpr", 0);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->getContentBuffer(), "preset file content");
    // PresetTree leaves the out parameter null for this name, yet the caller must get a file
    // object whose hasError() reports the failure.
    AM_VirtualFilePtr f2 = fs->open("/presets/DOESNOTEXIST", 0);
    ASSERT_TRUE(f2);
    EXPECT_TRUE(f2->hasError());
    // No mount covers this path, so even an open for writing has nowhere to create the file.
    EXPECT_TRUE(fs->open("/nothing/mounted/here", AM_Filesystem::kWrite)->hasError());
}

TEST(Filesystem, ListingShowsMountPointsDirectlyBelowOnce) {
    AM_FilesystemPtr fs = createTestFilesystem();
    EXPECT_EQ(texts(fs->list("/")), std::vector<std::string>{"/presets"});
    // Now two mount points start with "/presets". The root must still list that folder once, not
    // once per mount.
    fs->mount("/presets/subfs", createTestFilesystem());
    EXPECT_EQ(texts(fs->list("/")), std::vector<std::string>{"/presets"});
    // The tree's own entries come first and the mount point directly below follows them.
    EXPECT_EQ(texts(fs->list("/presets")),
              (std::vector<std::string>{"/presets/Test.kpr", "/presets/folder", "/presets/subfs"}));
}

TEST(Filesystem, ListingAMountedFolderJoinsItsEntries) {
    AM_FilesystemPtr fs = createTestFilesystem();
    EXPECT_EQ(texts(fs->list("/presets")),
              (std::vector<std::string>{"/presets/Test.kpr", "/presets/folder"}));
    // The tree itself answers "/folder/Test2.kpr", and the mount prefix is put in front of that.
    EXPECT_EQ(texts(fs->list("/presets/folder")), std::vector<std::string>{"/presets/folder/Test2.kpr"});
}

TEST(Filesystem, MountingInsideAMountNestsIt) {
    AM_FilesystemPtr fs = createTestFilesystem(), fs2 = createTestFilesystem(), fs3 = createTestFilesystem();
    fs->mount("/presets2", fs2);
    EXPECT_EQ(texts(fs->list("/presets2")), std::vector<std::string>{"/presets2/presets"});
    // This path lies inside the mount of fs2, so the new mount lands in fs2 as "presets3" and not
    // beside it in fs.
    fs->mount("/presets2/presets3", fs3);
    EXPECT_EQ(texts(fs->list("/presets2")),
              (std::vector<std::string>{"/presets2/presets", "/presets2/presets3"}));
    // Each level removes its own prefix: fs takes off "/presets2", fs2 "presets3" and fs3
    // "presets", which leaves "folder/Test2.kpr" for the tree.
    EXPECT_TRUE(fs->exists("/presets2/presets3/presets/folder/Test2.kpr"));
    // Asking fs2 directly proves that the mount made through fs is stored there.
    EXPECT_TRUE(fs2->exists("presets3/presets/Test.kpr"));
}

TEST(Filesystem, DeeperMountPointsListAsTheirFolderBelowTheListedOne) {
    AM_FilesystemPtr fs = AM_Filesystem::create();
    fs->mount("/a/b/c", createTestFilesystem());
    fs->mount("/a/b/d", createTestFilesystem());
    fs->mount("/a/e", createTestFilesystem());
    // No tree is mounted at "/a" itself. It shows up as the first component of all three mount
    // points, and only once.
    EXPECT_EQ(texts(fs->list("/")), std::vector<std::string>{"/a"});
    // "/a/b/c" and "/a/b/d" shrink to the same entry "/a/b", while "/a/e" is a mount point itself.
    EXPECT_EQ(texts(fs->list("/a")), (std::vector<std::string>{"/a/b", "/a/e"}));
    EXPECT_EQ(texts(fs->list("/a/b")), (std::vector<std::string>{"/a/b/c", "/a/b/d"}));
}

TEST(Filesystem, FilterHidesEntriesAlsoInsideMounts) {
    AM_FilesystemPtr fs = createTestFilesystem();
    // Checked before the filter goes in, so that the later false can only come from the filter.
    EXPECT_TRUE(fs->exists("/presets/folder/Test2.kpr"));
    fs->addFilter(isTest2Preset);
    EXPECT_TRUE(fs->list("/presets/folder").empty());
    EXPECT_FALSE(fs->exists("/presets/folder/Test2.kpr"));
    EXPECT_FALSE(fs->isDirectory("/presets/folder/Test2.kpr"));
    EXPECT_TRUE(fs->exists("/presets/Test.kpr"));
}

TEST(Filesystem, OpeningAnExcludedPathGivesAnErrorFile) {
    LogCapture log;
    AM_FilesystemPtr fs = createTestFilesystem();
    fs->addFilter(isTest2Preset);
    AM_VirtualFilePtr file = fs->open("/presets/folder/Test2.kpr", 0);
    // This has to be an ASSERT, because the next line dereferences the pointer.
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->hasError());
    EXPECT_TRUE(log.contains("excluded"));
}

TEST(Filesystem, SvnFoldersAreHidden) {
    EXPECT_TRUE(isSvnFolder(path("/patches/.svn")));
    // Only the last component counts: an entry below ".svn" is not matched itself.
    EXPECT_FALSE(isSvnFolder(path("/patches/.svn/x")));
    EXPECT_FALSE(isSvnFolder(path("/patches/svn")));
}

// ---- The platform file system over a real folder -------------------------------------------

namespace {
// Members are destroyed in reverse order, so fs lets go of its file system before tmp goes away.
class PlatformFilesystem : public ::testing::Test {
  protected:
    TempFolder tmp;
    std::shared_ptr<AM_PlatformFilesystem> fs;
    // The file system is rooted at "root", one level below tmp. A test therefore writes
    // "root/B.txt" and asks fs for "B.txt". The files are written first so that the folder is
    // there when the file system is made.
    void SetUp() override {
        tmp.write("root/testfile.txt", "some test content\nsecond line\n");
        tmp.write("root/subfolder/subtestfile.txt", "some test2 content\nsecond2 line\n");
        fs = makePlatformFilesystem(tmp.file("root").c_str());
    }
};
} // namespace

TEST_F(PlatformFilesystem, Structure) {
    EXPECT_TRUE(fs->exists("testfile.txt"));
    EXPECT_TRUE(fs->exists("subfolder"));
    EXPECT_TRUE(fs->exists("subfolder/subtestfile.txt"));
    EXPECT_FALSE(fs->exists("notexists.txt"));
    EXPECT_FALSE(fs->isDirectory("testfile.txt"));
    EXPECT_TRUE(fs->isDirectory("subfolder"));
    EXPECT_FALSE(fs->isDirectory("subfolder/subtestfile.txt"));
    // The empty path and "/" both name the root, and here, unlike in PresetTree, folders exist
    // too.
    EXPECT_TRUE(fs->exists(""));
    EXPECT_TRUE(fs->isDirectory("/"));
}

TEST_F(PlatformFilesystem, ListsRelativeToTheRootInWindowsOrder) {
    tmp.write("root/B.txt", "");
    tmp.write("root/a.txt", "");
    // The order ignores case. By byte value 'B' (66) would come before 'a' (97), and "B.txt" would
    // be listed first.
    EXPECT_EQ(texts(fs->list("/")),
              (std::vector<std::string>{"a.txt", "B.txt", "subfolder", "testfile.txt"}));
    EXPECT_EQ(texts(fs->list("")), texts(fs->list("/")));
    // Entries are relative to the root and have no leading slash, but they do include the listed
    // folder.
    EXPECT_EQ(texts(fs->list("subfolder")), std::vector<std::string>{"subfolder/subtestfile.txt"});
}

TEST_F(PlatformFilesystem, AFolderThatCantBeListedListsNothing) {
    LogCapture log;
    EXPECT_TRUE(fs->list("missing").empty());
    EXPECT_TRUE(fs->list("testfile.txt").empty());
    EXPECT_TRUE(log.contains("can't list"));
}

TEST_F(PlatformFilesystem, ReadsAndCreates) {
    EXPECT_STREQ(fs->open("testfile.txt", 0)->getContentBuffer(), "some test content\nsecond line\n");
    // Opening a missing file for writing creates it with empty content.
    EXPECT_STREQ(fs->open("newtestfile.txt", AM_Filesystem::kWrite)->getContentBuffer(), "");
    EXPECT_TRUE(fs->exists("newtestfile.txt"));
    {
        // The inner scope drops the only reference held here before the folder is read, so the
        // text must be on disk by the end of the block.
        AM_VirtualFilePtr file = fs->open("testfile.txt", AM_Filesystem::kWrite);
        file->fprintf(64, "%s", "replaced");
    }
    // The old text had 30 bytes and the new one has 8, so the exact comparison also shows that no
    // old tail is left.
    EXPECT_EQ(tmp.read("root/testfile.txt"), "replaced");
}

TEST_F(PlatformFilesystem, FailedOpensAreLoggedAndGiveErrorFiles) {
    LogCapture log;
    EXPECT_TRUE(fs->open("nothere.txt", 0)->hasError());
    EXPECT_TRUE(log.contains("Failed to open file"));
    // The parent folder "no/such" is missing, and an open for writing does not make folders.
    EXPECT_TRUE(fs->open("no/such/folder.txt", AM_Filesystem::kWrite)->hasError());
    EXPECT_TRUE(log.contains("Failed to create file"));
    EXPECT_TRUE(fs->open("subfolder", 0)->hasError());
}

TEST_F(PlatformFilesystem, MountedUnderAVirtualFolder) {
    AM_FilesystemPtr outer = AM_Filesystem::create();
    outer->mount("/data", fs);
    // The entries arrive without a leading slash, so the join has to supply one: "subfolder"
    // becomes "/data/subfolder".
    EXPECT_EQ(texts(outer->list("/data")),
              (std::vector<std::string>{"/data/subfolder", "/data/testfile.txt"}));
    EXPECT_EQ(texts(outer->list("/data/subfolder")),
              std::vector<std::string>{"/data/subfolder/subtestfile.txt"});
    EXPECT_STREQ(outer->open("/data/subfolder/subtestfile.txt", 0)->getContentBuffer(),
                 "some test2 content\nsecond2 line\n");
}

// ---- Building the program's file system ----------------------------------------------------

namespace {
// Answers the folder questions with fixed paths, whatever program name is asked for, so that
// createFilesystem() builds its mounts inside a temporary folder.
class FolderFactory : public AM_FilesystemFactory {
  public:
    // The order is support, patches, data. All three are strings, so swapped arguments would still
    // compile.
    FolderFactory(std::string inSupport, std::string inPatches, std::string inData)
        : mySupport(std::move(inSupport)), myPatches(std::move(inPatches)), myData(std::move(inData)) {}
    AM_String getPatchesFolder(const char *) override { return AM_String(myPatches.c_str()); }
    AM_String getSupportFolder(const char *) override { return AM_String(mySupport.c_str()); }
    AM_String getDataFolder(const char *) override { return AM_String(myData.c_str()); }

  private:
    std::string mySupport, myPatches, myData;
};
TEST(Filesystem, ReplacePutsAFileInPlaceOfAnotherWithinOneMount) {
    TempFolder folder;
    folder.write("a/new.txt", "new");
    folder.write("a/old.txt", "old");
    folder.write("b/other.txt", "other");
    AM_FilesystemPtr filesystem = AM_Filesystem::create();
    filesystem->mount("/a", makePlatformFilesystem(folder.file("a").c_str()));
    filesystem->mount("/b", makePlatformFilesystem(folder.file("b").c_str()));

    // The source takes the target's place and is gone afterwards, as after a rename.
    EXPECT_TRUE(filesystem->replace(path("/a/new.txt"), path("/a/old.txt")));
    EXPECT_EQ(folder.read("a/old.txt"), "new");
    EXPECT_FALSE(fs::exists(folder.path() / "a/new.txt"));
    // Across mounts nothing moves; neither does a missing source.
    EXPECT_FALSE(filesystem->replace(path("/a/old.txt"), path("/b/other.txt")));
    EXPECT_FALSE(filesystem->replace(path("/a/missing.txt"), path("/a/old.txt")));
    // A refused call must leave the target alone: the missing source did not cost the existing
    // file.
    EXPECT_EQ(folder.read("a/old.txt"), "new");
    EXPECT_EQ(folder.read("b/other.txt"), "other");
}

} // namespace

TEST(FilesystemFactory, BuildsTheFourMountsAndMakesMidiPrograms) {
    TempFolder tmp;
    auto factory = std::make_shared<FolderFactory>(tmp.makeFolder("support"), tmp.makeFolder("patches"),
                                                   tmp.makeFolder("data"));
    // Written to the support folder but looked up below as "/module-patches/x.kpr", which shows
    // that this mount reads the support folder.
    tmp.write("support/x.kpr", "module preset");
    AM_FilesystemPtr fs = AM_FilesystemFactory::createFilesystem(factory, "Test", "Test");
    EXPECT_TRUE(fs->exists("/patches"));
    EXPECT_TRUE(fs->exists("/patches/MIDI Programs"));
    // Before "::" only namespaces, types and templates are considered, so fs:: is std::filesystem
    // here despite the local variable fs. This asks the disk and not the mounts.
    EXPECT_TRUE(fs::is_directory(tmp.file("patches/MIDI Programs")));
    EXPECT_TRUE(fs->exists("/support"));
    EXPECT_TRUE(fs->exists("/data"));
    EXPECT_TRUE(fs->exists("/module-patches/x.kpr"));
    EXPECT_EQ(texts(fs->list("/")),
              (std::vector<std::string>{"/module-patches", "/patches", "/support", "/data"}));
    // The folder is made after the file system was built, so it must be hidden when the question
    // is asked and not by a list taken earlier.
    tmp.makeFolder("patches/.svn");
    EXPECT_FALSE(fs->exists("/patches/.svn"));
    EXPECT_EQ(texts(fs->list("/patches")), std::vector<std::string>{"/patches/MIDI Programs"});
}

TEST(FilesystemFactory, MissingFoldersAreNeitherMadeNorReachable) {
    TempFolder tmp;
    auto factory =
        std::make_shared<FolderFactory>(tmp.file("support_not_exists"), tmp.file("patches_not_exists"), "");
    AM_FilesystemPtr fs = AM_FilesystemFactory::createFilesystem(factory, "Test", "Test");
    EXPECT_FALSE(fs->exists("/patches"));
    EXPECT_FALSE(fs->exists("/patches/MIDI Programs"));
    EXPECT_FALSE(fs->exists("/support"));
    // Checked on disk, since building the mounts must not create a folder that was missing.
    EXPECT_FALSE(fs::exists(tmp.file("support_not_exists")));
    EXPECT_FALSE(fs::exists(tmp.file("patches_not_exists")));
    // An empty data folder must not turn into the current folder.
    EXPECT_FALSE(fs->exists("/data"));
    EXPECT_TRUE(fs->list("/data").empty());
    EXPECT_TRUE(fs->open("/data/x.txt", AM_Filesystem::kWrite)->hasError());
}

TEST(FilesystemFactory, AnEntryNamedMidiProgramsIsLeftAlone) {
    TempFolder tmp;
    tmp.write("patches/Pad.kpr", "x");
    tmp.write("patches/MIDI Programs", "a file in the way");
    auto factory = std::make_shared<FolderFactory>(tmp.makeFolder("support"), tmp.file("patches"), "");
    AM_FilesystemPtr fs = AM_FilesystemFactory::createFilesystem(factory, "Test", "Test");
    // "MIDI Programs" exists (as a file), so nothing is made and the folder stays reachable.
    EXPECT_TRUE(fs->exists("/patches/Pad.kpr"));
}

TEST(FilesystemFactory, TheProgramsFactoryUsesTheDataFolderKinds) {
    TempFolder tmp;
    // Must be set before the folders are asked for, so that they resolve below the temporary
    // folder.
    ScopedEnv programFiles("KESTREL_PROGRAM_FILES", tmp.file("pf"));
    AM_FilesystemFactory factory;
    const std::string pf = AM_Platform::fromNativeSeparators(tmp.file("pf"));
    char buffer[1024];
    factory.getPatchesFolder("Kestrel2").copyToBuffer(buffer, 1023);
    // The program name follows "Presets" here, stands before "Data" in the data folder, and is
    // absent from the support folder. Each path ends in a backslash.
    EXPECT_EQ(std::string(buffer), pf + "\\t-ka\\Presets\\Kestrel2\\");
    factory.getSupportFolder("Kestrel2").copyToBuffer(buffer, 1023);
    EXPECT_EQ(std::string(buffer), pf + "\\t-ka\\Support\\");
    factory.getDataFolder("Kestrel2").copyToBuffer(buffer, 1023);
    EXPECT_EQ(std::string(buffer), pf + "\\t-ka\\Kestrel2\\Data\\");
    // The test itself makes no folder below "pf", so the checks pass only if the lookups or this
    // call create them.
    AM_FilesystemPtr fs = createFilesystem("Kestrel2", "Kestrel2");
    EXPECT_TRUE(fs->exists("/patches/MIDI Programs"));
    EXPECT_TRUE(fs->isDirectory("/data"));
}

} // namespace amfilesystemtest
