/*
 * Holds the memory of a script and runs its code. Variables are records in chains sorted by name
 * length, each pointing to a numbered slot for its value; instructions carry slot numbers, so they
 * work without the names. Code is appended to one area, closed by finishAndRun and executed as
 * chains of handler calls, where a handler moves myPointer and tells whether its chain goes on.
 * Script functions run nested inside the handler callFunction and share the registers, the limits
 * and myHalted with their caller. initScriptContext brings a context back to its starting state.
 */
#include "AudioModulesFrame/script/AM_ScriptContext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AudioModulesFrame/script/AM_ScriptCompiler.h"
#include "AudioModulesFrame/script/AM_ScriptOpcodes.h"
#include "AudioModulesFrame/script/KeyWordMan.h"
#include "foundation/AM_STD.h"
#include "foundation/AM_Chain.h"

// ---- records ----------------------------------------------------------------------------------

void initScriptVariable(ScriptVariable &outRecord, const char *inName, int inStorage, int inType,
                        int inLength, int inExtra) {
    // Clearing the record first provides the terminator that strncpy leaves out for a long name, a
    // null next pointer and level 0.
    std::memset(&outRecord, 0, sizeof outRecord);
    std::strncpy(outRecord.name, inName ? inName : "", sizeof outRecord.name - 1);
    outRecord.storage = inStorage;
    outRecord.type = inType;
    outRecord.length = inLength;
    outRecord.extra = inExtra;
}

// Returns the first match from the head. declareVariable puts new records at the head, so the
// newest is met first; a null name finds nothing.
ScriptVariable *findVariableInChain(ScriptVariable *inFirst, const char *inName) {
    for (ScriptVariable *v = inFirst; v && inName; v = v->next)
        if (std::strncmp(v->name, inName, sizeof v->name) == 0)
            return v;
    return nullptr;
}

// The successor is read before the record is deleted. The caller's pointer is left dangling, so
// callers set their chain to null afterwards.
void freeVariableChain(ScriptVariable *inFirst) {
    while (inFirst) {
        ScriptVariable *next = inFirst->next;
        delete inFirst;
        inFirst = next;
    }
}

AM_Symbol::AM_Symbol(const char *inName, int inCodePosition, char inResultLetter)
    : codePosition(inCodePosition) {
    std::strncpy(name, inName ? inName : "", sizeof name - 1);
    // Place 0 of the signature belongs to the result, which is why count starts at 1 here. Without
    // a result letter this step is skipped, and addParameter refuses while count is below 1.
    if (inResultLetter) {
        signature[0] = inResultLetter;
        count = 1;
    }
}

AM_Symbol::~AM_Symbol() {
    deleteChainAfter(next, &AM_Symbol::next);
}

// Letter and variable share one index, so callFunction can walk both arrays together. For a
// function with result 'F', a first parameter 'I' goes to index 1 and count becomes 2. False means
// the signature is full or has no result yet.
bool AM_Symbol::addParameter(char inLetter, ScriptVariable *inVariable) {
    if (count < 1 || count >= kMaxSignature)
        return false;
    signature[count] = inLetter;
    parameters[count] = inVariable;
    ++count;
    return true;
}

// The comparison covers 63 characters, so a name of that length or more is refused up front and
// can't match by its beginning alone.
AM_Symbol *findSymbolInChain(AM_Symbol *inFirst, const char *inName) {
    if (!inName || std::strlen(inName) >= 63)
        return nullptr;
    for (AM_Symbol *s = inFirst; s; s = s->next)
        if (std::strncmp(s->name, inName, 63) == 0)
            return s;
    return nullptr;
}

// ---- context set-up and tear-down -------------------------------------------------------------

AM_ScriptContext::AM_ScriptContext(KeyWordMan *inKeyWords)
    : myKeyWords(inKeyWords), myCode(new ScriptInstruction[kCodeSize]) {
    // The set-up frees old chains and scopes before building new ones, so those members must
    // already be null when it is called from here.
    initScriptContext(*this, inKeyWords);
}

// Chains and scopes are plain pointers and have to be deleted by hand; code and arrays belong to
// smart pointers. The keyword manager is left alone.
AM_ScriptContext::~AM_ScriptContext() {
    for (ScriptVariable *&chain : myChains) {
        freeVariableChain(chain);
        chain = nullptr;
    }
    while (myScope) {
        ExpScope *outer = myScope->outer;
        delete myScope;
        myScope = outer;
    }
}

