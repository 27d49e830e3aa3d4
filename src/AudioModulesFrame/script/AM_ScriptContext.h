#pragma once
// The state of the script compiler and machine for one preset read: variables and their scopes,
// the code area, the two register files and the instruction pointer. Scripts come from presets,
// so every index the machine meets is checked and every loop is bounded.

#include <cstdint>
#include <memory>

#include "AudioModulesFrame/script/AM_ScriptTypes.h"

class AM_ScriptCompiler;
class KeyWordMan;

class AM_ScriptContext {
  public:
    static constexpr int kChains = 32;
    static constexpr int kFloatVariables = 256;
    static constexpr int kIntVariables = 256;
    static constexpr int kArrays = 16;
    static constexpr int kMaxArrayLength = 65536;
    static constexpr int kCodeSize = 32768;
    // The compiler hands out register numbers up to 255 (one byte); calls read a few registers
    // beyond their first one, so the files carry spare room behind that.
    static constexpr int kRegisters = 256;
    static constexpr int kRegisterSpare = 16;
    static constexpr int kChainLimit = 100000;
    // Branches continue a chain, so a loop without statements never ends one: the machine also
    // stops after this many executed instructions in one section run.
    static constexpr int64_t kInstructionLimit = 10000000;
    static constexpr int kMaxCallDepth = 256;

    explicit AM_ScriptContext(KeyWordMan *inKeyWords);
    ~AM_ScriptContext();
    AM_ScriptContext(const AM_ScriptContext &) = delete;
    AM_ScriptContext &operator=(const AM_ScriptContext &) = delete;

    KeyWordMan *keyWords() const { return myKeyWords; }

    // ---- variables and scopes ----
    ScriptVariable *findVariable(const char *inName, int inLength);
    // inType 0 float, 1 int; inLength > 0 makes an array. None on failure (logged).
    ScriptVariable *declareVariable(const char *inName, int inType, int inLength, int inExtra);
    void enterScope();
    // False when there was no open block to close (nothing changes then).
    bool leaveScope();
    int blockLevel() const { return myBlockLevel; }
    ExpScope *currentScope() const { return myScope; }
    // The tear-down at the end of a preset read: logs and frees every variable, the scopes and
    // the keyword manager's accessors and function symbols.
    void dumpVariables();

    float floatVariable(int inSlot) const;
    int32_t intVariable(int inSlot) const;
    // The array in a slot with its length; null when the slot is out of range or empty.
    float *floatArray(int inSlot, int *outLength = nullptr) const;
    int32_t *intArray(int inSlot, int *outLength = nullptr) const;

    // ---- code ----
    ScriptInstruction *code() { return myCode.get(); }
    int codeLength() const { return myCodeLength; }
    // Appends one instruction; false when the code area is full.
    bool append(const ScriptInstruction &inInstruction);
    // Sets the code length (for the compiler: dropping a failed section).
    void setCodeLength(int inLength);
    // Appends "end of line" (with the line number) and the "stop" sentinel behind it, then runs the
    // section's instructions from inFirst through the "end of line". False when there is no room.
    bool finishAndRun(int inFirst, int inLine);
    // Runs from inFirst while the pointer is before inEnd; logs why it stopped early.
    void run(int inFirst, int inEnd);

    // ---- compiler ----
    // Compiles one script section that starts at inText (just behind "<?") from line inLine, and
    // runs it when it compiled. inEnd, when not 0, bounds the text; the text is only read. Returns
    // the characters read (through "?>"); lineNumber() is then the line reached.
    int compileAndRun(const char *inText, int inLine, int inEnd = 0);
    int lineNumber() const;
    // The error code of the last section (negative), or 0 when it compiled.
    int lastCompileError() const;

    // ---- machine state, for the handlers ----
    ScriptInstruction &instruction() { return myCode[myPointer]; }
    int pointer() const { return myPointer; }
    void setPointer(int inPointer) { myPointer = inPointer; }
    float *F() { return myFloatRegisters; }
    int32_t *I() { return myIntRegisters; }
    float *floatValues() { return myFloatValues; }
    int32_t *intValues() { return myIntValues; }
    int chainCount() const { return myChainCount; }
    bool halted() const { return myHalted; }

    friend void initScriptContext(AM_ScriptContext &ioContext, KeyWordMan *inKeyWords);

    // The "JSR" handler: runs the script function in the instruction's immediate.
    static ScriptStep callFunction(AM_ScriptContext &ioContext);

  private:
    enum class ChainResult { ended, halted };
    // Runs handlers from the pointer until one ends the chain (or the machine must stop).
    ChainResult runChain(const char *inWho);
    void haltWith(const char *inMessage, int inValue = 0);
    static void dumpChain(ScriptVariable *inFirst, const AM_ScriptContext &inContext);

    KeyWordMan *myKeyWords;
    std::unique_ptr<AM_ScriptCompiler> myCompiler;
    ScriptVariable *myChains[kChains] = {};
    ExpScope *myScope = nullptr;
    int myBlockLevel = 0;

    float myFloatValues[kFloatVariables] = {};
    int32_t myIntValues[kIntVariables] = {};
    std::unique_ptr<float[]> myFloatArrays[kArrays];
    std::unique_ptr<int32_t[]> myIntArrays[kArrays];
    int32_t myFloatArrayLengths[kArrays] = {};
    int32_t myIntArrayLengths[kArrays] = {};
    int myFloatSlots = 0, myIntSlots = 0, myFloatArraySlots = 0, myIntArraySlots = 0;

    std::unique_ptr<ScriptInstruction[]> myCode;
    int myCodeLength = 0;
    int myPointer = 0;
    int myChainCount = 0;
    int64_t myInstructionCount = 0;
    int myCallDepth = 0;
    bool myHalted = false;
    float myFloatRegisters[kRegisters + kRegisterSpare] = {};
    int32_t myIntRegisters[kRegisters + kRegisterSpare] = {};
};

// Prepares a context as a new one: empty chains and code, zero values, one open scope.
void initScriptContext(AM_ScriptContext &ioContext, KeyWordMan *inKeyWords);
