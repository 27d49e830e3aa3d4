/*
 * Checks what file objects derive from a path (stored form, parent, name, kind, date) and what
 * they do on disk: remove, open, read, write, seek and hand over their handle. Path splitting is
 * driven by a table, while the disk tests use a TempFolder. Tests that look at user messages
 * create a MessageWatch before the failing call, since a message is shown once and then stays
 * silent until it is re-armed.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "AM_Files/AM_FileObject.h"
#include "foundation/AM_STD.h"
#include "platform/MessageSink.h"
#include "platform/NativePath.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace amfileobjecttest {

namespace fs = std::filesystem;

namespace {

std::string narrow(const AM_String &inText) {
    char buffer[1024];
    inText.copyToBuffer(buffer, sizeof(buffer) - 1);
    return buffer;
}

// The product's form of a native path: backslashes.
AM_String product(const std::string &inNative) {
    return AM_String(AM_Platform::fromNativeSeparators(inNative).c_str());
}

// The message texts carry the path through the log's %S.
bool formatsStrings() {
    char out[16];
    const AM_String probe("x");
    AM_STD::sprintv(out, "%S", &probe);
    return out[0] == 'x';
}

// record is static so that it fits the plain callback type; the object itself arrives through the
// user pointer. Both lists grow together, so equal indexes belong to the same message.
struct Messages {
    std::vector<std::string> titles, texts;
    static void record(const char *inTitle, const char *inText, void *inUser) {
        auto *self = static_cast<Messages *>(inUser);
        self->titles.push_back(inTitle);
        self->texts.push_back(inText);
    }
};

// Re-arms the once-per-process messages and collects what reaches the user.
struct MessageWatch {
    Messages seen;
    MessageWatch() {
        // Re-arming and clearing come before the callback is set, so that nothing left by an
        // earlier test counts as a message of this one.
        AM_rearmFileMessages();
        AM_Platform::clearPendingUserMessages();
        AM_Platform::setUserMessageCallback(&Messages::record, &seen);
    }
    // The callback holds the address of seen. The destructor body runs before members are
    // destroyed, so the callback is gone before its target is.
    ~MessageWatch() { AM_Platform::setUserMessageCallback(nullptr, nullptr); }
};

} // namespace

// The kind is 1 for a file and 2 for a folder; 0, used further down, leaves the object to find out
// from the disk.
struct PathCase {
    const char *path;
    int kind;
    const char *stored, *parent, *name;
};

void PrintTo(const PathCase &inCase, std::ostream *outStream) {
    *outStream << inCase.path;
}

class FileObjectPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(FileObjectPaths, ParentAndName) {
    const auto c = GetParam();
    AM_FileObject object(AM_String(c.path), c.kind);
    EXPECT_EQ(narrow(object.path()), c.stored);
    // The marker shows when getParentPath writes nothing: for "Pad.kpr" and for the root it still
    // returns 0 but leaves the text alone. Callers cannot tell a missing parent from the status.
    AM_String parent("untouched");
    EXPECT_EQ(object.getParentPath(parent), 0u);
    EXPECT_EQ(narrow(parent), c.parent);
    AM_String name;
    object.getFileName(name);
    EXPECT_EQ(narrow(name), c.name);
}

// A folder gains a trailing backslash when stored, yet its name comes without it: "/data/Presets"
// with kind 2 is stored as "\data\Presets\", has the parent "\data\" and the name "Presets".
INSTANTIATE_TEST_SUITE_P(
    Table, FileObjectPaths,
    ::testing::Values(PathCase{"\\data\\Presets\\Pad.kpr", 1, "\\data\\Presets\\Pad.kpr", "\\data\\Presets\\",
                               "Pad.kpr"},
                      PathCase{"/data/Presets", 2, "\\data\\Presets\\", "\\data\\", "Presets"},
                      PathCase{"\\data\\Presets\\", 2, "\\data\\Presets\\", "\\data\\", "Presets"},
                      PathCase{"Pad.kpr", 1, "Pad.kpr", "untouched", "Pad.kpr"},
                      PathCase{"\\", 2, "\\", "untouched", ""}));

TEST(FileObject, NameFollowsTheKind) {
    TempFolder tmp;
    EXPECT_STREQ(AM_Directory(product(tmp.path().string())).getName(), "Directory");
    EXPECT_STREQ(AM_File(product(tmp.write("a.txt", "x"))).getName(), "File");
    // Kind 0 on an existing folder: the name follows what is found on disk.
    EXPECT_STREQ(AM_FileObject(product(tmp.path().string()), 0).getName(), "Directory");
}

TEST(FileObject, KindIsAskedAgainWhileMissing) {
    TempFolder tmp;
    AM_FileObject object(product(tmp.file("later.txt")), 0);
    // A result of 0 must not be remembered, or the file written next would stay unseen by this
    // same object.
    EXPECT_EQ(object.getType(), 0);
    tmp.write("later.txt", "now");
    EXPECT_EQ(object.getType(), 1);
    AM_FileObject folder(product(tmp.makeFolder("sub")), 0);
    EXPECT_EQ(folder.getType(), 2);
}

TEST(FileObject, DateIsPackedFromTheLastWriteDay) {
    TempFolder tmp;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    AM_File file(product(tmp.write("d.txt", "x")));
    const uint32_t date = file.getDate();
    // The year sits above bit 16 and the month in bits 8 to 15, so March 2024 starts as 0x07E803.
    // The tm fields count years from 1900 and months from 0, hence the additions.
    EXPECT_EQ(date >> 16, static_cast<uint32_t>(utc.tm_year + 1900));
    EXPECT_EQ((date >> 8) & 0xFF, static_cast<uint32_t>(utc.tm_mon + 1));
    EXPECT_FALSE(file.hasDateError());

    AM_File missing(product(tmp.file("missing.txt")));
    // The value 1 has a zero year field, so it cannot be mistaken for a real date; hasDateError()
    // reports the same failure.
    EXPECT_EQ(missing.getDate(), 1u);
    EXPECT_TRUE(missing.hasDateError());
}

TEST(FileObject, RemoveDeletesFilesAndEmptyFolders) {
    TempFolder tmp;
    AM_File file(product(tmp.write("sub/f.txt", "x")));
    AM_Directory folder(product(tmp.file("sub")));
    // A folder is not removed together with its content: it fails with 145 until the file inside
    // has gone, so the order of these three calls matters.
    EXPECT_EQ(folder.remove(), 145u); // not empty
    EXPECT_EQ(file.remove(), 0u);
    EXPECT_EQ(folder.remove(), 0u);
    EXPECT_FALSE(fs::exists(tmp.file("sub")));
}

// File objects are made on every thread and by the thousand: they stay off the object host.
TEST(FileObject, StaysOffTheDefaultObjectHost) {
    const int32_t before = AM_ObjectHost::getDefault()->getCount();
    // The vector copies one file object 6000 times, so copying is covered as well as construction.
    // All the copies are still alive when the count is compared.
    std::vector<AM_File> files(6000, AM_File(AM_String("\\x.kpr")));
    AM_Directory folder;
    EXPECT_EQ(AM_ObjectHost::getDefault()->getCount(), before);
    EXPECT_EQ(folder.getHost(), nullptr);
}

TEST(File, OpenNeverCreatesAndTellsTheUserOnce) {
    if (!formatsStrings())
        GTEST_SKIP() << "%S is not formatted yet";
    TempFolder tmp;
    MessageWatch watch;
    LogCapture log;
    AM_File missing(product(tmp.file("missing.kpr")));
    // Mode 1 fails first, so the single message speaks of writing. The second failure, in mode 0,
    // still returns 2 but adds no message.
    EXPECT_EQ(missing.open(1), 2u);
    EXPECT_EQ(missing.open(0), 2u);
    EXPECT_FALSE(fs::exists(tmp.file("missing.kpr")));
    ASSERT_EQ(watch.seen.titles.size(), 1u);
    EXPECT_EQ(watch.seen.titles[0], "t-ka Error 3");
    EXPECT_EQ(watch.seen.texts[0],
              "file couldn't be written to " + tmp.file("missing.kpr") + // in the system's own form
                  " - this is most likely a problem with file permissions. The installation "
                  "manual shows how to move the data directory into your Documents location.");
    EXPECT_TRUE(log.contains("t-ka Error 3"));
}

TEST(File, ReadMessageNamesOpening) {
    TempFolder tmp;
    MessageWatch watch;
    AM_File missing(product(tmp.file("missing.kpr")));
    EXPECT_EQ(missing.open(0), 2u);
    ASSERT_EQ(watch.seen.texts.size(), 1u);
    // rfind with position 0 tests for a prefix. Only the text before the path is compared, so this
    // test does not depend on %S.
    EXPECT_EQ(watch.seen.texts[0].rfind("file couldn't be opened ", 0), 0u);
}

TEST(File, ReadsWritesAndSeeksWithWindowsOrigins) {
    TempFolder tmp;
    AM_File file(product(tmp.write("rw.txt", "0123456789")));
    ASSERT_EQ(file.open(2), 0u);
    EXPECT_TRUE(file.isOpen());
    // Origin 1 counts from the end and origin 2 from the current position. With 10 bytes, -4 from
    // the end is 6; reading "67" moves to 8; -5 from there is 3. Writing "xy" at 3 replaces "34",
    // so the size stays 10.
    EXPECT_EQ(file.seek(-4, 1), 0u);
    char buffer[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(file.readBytes(buffer, 2, got), 0u);
    EXPECT_EQ(std::string(buffer, got), "67");
    EXPECT_EQ(file.seek(-5, 2), 0u);
    int64_t at = 0;
    EXPECT_EQ(file.tell(at), 0u);
    EXPECT_EQ(at, 3);
    uint32_t put = 0;
    EXPECT_EQ(file.writeBytes("xy", 2, put), 0u);
    EXPECT_EQ(put, 2u);
    int64_t size = 0;
    EXPECT_EQ(file.size(size), 0u);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(file.close(), 0u);
    EXPECT_FALSE(file.isOpen());
    // Reading a closed file returns 6 and also resets the count, which still held 2 from the
    // earlier read.
    EXPECT_EQ(file.readBytes(buffer, 2, got), 6u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(tmp.read("rw.txt"), "012xy56789");
}

TEST(File, MovingTakesTheHandleAndCopyingDoesNot) {
    TempFolder tmp;
    AM_File file(product(tmp.write("m.txt", "abc")));
    ASSERT_EQ(file.open(0), 0u);
    // The copy is made while the source is open and must come out closed, so that two objects
    // never share one handle. Moving passes the handle on and leaves the source closed.
    AM_File copy(file);
    EXPECT_FALSE(copy.isOpen());
    AM_File moved(std::move(file));
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(file.isOpen());
}

} // namespace amfileobjecttest