// Works for a new context as well as a used one: records and scopes are released, code is blanked,
// values are zeroed and array blocks are freed. Pointers obtained earlier to records or array
// blocks are invalid afterwards.
void initScriptContext(AM_ScriptContext &c, KeyWordMan *inKeyWords) {
    for (ScriptVariable *&chain : c.myChains) {
        freeVariableChain(chain);
        chain = nullptr;
    }
    while (c.myScope) {
        ExpScope *outer = c.myScope->outer;
        delete c.myScope;
        c.myScope = outer;
    }
    std::fill_n(c.myCode.get(), AM_ScriptContext::kCodeSize, ScriptInstruction{});
    c.myCodeLength = c.myPointer = 0;
    std::fill(std::begin(c.myFloatValues), std::end(c.myFloatValues), 0.0f);
    std::fill(std::begin(c.myIntValues), std::end(c.myIntValues), 0);
    for (int k = 0; k < AM_ScriptContext::kArrays; ++k) {
        c.myFloatArrays[k].reset();
        c.myIntArrays[k].reset();
        c.myFloatArrayLengths[k] = c.myIntArrayLengths[k] = 0;
    }
    c.myFloatSlots = c.myIntSlots = c.myFloatArraySlots = c.myIntArraySlots = 0;
    c.myKeyWords = inKeyWords;
    // This outermost scope belongs to block level 0, and leaveScope refuses to close it.
    c.myScope = new ExpScope(nullptr, &c);
    c.myScope->enter();
    c.myBlockLevel = 0;
}

// ---- variables ----------------------------------------------------------------------------------

namespace {
// A name of 5 characters belongs in chain 4. The clamp keeps the index inside myChains for other
// lengths.
int chainOf(int inLength) {
    return std::clamp(inLength - 1, 0, AM_ScriptContext::kChains - 1);
}
} // namespace

// inLength has to be the real length of inName, because it selects the one chain that is searched.
// Names of up to 31 characters use chains 0 to 30, so closed variables, which leaveScope moves to
// the last chain, stay out of reach as long as that chain lies above 30.
ScriptVariable *AM_ScriptContext::findVariable(const char *inName, int inLength) {
    // A name that long cannot have been declared (declareVariable refuses it).
    if (!inName || inLength < 1 || inLength > 31)
        return nullptr;
    return findVariableInChain(myChains[inLength - 1], inName);
}

