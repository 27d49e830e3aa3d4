#pragma once
// The keyword manager: resolves the names a script uses into built-in functions, the script's own
// functions and accessor objects for the names of the sound engine, and owns what it created.

#include "AudioModulesFrame/script/AM_ScriptTypes.h"

class AMM_ObjectAccessor;
class AMM_ObjectMethod;
class AMM_ObjectProperty;
class AM_ScriptContext;

class KeyWordMan {
  public:
    // Starts with the symbol "main" at code position 0.
    KeyWordMan();
    virtual ~KeyWordMan();
    KeyWordMan(const KeyWordMan &) = delete;
    KeyWordMan &operator=(const KeyWordMan &) = delete;

    // Built-ins first, then the script's functions; none when the name is unknown.
    virtual const ScriptFunctionInfo *findFunction(const char *inName);
    virtual AMM_ObjectProperty *findProperty(const char *inPath) { return nullptr; }
    virtual AMM_ObjectMethod *findMethod(const char *inPath) { return nullptr; }
    virtual void addAccessor(AMM_ObjectAccessor *inAccessor);
    virtual void addSymbol(AM_Symbol *inSymbol);
    // Unlinks and deletes one symbol: the function of a section that failed to compile.
    void removeSymbol(AM_Symbol *inSymbol);
    // Deletes all accessors and symbols ("main" too) and forgets the context.
    virtual void clear();
    virtual int getReadPosition() = 0;
    virtual void setReadPosition(int inPosition) = 0;
    virtual bool readProperty(const char *inPath, float *outValue) = 0;
    virtual bool writeProperty(const char *inPath, float inValue) = 0;
    virtual int callMethod(const char *inPath, int inA, int inB, int inC) { return 0; }
    virtual void setContext(AM_ScriptContext *inContext) { myContext = inContext; }
    virtual AM_ScriptContext *getContext() { return myContext; }

    AM_Symbol *symbols() const { return mySymbols; }
    AMM_ObjectAccessor *accessors() const { return myAccessors; }

  protected:
    char mySegments[8][32] = {};
    AMM_ObjectAccessor *myAccessors = nullptr;
    AM_ScriptContext *myContext = nullptr;
    AM_Symbol *mySymbols = nullptr;
    ScriptFunctionInfo myFunctionInfo = {};
};
