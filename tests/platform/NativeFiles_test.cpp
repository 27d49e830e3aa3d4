/*
 * Runs the file layer against real files in a temporary folder and checks both the Windows error
 * number returned and what is left on disk. A handle is filled by an open or create call, passed
 * to the read, write, seek and size calls, and ended by closeFile, which resets it. The other
 * tests work on paths alone: kinds, dates, folders, deletion, copy and move.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "platform/NativeFiles.h"
#include "platform/NativePath.h"
#include "support/TempFolder.h"

using namespace AM_Platform;

TEST(NativeFiles, OpeningNeverCreates) {
    TempFolder tmp;
    FileHandle h;
    for (int access : {0, 1, 2}) {
        // All three access values must fail alike, and the handle, uninitialised before the first
        // call, must come back as kInvalidFile even though nothing was opened.
        EXPECT_EQ(openExistingFile(tmp.file("missing.txt").c_str(), access, h), 2u);
        EXPECT_EQ(h, kInvalidFile);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing.txt")));
    EXPECT_EQ(openExistingFile(tmp.file("no/such/file.txt").c_str(), 0, h), 3u);
}

TEST(NativeFiles, OpeningAFolderAsAFileIsAccessDenied) {
    TempFolder tmp;
    FileHandle h;
    EXPECT_EQ(openExistingFile(tmp.makeFolder("sub").c_str(), 0, h), 5u);
    EXPECT_EQ(h, kInvalidFile);
}

TEST(NativeFiles, CreateWithAndWithoutOverwrite) {
    TempFolder tmp;
    const std::string path = tmp.write("a.txt", "old content");
    FileHandle h;
    // The second argument allows overwriting. With false, an existing file gives 80 and keeps its
    // content; with true, it is emptied at once, before anything is written.
    EXPECT_EQ(createFile(path.c_str(), false, h), 80u);
    EXPECT_EQ(tmp.read("a.txt"), "old content");
    ASSERT_EQ(createFile(path.c_str(), true, h), 0u);
    EXPECT_EQ(closeFile(h), 0u);
    EXPECT_EQ(h, kInvalidFile);
    EXPECT_EQ(tmp.read("a.txt"), "");
    // The first close set the handle to kInvalidFile, so a second close reports 6 and can't hit a
    // descriptor that has since been reused.
    EXPECT_EQ(closeFile(h), 6u);
}

TEST(NativeFiles, BackslashPathsReachTheNativeFile) {
    TempFolder tmp;
    tmp.write("sub/x.txt", "abc");
    FileHandle h;
    // fromNativeSeparators turns the slashes into backslashes, so the open call itself has to turn
    // them back.
    ASSERT_EQ(openExistingFile(fromNativeSeparators(tmp.file("sub/x.txt")).c_str(), 0, h), 0u);
    closeFile(h);
}

TEST(NativeFiles, SeekUsesWindowsOrigins) {
    TempFolder tmp;
    const std::string path = tmp.write("seek.txt", "0123456789");
    FileHandle h;
    ASSERT_EQ(openExistingFile(path.c_str(), 2, h), 0u);
    int64_t at = -1;
    // Origins 1 and 2 are the reverse of Linux's SEEK_CUR and SEEK_END, so they can't go to lseek
    // unchanged. With ten bytes, -3 from the end is 7, and -2 from there is 5.
    EXPECT_EQ(seekFile(h, -3, 1, &at), 0u); // 1: from the end
    EXPECT_EQ(at, 7);
    EXPECT_EQ(seekFile(h, -2, 2, &at), 0u); // 2: from the current position
    EXPECT_EQ(at, 5);
    EXPECT_EQ(seekFile(h, 4, 0, &at), 0u);
    EXPECT_EQ(at, 4);
    EXPECT_EQ(seekFile(h, 1, 7, &at), 0u); // anything else: from the start
    EXPECT_EQ(at, 1);
    char buffer[4] = {};
    uint32_t got = 99;
    EXPECT_EQ(readFile(h, buffer, 3, got), 0u);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(buffer, 3), "123");
    EXPECT_EQ(tellFile(h, at), 0u);
    EXPECT_EQ(at, 4);
    uint32_t put = 0;
    // The read left the position at 4, so these two bytes replace "45" and the size stays 10.
    EXPECT_EQ(writeFile(h, "AB", 2, put), 0u);
    EXPECT_EQ(put, 2u);
    int64_t size = 0;
    EXPECT_EQ(fileSize(h, size), 0u);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(seekFile(h, -1, 0, &at), 87u); // before the start: invalid parameter
    closeFile(h);
    EXPECT_EQ(tmp.read("seek.txt"), "0123AB6789");
}

TEST(NativeFiles, ReadAtTheEndReadsNothing) {
    TempFolder tmp;
    FileHandle h;
    ASSERT_EQ(openExistingFile(tmp.write("e.txt", "xy").c_str(), 0, h), 0u);
    char buffer[8];
    uint32_t got = 7;
    EXPECT_EQ(readFile(h, buffer, 8, got), 0u);
    EXPECT_EQ(got, 2u);
    // End of file is a success with a count of 0, not an error, so a reading loop must stop on the
    // count.
    EXPECT_EQ(readFile(h, buffer, 8, got), 0u);
    EXPECT_EQ(got, 0u);
    closeFile(h);
}

TEST(NativeFiles, KindsAndDates) {
    TempFolder tmp;
    const std::string file = tmp.write("f.txt", "x");
    EXPECT_EQ(pathKind(file.c_str()), kPathFile);
    EXPECT_EQ(pathKind(tmp.path().c_str()), kPathFolder);
    EXPECT_EQ(pathKind(tmp.file("none").c_str()), kPathMissing);

    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The date is expected in UTC. The tm fields count years from 1900 and months from 0, hence
    // the offsets below.
    gmtime_r(&now, &utc);
    FileDate date;
    ASSERT_EQ(lastWriteDate(file.c_str(), date), 0u);
    EXPECT_EQ(date.year, utc.tm_year + 1900);
    EXPECT_EQ(date.month, utc.tm_mon + 1);
    EXPECT_NEAR(date.day, utc.tm_mday, 1); // a test that runs over midnight
    EXPECT_EQ(lastWriteDate(tmp.file("none").c_str(), date), 2u);
}

TEST(NativeFiles, FoldersAndDeletion) {
    TempFolder tmp;
    const std::string sub = tmp.file("sub");
    EXPECT_EQ(createFolder(sub.c_str()), 0u);
    EXPECT_EQ(createFolder(sub.c_str()), 183u);
    // A folder is refused with 5 here and has to go through removeFolder, which in turn gives 145
    // until the folder is empty.
    EXPECT_EQ(deleteFile(sub.c_str()), 5u);
    const std::string inner = tmp.write("sub/inner.txt", "x");
    EXPECT_EQ(removeFolder(sub.c_str()), 145u);
    EXPECT_EQ(deleteFile(inner.c_str()), 0u);
    EXPECT_EQ(deleteFile(inner.c_str()), 2u);
    EXPECT_EQ(removeFolder(sub.c_str()), 0u);
    // Only the last folder of a path is created: "a" doesn't exist, so the result is 3.
    EXPECT_EQ(createFolder(tmp.file("a/b").c_str()), 3u);
}

TEST(NativeFiles, CopyKeepsTheSourceAndRefusesToOverwrite) {
    TempFolder tmp;
    const std::string a = tmp.write("a.kpr", "preset A"), b = tmp.write("b.kpr", "preset B");
    // The flag has the opposite sense to the one of createFile: true here means fail if the target
    // exists.
    EXPECT_EQ(copyFile(a.c_str(), b.c_str(), true), 80u);
    EXPECT_EQ(tmp.read("b.kpr"), "preset B");
    EXPECT_EQ(copyFile(a.c_str(), tmp.file("c.kpr").c_str(), true), 0u);
    EXPECT_EQ(tmp.read("c.kpr"), "preset A");
    EXPECT_EQ(tmp.read("a.kpr"), "preset A");
    EXPECT_EQ(copyFile(a.c_str(), b.c_str(), false), 0u);
    EXPECT_EQ(tmp.read("b.kpr"), "preset A");
    EXPECT_EQ(copyFile(tmp.file("none").c_str(), tmp.file("d.kpr").c_str(), true), 2u);
    // A copy whose source can't be opened must not leave an empty target behind.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("d.kpr")));
}

TEST(NativeFiles, MoveNeverReplaces) {
    TempFolder tmp;
    const std::string a = tmp.write("a.kpr", "A"), b = tmp.write("b.kpr", "B");
    // An existing target gives 183 here, where copyFile gives 80, and both files keep their
    // content.
    EXPECT_EQ(moveFile(a.c_str(), b.c_str(), true), 183u);
    EXPECT_EQ(tmp.read("a.kpr"), "A");
    EXPECT_EQ(tmp.read("b.kpr"), "B");
    EXPECT_EQ(moveFile(a.c_str(), tmp.file("c.kpr").c_str(), true), 0u);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(tmp.read("c.kpr"), "A");
}
