/*
 * Compiles and runs the script sections of one preset read. The hook asks its factory for a
 * keyword manager and hands it to a session, which pairs it with a script context; the two point
 * at each other and live until the session ends. Without a keyword manager the hook returns no
 * session.
 */
#include "AudioModulesFrame/script/AM_ScriptSession.h"

#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/KeyWordMan.h"
#include "AudioModulesFrame/script/ParamKeyWords.h"
#include "foundation/AM_STD.h"

AM_PresetScriptSession::AM_PresetScriptSession(std::unique_ptr<KeyWordMan> inKeyWords)
    : myKeyWords(std::move(inKeyWords)), myContext(std::make_unique<AM_ScriptContext>(myKeyWords.get())) {
    myKeyWords->setContext(myContext.get());
}

AM_PresetScriptSession::~AM_PresetScriptSession() {
    myContext->dumpVariables();
    // The context was given a raw pointer to the keyword manager, so it is destroyed while that
    // manager still exists.
    myContext.reset();
}

int AM_PresetScriptSession::runSection(const char *inText, int inLength, int &ioLineNumber) {
    if (!inText || inLength <= 0)
        return 0;
    const int used = myContext->compileAndRun(inText, ioLineNumber, inLength);
    ioLineNumber = myContext->lineNumber();
    if (myContext->lastCompileError() == 0)
        return used;
    // The rest of a section that failed is script text, not preset lines: pass over it to its "?>".
    int p = used;
    while (p < inLength && inText[p] && !(inText[p] == '?' && p + 1 < inLength && inText[p + 1] == '>')) {
        if (inText[p] == '\n')
            ++ioLineNumber;
        ++p;
    }
    // When the loop stopped at "?>" the result lies just past it: a '?' at 10 gives 12. At a zero
    // byte or the end of the text it is p itself.
    return p < inLength && inText[p] ? p + 2 : p;
}

AM_ScriptSectionHook makeScriptSectionHook(AM_KeyWordFactory inFactory) {
    return [factory = std::move(inFactory)]() -> std::unique_ptr<AM_ScriptSession> {
        std::unique_ptr<KeyWordMan> words = factory ? factory() : nullptr;
        if (!words)
            return nullptr;
        return std::make_unique<AM_PresetScriptSession>(std::move(words));
    };
}

AM_ScriptSectionHook makeParamScriptHook(AM_ParaMan *inParaMan) {
    return makeScriptSectionHook([inParaMan]() -> std::unique_ptr<KeyWordMan> {
        if (!inParaMan)
            return nullptr;
        return std::make_unique<ParamKeyWords>(inParaMan, inParaMan->getRenderContext());
    });
}
