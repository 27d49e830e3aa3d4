// Test programs keep the debug log quiet and away from the user's desktop log file; a test that
// wants to see the log installs a LogCapture.
#include "foundation/AM_LogSink.h"

namespace {
class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

SilentSink gSilentSink;
const bool gInstalled = (AM_STD::setLogSink(&gSilentSink), true);
} // namespace