// Returns the record, which the context keeps owning, or null after logging the reason. Slots are
// given out in rising order and closing a block doesn't return them; initScriptContext starts the
// count again.
ScriptVariable *AM_ScriptContext::declareVariable(const char *inName, int inType, int inLength, int inExtra) {
    const int nameLength = inName ? static_cast<int>(std::strlen(inName)) : 0;
    if (nameLength < 1 || nameLength > 31) {
        AM_STD::debugLog("ERROR can't create variable %s: names have 1 to 31 characters\n", inName);
        return nullptr;
    }
    // A positive length turns a plain type into its array type: int, 1, with length 8 becomes 3.
    // An array type given together with a length goes above 3 and is refused below.
    const int kind = inLength > 0 ? inType + 2 : inType;
    ScriptVariable *&chain = myChains[chainOf(nameLength)];
    // An identical declaration returns the existing record and leaves its value as it is.
    // Variables of enclosing blocks are in the same chain, so an inner block gets the outer record
    // for an identical declaration and an error for a differing one.
    if (ScriptVariable *found = findVariableInChain(chain, inName)) {
        if (found->type == kind && found->length == std::max(inLength, 0) && found->extra == inExtra)
            return found;
        AM_STD::debugLog("ERROR can't redeclare variable %s\n", inName);
        return nullptr;
    }
    if (kind < 0 || kind > 3) {
        AM_STD::debugLog("ERROR can't create variable %s of type %d\n", inName, kind);
        return nullptr;
    }
    int slot = 0;
    switch (kind) {
    case kScriptFloat:
        if (myFloatSlots >= kFloatVariables) {
            AM_STD::debugLog("OUT OF MEMORY ERROR: can't create float %s\n", inName);
            return nullptr;
        }
        slot = myFloatSlots;
        myFloatValues[slot] = 0.0f;
        break;
    case kScriptInt:
        if (myIntSlots >= kIntVariables) {
            AM_STD::debugLog("OUT OF MEMORY ERROR: can't create int %s\n", inName);
            return nullptr;
        }
        slot = myIntSlots;
        myIntValues[slot] = 0;
        break;
    case kScriptFloatArray:
        if (myFloatArraySlots >= kArrays) {
            AM_STD::debugLog("OUT OF MEMORY ERROR: can't create float array %s\n", inName);
            return nullptr;
        }
        slot = myFloatArraySlots;
        // A preset may ask for any size: cap it rather than let it take the host's memory.
        myFloatArrays[slot].reset(inLength <= kMaxArrayLength ? new (std::nothrow) float[inLength]()
                                                              : nullptr);
        // The counter hasn't been raised yet, so a failed allocation uses up no slot and the next
        // array declaration tries the same one.
        if (!myFloatArrays[slot]) {
            AM_STD::debugLog("OUT OF MEMORY ERROR: can't create float array %s[ %d ]\n", inName, inLength);
            return nullptr;
        }
        myFloatArrayLengths[slot] = inLength;
        break;
    default:
        if (myIntArraySlots >= kArrays) {
            AM_STD::debugLog("OUT OF MEMORY ERROR: can't create int array %s\n", inName);
            return nullptr;
        }
        slot = myIntArraySlots;
        myIntArrays[slot].reset(inLength <= kMaxArrayLength ? new (std::nothrow) int32_t[inLength]()
                                                            : nullptr);
        if (!myIntArrays[slot]) {
            AM_STD::debugLog("OUT OF MEMORY ERROR: can't create int array %s[ %d ]\n", inName, inLength);
            return nullptr;
        }
        myIntArrayLengths[slot] = inLength;
        break;
    }
    auto *record = new ScriptVariable;
    initScriptVariable(*record, inName, slot, kind, std::max(inLength, 0), inExtra);
    record->next = chain;
    chain = record;
    // The order of this table has to match the type numbers 0 to 3. Raising the counter is the
    // last step, after the failing paths have returned.
    int *counters[4] = {&myFloatSlots, &myIntSlots, &myFloatArraySlots, &myIntArraySlots};
    ++*counters[kind];
    return record;
}

// A slot outside the range reads as 0 instead of touching memory beyond the array; intVariable
// does the same.
float AM_ScriptContext::floatVariable(int inSlot) const {
    return inSlot >= 0 && inSlot < kFloatVariables ? myFloatValues[inSlot] : 0.0f;
}

int32_t AM_ScriptContext::intVariable(int inSlot) const {
    return inSlot >= 0 && inSlot < kIntVariables ? myIntValues[inSlot] : 0;
}

// The block stays owned by the context. An invalid or empty slot gives null and length 0, so a
// caller may loop up to the length without testing the pointer; outLength itself may be null.
float *AM_ScriptContext::floatArray(int inSlot, int *outLength) const {
    const bool ok = inSlot >= 0 && inSlot < kArrays && myFloatArrays[inSlot];
    if (outLength)
        *outLength = ok ? myFloatArrayLengths[inSlot] : 0;
    return ok ? myFloatArrays[inSlot].get() : nullptr;
}

int32_t *AM_ScriptContext::intArray(int inSlot, int *outLength) const {
    const bool ok = inSlot >= 0 && inSlot < kArrays && myIntArrays[inSlot];
    if (outLength)
        *outLength = ok ? myIntArrayLengths[inSlot] : 0;
    return ok ? myIntArrays[inSlot].get() : nullptr;
}

// ---- scopes -----------------------------------------------------------------------------------

void AM_ScriptContext::enterScope() {
    ++myBlockLevel;
    // dumpVariables removes the scopes, so a block opened after it needs a new one.
    if (!myScope)
        myScope = new ExpScope(nullptr, this);
    myScope->enter();
}

