// writeLine: turns the PreCode entries of a statement (or of a parenthesis, subscript, argument
// list or initialiser) into machine instructions. Operands are loaded left to right, prefixes
// applied, two-operand operators written level by level (each level left to right, assignments
// included), postfix increments written last, and the results copied to where the caller wants
// them. Every register and every instruction is checked where it is taken.

#include <cstring>

#include "AudioModulesFrame/script/AM_ScriptCompiler.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/AM_ScriptOpcodes.h"
#include "foundation/AM_STD.h"

#include "AudioModulesFrame/script/ScriptCompileChars.h"

namespace {

// Writes the code for one run of PreCode entries, those in myEntries from a start index up to and
// including myPre. An entry pairs an operand with the operator behind it; once an operator is
// written, the left entry keeps the value and takes over the right entry's operator, so a result
// mark ends up on the entry that holds the finished value. writeLine drives the steps, and its
// helpers share myEntries, the register counters myF and myI and the context's code area. An error
// code from a helper ends the line at once, before the entries are cleared.
bool isWholeArray(uint8_t inKind) {
    return inKind == kPreFloatArray || inKind == kPreIntArray;
}
// Whole arrays travel as their slot number, an int.
bool isIntValue(uint8_t inKind) {
    // The low bit of a value kind separates int from float, so the PreCode enum has to keep its
    // int kinds odd and its float kinds even. Whole arrays are tested first because their parity
    // must not matter.
    return isWholeArray(inKind) || (inKind & 1) != 0;
}
bool isPostfix(uint8_t inOpcode) {
    return inOpcode == kOpPostInc || inOpcode == kOpPostDec;
}
bool isResultMark(uint8_t inOpcode) {
    return inOpcode == kOpResultMark || inOpcode == kOpResultMarkIndexed;
}
// Valid for variable, element and whole-array entries, whose value holds a ScriptVariable pointer.
// Constants keep a number in the same union and properties a different pointer, so the kind has to
// be checked before calling this.
const ScriptVariable &variableOf(const PreCode &inEntry) {
    return *static_cast<const ScriptVariable *>(inEntry.value.asPointer);
}

// A constant with a prefix operator is folded while compiling.
void foldPrefix(PreCode &ioEntry, uint8_t inPrefix) {
    if (ioEntry.type == kPreFloatConst) {
        float &x = ioEntry.value.asFloat;
        switch (inPrefix) {
        case kOpIncF:
            x += 1.0f;
            break;
        case kOpDecF:
            x -= 1.0f;
            break;
        case kOpNegF:
            x = -x;
            break;
        case kOpNotF:
            x = x == 0.0f ? 1.0f : 0.0f;
            break;
        default:
            break;
        }
        return;
    }
    // Integer folding goes through unsigned arithmetic because signed overflow is undefined in
    // C++. With a constant of 2147483647, "++" wraps to -2147483648, and negating -2147483648
    // gives the same number back.
    const uint32_t u = static_cast<uint32_t>(ioEntry.value.asInt);
    switch (inPrefix) {
    case kOpIncF:
        ioEntry.value.asInt = static_cast<int32_t>(u + 1u);
        break;
    case kOpDecF:
        ioEntry.value.asInt = static_cast<int32_t>(u - 1u);
        break;
    case kOpNegF:
        ioEntry.value.asInt = static_cast<int32_t>(0u - u);
        break;
    case kOpNotF:
        ioEntry.value.asInt = u == 0 ? 1 : 0;
        break;
    case kOpBitNotF:
        ioEntry.value.asInt = static_cast<int32_t>(~u);
        break;
    default:
        break;
    }
}

} // namespace

// Returns the position of the new instruction, so a caller can patch it afterwards, or
// kErrCodeFull. A and B are stored in one byte each.
int AM_ScriptCompiler::emit(uint8_t inOpcode, uint8_t inType, int inA, int inB, int64_t inImmediate) {
    // Two places stay free for the "end of line" and the sentinel a run appends.
    if (c.codeLength() >= AM_ScriptContext::kCodeSize - 2)
        return kErrCodeFull;
    ScriptInstruction in;
    in.type = inType;
    in.A = static_cast<uint8_t>(inA);
    in.B = static_cast<uint8_t>(inB);
    in.opcode = inOpcode;
    in.immediate.bits = inImmediate;
    // The handler is copied from the opcode table now, so the run loop calls it directly and needs
    // no lookup per instruction.
    in.handler = scriptOpcode(inOpcode).handler;
    const int at = c.codeLength();
    return c.append(in) ? at : kErrCodeFull;
}

