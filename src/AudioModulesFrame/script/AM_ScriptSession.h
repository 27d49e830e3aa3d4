#pragma once
// Scripts in presets: the hook the preset reader calls for "<? ... ?>" sections. Each read gets
// its own keyword manager and script context, created at its first section and torn down when
// the read ends, so variables and functions reach the later sections of the same read only and a
// nested read never clears what an outer one still uses.

#include <functional>
#include <memory>

#include "AudioModulesFrame/presets/AM_PresetText.h"

class AM_ParaMan;
class AM_ScriptContext;
class KeyWordMan;

class AM_PresetScriptSession : public AM_ScriptSession {
  public:
    explicit AM_PresetScriptSession(std::unique_ptr<KeyWordMan> inKeyWords);
    // Logs the variables and frees them with the accessors and functions of the read.
    ~AM_PresetScriptSession() override;
    int runSection(const char *inText, int inLength, int &ioLineNumber) override;

    AM_ScriptContext &context() { return *myContext; }

  private:
    std::unique_ptr<KeyWordMan> myKeyWords;
    std::unique_ptr<AM_ScriptContext> myContext;
};

using AM_KeyWordFactory = std::function<std::unique_ptr<KeyWordMan>()>;

// A hook that compiles and runs every script section of a read with keyword managers from the
// factory (one per read).
AM_ScriptSectionHook makeScriptSectionHook(AM_KeyWordFactory inFactory);
// The same with the parameter manager's names: modules, parameters, attributes and methods (the
// module table is the manager's render context at the time of the read).
AM_ScriptSectionHook makeParamScriptHook(AM_ParaMan *inParaMan);
