#pragma once
// A tiny assembler for script machine tests: writes instructions by opcode id into a context's
// code area, with the handler from the opcode table, and runs them as one section.

#include <bit>
#include <cstdint>

#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/AM_ScriptOpcodes.h"
#include "AudioModulesFrame/script/KeyWordMan.h"

namespace scriptasm {

// A keyword manager with nothing of the sound engine behind it.
class PlainKeyWords : public KeyWordMan {
  public:
    int getReadPosition() override { return 0; }
    void setReadPosition(int) override {}
    bool readProperty(const char *, float *) override { return false; }
    bool writeProperty(const char *, float) override { return false; }
};

class Assembler {
  public:
    explicit Assembler(AM_ScriptContext &ioContext) : myContext(ioContext) {}

    int here() const { return myContext.codeLength(); }

    Assembler &op(int inOpcode, int inA = 0, int inB = 0, int64_t inImmediate = 0) {
        ScriptInstruction in;
        in.opcode = static_cast<uint8_t>(inOpcode);
        in.A = static_cast<uint8_t>(inA);
        in.B = static_cast<uint8_t>(inB);
        in.immediate.bits = inImmediate;
        in.handler = scriptOpcode(inOpcode).handler;
        myContext.append(in);
        return *this;
    }
    Assembler &withHandler(int inOpcode, ScriptHandler inHandler, int inA, int inB, void *inPointer) {
        ScriptInstruction in;
        in.opcode = static_cast<uint8_t>(inOpcode);
        in.A = static_cast<uint8_t>(inA);
        in.B = static_cast<uint8_t>(inB);
        in.immediate.asPointer = inPointer;
        in.handler = inHandler;
        myContext.append(in);
        return *this;
    }
    Assembler &loadF(int inRegister, float inValue) {
        return op(kOpLoadFConst, inRegister, 0, std::bit_cast<uint32_t>(inValue));
    }
    Assembler &loadI(int inRegister, int32_t inValue) {
        return op(kOpLoadIConst, inRegister, 0, static_cast<uint32_t>(inValue));
    }
    Assembler &storeF(int inRegister, int inSlot) { return op(kOpStoreF, inRegister, 0, inSlot); }
    Assembler &storeI(int inRegister, int inSlot) { return op(kOpStoreI, inRegister, 0, inSlot); }
    // A branch to an absolute instruction index.
    Assembler &branch(int inOpcode, int inRegister, int inTarget) {
        return op(inOpcode, inRegister, 0, inTarget - here());
    }
    Assembler &eol() { return op(kOpEndOfLine); }

    // Runs everything from inFirst as one section (the "end of line" and sentinel appended).
    void run(int inFirst = 0) { myContext.finishAndRun(inFirst, 1); }

  private:
    AM_ScriptContext &myContext;
};

} // namespace scriptasm
