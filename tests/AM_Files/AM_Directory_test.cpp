/*
 * Runs directory objects, the directory iterator and the link-resolving functions against real
 * files, folders and symbolic links. The disk tests build their tree in a TempFolder with native
 * paths, convert those to backslash form for the objects under test, and narrow the results to
 * std::string for comparison. Symbolic links whose names end in .lnk play the part of shortcuts.
 * Status codes are compared as bare numbers, with 0 for success. A directory object changes its
 * own path as it navigates, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AM_Files/AM_FileObject.h"
#include "foundation/AM_STD.h"
#include "platform/MessageSink.h"
#include "platform/NativePath.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace amdirectorytest {

namespace fs = std::filesystem;

namespace {

// The limit passed is 1023, which keeps the last byte of the buffer out of the copy's reach. The
// returned string owns its text, so nothing points into the local buffer afterwards.
std::string narrow(const AM_String &inText) {
    char buffer[1024];
    inText.copyToBuffer(buffer, sizeof(buffer) - 1);
    return buffer;
}

AM_String product(const std::string &inNative) {
    return AM_String(AM_Platform::fromNativeSeparators(inNative).c_str());
}

// Directory objects keep a trailing backslash on their path, so expected values need one too. The
// native path must come without a trailing separator, or the result would end in two.
std::string productFolder(const std::string &inNative) {
    return AM_Platform::fromNativeSeparators(inNative) + "\\";
}

// The message texts carry the path through the log's %S.
bool formatsStrings() {
    char out[16];
    const AM_String probe("x");
    // The probe goes in by address because a variadic call carries the string object as a pointer.
    AM_STD::sprintv(out, "%S", &probe);
    return out[0] == 'x';
}

// Pairs the kind with the path, so that one vector comparison checks kinds, paths and order
// together.
struct Listed {
    std::string kind, path;
    bool operator==(const Listed &inOther) const { return kind == inOther.kind && path == inOther.path; }
};
// Found by gtest when a comparison fails, so the entries print as readable text such as "file
// \list\a.kpr" instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Listed &inEntry) {
    return out << inEntry.kind << " " << inEntry.path;
}

// Drains the iterator until next() returns null. The iterator is left exhausted, which lets a
// caller check that a further next() still gives null.
std::vector<Listed> listAll(AM_DirectoryIterator &ioIterator) {
    std::vector<Listed> out;
    while (AM_FileObject *object = ioIterator.next()) {
        // The caller owns what next() returns; taking ownership at once frees the object at the
        // end of each turn.
        std::unique_ptr<AM_FileObject> owned(object);
        const bool folder = dynamic_cast<AM_Directory *>(object) != nullptr;
        // Holds only if the object is exactly one of the two classes: an object that is neither,
        // or both, fails here.
        EXPECT_EQ(folder, dynamic_cast<AM_File *>(object) == nullptr);
        out.push_back({folder ? "dir" : "file", narrow(object->path())});
    }
    return out;
}

} // namespace

TEST(Directory, ExistsFallsBackToTheShortcutOfANameWithoutExtension) {
    TempFolder tmp;
    // Nothing is called plain "Kestrel2", so the lookup below can succeed only by trying the name
    // with .lnk added.
    fs::create_symlink(tmp.makeFolder("target"), tmp.file("Kestrel2.lnk"));
    tmp.write("notes.lnk", "a plain file");
    AM_Directory folder(product(tmp.path().string()));
    // Starts as true so that the false expected below proves that the call wrote to it.
    bool isDirectory = true;
    EXPECT_TRUE(folder.exists(AM_String("Kestrel2"), &isDirectory));
    EXPECT_FALSE(isDirectory); // the shortcut file, not its target
    // notes.lnk is an ordinary text file: the fallback looks for the name only and does not need a
    // working link.
    EXPECT_TRUE(folder.exists(AM_String("notes")));
    EXPECT_FALSE(folder.exists(AM_String("notes.txt"))); // with an extension nothing more is tried
    EXPECT_TRUE(folder.exists(AM_String("target"), &isDirectory));
    EXPECT_TRUE(isDirectory);
    // The flag pointer may be null when the caller does not need the kind.
    EXPECT_TRUE(folder.exists(AM_String("target"), nullptr));
}

// The second argument allows a missing folder to be created. A failed call must leave the object
// on its old path, which is why the path is compared after each step.
TEST(Directory, OpenSubDirectoryCases) {
    TempFolder tmp;
    tmp.write("afile", "x");
    tmp.makeFolder("sub");
    const std::string start = productFolder(tmp.path().string());
    AM_Directory folder(product(tmp.path().string()));
    // A file already has this name, so the call fails with 80 even though creation is allowed.
    EXPECT_EQ(folder.openSubDirectory(AM_String("afile"), true), 80u);
    EXPECT_EQ(narrow(folder.path()), start);
    EXPECT_EQ(folder.openSubDirectory(AM_String("missing"), false), 2u);
    EXPECT_EQ(narrow(folder.path()), start);
    EXPECT_EQ(folder.openSubDirectory(AM_String("sub"), false), 0u);
    EXPECT_EQ(narrow(folder.path()), start + "sub\\");
    EXPECT_EQ(folder.openSubDirectory(AM_String("made"), true), 0u);
    EXPECT_EQ(narrow(folder.path()), start + "sub\\made\\");
    EXPECT_TRUE(fs::is_directory(tmp.file("sub/made")));
    EXPECT_EQ(folder.goToParent(), 0u);
    EXPECT_EQ(narrow(folder.path()), start + "sub\\");
    // goToParent has moved the object back to sub, where "made" exists from the earlier step,
    // hence 183. From inside "made" the same call would meet no such name.
    EXPECT_EQ(folder.createDirectory(AM_String("made")), 183u);
}

// Works on path text alone. Going up from the root succeeds with 0 and changes nothing, so a loop
// that climbs must compare paths, since the status never signals the top.
TEST(Directory, GoToParentStopsAtTheRoot) {
    AM_Directory folder(AM_String("\\"));
    EXPECT_EQ(folder.goToParent(), 0u);
    EXPECT_EQ(narrow(folder.path()), "\\");
    AM_Directory top(AM_String("\\top\\"));
    AM_FileObject parent;
    top.getParent(parent);
    EXPECT_EQ(narrow(parent.path()), "\\");
}

// The third argument decides whether a missing file is created; without it the call fails with 2
// and leaves the disk as it was.
TEST(Directory, GetFileCases) {
    TempFolder tmp;
    tmp.write("a.kpr", "x");
    tmp.makeFolder("sub");
    AM_Directory folder(product(tmp.path().string()));
    AM_File file;
    EXPECT_EQ(folder.getFile(AM_String("a.kpr"), file, false), 0u);
    EXPECT_EQ(narrow(file.path()), productFolder(tmp.path().string()) + "a.kpr");
    // "sub" exists but is a folder, so it does not count as a file, and the creation flag does not
    // help.
    EXPECT_EQ(folder.getFile(AM_String("sub"), file, true), 2u);
    EXPECT_EQ(folder.getFile(AM_String("b.kpr"), file, false), 2u);
    EXPECT_FALSE(fs::exists(tmp.file("b.kpr")));
    EXPECT_EQ(folder.getFile(AM_String("b.kpr"), file, true), 0u);
    EXPECT_TRUE(fs::exists(tmp.file("b.kpr")));
    EXPECT_EQ(narrow(file.path()), productFolder(tmp.path().string()) + "b.kpr");
}

TEST(Directory, CreateFileFailsWithFiveAndTellsTheUserOnlyOnce) {
    TempFolder tmp;
    tmp.write("exists.kpr", "keep");
    // The once-only state outlives a test. Without these two calls, a message raised or left
    // pending by an earlier test would change the count below.
    AM_rearmFileMessages();
    AM_Platform::clearPendingUserMessages();
    // Static because a lambda without captures, as the plain callback needs, can still reach it.
    // It also survives repeated runs in one process, so it is cleared first.
    static std::vector<std::string> titles;
    titles.clear();
    AM_Platform::setUserMessageCallback(
        [](const char *inTitle, const char *, void *) { titles.push_back(inTitle); }, nullptr);
    AM_Directory folder(product(tmp.path().string()));
    AM_File file;
    // Three failures from two causes, a file that may not be overwritten and a folder that does
    // not exist, must produce one message between them.
    EXPECT_EQ(folder.createFile(AM_String("exists.kpr"), file, false), 5u);
    EXPECT_EQ(folder.createFile(AM_String("exists.kpr"), file, false), 5u);
    EXPECT_EQ(folder.createFile(AM_String("no/such/x.kpr"), file, true), 5u);
    AM_Platform::setUserMessageCallback(nullptr, nullptr);
    EXPECT_EQ(titles, std::vector<std::string>{"t-ka Error 1"});
    EXPECT_EQ(tmp.read("exists.kpr"), "keep");
    // With overwriting allowed the old content "keep" is cut to nothing. The file object receives
    // the path but is left closed.
    EXPECT_EQ(folder.createFile(AM_String("exists.kpr"), file, true), 0u);
    EXPECT_EQ(tmp.read("exists.kpr"), "");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(narrow(file.path()), productFolder(tmp.path().string()) + "exists.kpr");
}

TEST(Directory, CreateLinkWritesAShortcutThatResolves) {
    TempFolder tmp;
    const std::string target = tmp.makeFolder("Kestrel2 Data");
    AM_Directory folder(product(tmp.path().string()));
    LogCapture log;
    // The link name already contains a dot, yet .lnk is still appended: "Kestrel2.data" becomes
    // "Kestrel2.data.lnk".
    EXPECT_EQ(folder.createLink(AM_String("Kestrel2.data"), product(target)), 0u);
    EXPECT_TRUE(log.contains("Creating link from"));
    // resolveLinkTarget reads the link path from this buffer and writes the target over it, so the
    // buffer must be writable and large enough for both.
    char path[260];
    std::strcpy(path, (AM_Platform::fromNativeSeparators(tmp.file("Kestrel2.data.lnk"))).c_str());
    ASSERT_TRUE(resolveLinkTarget(path));
    EXPECT_EQ(std::string(path), AM_Platform::fromNativeSeparators(target));
}

TEST(Directory, ResolveLinkTargetNeverOverflows) {
    TempFolder tmp;
    fs::create_symlink(tmp.makeFolder("a-rather-long-folder-name"), tmp.file("x.lnk"));
    const std::string link = tmp.file("x.lnk");
    // Room for the link path, its terminator and one spare byte. The target's last component has
    // 25 characters against 5 for "x.lnk", so it is 20 longer and cannot fit.
    std::vector<char> small(link.size() + 2);
    std::memcpy(small.data(), link.c_str(), link.size() + 1);
    EXPECT_FALSE(resolveLinkTarget(small.data(), small.size()));
    // On failure the buffer still holds the link path, so a caller can go on using it.
    EXPECT_EQ(std::string(small.data()), link);
    char plain[260];
    std::strcpy(plain, tmp.write("plain.lnk", "x").c_str());
    EXPECT_FALSE(resolveLinkTarget(plain));
}

// Entries come sorted by their own names without regard to case, so "Sub" falls between "more.lnk"
// and "Z.kpr". A link keeps the position of its own name but yields its target: Lead.kpr appears
// where "lead.lnk" sorts. A link whose target is gone yields itself as a file.
TEST(DirectoryIterator, YieldsFoldersFilesAndShortcutTargetsInOrder) {
    TempFolder tmp;
    tmp.makeFolder("list/Sub");
    tmp.write("list/a.kpr", "x");
    tmp.write("list/Z.kpr", "x");
    const std::string otherFolder = tmp.makeFolder("elsewhere/Presets");
    const std::string otherFile = tmp.write("elsewhere/Lead.kpr", "x");
    fs::create_symlink(otherFolder, tmp.file("list/more.lnk"));
    fs::create_symlink(otherFile, tmp.file("list/lead.lnk"));
    fs::create_symlink(tmp.file("gone"), tmp.file("list/broken.lnk"));
    AM_Directory folder(product(tmp.file("list")));
    AM_DirectoryIterator it(folder);
    const std::string base = productFolder(tmp.file("list"));
    EXPECT_EQ(listAll(it), (std::vector<Listed>{{"file", base + "a.kpr"},
                                                {"file", base + "broken.lnk"},
                                                {"file", AM_Platform::fromNativeSeparators(otherFile)},
                                                {"dir", productFolder(otherFolder)},
                                                {"dir", base + "Sub\\"},
                                                {"file", base + "Z.kpr"}}));
    EXPECT_EQ(it.next(), nullptr);
}

TEST(DirectoryIterator, FilterDecidesAndEmptyOrMissingFoldersEnd) {
    TempFolder tmp;
    tmp.write("f/a.kpr", "x");
    tmp.write("f/b.txt", "x");
    tmp.makeFolder("f/c");
    AM_Directory folder(product(tmp.file("f")));
    // The filter returns true to keep an object. Here the name alone decides, which drops both
    // b.txt and the folder c.
    AM_DirectoryIterator kprOnly(folder, [](AM_FileObject *inObject) {
        AM_String name;
        inObject->getFileName(name);
        return name.endsWithNoCase(AM_String(".kpr"));
    });
    const auto listed = listAll(kprOnly);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, productFolder(tmp.file("f")) + "a.kpr");

    // Iterating a folder that does not exist is no error: the first next() gives null, just as at
    // the end of a listing.
    AM_Directory missing(product(tmp.file("none")));
    AM_DirectoryIterator none(missing);
    EXPECT_EQ(none.next(), nullptr);
}

// A backslash a name holds is part of the name: the entry is one component of its folder, and the
// system path made from it names that entry again; links are told apart from real entries.
TEST(DirectoryIterator, ANameWithBackslashesIsOneComponentAndLinksAreTold) {
    TempFolder tmp;
    // One file name on a system where the backslash is an ordinary character. Read as separators
    // it would climb two folders, and the parent check below would fail.
    const std::string name = "..\\..\\x.kpr";
    const std::string file = tmp.write("f/" + name, "x");
    tmp.makeFolder("f/real");
    fs::create_directory_symlink(tmp.file("f/real"), tmp.file("f/viaLink"));
    AM_Directory folder(product(tmp.file("f")));
    AM_DirectoryIterator it(folder);
    std::vector<std::string> listed;
    while (AM_FileObject *object = it.next()) {
        std::unique_ptr<AM_FileObject> owned(object);
        AM_String parent, leaf;
        object->getParentPath(parent);
        object->getFileName(leaf);
        EXPECT_EQ(narrow(parent), productFolder(tmp.file("f")));
        // lastWasLink() describes the entry that next() returned last, so it is read before the
        // loop advances. The suffix brings its answer into the final comparison.
        listed.push_back(AM_Platform::toSystemPath(narrow(leaf)) + (it.lastWasLink() ? " link" : ""));
        if (listed.size() == 1) {
            EXPECT_EQ(AM_Platform::toSystemPath(narrow(object->path())), file);
        }
    }
    EXPECT_EQ(listed, (std::vector<std::string>{name, "real", "viaLink link"}));
}

TEST(Exports, LogAndResolve) {
    if (!formatsStrings())
        GTEST_SKIP() << "%S is not formatted yet";
    TempFolder tmp;
    LogCapture log;
    logLibraryGreeting();
    logHostText(L"from the host");
    EXPECT_TRUE(log.contains("HELLO WORLD!"));
    EXPECT_TRUE(log.contains("Log: from the host"));
    const std::string target = tmp.makeFolder("target");
    fs::create_symlink(target, tmp.file("t.lnk"));
    const std::string linkPath = tmp.file("t.lnk");
    // Widens byte by byte, which is correct only while the temporary path is plain ASCII.
    const std::wstring link(linkPath.begin(), linkPath.end());
    EXPECT_EQ(std::string(resolveShortcutText(link.c_str())), target);
    EXPECT_TRUE(log.contains("Trying to resolve link called"));
    // A link that cannot be resolved gives an empty string, not null; building a std::string from
    // null would be undefined.
    EXPECT_EQ(std::string(resolveShortcutText(L"/no/such/link.lnk")), "");
}

} // namespace amdirectorytest