// Goes through emit for the space check and then patches the stored instruction: the pointer
// replaces the zero immediate and inHandler replaces the handler from the table. The patch must
// wait until TRY has let the position through, since an error code is no index.
int AM_ScriptCompiler::emitPointer(uint8_t inOpcode, uint8_t inType, int inA, int inB, void *inPointer,
                                   ScriptHandler inHandler) {
    const int at = emit(inOpcode, inType, inA, inB, 0);
    TRY(at);
    c.code()[at].immediate.asPointer = inPointer;
    c.code()[at].handler = inHandler;
    return at;
}

int AM_ScriptCompiler::emitEndOfLine() {
    return emit(kOpEndOfLine, kOperandControl, 0, 0, myLine);
}

// Registers are handed out in rising order and are not returned one by one; writeResults gives
// back a whole line's worth by resetting the counters. Floats and ints have separate files, so
// float register 3 and int register 3 are different places.
int AM_ScriptCompiler::allocF() {
    return myF < AM_ScriptContext::kRegisters ? myF++ : kErrFloatRegisters;
}

int AM_ScriptCompiler::allocI() {
    return myI < AM_ScriptContext::kRegisters ? myI++ : kErrIntRegisters;
}

// Picks a register from the file that fits the kind, notes it in the entry for the later steps,
// and emits the load. A whole array ends in the default case of the first switch, as its slot
// number is loaded like an int constant.
int AM_ScriptCompiler::loadOperand(PreCode &e) {
    int reg = 0;
    switch (e.type) {
    case kPreFloatVar:
    case kPreFloatElement:
    case kPreFloatConst:
    case kPreFloatProperty:
        reg = allocF();
        break;
    case kPreFloatResult:
    case kPreIntResult:
        return 0; // already in its register
    default:
        reg = allocI();
        break;
    }
    TRY(reg);
    e.reg = static_cast<uint8_t>(reg);
    const int here = c.codeLength();
    switch (e.type) {
    case kPreFloatVar:
        AM_STD::debugLog("> %d: Loading float %s -> %d\n", here, variableOf(e).name, reg);
        return emit(kOpLoadF, e.type, reg, 0, variableOf(e).storage);
    case kPreIntVar:
        AM_STD::debugLog("> %d: Loading int %s -> %d\n", here, variableOf(e).name, reg);
        return emit(kOpLoadI, e.type, reg, 0, variableOf(e).storage);
    case kPreFloatElement:
        AM_STD::debugLog("> %d: Loading float %s[] %d -> %d\n", here, variableOf(e).name, e.index, reg);
        return emit(kOpLoadFElement, e.type, reg, e.index, variableOf(e).storage);
    case kPreIntElement:
        AM_STD::debugLog("> %d: Loading int %s[] %d -> %d\n", here, variableOf(e).name, e.index, reg);
        return emit(kOpLoadIElement, e.type, reg, e.index, variableOf(e).storage);
    case kPreFloatArray:
    case kPreIntArray:
        AM_STD::debugLog("> %d: Loading %d -> %d\n", here, variableOf(e).storage, reg);
        return emit(kOpLoadIConst, kOperandIntConst, reg, 0, variableOf(e).storage);
    case kPreFloatConst:
        AM_STD::debugLog("> %d: Loading %.2f -> %d\n", here, e.value.asFloat, reg);
        return emit(kOpLoadFConst, e.type, reg, 0, e.value.bits);
    case kPreIntConst:
        AM_STD::debugLog("> %d: Loading %d -> %d\n", here, e.value.asInt, reg);
        return emit(kOpLoadIConst, e.type, reg, 0, e.value.bits);
    case kPreFloatProperty:
        AM_STD::debugLog("> %d: Loading Object -> f %d\n", here, reg);
        return emitPointer(kOpLoadObjF, e.type, reg, 0, e.value.asPointer, scriptOpcode(kOpLoadObjF).handler);
    case kPreIntProperty:
        AM_STD::debugLog("> %d: Loading Object -> i %d\n", here, reg);
        return emitPointer(kOpLoadObjI, e.type, reg, 0, e.value.asPointer, scriptOpcode(kOpLoadObjI).handler);
    default:
        AM_STD::debugLog("BUG: Can't load specified type %d\n", static_cast<int>(e.type));
        return kErrMissingOperand;
    }
}