bool AM_ScriptContext::leaveScope() {
    // The last scope is the compiler's own: a "}" too many must not remove it.
    if (!myScope || myBlockLevel <= 0 || (myScope->depth <= 1 && !myScope->outer)) {
        AM_STD::debugLog("ERROR: closing a block that was never opened\n");
        return false;
    }
    // A false return from leave means the scope is finished: it is deleted and its outer scope
    // takes over.
    if (!myScope->leave()) {
        ExpScope *outer = myScope->outer;
        delete myScope;
        myScope = outer;
    }
    // Records of the closing block are moved to the last chain instead of being deleted:
    // findVariable no longer meets them there, while the parameter pointers of a symbol stay valid
    // for calls and dumpVariables can still print them.
    for (int k = 0; k < kChains - 1; ++k) {
        // New records go in at the head, so those of the closing block come before older ones and
        // the loop may stop at the first other level. Closing level 2 in a chain with levels 2, 2,
        // 1 moves two records. Level 0 never matches, as myBlockLevel is at least 1 here.
        while (myChains[k] && myChains[k]->level == myBlockLevel) {
            ScriptVariable *moved = myChains[k];
            myChains[k] = moved->next;
            moved->next = myChains[kChains - 1];
            myChains[kChains - 1] = moved;
        }
    }
    // Lowered only now, because the loop above compares with the level being closed.
    --myBlockLevel;
    return true;
}

void AM_ScriptContext::dumpChain(ScriptVariable *inFirst, const AM_ScriptContext &c) {
    for (ScriptVariable *v = inFirst; v; v = v->next) {
        switch (v->type) {
        case kScriptFloat:
            AM_STD::debugLog("%s = %.2f\n", v->name, c.floatVariable(v->storage));
            break;
        case kScriptInt:
            AM_STD::debugLog("%s = %d\n", v->name, c.intVariable(v->storage));
            break;
        case kScriptFloatArray:
        case kScriptIntArray: {
            int length = 0;
            const bool isFloat = v->type == kScriptFloatArray;
            const void *block = isFloat ? static_cast<const void *>(c.floatArray(v->storage, &length))
                                        : static_cast<const void *>(c.intArray(v->storage, &length));
            if (!block) {
                AM_STD::debugLog("Aaargh! %s is NULL\n", v->name);
                break;
            }
            for (int k = 0; k < length; ++k) {
                if (isFloat)
                    AM_STD::debugLog("%s[ %d ] = %f\n", v->name, k, static_cast<const float *>(block)[k]);
                else
                    AM_STD::debugLog("%s[ %d ] = %d\n", v->name, k, static_cast<const int32_t *>(block)[k]);
            }
            break;
        }
        default:
            break;
        }
    }
}

// Prints the variables and also removes them: records and scopes are deleted and the key words
// cleared. Record pointers held elsewhere are invalid after this call, while the value slots and
// their counters remain.
void AM_ScriptContext::dumpVariables() {
    for (ScriptVariable *&chain : myChains) {
        dumpChain(chain, *this);
        freeVariableChain(chain);
        chain = nullptr;
    }
    while (myScope) {
        ExpScope *outer = myScope->outer;
        delete myScope;
        myScope = outer;
    }
    if (myKeyWords)
        myKeyWords->clear();
}

// ---- code and run -----------------------------------------------------------------------------

bool AM_ScriptContext::append(const ScriptInstruction &inInstruction) {
    if (myCodeLength >= kCodeSize)
        return false;
    myCode[myCodeLength++] = inInstruction;
    return true;
}

// Moves the end of the code without clearing what lies behind it; the next append overwrites from
// there.
void AM_ScriptContext::setCodeLength(int inLength) {
    myCodeLength = std::clamp(inLength, 0, kCodeSize);
}

// Closes the section that starts at inFirst and runs it. False means it didn't run; true says
// nothing about success, since a run stopped by a limit or a missing handler returns true as well.
bool AM_ScriptContext::finishAndRun(int inFirst, int inLine) {
    // Room for "end of line" and the sentinel behind it.
    if (myCodeLength > kCodeSize - 2 || inFirst < 0 || inFirst > myCodeLength) {
        AM_STD::debugLog("ERROR: script code area full (%d instructions)\n", kCodeSize);
        return false;
    }
    ScriptInstruction eol;
    eol.type = kOperandControl;
    eol.opcode = kOpEndOfLine;
    eol.immediate.bits = inLine;
    eol.handler = &scriptChainEnd;
    myCode[myCodeLength] = eol;
    ScriptInstruction stop;
    stop.type = kOperandControl;
    stop.opcode = kOpStop;
    myCode[myCodeLength + 1] = stop;
    // With 40 instructions in place, "end of line" goes to 40 and the sentinel to 41. The run
    // covers positions below 41, and the next section begins at 41.
    const int end = myCodeLength + 1;
    run(inFirst, end);
    myCodeLength = end; // the next section overwrites the sentinel
    myPointer = end;
    return true;
}

