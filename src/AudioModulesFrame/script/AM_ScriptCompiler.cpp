// The compiler's driver: one section compiled, listed and run, or dropped whole when it fails.

#include "AudioModulesFrame/script/AM_ScriptCompiler.h"

#include <cstring>

#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/KeyWordMan.h"
#include "foundation/AM_STD.h"

bool parseTypeName(const char *inName, int *outKind) {
    static const char *const kNames[] = {"float", "int", "const", "string"};
    for (int k = 0; k < 4; ++k) {
        if (inName && std::strcmp(inName, kNames[k]) == 0) {
            if (outKind)
                *outKind = k;
            return true;
        }
    }
    return false;
}

int readScriptInteger(const char *inText, int inEnd, int *outValue) {
    int p = 0;
    auto at = [&](int inAt) { return inAt < inEnd ? inText[inAt] : 0; };
    while (at(p) == ' ' || at(p) == '\t')
        ++p;
    int value = 0;
    for (int digits = 0; digits < 8 && at(p) >= '0' && at(p) <= '9'; ++digits, ++p)
        value = value * 10 + (at(p) - '0');
    while (at(p) == ' ' || at(p) == '\t')
        ++p;
    if (outValue)
        *outValue = value;
    return p;
}

AM_ScriptCompiler::AM_ScriptCompiler(AM_ScriptContext &ioContext) : c(ioContext) {}

int AM_ScriptCompiler::compileAndRun(const char *inText, int inLine, int inEnd) {
    myKeyWords = c.keyWords();
    myText = inText ? inText : "";
    // The text is never cut by writing into it: the end only bounds the reading.
    myLength = inEnd > 0 ? static_cast<int>(strnlen(myText, static_cast<size_t>(inEnd)))
                         : static_cast<int>(std::strlen(myText));
    myPos = 0;
    myLine = inLine;
    myDepth = 0;
    myLastError = 0;
    clearEntries(0, kPreCodeSize - 1);
    myPre = 0;
    // A function of an earlier section belongs to the keyword manager now.
    myPending = nullptr;
    myPendingRegistered = false;
    const int sectionStart = c.codeLength();
    const int startLevel = c.blockLevel();

    const int r = Compile_Scope(kSection, nullptr);
    const int used = myPos;
    if (r < 0) {
        AM_STD::debugLog("Error in Line %d: Code %d\n", myLine, r);
        myLastError = r;
        // Nothing of a failed section stays: no half-written function to call, no code, no blocks.
        dropPendingFunction();
        c.setCodeLength(sectionStart);
        while (c.blockLevel() > startLevel && c.leaveScope()) {
        }
        resetStatement();
        return used;
    }
    myPending = nullptr;
    myPendingRegistered = false;
    listSection(sectionStart);
    if (!c.finishAndRun(sectionStart, myLine))
        myLastError = kErrCodeFull;
    return used;
}

// ---- the context's side -------------------------------------------------------------------------

int AM_ScriptContext::compileAndRun(const char *inText, int inLine, int inEnd) {
    if (!myCompiler)
        myCompiler = std::make_unique<AM_ScriptCompiler>(*this);
    return myCompiler->compileAndRun(inText, inLine, inEnd);
}

int AM_ScriptContext::lineNumber() const {
    return myCompiler ? myCompiler->lineNumber() : 0;
}

int AM_ScriptContext::lastCompileError() const {
    return myCompiler ? myCompiler->lastError() : 0;
}