// Writes a register back to the place the entry was read from. Constants, results and whole arrays
// have no such place: they give a warning and 0, so the line goes on compiling and no instruction
// is added.
int AM_ScriptCompiler::emitStore(const PreCode &e, int inRegister) {
    switch (e.type) {
    case kPreFloatVar:
        return emit(kOpStoreF, e.type, inRegister, 0, variableOf(e).storage);
    case kPreIntVar:
        return emit(kOpStoreI, e.type, inRegister, 0, variableOf(e).storage);
    case kPreFloatElement:
        return emit(kOpStoreFElement, e.type, inRegister, e.index, variableOf(e).storage);
    case kPreIntElement:
        return emit(kOpStoreIElement, e.type, inRegister, e.index, variableOf(e).storage);
    case kPreFloatProperty:
        return emitPointer(kOpStoreObjF, e.type, inRegister, 0, e.value.asPointer,
                           scriptOpcode(kOpStoreObjF).handler);
    case kPreIntProperty:
        return emitPointer(kOpStoreObjI, e.type, inRegister, 0, e.value.asPointer,
                           scriptOpcode(kOpStoreObjI).handler);
    default:
        AM_STD::debugLog("WARNING: Can't store a Result Code\n");
        return 0;
    }
}

// The prefix slots inFirstPrefix .. inOperand - 1 act on the loaded operand, the nearest first.
int AM_ScriptCompiler::applyPrefixes(int inOperand, int inFirstPrefix) {
    PreCode &e = myEntries[inOperand];
    for (int p = inOperand - 1; p >= inFirstPrefix; --p) {
        AM_STD::debugLog("found Prefix\n");
        const uint8_t prefix = myEntries[p].opcode;
        // The comparison with kPreIntElement relies on the enum order: variables and elements have
        // to come first. Storable kinds have a home to write back to; results live in a register
        // alone.
        const bool storable =
            e.type <= kPreIntElement || e.type == kPreFloatProperty || e.type == kPreIntProperty;
        if (!storable && e.type != kPreFloatResult && e.type != kPreIntResult) {
            AM_STD::debugLog("WARNING: Prefixing non-Value Type in Line %d\n", myLine);
            continue;
        }
        AM_STD::debugLog("Prefixing!\n");
        // The int form of a prefix opcode directly follows its float form in the opcode table,
        // hence the + 1.
        TRY(emit(static_cast<uint8_t>(prefix + (isIntValue(e.type) ? 1 : 0)), e.type, e.reg, 0, 0));
        // Only "++" and "--" change the variable itself. For "- ++a" with a = 3, the nearest
        // prefix makes the register 4 and stores it, then the minus makes the register -4 while a
        // stays 4.
        if ((prefix == kOpIncF || prefix == kOpDecF) && storable)
            TRY(emitStore(e, e.reg));
    }
    return 0;
}

// Copies a value into register inDest of the wanted type, converting where the types differ. The
// copy is dropped only if type and number both match: int register 2 to float register 2 still
// needs an instruction, because those are two places.
int AM_ScriptCompiler::emitCopy(int inDestType, int inDest, const PreCode &inSource) {
    const bool fromInt = isIntValue(inSource.type);
    if (inDestType == kScriptFloat) {
        if (!fromInt && inDest == inSource.reg)
            return 0;
        return emit(fromInt ? kOpCopyFI : kOpCopyFF, inSource.type, inDest, inSource.reg, 0);
    }
    if (fromInt && inDest == inSource.reg)
        return 0;
    return emit(fromInt ? kOpCopyII : kOpCopyIF, inSource.type, inDest, inSource.reg, 0);
}