// inMessage is a format with room for one int. Only the first cause is logged, so the outer calls
// that unwind after a halt add no further messages.
void AM_ScriptContext::haltWith(const char *inMessage, int inValue) {
    if (!myHalted)
        AM_STD::debugLog(inMessage, inValue);
    myHalted = true;
}

// Executes handlers until one ends the chain. Moving myPointer is the handler's job, and myHalted
// isn't looked at between instructions, so a handler that halts the run must also return chainEnd.
// The first letter of inWho selects the wording of the log.
AM_ScriptContext::ChainResult AM_ScriptContext::runChain(const char *inWho) {
    for (;;) {
        if (myPointer < 0 || myPointer >= kCodeSize || !myCode[myPointer].handler) {
            if (!myHalted) {
                AM_STD::debugLog(inWho[0] == 's' ? "stopped machine after missing callback in %d\n"
                                                 : "returning from function after missing callback in %d\n",
                                 myPointer);
            }
            myHalted = true;
            return ChainResult::halted;
        }
        // The count is reset in run and not per chain or call, so loops and nested functions draw
        // on one budget, which bounds a script that would otherwise never end.
        if (++myInstructionCount > kInstructionLimit) {
            haltWith(inWho[0] == 's' ? "stopped machine after %d instructions\n"
                                     : "returning from function after %d instructions\n",
                     static_cast<int>(kInstructionLimit));
            return ChainResult::halted;
        }
        if (myCode[myPointer].handler(*this) == ScriptStep::chainEnd)
            return myHalted ? ChainResult::halted : ChainResult::ended;
    }
}

// Resets the limits and the halt flag, then runs chain after chain until the pointer leaves the
// range from 0 to inEnd. It must not be used for a nested call, which would lose the counts of the
// outer run.
void AM_ScriptContext::run(int inFirst, int inEnd) {
    myChainCount = 0;
    myInstructionCount = 0;
    myCallDepth = 0;
    myHalted = false;
    myPointer = inFirst;
    inEnd = std::min(inEnd, kCodeSize);
    while (myPointer >= 0 && myPointer < inEnd) {
        if (!myCode[myPointer].handler) {
            AM_STD::debugLog("stopped machine after missing callback in %d\n", myPointer);
            break;
        }
        if (runChain("stopped") == ChainResult::halted)
            break;
        if (++myChainCount > kChainLimit) {
            AM_STD::debugLog("stopped machine after %d instruction chains\n", kChainLimit);
            break;
        }
        // A chain leaves the pointer on the instruction that ended it, so one step further is the
        // start of the next chain.
        ++myPointer;
    }
    myPointer = myCodeLength;
}

// ---- script function calls --------------------------------------------------------------------

namespace {
// Saved values of the caller's live registers and of the parameters' variables.
struct CallFrame {
    // Sized per call to the registers in use and held on the heap, which keeps the native stack
    // small when script functions nest.
    std::unique_ptr<float[]> floats;
    std::unique_ptr<int32_t[]> ints;
    float savedFloatParams[AM_Symbol::kMaxSignature] = {};
    int32_t savedIntParams[AM_Symbol::kMaxSignature] = {};
};
} // namespace

