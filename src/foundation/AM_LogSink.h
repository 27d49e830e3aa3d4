#pragma once
// The one place every debug-log entry and trace goes. The log splits an entry into pieces (a
// piece ends after a line feed or carriage return, or holds 251 characters) and hands them to
// the current sink, then ends the entry. The default sink writes the desktop log file when the
// user created it, otherwise the platform's debugger output. Tests install their own sink to
// capture or silence the log.
#include <atomic>
#include <cstdio>

class AM_LogSink {
  public:
    virtual ~AM_LogSink() = default;
    // inFlush: the piece ended at a line break written by the format itself.
    virtual void writePiece(const char *inText, int inLength, bool inFlush) = 0;
    // inLastWasLineFeed: the last character of the entry was a line feed.
    virtual void endEntry(bool inLastWasLineFeed) = 0;
};

namespace AM_STD {
// Installs a sink for the whole process and returns the previous one; null restores the
// default. The caller keeps the sink alive while it is installed.
AM_LogSink *setLogSink(AM_LogSink *inSink);
AM_LogSink *getLogSink();
} // namespace AM_STD

// The default sink. On its first entry it looks for "Kestrel2.log" in the user's desktop
// folder; only when that file already exists is it emptied and used for the rest of the
// process. Without it every piece goes to the debugger output, each entry ending with "\n".
class AM_DesktopLogSink : public AM_LogSink {
  public:
    AM_DesktopLogSink() = default;
    ~AM_DesktopLogSink() override;
    AM_DesktopLogSink(const AM_DesktopLogSink &) = delete;
    AM_DesktopLogSink &operator=(const AM_DesktopLogSink &) = delete;

    void writePiece(const char *inText, int inLength, bool inFlush) override;
    void endEntry(bool inLastWasLineFeed) override;
    bool hasLogFile() const;

  private:
    void openOnFirstUse();
    std::atomic<std::FILE *> myFile{nullptr};
    std::atomic<bool> myFirstUse{true};
};
