/*
 * Checks how a debug log entry is formatted, cut into pieces and handed to the current sink, which
 * gets each piece and then one end-of-entry call. The sink is shared by the process, so the tests
 * install their own and put the previous one back. The later tests run the desktop sink on a
 * temporary folder named by an environment variable.
 */
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/AM_LogSink.h"
#include "foundation/AM_STD.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// Records each piece with its flush flag: "text|F" for a flushed piece.
class RecordingSink : public AM_LogSink {
  public:
    // Installs itself and remembers the sink it replaced. Recorders therefore have to be destroyed
    // in the reverse order of their creation, or a dead sink would be put back.
    RecordingSink() { myPrevious = AM_STD::setLogSink(this); }
    ~RecordingSink() override { AM_STD::setLogSink(myPrevious); }
    void writePiece(const char *inText, int inLength, bool inFlush) override {
        myPieces.push_back(std::string(inText, static_cast<std::size_t>(inLength)) + (inFlush ? "|F" : ""));
    }
    void endEntry(bool inLastWasLineFeed) override { myEnds.push_back(inLastWasLineFeed); }
    std::vector<std::string> myPieces;
    std::vector<bool> myEnds;

  private:
    AM_LogSink *myPrevious;
};

TEST(DebugLog, SplitsAnEntryAfterLineBreaksAndFlushesOnlyTheFormatsOwn) {
    RecordingSink sink;
    AM_STD::debugLog("a\nb%sc\r", "x\ny");
    // The break after "a" is in the format and flushes its piece; the one after "x" comes from the
    // argument and only splits the entry. The carriage return ends a piece too, but is no line
    // feed, so the end flag is false.
    EXPECT_EQ(sink.myPieces, (std::vector<std::string>{"a\n|F", "bx\n", "yc\r|F"}));
    EXPECT_EQ(sink.myEnds, std::vector<bool>{false});
    AM_STD::debugLog("done\n");
    EXPECT_EQ(sink.myEnds.back(), true);
}

TEST(DebugLog, LongEntriesGoOutInPiecesOf251) {
    LogCapture log;
    const std::string text(600, 'q');
    AM_STD::debugLog("%s", text.c_str());
    const std::vector<std::string> pieces = log.pieces();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 251u);
    EXPECT_EQ(pieces[1].size(), 251u);
    // What is left after two full pieces: 600 - 2 * 251 = 98.
    EXPECT_EQ(pieces[2].size(), 98u);
    EXPECT_EQ(log.entries(), std::vector<std::string>{text});
}

TEST(DebugLog, NullTextAndNullFormat) {
    LogCapture log;
    AM_STD::debugLog("value %s then %d", static_cast<const char *>(nullptr), 5);
    AM_STD::debugLog(nullptr);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"value NULL then 5", "AM_STD::sprintv format NULL"}));
}

TEST(DebugLog, NeverThrows) {
    LogCapture log;
    EXPECT_NO_THROW(AM_STD::debugLog("missing %d and %f"));
    // The error text takes the place of everything from the first unmatched specifier on, so " and
    // %f" does not appear.
    EXPECT_EQ(log.entries(), std::vector<std::string>{"missing Error in getNextInt"});

    class ThrowingSink : public AM_LogSink {
        void writePiece(const char *, int, bool) override { throw std::runtime_error("disk full"); }
        void endEntry(bool) override { throw std::runtime_error("disk full"); }
    } throwing;
    AM_LogSink *previous = AM_STD::setLogSink(&throwing);
    EXPECT_NO_THROW(AM_STD::debugLog("text\n"));
    // The throwing sink lives on this stack frame, so it must be taken out before the test
    // returns.
    AM_STD::setLogSink(previous);
}

TEST(DebugLog, EntriesFromSeveralThreadsAllArrive) {
    LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                AM_STD::debugLog("thread %d entry %d", t, i);
        });
    for (auto &thread : threads)
        thread.join();
    // Only the number is checked, since the order of entries from different threads is open.
    EXPECT_EQ(log.entries().size(), 400u);
}

TEST(DebugLog, SinkRestoresThePreviousOne) {
    AM_LogSink *before = AM_STD::getLogSink();
    {
        LogCapture log;
        EXPECT_EQ(AM_STD::getLogSink(), &log);
    }
    EXPECT_EQ(AM_STD::getLogSink(), before);
}

// ---- The desktop log file -----------------------------------------------------------------
TEST(DesktopLog, WithoutTheFileNothingIsWritten) {
    TempFolder desktop;
    ScopedEnv env("KESTREL_DESKTOP", desktop.path().string());
    AM_DesktopLogSink sink;
    // The capture starts after the sink is built, which shows that the folder lookup and its
    // diagnostics wait for the first use.
    testing::internal::CaptureStderr();
    sink.writePiece("hello", 5, false);
    sink.endEntry(false);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sink.hasLogFile());
    EXPECT_TRUE(std::filesystem::is_empty(desktop.path()));
    EXPECT_EQ(diagnostics, desktop.file("Kestrel2.log") + " \nno deskTopFile found \n");
}

TEST(DesktopLog, AnExistingFileIsEmptiedAndReceivesTheEntries) {
    TempFolder desktop;
    desktop.write("Kestrel2.log", "left over from last time\n");
    ScopedEnv env("KESTREL_DESKTOP", desktop.path().string());
    AM_DesktopLogSink sink;
    AM_LogSink *previous = AM_STD::setLogSink(&sink);
    testing::internal::CaptureStderr();
    AM_STD::debugLog("first %d", 1);
    AM_STD::debugLog("second ends its line\n");
    AM_STD::debugLog("");
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    AM_STD::setLogSink(previous);
    EXPECT_TRUE(sink.hasLogFile());
    EXPECT_EQ(diagnostics, desktop.file("Kestrel2.log") + " \ndeskTopFile found \n");
    // The sink adds a line break only where an entry lacks one: the second entry gets no extra
    // break, and the empty entry becomes an empty line.
    EXPECT_EQ(desktop.read("Kestrel2.log"), "first 1\nsecond ends its line\n\n");
}

TEST(DesktopLog, TheDesktopIsLookedUpOnlyOnce) {
    TempFolder desktop;
    ScopedEnv env("KESTREL_DESKTOP", desktop.path().string());
    AM_DesktopLogSink sink;
    testing::internal::CaptureStderr();
    // This first use does the lookup and settles the result, even though no file was found.
    sink.endEntry(false);
    desktop.write("Kestrel2.log", "");
    sink.endEntry(false); // the file made later is not picked up
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sink.hasLogFile());
    EXPECT_EQ(desktop.read("Kestrel2.log"), "");
}

} // namespace
