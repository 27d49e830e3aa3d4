/*
 * Checks where the product's folders and files are found, in a temporary folder that stands in for
 * the user's system. The fixture points the environment and the library's path into that folder
 * and resets the remembered search around each test. Its helpers run the three kinds of lookup and
 * turn the outcome into text, either a path or an error number, so one comparison covers both.
 * Expected paths are in the product's backslash form, while checks on the disk use native paths.
 * Later tests cover the file service built on these folders, and the paths shown in the log and in
 * messages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AM_Files/AM_DataFolder.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_FileService.h"
#include "platform/MessageSink.h"
#include "platform/ModulePath.h"
#include "platform/NativePath.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace amdatafoldertest {

namespace fs = std::filesystem;

namespace {

std::string narrow(const AM_String &inText) {
    char buffer[1024];
    // The limit passed is 1023, one byte less than the buffer, and the result is then read as a
    // terminated string.
    inText.copyToBuffer(buffer, sizeof(buffer) - 1);
    return buffer;
}

// Gives the form the product reports for folders: a/b becomes a\b\. The input must not end in a
// separator, or the result would have two.
std::string productFolder(const std::string &inNative) {
    return AM_Platform::fromNativeSeparators(inNative) + "\\";
}

// The library stands in lib/ of a temporary folder; the program-files folder, the documents and
// the desktop point into the same folder.
class DataFolder : public ::testing::Test {
  protected:
    // Declared first because the variables below build their values from it. Members are destroyed
    // in reverse order, so the variables go before the folder does.
    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    ScopedEnv documents{"KESTREL_DOCUMENTS", tmp.file("Documents")};
    ScopedEnv publicDocuments{"KESTREL_PUBLIC_DOCUMENTS", tmp.file("Public")};
    ScopedEnv desktop{"KESTREL_DESKTOP", tmp.file("Desktop")};
    const AM_String maker{"t-ka"}, product{"Kestrel2"};

    void SetUp() override {
        tmp.makeFolder("lib");
        // No library file is created; the lookups need just the path, from which the data folder's
        // name and place follow.
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
    }
    void TearDown() override {
        // The overridden path and the remembered search outlive the fixture object, so they are
        // undone here for whatever test runs next in the process.
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }

    // A failure comes back as text such as "error 2", so a failed comparison shows the code next
    // to the expected path.
    std::string special(int inKind, int inScope = 0) {
        AM_Directory folder;
        const AM_FileErr err = folder.setToSpecialFolder(inKind, inScope, &maker, &product);
        return err == 0 ? narrow(folder.path()) : "error " + std::to_string(err);
    }
    std::string pf(const std::string &inRelative) {
        return productFolder(tmp.file("ProgramFiles/" + inRelative));
    }
    // Same result form as special, so the two lookups can be compared directly for one kind.
    std::string user(int inKind, int inScope = 0) {
        AM_Directory folder;
        const AM_FileErr err = folder.setToUserFolder(inKind, inScope, &maker, &product);
        return err == 0 ? narrow(folder.path()) : "error " + std::to_string(err);
    }
    // Looks a folder up without creating it, which the tests on shipped folders depend on.
    std::string found(int inKind) {
        AM_Directory folder;
        const AM_FileErr err = folder.findSpecialFolder(inKind, 0, &maker, &product);
        return err == 0 ? narrow(folder.path()) : "error " + std::to_string(err);
    }
    // Every entry below a folder, relative to it.
    std::vector<std::string> entriesBelow(const std::string &inRelative) {
        // The directory iterator gives no fixed order, so a comparison with a list is dependable
        // just for a single entry, as in the tests below.
        std::vector<std::string> entries;
        for (const auto &entry : fs::recursive_directory_iterator(tmp.file(inRelative)))
            entries.push_back(fs::relative(entry.path(), tmp.file(inRelative)).string());
        return entries;
    }
};

} // namespace

TEST_F(DataFolder, WithoutADataFolderEverythingLivesUnderProgramFiles) {
    EXPECT_EQ(special(1), pf("t-ka/Kestrel2/Data"));
    // Asking for the folder also creates it, with the levels above it.
    EXPECT_TRUE(fs::is_directory(tmp.file("ProgramFiles/t-ka/Kestrel2/Data")));
    EXPECT_FALSE(AM_UseAlternateDir);
    EXPECT_EQ(special(2), pf("t-ka/Presets/Kestrel2"));
    EXPECT_EQ(special(3), pf("t-ka/Kestrel2/Modules"));
    EXPECT_EQ(special(4), pf("t-ka/Kestrel2/MetaAssignment"));
    EXPECT_EQ(special(5), pf("t-ka/Tunefiles"));
    EXPECT_EQ(special(6), pf("t-ka/CCMaps"));
    EXPECT_EQ(special(8), pf("t-ka/Support"));
    EXPECT_EQ(special(12), pf("t-ka/Support"));
    EXPECT_EQ(special(9), pf("VST"));
    // Kind 7 depends on the scope: 1 gives the user's own documents and 0 the public ones. The
    // helper's default is 0.
    EXPECT_EQ(special(7, 1), productFolder(tmp.file("Documents")));
    EXPECT_EQ(special(7, 0), productFolder(tmp.file("Public")));
    EXPECT_EQ(special(11), productFolder(tmp.file("Desktop")));
}

TEST_F(DataFolder, AFolderBesideTheLibrarySkipsTheMakerLevel) {
    // The folder takes the library's name with another ending: lib/Kestrel2.so goes with
    // lib/Kestrel2.data.
    tmp.makeFolder("lib/Kestrel2.data");
    const std::string alt = productFolder(tmp.file("lib/Kestrel2.data"));
    EXPECT_EQ(special(1), alt + "Data\\");
    EXPECT_TRUE(AM_UseAlternateDir);
    // The presets keep their product level here, while Data and Modules lie directly in the data
    // folder.
    EXPECT_EQ(special(2), alt + "Presets\\Kestrel2\\");
    EXPECT_EQ(special(3), alt + "Modules\\");
    EXPECT_EQ(special(8), alt + "Support\\");
    EXPECT_EQ(narrow(getAltDirString()), alt);
    // The lookups create folders as they go, so this shows that none of them went to program
    // files.
    EXPECT_FALSE(fs::exists(tmp.file("ProgramFiles")));
}

// ---- The user's own folder ---------------------------------------------------------------------

TEST_F(DataFolder, WithoutADataFolderTheUsersFilesLiveWhereEverythingDoes) {
    // Kind 7 is left out because it varies with the scope and is compared separately below; kind
    // 10 is unknown to the lookup.
    for (int kind : {1, 2, 3, 4, 5, 6, 8, 9, 11, 12}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(user(kind), special(kind));
    }
    EXPECT_EQ(user(7, 1), special(7, 1));
}

// What ships beside the library is read and never written: the user's files of each kind go to
// the same layout in the user's folder, the program-files folder (the user's data folder) and
// "Kestrel2".
TEST_F(DataFolder, BesideTheLibraryTheUsersFilesGoToTheUsersFolder) {
    // Data exists beforehand, so the listing at the end can tell whether a lookup added anything
    // beside the library.
    tmp.makeFolder("lib/Kestrel2.data/Data");
    const struct {
        int kind;
        std::string want;
    } cases[] = {{1, pf("Kestrel2/Data")},      {2, pf("Kestrel2/Presets/Kestrel2")},
                 {3, pf("Kestrel2/Modules")},   {4, pf("Kestrel2/MetaAssignment")},
                 {5, pf("Kestrel2/Tunefiles")}, {6, pf("Kestrel2/CCMaps")},
                 {8, pf("Kestrel2/Support")},   {12, pf("Kestrel2/Support")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(user(c.kind), c.want);
        // The expected path is in backslash form and has to be converted before the file system
        // can find it.
        EXPECT_TRUE(fs::is_directory(AM_Platform::toNativeSeparators(c.want)));
    }
    // Kinds without the user's files stay the kind's folders.
    EXPECT_EQ(user(11), productFolder(tmp.file("Desktop")));
    EXPECT_EQ(user(7, 1), productFolder(tmp.file("Documents")));
    EXPECT_EQ(entriesBelow("lib/Kestrel2.data"), std::vector<std::string>{"Data"})
        << "nothing made beside the library";
}

TEST_F(DataFolder, FindingAShippedFolderMakesNothing) {
    tmp.makeFolder("lib/Kestrel2.data/Data");
    // The data folder exists but these subfolders do not. A lookup that created them would succeed
    // here and spoil the listing below.
    EXPECT_EQ(found(2), "error 2");
    EXPECT_EQ(found(8), "error 2");
    EXPECT_EQ(entriesBelow("lib/Kestrel2.data"), std::vector<std::string>{"Data"});
    tmp.makeFolder("lib/Kestrel2.data/Presets/Kestrel2");
    EXPECT_EQ(found(2), productFolder(tmp.file("lib/Kestrel2.data")) + "Presets\\Kestrel2\\");
    EXPECT_EQ(found(1), productFolder(tmp.file("lib/Kestrel2.data")) + "Data\\");
    // Without a data folder beside the library nothing ships: the kind's folder is the user's.
    AM_Platform::overrideModulePath(tmp.file("elsewhere/Kestrel2.so"));
    // The search is not reset after the path changes: the finds above must not have fixed the
    // application folder. The three lines then go from absent, through creation by special, to
    // found.
    EXPECT_EQ(found(3), "error 2");
    EXPECT_EQ(special(3), pf("t-ka/Kestrel2/Modules"));
    EXPECT_EQ(found(3), pf("t-ka/Kestrel2/Modules"));
}

TEST_F(DataFolder, AShippedFilesCopyIsTheUsersAndIsReadOnceItExists) {
    tmp.write("lib/Kestrel2.data/Data/Scripts/Kestrel2.txt", "shipped");
    // productFolder ends in a backslash, so the file name can be appended directly.
    const AM_String shipped(
        productFolder(tmp.file("lib/Kestrel2.data/Data/Scripts")).append("Kestrel2.txt").c_str());
    const std::string copy = pf("Kestrel2/Data/Scripts") + "Kestrel2.txt";
    EXPECT_EQ(narrow(AM_readablePath(shipped)), narrow(shipped)) << "no copy yet";
    // With false the copy's path is just worked out: Data/Scripts/Kestrel2.txt keeps its place
    // below the user's Kestrel2 folder. With true the folder is made as well, but not the file.
    EXPECT_EQ(narrow(AM_userCopyPath(shipped, false)), copy);
    EXPECT_FALSE(fs::exists(tmp.file("ProgramFiles/Kestrel2/Data/Scripts")));
    EXPECT_EQ(narrow(AM_userCopyPath(shipped, true)), copy);
    EXPECT_TRUE(fs::is_directory(tmp.file("ProgramFiles/Kestrel2/Data/Scripts"))) << "made for the copy";
    tmp.write("ProgramFiles/Kestrel2/Data/Scripts/Kestrel2.txt", "the user's");
    // The same call gave the shipped path above; the copy's existence on disk is what changes the
    // answer.
    EXPECT_EQ(narrow(AM_readablePath(shipped)), copy);
    // A path outside the shipped folder is its own.
    const AM_String other(productFolder(tmp.file("elsewhere")).append("x.txt").c_str());
    // Even with true, a path outside the shipped folder comes back unchanged.
    EXPECT_EQ(narrow(AM_userCopyPath(other, true)), narrow(other));
    EXPECT_EQ(narrow(AM_readablePath(other)), narrow(other));
}

TEST_F(DataFolder, AShortcutThatResolvesBeatsTheFolder) {
    tmp.makeFolder("lib/Kestrel2.data");
    const std::string target = tmp.makeFolder("My Kestrel Data");
    // A symbolic link with the .lnk ending plays the shortcut. The plain folder exists too, so the
    // result shows which of them wins.
    fs::create_symlink(target, tmp.file("lib/Kestrel2.data.lnk"));
    EXPECT_EQ(special(1), productFolder(target) + "Data\\");
    EXPECT_TRUE(fs::is_directory(target + "/Data"));
}

TEST_F(DataFolder, ABrokenShortcutFallsBackToTheFolder) {
    tmp.makeFolder("lib/Kestrel2.data");
    // A link may be made to a target that does not exist; "gone" is never created, so the shortcut
    // cannot be resolved.
    fs::create_symlink(tmp.file("gone"), tmp.file("lib/Kestrel2.data.lnk"));
    EXPECT_EQ(special(1), productFolder(tmp.file("lib/Kestrel2.data")) + "Data\\");
}

TEST_F(DataFolder, ABrokenShortcutAloneMeansProgramFiles) {
    // No plain folder is made this time, so neither candidate is usable and the maker's level
    // returns to the path.
    fs::create_symlink(tmp.file("gone"), tmp.file("lib/Kestrel2.data.lnk"));
    EXPECT_EQ(special(1), pf("t-ka/Kestrel2/Data"));
    EXPECT_FALSE(AM_UseAlternateDir);
}

TEST_F(DataFolder, TheApplicationFolderIsCachedOnItsFirstSuccess) {
    tmp.makeFolder("lib/Kestrel2.data");
    EXPECT_EQ(special(5), productFolder(tmp.file("lib/Kestrel2.data")) + "Tunefiles\\");
    const std::string target = tmp.makeFolder("Later");
    // A shortcut that resolves normally beats the folder, so an unchanged answer for kind 5 can
    // come just from the remembered folder. getAltDirString follows the newer search.
    fs::create_symlink(target, tmp.file("lib/Kestrel2.data.lnk"));
    // The search now finds the shortcut, but the application folder stays the first one found.
    EXPECT_EQ(special(5), productFolder(tmp.file("lib/Kestrel2.data")) + "Tunefiles\\");
    EXPECT_EQ(narrow(getAltDirString()), productFolder(target));
}

TEST_F(DataFolder, UnknownKindChangesNothing) {
    AM_Directory folder(AM_String("\\somewhere\\"));
    // An unknown kind reports 0, the same as success, and leaves the path alone; a result of 0
    // therefore does not prove that the folder was set.
    EXPECT_EQ(folder.setToSpecialFolder(10, 0, &maker, &product), 0u);
    EXPECT_EQ(narrow(folder.path()), "\\somewhere\\");
    // A missing maker name is refused with 87, although kind 1 itself is valid.
    EXPECT_EQ(folder.setToSpecialFolder(1, 0, nullptr, &product), 87u);
}

TEST_F(DataFolder, AFileWhereAFolderShouldBeFailsWithEighty) {
    // The wanted folder is Presets/Kestrel2 below the maker's, and a plain file blocks its first
    // level.
    tmp.write("ProgramFiles/t-ka/Presets", "not a folder");
    AM_Directory folder;
    EXPECT_EQ(folder.setToSpecialFolder(2, 0, &maker, &product), 80u);
    EXPECT_EQ(narrow(folder.path()), pf("t-ka")); // the folder reached so far
}

namespace {
// The plug-in names block: product, second name part and maker, 32 bytes each and not
// necessarily terminated.
struct NamesBlock {
    char bytes[96];
    NamesBlock(const char *inProduct, const char *inSecond, const char *inMaker) {
        std::memset(bytes, 'X', sizeof(bytes));
        // strncpy fills exactly 32 bytes: "Kestrel2" takes 8 and the other 24 become zero. A name
        // of 32 characters or more gets no terminator and runs straight into the next field, at
        // offset 32 or 64.
        std::strncpy(bytes, inProduct, 32);
        std::strncpy(bytes + 32, inSecond, 32);
        std::strncpy(bytes + 64, inMaker, 32);
    }
};
} // namespace

TEST_F(DataFolder, FileServiceFoldersAndNames) {
    // The second name differs from the product, so the results show which field each path uses:
    // the presets folder takes the product, the midiassign file the maker and the second name.
    const NamesBlock names("Kestrel2", "Kestrel2Synth", "t-ka");
    EXPECT_EQ(narrow(*AM_FileService::getFolder(names.bytes, 1)), pf("t-ka/Presets/Kestrel2/MIDI Programs"));
    EXPECT_EQ(narrow(*AM_FileService::getFileName(names.bytes, 1)), "Midi.Bank.Cache.txt");
    EXPECT_EQ(narrow(*AM_FileService::getFolder(names.bytes, 2)), pf("t-ka/Support"));
    EXPECT_EQ(narrow(*AM_FileService::getFileName(names.bytes, 2)), "com.t-ka.Kestrel2Synth.midiassign.txt");
    EXPECT_EQ(narrow(*AM_FileService::getFolder(names.bytes, 6)), productFolder(tmp.file("Desktop")));
    EXPECT_EQ(narrow(*AM_FileService::getFileName(names.bytes, 6)), "Kestrel2");
    // A selector without a file of its own gives empty texts for both name and folder.
    EXPECT_EQ(narrow(*AM_FileService::getFileName(names.bytes, 3)), "");
    EXPECT_EQ(narrow(*AM_FileService::getFolder(names.bytes, 3)), "");
    {
        // Selector 5 depends on HOME, which is replaced just within this block.
        ScopedEnv home("HOME", tmp.file("home"));
        EXPECT_EQ(narrow(*AM_FileService::getFolder(names.bytes, 5)),
                  productFolder(tmp.file("home/Library/Application Support/t-ka")));
        EXPECT_EQ(narrow(*AM_FileService::getFileName(names.bytes, 5)), "State.out.txt");
    }
}

TEST_F(DataFolder, NamesAreReadWithinTheirThirtyTwoBytes) {
    // The second name has 36 characters: 26 letters and 10 digits. The first 32 end at 5, and a
    // reader that looked for a terminator would go on into "t-ka".
    const NamesBlock names("Kestrel2", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "t-ka");
    EXPECT_EQ(narrow(*AM_FileService::getFileName(names.bytes, 2)),
              "com.t-ka.ABCDEFGHIJKLMNOPQRSTUVWXYZ012345.midiassign.txt");
}

TEST_F(DataFolder, FileServiceOpensCreatesAndReportsMissingFiles) {
    const NamesBlock names("Kestrel2", "Kestrel2", "t-ka");
    AM_VirtualFilePtr missing = AM_FileService::openFile(names.bytes, 2, false, false);
    // A file that cannot be opened still yields an object, so callers have to ask hasError rather
    // than test the pointer.
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->hasError());
    AM_VirtualFilePtr created = AM_FileService::openFile(names.bytes, 2, true, true);
    ASSERT_TRUE(created);
    EXPECT_FALSE(created->hasError());
    created->fprintf(128, "%d,", 42);
    // The file object is released before the disk is read, so that the printed text has reached
    // the file.
    created.reset();
    EXPECT_EQ(tmp.read("ProgramFiles/t-ka/Support/com.t-ka.Kestrel2.midiassign.txt"), "42,");
    AM_VirtualFilePtr again = AM_FileService::openFile(names.bytes, 2, false, false);
    EXPECT_STREQ(again->getContentBuffer(), "42,");
    {
        ScopedEnv home("HOME", tmp.file("nohome"));
        // The home folder was never made, and opening fails even with the same arguments that
        // created the file above.
        EXPECT_TRUE(AM_FileService::openFile(names.bytes, 5, true, true)->hasError());
    }
    EXPECT_TRUE(AM_FileService::openFile(names.bytes, 4, false, true)->hasError());
}

// ---- The log -----------------------------------------------------------------------------------

// A person reads the paths in the log and in messages in the system's own form ('/').
TEST_F(DataFolder, TheLogAndMessagesShowPathsInTheSystemsForm) {
    tmp.makeFolder("lib/Kestrel2.data");
    // A lambda without captures can become a plain function pointer, and it may still use a static
    // local. Being static, the list has to be emptied at the start.
    static std::vector<std::string> messages;
    messages.clear();
    // Messages left over from earlier tests in this process must neither arrive here nor hold one
    // back, because exactly one is expected below.
    AM_rearmFileMessages();
    AM_Platform::clearPendingUserMessages();
    AM_Platform::setUserMessageCallback(
        [](const char *, const char *inText, void *) { messages.push_back(inText); }, nullptr);
    LogCapture log;
    // This lookup and the two steps after it each provoke output: the search and the opening write
    // to the log, and creating a file below the missing folder no/such raises the message.
    special(2);
    const NamesBlock names("Kestrel2", "Kestrel2", "t-ka");
    AM_FileService::openFile(names.bytes, 2, true, true);
    AM_Directory folder(AM_String(productFolder(tmp.file("lib/Kestrel2.data")).c_str()));
    AM_File file;
    folder.createFile(AM_String("no/such/x.kpr"), file, true);
    // Removed before the checks, so an assertion that ends the test early cannot leave the
    // callback in place.
    AM_Platform::setUserMessageCallback(nullptr, nullptr);

    EXPECT_TRUE(log.contains("ALTERNATE_DIRECTORY, HERE WE GO: " + tmp.file("lib/Kestrel2.data") + "/"));
    EXPECT_TRUE(log.contains("getAltDirString() " + tmp.file("lib/Kestrel2.data") + "/"));
    // With a data folder beside the library, the file is opened in the user's folder, without the
    // maker's level.
    EXPECT_TRUE(log.contains("now opening " + tmp.file("ProgramFiles/Kestrel2/Support") + "/, "));
    // Goes through the whole captured log, so a backslash path in an entry not named above fails
    // too.
    for (const std::string &entry : log.entries())
        EXPECT_EQ(entry.find('\\'), std::string::npos) << entry;
    // Must stop the test on failure, since the next check reads the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(tmp.file("lib/Kestrel2.data") + "/no/such/x.kpr"), std::string::npos)
        << messages[0];
}

} // namespace amdatafoldertest