int AM_ScriptCompiler::writeLine(int inStart, ScriptResultDesc *ioResult) {
    const int end = myPre;
    AM_STD::debugLog("Writing Line %d from %d to %d \t\t f_ix=%d, i_ix=%d\n", myLine, inStart, end, myF, myI);
    // The counters at entry mark what the caller already uses. writeResults goes back to them,
    // which frees the operand registers of this line in one step.
    const int baseF = myF, baseI = myI;

    // 1. each result mark keeps one register of each type free below the operands
    for (int k = inStart; k <= end; ++k)
        if (isResultMark(myEntries[k].opcode)) {
            TRY(allocF());
            TRY(allocI());
        }

    // 2. operands, left to right, with their prefixes
    for (int k = inStart; k <= end; ++k) {
        PreCode &e = myEntries[k];
        if (e.type == kPrePrefix || e.done)
            continue;
        if (e.type == kPreEmpty)
            return kErrMissingOperand;
        // The prefixes of an operand are the unbroken run of prefix entries before it; the walk
        // back stops at inStart so that it can't reach into an enclosing expression.
        int firstPrefix = k;
        while (firstPrefix > inStart && myEntries[firstPrefix - 1].type == kPrePrefix)
            --firstPrefix;
        // A whole array may only be passed on as an argument, so it must carry the indexed result
        // mark itself and have no prefix.
        if (isWholeArray(e.type) && (e.opcode != kOpResultMarkIndexed || firstPrefix < k))
            return kErrWholeArray;
        const bool constant = e.type == kPreFloatConst || e.type == kPreIntConst;
        // Folding runs from the nearest prefix outwards, the order applyPrefixes uses as well. "-
        // !5" becomes first 0, then -0, which is 0 for an int, and one load instruction is enough.
        if (constant)
            for (int p = k - 1; p >= firstPrefix; --p)
                foldPrefix(e, myEntries[p].opcode);
        if (e.opcode == kOpAssign && e.type != kPreFloatResult && e.type != kPreIntResult) {
            // The left side of "=" is only written.
            const int reg = isIntValue(e.type) ? allocI() : allocF();
            TRY(reg);
            e.reg = static_cast<uint8_t>(reg);
        } else {
            TRY(loadOperand(e));
        }
        if (!constant)
            TRY(applyPrefixes(k, firstPrefix));
    }

    // 3. two-operand operators, level by level, each level left to right
    for (int level = 5; level <= 12; ++level) {
        for (int k = inStart; k <= end;) {
            PreCode &e = myEntries[k];
            if (e.done || e.type == kPrePrefix || e.opcode == 0 ||
                scriptOpcode(e.opcode).precedence != level) {
                ++k;
                continue;
            }
            // The right operand is the next entry still in use. Entries already merged are passed
            // over, and so are those with a postfix operator, which stay alive for step 4.
            int j = k + 1;
            while (j <= end &&
                   (myEntries[j].done || myEntries[j].type == kPrePrefix || isPostfix(myEntries[j].opcode)))
                ++j;
            if (j > end)
                return kErrMissingOperand;
            // Step 2 lets an array through if it carries the indexed mark, so in an argument such
            // as "1 + buf" it is caught here, as the right side of an operator.
            PreCode &right = myEntries[j];
            if (isWholeArray(right.type))
                return kErrWholeArray;
            // The opcode held in an entry is the base of a group of four, one for each pairing of
            // int and float, and the variant selects the member. An int on the left and a float on
            // the right give kVariantIF.
            const bool leftInt = isIntValue(e.type), rightInt = isIntValue(right.type);
            const int variant = leftInt == rightInt ? (leftInt ? kVariantII : kVariantFF)
                                                    : (leftInt ? kVariantIF : kVariantFI);
            if (variant >= kVariantFI)
                AM_STD::debugLog("type cast!\n");
            const uint8_t opcode = static_cast<uint8_t>(e.opcode + variant);
            AM_STD::debugLog("%d performing %d: %d -> %s -> %d: %d\n", c.codeLength(),
                             static_cast<int>(opcode), k, scriptOpcode(opcode).mnemonic, j,
                             static_cast<int>(e.reg));
            // The result replaces the left operand in its register, and e.type stays as it was.
            // The type of an expression therefore follows its leftmost operand, and later steps
            // look for the value in that register file.
            TRY(emit(opcode, e.type, e.reg, right.reg, 0));
            // The kind must be read before e.opcode is overwritten below. Kinds 2 and 3 are the
            // operators that also write the left operand back to its variable.
            const int kind = scriptOpcode(e.opcode).kind;
            if (kind == 2 || kind == 3)
                TRY(emitStore(e, e.reg));
            // Taking over the right entry's operator without moving k is what makes a level run
            // left to right: in "a - b - c" the entry of a first becomes a - b, then meets the
            // second "-" and takes c.
            e.opcode = right.opcode;
            right.done = true;
        }
    }

    // 4. postfix increments, after everything else read the old value
    for (int k = inStart; k <= end; ++k) {
        PreCode &e = myEntries[k];
        if (e.done || !isPostfix(e.opcode))
            continue;
        TRY(emit(static_cast<uint8_t>(e.opcode + (isIntValue(e.type) ? 1 : 0)), e.type, e.reg, 0, 0));
        TRY(emitStore(e, e.reg));
    }

    // 5. results
    TRY(writeResults(inStart, end, ioResult, baseF, baseI));

    // 6. the entries are used up
    clearEntries(inStart, end);
    myPre = inStart;
    return 0;
}

