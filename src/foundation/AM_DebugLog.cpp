// The debug log: formats an entry into short lines and hands them to the one log sink.
#include <cstring>
#include <exception>
#include <string>

#include "AM_Files/AM_DataFolder.h"
#include "foundation/AM_FormatCore.h"
#include "foundation/AM_LogSink.h"
#include "foundation/AM_STD.h"
#include "platform/AM_DebugOutput.h"
#include "platform/AM_KnownFolders.h"

namespace {
constexpr int kLogLineSize = 256;
// A full piece and its terminating zero must fit into kLogLineSize.
constexpr int kLogPieceLength = 251;

// Null selects the default sink.
std::atomic<AM_LogSink *> gInstalledSink{nullptr};

AM_LogSink &defaultSink() {
    // Never destroyed: static destructors elsewhere may still log while the process ends.
    static AM_DesktopLogSink *sink = new AM_DesktopLogSink;
    return *sink;
}

// Collects an entry into lines of at most 251 characters, each line also ending after a line
// feed or carriage return.
class LogLineOutput : public AM_FormatOutput {
  public:
    explicit LogLineOutput(AM_LogSink &inSink) : mySink(inSink) {}
    void put(char inChar, bool inFromFormat) override {
        myLine[myLength++] = inChar;
        const bool lineBreak = (inChar == '\n' || inChar == '\r');
        // Emitting at 251 characters keeps the next write inside the buffer. A flush is requested
        // only for a line break marked as coming from the format.
        if (lineBreak || myLength >= kLogPieceLength)
            emit(lineBreak && inFromFormat);
    }
    // Call once after the last character. An entry ending in a carriage return, or an empty one,
    // reports no line feed.
    void finish() {
        if (myLength > 0)
            emit(false);
        mySink.endEntry(myLastChar == '\n');
    }

  private:
    // Needs at least one character in the line. The last one is remembered because the buffer
    // restarts before finish asks for it.
    void emit(bool inFlush) {
        myLine[myLength] = 0;
        myLastChar = myLine[myLength - 1];
        const int length = myLength;
        myLength = 0;
        mySink.writePiece(myLine, length, inFlush);
    }
    AM_LogSink &mySink;
    char myLine[kLogLineSize];
    int myLength = 0;
    char myLastChar = 0;
};

// The desktop path with the data folder's name and its extension replaced by "log".
std::string desktopLogPath(const std::string &inDesktop) {
    std::string path = inDesktop + "/" + kDataFolderName;
    if (path.size() > 511)
        path.resize(511);
    // The dot itself stays, so a name ending in ".abc" ends in ".log".
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > 0)
        path.resize(dot + 1);
    return path + "log";
}
} // namespace

namespace AM_STD {
// Returns the previously installed sink, or null if the default was in use. The sink is not
// deleted here, so its owner must keep it alive while entries may use it.
AM_LogSink *setLogSink(AM_LogSink *inSink) {
    return gInstalledSink.exchange(inSink);
}

AM_LogSink *getLogSink() {
    AM_LogSink *sink = gInstalledSink.load();
    return sink ? sink : &defaultSink();
}

void writeDebugLog(const char *inFormat, AM_VarArgs &inArgs) noexcept {
    try {
        // The inner handler appends a formatting error's text to what was already collected, and
        // finish still closes the entry. Whatever escapes it ends at the outer handler, since
        // leaving a noexcept function by exception would terminate the program.
        LogLineOutput out(*getLogSink());
        try {
            if (!inFormat)
                inFormat = "AM_STD::sprintv format NULL";
            detail::formatInto(out, inFormat, inArgs);
        } catch (const std::exception &error) {
            out.putText(error.what(), static_cast<int>(std::strlen(error.what())));
        }
        out.finish();
    } catch (...) {
        // A sink that fails must not take the caller (possibly the audio thread) down.
    }
}
} // namespace AM_STD

AM_DesktopLogSink::~AM_DesktopLogSink() {
    if (std::FILE *file = myFile.exchange(nullptr))
        std::fclose(file);
}

bool AM_DesktopLogSink::hasLogFile() const {
    return myFile.load() != nullptr;
}

void AM_DesktopLogSink::openOnFirstUse() {
    // The plain load spares later calls the exchange, which lets one thread through. The flag is
    // cleared before the attempt, so a failed open is not retried.
    if (!myFirstUse.load(std::memory_order_relaxed) || !myFirstUse.exchange(false) || myFile.load())
        return;
    std::string desktop;
    if (!AM_Platform::getSpecialFolder(AM_Platform::kFolderDesktop, desktop))
        return;
    const std::string path = desktopLogPath(desktop);
    std::fprintf(stderr, "%s \n", path.c_str());
    // Only a file that already exists is used; reading tests for it, and the later open for
    // writing empties it.
    std::FILE *existing = std::fopen(path.c_str(), "r");
    if (!existing) {
        std::fputs("no deskTopFile found \n", stderr);
        return;
    }
    std::fclose(existing);
    std::fputs("deskTopFile found \n", stderr);
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::fputs("deskTopFile write protected \n", stderr);
        return;
    }
    myFile.store(file);
}

void AM_DesktopLogSink::writePiece(const char *inText, int inLength, bool inFlush) {
    openOnFirstUse();
    if (std::FILE *file = myFile.load()) {
        std::fwrite(inText, 1, static_cast<std::size_t>(inLength), file);
        if (inFlush)
            std::fflush(file);
        return;
    }
    // Without a file the text goes out in terminated pieces: 600 characters become 251, 251 and
    // 98.
    char piece[kLogLineSize];
    while (inLength > 0) {
        const int n = inLength < kLogPieceLength ? inLength : kLogPieceLength;
        std::memcpy(piece, inText, static_cast<std::size_t>(n));
        piece[n] = 0;
        AM_Platform::writeDebuggerOutput(piece);
        inText += n;
        inLength -= n;
    }
}

void AM_DesktopLogSink::endEntry(bool inLastWasLineFeed) {
    // An empty entry arrives here without any writePiece call, so this too may be the first use.
    openOnFirstUse();
    if (std::FILE *file = myFile.load()) {
        if (!inLastWasLineFeed)
            std::fputc('\n', file);
        std::fflush(file);
        return;
    }
    AM_Platform::writeDebuggerOutput("\n");
}
