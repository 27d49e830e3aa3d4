/*
 * Turns a failed check into one message in a local buffer, shared by the log and the exception.
 */
#include "foundation/AM_Assert.h"

#include <cstring>

#include "foundation/AM_STD.h"
#include "platform/AM_DebugOutput.h"

namespace {
// Sources are named from the source root ("AM_Files/AM_TuneFile.cpp"), whatever the build path.
const char *sourceName(const char *inPath) {
    if (!inPath)
        return "";
    const char *name = inPath;
    // The last "src/" wins: "/src/app/src/foundation/A.cpp" gives "foundation/A.cpp"; a path
    // without one stays whole.
    for (const char *p = std::strstr(inPath, "src/"); p; p = std::strstr(p + 1, "src/"))
        name = p + 4;
    return name;
}
} // namespace

void AM_assertFailed(const char *inSourcePath, int inLine, const char *inExpression) {
    char message[1024];
    AM_STD::sprintv(message, "Assert failed at %s line %d: \"%s\"", sourceName(inSourcePath), inLine,
                    inExpression);
    // Passed as an argument, since an expression such as "n % 4" holds a percent sign.
    AM_STD::debugLog("%s", message);
    if (AM_Platform::isDebuggerAttached())
        AM_Platform::breakIntoDebugger();
    // The exception copies the text, so it outlives this buffer.
    throw AM_AssertionError(message);
}