// Hands out registers again from the caller's base. Step 1 set aside one of each type per mark, so
// results placed from there lie below the operands loaded for this line and can't overwrite one
// that is still to be copied. What is allocated here stays taken for the caller.
int AM_ScriptCompiler::writeResults(int inStart, int inEnd, ScriptResultDesc *ioResult, int inBaseF,
                                    int inBaseI) {
    myF = inBaseF;
    myI = inBaseI;
    if (!ioResult)
        return 0;
    // Types 2 and 3 ask for a float array and an int array and accept just that kind. The other
    // types accept any value except a whole array, since emitCopy converts between int and float.
    auto checkKind = [](int inType, uint8_t inKind) {
        if (inType == 2 || inType == 3)
            return inKind == (inType == 2 ? kPreFloatArray : kPreIntArray);
        return !isWholeArray(inKind);
    };
    // One indexed mark among the live entries makes ioResult a list of descriptors that ends with
    // type -2; otherwise it is a single descriptor.
    bool isList = false;
    for (int k = inStart; k <= inEnd; ++k)
        if (!myEntries[k].done && myEntries[k].opcode == kOpResultMarkIndexed)
            isList = true;

    if (!isList) {
        int type = ioResult->type;
        const int fixed = ioResult->reg;
        bool first = true;
        for (int k = inStart; k <= inEnd; ++k) {
            PreCode &e = myEntries[k];
            if (e.done || e.opcode != kOpResultMark)
                continue;
            // Type -1 leaves the choice to the expression: the first result settles it, and
            // further results are converted to that type. The choice is written back to the
            // descriptor.
            if (type == -1) {
                type = isIntValue(e.type) ? kScriptInt : kScriptFloat;
                AM_STD::debugLog("switched result->RegisterType to %d\n", type);
            }
            if (!checkKind(type, e.type)) {
                AM_STD::debugLog(type == 2 ? "WARNING: expected float[]\n" : "WARNING: expected int[]\n");
                return kErrArgumentKind;
            }
            int dest = fixed;
            // A register fixed by the caller serves the first result only. Further ones get new
            // registers, and ioResult->reg keeps the number of the first.
            if (dest < 0 || !first)
                dest = type == kScriptFloat ? allocF() : allocI();
            TRY(dest);
            TRY(emitCopy(type == kScriptFloat ? kScriptFloat : kScriptInt, dest, e));
            if (first)
                ioResult->reg = dest;
            first = false;
        }
        if (type >= 0)
            ioResult->type = type;
        return 0;
    }

    // Arguments pair up with descriptors in order. For a list of float, int, -2 and the arguments
    // "1, 2.5", the 1 is converted into the first free float register and the 2.5 into the first
    // free int register.
    int n = 0;
    for (int k = inStart; k <= inEnd; ++k) {
        PreCode &e = myEntries[k];
        if (e.done || e.opcode != kOpResultMarkIndexed)
            continue;
        ScriptResultDesc &d = ioResult[n];
        if (d.type == -2)
            return kErrArgumentCount;
        if (!checkKind(d.type, e.type))
            return kErrArgumentKind;
        const int dest = d.type == kScriptFloat ? allocF() : allocI();
        TRY(dest);
        TRY(emitCopy(d.type == kScriptFloat ? kScriptFloat : kScriptInt, dest, e));
        d.reg = dest;
        AM_STD::debugLog("result[ %d ].Register = %d\n", n, dest);
        ++n;
    }
    // Stopping short of the -2 means too few arguments; reaching it while a mark is left was
    // caught in the loop as too many.
    return ioResult[n].type == -2 ? 0 : kErrArgumentCount;
}

// Logs the instructions from inFirst to the end of the code. Branch distances count from the
// branch itself, so a branch at 10 with immediate 5 is listed with target 15.
void AM_ScriptCompiler::listSection(int inFirst) const {
    const ScriptInstruction *code = c.code();
    for (int k = inFirst; k < c.codeLength(); ++k) {
        const ScriptInstruction &in = code[k];
        const ScriptOpcode &row = scriptOpcode(in.opcode);
        if (in.opcode == kOpEndOfLine)
            AM_STD::debugLog("%d:\t eol\n", k);
        else if (in.opcode == kOpBranch || in.opcode == kOpBranchTrue || in.opcode == kOpBranchFalse)
            AM_STD::debugLog("%d:\t %s %d (%d)\n", k, row.mnemonic, static_cast<int>(in.immediate.bits),
                             k + static_cast<int>(in.immediate.bits));
        else
            AM_STD::debugLog("%d:\t %d %s %d\n", k, static_cast<int>(in.A), row.mnemonic,
                             static_cast<int>(in.B));
    }
}
