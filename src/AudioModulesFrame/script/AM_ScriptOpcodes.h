#pragma once
// The machine's opcode table: 174 rows in id order, each naming its kind, whether it takes two
// operands, the compiler's precedence level, its handler and the mnemonic of the listing.

#include <cstdint>

#include "AudioModulesFrame/script/AM_ScriptTypes.h"

struct ScriptOpcode {
    int32_t id;
    int32_t kind; // 0 control, 1 operator/load/call, 2 store/assignment, 3 compound, 4 increment
    int32_t twoOperands;
    int32_t precedence;
    ScriptHandler handler;
    char mnemonic[32];
};

constexpr int kScriptOpcodeCount = 174;

// Ids the machine and its builders name directly. Two-operand families are laid out as four
// variants: +0 float-float, +1 int-int, +2 float-int, +3 int-float.
enum ScriptOpcodeId : uint8_t {
    kOpEndOfLine = 0,
    kOpStop = 1,
    kOpNop = 2,
    kOpJump = 3,
    kOpBranch = 4,
    kOpBranchTrue = 5,
    kOpBranchFalse = 6,
    kOpJSR = 7,
    kOpRTS = 8,
    kOpLoadF = 9,
    kOpLoadI = 10,
    kOpLoadFElement = 11,
    kOpLoadIElement = 12,
    kOpLoadFConst = 13,
    kOpLoadIConst = 14,
    kOpLoadObjF = 15,
    kOpLoadObjI = 16,
    kOpStoreF = 17,
    kOpStoreI = 18,
    kOpStoreFElement = 19,
    kOpStoreIElement = 20,
    kOpStoreObjF = 21,
    kOpStoreObjI = 22,
    kOpResultMark = 23,
    kOpResultMarkIndexed = 24,
    kOpIncF = 25,
    kOpIncI = 26,
    kOpDecF = 27,
    kOpDecI = 28,
    kOpNegF = 29,
    kOpNegI = 30,
    kOpNotF = 31,
    kOpNotI = 32,
    kOpBitNotF = 33,
    kOpBitNotI = 34,
    kOpCopyFF = 37,
    kOpCopyII = 38,
    kOpCopyFI = 39,
    kOpCopyIF = 40,
    kOpMul = 41,
    kOpDiv = 45,
    kOpMod = 49,
    kOpAdd = 53,
    kOpSub = 57,
    kOpShl = 61,
    kOpShr = 65,
    kOpLess = 69,
    kOpLessEqual = 73,
    kOpGreater = 77,
    kOpGreaterEqual = 81,
    kOpEqual = 85,
    kOpNotEqual = 89,
    kOpAnd = 93,
    kOpXor = 97,
    kOpOr = 101,
    kOpLogicalAnd = 105,
    kOpLogicalOr = 109,
    kOpQuestion = 113,
    kOpColon = 117,
    kOpPostInc = 121,
    kOpPostDec = 123,
    kOpAssign = 125,
    kOpAddAssign = 129,
    kOpSubAssign = 133,
    kOpMulAssign = 137,
    kOpDivAssign = 141,
    kOpModAssign = 145,
    kOpAndAssign = 149,
    kOpOrAssign = 153,
    kOpXorAssign = 157,
    kOpShlAssign = 161,
    kOpShrAssign = 165,
    kOpCallF = 169,
    kOpCallI = 170,
    kOpCallObjF = 171,
    kOpCallObjI = 172,
    kOpDone = 173,
};

enum ScriptVariant : uint8_t { kVariantFF = 0, kVariantII = 1, kVariantFI = 2, kVariantIF = 3 };

// The table, indexed by id.
const ScriptOpcode *scriptOpcodeTable();
inline const ScriptOpcode &scriptOpcode(int inId) {
    return scriptOpcodeTable()[inId];
}

// Handlers the compiler and the call paths name directly.
ScriptStep scriptChainEnd(AM_ScriptContext &ioContext);
ScriptStep inst_objectFunc(AM_ScriptContext &ioContext);