// A handler that runs a whole script function before it returns. A and B are the first argument
// registers of the float and int files. With A = 3 and B = 1, float registers 0 to 2 and int
// register 0 are saved, arguments start at float 3 and int 1, and the result lands in one of those
// two.
ScriptStep AM_ScriptContext::callFunction(AM_ScriptContext &c) {
    const int callAt = c.myPointer;
    const ScriptInstruction call = c.myCode[callAt];
    auto *symbol = static_cast<AM_Symbol *>(call.immediate.asPointer);
    const int A = call.A, B = call.B;
    if (!symbol) {
        c.haltWith("returning from function after missing callback in %d\n", callAt);
        return ScriptStep::chainEnd;
    }
    if (c.myCallDepth >= kMaxCallDepth) {
        // Unbounded recursion would take the host's stack: stop the whole section.
        c.haltWith("returning from function after %d nested calls\n", kMaxCallDepth);
        return ScriptStep::chainEnd;
    }

    // 1. the caller's live registers below the arguments (the register files are 256 long)
    CallFrame frame;
    // One element more than needed keeps the size above zero when A or B is 0.
    frame.floats.reset(new float[A + 1]);
    frame.ints.reset(new int32_t[B + 1]);
    std::copy_n(c.myFloatRegisters, A, frame.floats.get());
    std::copy_n(c.myIntRegisters, B, frame.ints.get());

    // 2. parameters take the argument registers of their type
    int nextF = A, nextI = B;
    const int count = std::clamp<int>(symbol->count, 0, AM_Symbol::kMaxSignature);
    // Starts at 1 because place 0 describes the result. Float and int arguments are counted
    // separately: for the letters F, I, F they come from float A, int B and float A + 1.
    for (int k = 1; k < count; ++k) {
        ScriptVariable *v = symbol->parameters[k];
        const char letter = symbol->signature[k];
        if (letter == 'F' && v && v->storage >= 0 && v->storage < kFloatVariables) {
            // A parameter has a single slot shared by all calls of the function, so the old value
            // is saved before the argument replaces it. When a call with n = 3 makes one with n =
            // 2, n is 3 again after the inner one returns. Other variables of the body aren't
            // saved.
            frame.savedFloatParams[k] = c.myFloatValues[v->storage];
            c.myFloatValues[v->storage] = c.myFloatRegisters[nextF++];
        } else if (letter == 'I' && v && v->storage >= 0 && v->storage < kIntVariables) {
            frame.savedIntParams[k] = c.myIntValues[v->storage];
            c.myIntValues[v->storage] = c.myIntRegisters[nextI++];
        } else {
            AM_STD::debugLog("ERROR: unknown ObjFunc Attribute '%c' on execution\n",
                             static_cast<int>(letter));
        }
    }

    // 3. run the body's chains up to its "RTS"
    ++c.myCallDepth;
    c.myPointer = symbol->codePosition;
    while (!c.myHalted) {
        if (c.myPointer < 0 || c.myPointer >= kCodeSize || !c.myCode[c.myPointer].handler) {
            c.haltWith("returning from function after missing callback in %d\n", c.myPointer);
            break;
        }
        // The body may start with RTS, or the step to the next chain may land on it; then there is
        // nothing left to run.
        if (c.myCode[c.myPointer].opcode == kOpRTS)
            break;
        if (c.runChain("returning") == ChainResult::halted)
            break;
        if (++c.myChainCount > kChainLimit) {
            c.haltWith("returning from function after %d instruction chains\n", kChainLimit);
            break;
        }
        // A chain can also end on RTS itself. Without this second test the step below would walk
        // past it into whatever code follows.
        if (c.myCode[c.myPointer].opcode == kOpRTS)
            break;
        ++c.myPointer;
    }
    // Reached on the halting paths too, since they leave the loop with break, so the depth stays
    // balanced.
    --c.myCallDepth;

    // 4. the result, from register 0 of its type
    const char result = symbol->signature[0];
    // Both registers are read before the restore, which overwrites register 0 whenever A or B is
    // above 0.
    const float floatResult = c.myFloatRegisters[0];
    const int32_t intResult = c.myIntRegisters[0];

    // 5. restore the caller's registers and the parameters' variables
    std::copy_n(frame.floats.get(), A, c.myFloatRegisters);
    std::copy_n(frame.ints.get(), B, c.myIntRegisters);
    // Restoring backwards matters if one variable serves two parameters. With an old value of 5
    // and arguments 1 and 2, the saves hold 5 and 1; undoing the second first and the first last
    // brings back 5.
    for (int k = count - 1; k >= 1; --k) {
        ScriptVariable *v = symbol->parameters[k];
        if (symbol->signature[k] == 'F' && v && v->storage >= 0 && v->storage < kFloatVariables)
            c.myFloatValues[v->storage] = frame.savedFloatParams[k];
        else if (symbol->signature[k] == 'I' && v && v->storage >= 0 && v->storage < kIntVariables)
            c.myIntValues[v->storage] = frame.savedIntParams[k];
    }
    // Written after the restore, in the register of the first argument. That lies just above the
    // saved ones, so no live value of the caller is lost.
    if (result == 'F')
        c.myFloatRegisters[A] = floatResult;
    else if (result == 'I')
        c.myIntRegisters[B] = intResult;
    else
        AM_STD::debugLog("ERROR: unknown ObjFunc Attribute '%c' on execution\n", static_cast<int>(result));

    // The body has moved the pointer, so it is set to the instruction behind the call. After a
    // halt the chain ends here instead, which passes the stop on through each enclosing call.
    c.myPointer = callAt + 1;
    return c.myHalted ? ScriptStep::chainEnd : ScriptStep::next;
}
