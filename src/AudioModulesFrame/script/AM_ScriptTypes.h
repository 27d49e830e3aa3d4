#pragma once
// The records the script compiler, the machine and the keyword manager share: variables, scopes,
// function symbols, function look-up results and machine instructions.

#include <cstdint>

class AM_ScriptContext;

// A handler does the work of one instruction. It either moves the instruction pointer on and asks
// for the next instruction of the same chain, or ends the chain leaving the pointer where it is.
enum class ScriptStep { next, chainEnd };
using ScriptHandler = ScriptStep (*)(AM_ScriptContext &);

// Variable kinds.
enum ScriptVariableKind : int32_t {
    kScriptFloat = 0,
    kScriptInt = 1,
    kScriptFloatArray = 2,
    kScriptIntArray = 3
};

struct ScriptVariable {
    char name[32];   // at most 31 characters, zero-padded
    int32_t storage; // value index or array slot
    int32_t type;    // ScriptVariableKind
    int32_t length;  // element count of an array, 0 otherwise
    int32_t extra;   // compared on redeclaration
    int32_t level;   // block level of the declaration
    ScriptVariable *next;
};

void initScriptVariable(ScriptVariable &outRecord, const char *inName, int inStorage, int inType,
                        int inLength, int inExtra);
ScriptVariable *findVariableInChain(ScriptVariable *inFirst, const char *inName);
void freeVariableChain(ScriptVariable *inFirst);

// The compiler's block nesting; in practice one scope whose depth counts the open blocks plus one.
class ExpScope {
  public:
    ExpScope(ExpScope *inOuter, AM_ScriptContext *inContext) : outer(inOuter), context(inContext) {}
    virtual ~ExpScope() = default;
    virtual int getKind() const { return kind; }
    virtual bool enter() {
        ++depth;
        return true;
    }
    // True while blocks are still open.
    virtual bool leave() { return --depth > 0; }
    virtual bool hasFlag() const { return flag != 0; }

    ExpScope *outer;
    int32_t depth = 0;
    AM_ScriptContext *context;
    int32_t flag = 0;
    int32_t kind = 1;
};

// A script function. Deleting a symbol deletes the rest of its list.
class AM_Symbol {
  public:
    static constexpr int kMaxSignature = 8; // result letter and at most 7 parameters

    AM_Symbol(const char *inName, int inCodePosition, char inResultLetter = 0);
    virtual ~AM_Symbol();
    AM_Symbol(const AM_Symbol &) = delete;
    AM_Symbol &operator=(const AM_Symbol &) = delete;

    // Appends a parameter ('F', 'I' or 'C'); false when the signature is full.
    bool addParameter(char inLetter, ScriptVariable *inVariable);

    int32_t codePosition;
    char name[64] = {};
    int32_t count = 0; // signature letters, the result letter included
    char signature[kMaxSignature] = {};
    ScriptVariable *parameters[kMaxSignature] = {}; // slot k for parameter k; slot 0 stays empty
    AM_Symbol *next = nullptr;
};

// Names are compared over 63 characters; a name that fills all 63 never matches.
AM_Symbol *findSymbolInChain(AM_Symbol *inFirst, const char *inName);

// What a function look-up gives: a built-in table row, or the keyword manager's record of a
// script function (valid until its next look-up).
struct ScriptFunctionInfo {
    char name[32];
    char signature[16]; // result letter first
    int64_t signatureLength;
    ScriptHandler handler;
    AM_Symbol *symbol; // none for built-ins
};

// Operand kinds of an instruction's type byte.
enum ScriptOperandType : uint8_t {
    kOperandFloatVar = 0,
    kOperandIntVar = 1,
    kOperandFloatElement = 2,
    kOperandIntElement = 3,
    kOperandFloatConst = 6,
    kOperandIntConst = 7,
    kOperandFloatProperty = 8,
    kOperandIntProperty = 9,
    kOperandFloatMethod = 10,
    kOperandIntMethod = 11,
    kOperandFloatCall = 12,
    kOperandIntCall = 13,
    kOperandControl = 16,
    kOperandPendingBreak = 25,
};

union ScriptImmediate {
    int64_t bits;
    float asFloat;
    int32_t asInt;
    void *asPointer;
};

struct ScriptInstruction {
    uint8_t type = 0;
    uint8_t B = 0; // right operand, subscript register, first int argument
    uint8_t A = 0; // destination and left operand, condition register, first float argument
    uint8_t opcode = 0;
    ScriptImmediate immediate = {0};
    ScriptHandler handler = nullptr; // none only in the "stop" sentinel
};
static_assert(sizeof(ScriptInstruction) == 24, "instruction record: 4 bytes, immediate, handler");
