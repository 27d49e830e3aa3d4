/*
 * Exercises virtual files on real files in a temporary folder, from reading and positioned writes
 * to formatted output, scanning and flushing. openAt turns a native path into an AM_File and opens
 * it, and the tests then compare the cached content, the position and, where it matters, the bytes
 * on disk. A failed operation sets an error flag that stays set and makes later calls return
 * neutral values. The last test checks the same neutral answers on an error file that has no file
 * behind it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AM_Files/AM_FileService.h"
#include "platform/NativePath.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

AM_File fileAt(const std::string &inNative) {
    return AM_File(AM_String(AM_Platform::fromNativeSeparators(inNative).c_str()));
}

// The tests use mode 0 for reading, 1 for writing without reading and 2 for both. Mode 2 keeps the
// existing content, which the overwrite test relies on.
AM_VirtualFilePtr openAt(const std::string &inNative, int inMode) {
    return makeVirtualFileFromFile(fileAt(inNative), inMode);
}

} // namespace

TEST(VirtualFile, ContentIsTheWholeFile) {
    TempFolder tmp;
    AM_VirtualFilePtr file = openAt(tmp.write("Test.kpr", "preset file content"), 0);
    ASSERT_FALSE(file->hasError());
    // The terminator that getContentBuffer adds is not counted.
    EXPECT_EQ(file->getSize(), 19);
    EXPECT_STREQ(file->getContentBuffer(), "preset file content");
    EXPECT_EQ(file->getContentBuffer(), file->getContentBuffer()); // cached
    EXPECT_TRUE(file->load());
    EXPECT_EQ(file->getDate(1), 0u);
    // The comparison takes the year to stand in the upper 16 bits, so a file written just now must
    // exceed the value for 2020.
    EXPECT_GT(file->getDate(0), 2020u << 16);
}

TEST(VirtualFile, CharAtCountsNegativePositionsFromTheEndAndIsZeroOutside) {
    TempFolder tmp;
    AM_VirtualFilePtr file = openAt(tmp.write("c.txt", "abc"), 0);
    EXPECT_EQ(file->charAt(0), 'a');
    EXPECT_EQ(file->charAt(-1), 'c');
    // Negative positions count back from the size: 3 - 3 is index 0, while 3 - 4 falls before the
    // start and gives 0.
    EXPECT_EQ(file->charAt(-3), 'a');
    EXPECT_EQ(file->charAt(3), 0);
    EXPECT_EQ(file->charAt(-4), 0);
    EXPECT_EQ(file->charAt(1000000), 0);
}

TEST(VirtualFile, AWriteMakesTheNextContentReadTheFileAgain) {
    TempFolder tmp;
    AM_VirtualFilePtr file = openAt(tmp.write("w.txt", "0123456789"), 2);
    const char *before = file->getContentBuffer();
    EXPECT_STREQ(before, "0123456789");
    // seek returns true on failure, so false means that the position was set.
    EXPECT_FALSE(file->seek(2, 0));
    EXPECT_EQ(file->write("ab", 2), 2u);
    EXPECT_STREQ(before, "0123456789"); // the old buffer lives until the content is read again
    EXPECT_EQ(file->tell(), 4);
    EXPECT_STREQ(file->getContentBuffer(), "01ab456789");
    EXPECT_EQ(file->tell(), 4); // reading the content keeps the position
}

TEST(VirtualFile, FprintfWritesTheTextWithoutTerminator) {
    TempFolder tmp;
    {
        // The inner block releases the file before the folder is read, so the check below sees
        // what is on disk after closing.
        AM_VirtualFilePtr file = openAt(tmp.write("f.txt", ""), 2);
        file->fprintf(128, "%d,", 1234);
        file->fprintf(128, "%s=%.2f\n", "gain", 0.5);
        EXPECT_STREQ(file->getContentBuffer(), "1234,gain=0.50\n");
    }
    EXPECT_EQ(tmp.read("f.txt"), "1234,gain=0.50\n");
}

TEST(VirtualFile, FprintvNeverWritesPastMaxLen) {
    TempFolder tmp;
    LogCapture log;
    AM_VirtualFilePtr file = openAt(tmp.write("f.txt", ""), 2);
    file->fprintf(8, "%s", "far too long for eight");
    // The text has 22 characters. The comparison is >= because the terminator needs a place too,
    // so a maxLen of 8 leaves room for seven.
    EXPECT_TRUE(log.contains("fprintv: length exceeded maxLen!: 22 >= 8"));
    file->fprintf(8, "%s", "1234567"); // seven characters and the terminator fit
    // The refused text neither set the error flag nor left a part of itself in the file.
    EXPECT_FALSE(file->hasError());
    EXPECT_STREQ(file->getContentBuffer(), "1234567");
}

TEST(VirtualFile, FscanvScansFromThePosition) {
    TempFolder tmp;
    AM_VirtualFilePtr file = openAt(tmp.write("s.txt", "  12 34 note 5"), 0);
    int a = -1, b = -1;
    EXPECT_EQ(file->fscanf("%d %d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    // Position 8 is the n of "note". Seeking there keeps the second scan independent of where the
    // first one left the position.
    file->seek(8, 0);
    int note = -1;
    EXPECT_EQ(file->fscanf("note %d", &note), 1);
    EXPECT_EQ(note, 5);
}

TEST(VirtualFile, FlushWritesAnInPlaceChangeBack) {
    TempFolder tmp;
    {
        AM_VirtualFilePtr file = openAt(tmp.write("fl.txt", "hello"), 2);
        file->seek(3, 0);
        // Changes the cached buffer in memory; flush then has to write it to the file without
        // moving the position from 3.
        file->getContentBuffer()[0] = 'j';
        EXPECT_TRUE(file->flush());
        EXPECT_EQ(file->tell(), 3);
    }
    EXPECT_EQ(tmp.read("fl.txt"), "jello");
}

TEST(VirtualFile, ReadOnlyCantFlushAndWriteOnlyCantLoad) {
    TempFolder tmp;
    AM_VirtualFilePtr reading = openAt(tmp.write("r.txt", "x"), 0);
    EXPECT_FALSE(reading->flush());
    // Refusing to flush a read-only file is no error, whereas the write-only file below ends up
    // with its flag set.
    EXPECT_FALSE(reading->hasError());
    AM_VirtualFilePtr writing = openAt(tmp.write("wo.txt", "x"), 1);
    EXPECT_FALSE(writing->load());
    EXPECT_FALSE(writing->flush()); // it can't read its content back
    EXPECT_TRUE(writing->hasError());
}

TEST(VirtualFile, ErrorFlagIsStickyAndEveryCallIsNeutral) {
    TempFolder tmp;
    AM_VirtualFilePtr file = openAt(tmp.write("e.txt", "abc"), 0);
    EXPECT_TRUE(file->seek(-10, 0)); // before the start: failure
    EXPECT_TRUE(file->hasError());
    EXPECT_EQ(file->getSize(), 0);
    EXPECT_EQ(file->tell(), 0);
    // Even a valid seek reports failure now, and it does not clear the flag.
    EXPECT_TRUE(file->seek(0, 0));
    EXPECT_EQ(file->write("x", 1), 0u);
    EXPECT_STREQ(file->getContentBuffer(), "");
    EXPECT_EQ(file->charAt(0), 0);
    EXPECT_FALSE(file->load());
    EXPECT_EQ(file->getDate(0), 0u);
    EXPECT_TRUE(file->hasError());
    EXPECT_EQ(tmp.read("e.txt"), "abc");
}

TEST(VirtualFile, InitialErrorLeavesTheFileUnopened) {
    TempFolder tmp;
    // The file exists and is readable, so the empty content below comes from the initial error
    // alone.
    AM_VirtualFilePtr file = makeVirtualFile(fileAt(tmp.write("i.txt", "abc")), 2, 2);
    EXPECT_TRUE(file->hasError());
    EXPECT_STREQ(file->getContentBuffer(), "");
    EXPECT_TRUE(openAt(tmp.file("missing.txt"), 0)->hasError());
}

TEST(VirtualErrorFile, MisuseIsLoggedAndNeutral) {
    LogCapture log;
    AM_VirtualFilePtr file = makeVirtualErrorFile();
    EXPECT_TRUE(file->hasError());
    EXPECT_FALSE(file->flush());
    EXPECT_FALSE(file->load());
    EXPECT_EQ(file->charAt(-1), 0);
    file->fprintf(128, "%d", 1);
    // The calls so far are allowed on an error file and log nothing. The six that follow are
    // misuse and add one entry each, which gives the 6 below.
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(file->getSize(), 0);
    EXPECT_EQ(file->getDate(0), 0u);
    EXPECT_TRUE(file->seek(0, 0));
    EXPECT_EQ(file->tell(), 0);
    EXPECT_EQ(file->write("x", 1), 0u);
    EXPECT_STREQ(file->getContentBuffer(), "");
    EXPECT_EQ(log.entries().size(), 6u);
    EXPECT_TRUE(log.contains("getContentBuffer"));
}
