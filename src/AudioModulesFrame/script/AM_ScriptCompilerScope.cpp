// The compiler's reading loop: characters, blanks, line ends, comments, numbers, operators,
// brackets and separators. Names are read here and handed to AM_ScriptCompilerNames.cpp.

#include <cstring>

#include "AudioModulesFrame/script/AM_ScriptCompiler.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/AM_ScriptOpcodes.h"
#include "foundation/AM_STD.h"

#include "AudioModulesFrame/script/ScriptCompileChars.h"

namespace {

using ScriptChars::isDigit;
using ScriptChars::isNameStart;
// The test leans on the numeric order of the entry kinds: a new kind numbered at or below
// kPreIntElement becomes assignable without any change here. The two property kinds lie outside
// that range and are named one by one.
bool isAssignable(uint8_t inKind) {
    return inKind <= kPreIntElement || inKind == kPreFloatProperty || inKind == kPreIntProperty;
}

// Counts the nesting of compile calls while one runs.
struct DepthGuard {
    // A reference, so that the destructor lowers the compiler's own counter on each way out of
    // Compile_Scope, error returns included.
    int &depth;
    explicit DepthGuard(int &ioDepth) : depth(ioDepth) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

// Gives 0 outside the text, so callers may look ahead without a bounds check: with myLength 10 and
// myPos 9, peek(1) is 0. A zero byte inside the text reads as its end too.
char AM_ScriptCompiler::peek(int inAhead) const {
    const int at = myPos + inAhead;
    return at >= 0 && at < myLength ? myText[at] : 0;
}

// myPre is the index of the entry being filled, not a count, so the last usable value is
// kPreCodeSize - 1. On failure myPre stays where it was.
int AM_ScriptCompiler::newEntry() {
    if (myPre + 1 >= kPreCodeSize)
        return kErrTooManyEntries;
    ++myPre;
    // An earlier, longer statement or group may have left its data in this slot.
    myEntries[myPre] = PreCode{};
    return 0;
}

// Both ends are inclusive. The second loop limit matters because openParenthesis raises myPre
// without a check, so after a failure it can equal kPreCodeSize.
void AM_ScriptCompiler::clearEntries(int inFrom, int inTo) {
    for (int k = inFrom; k <= inTo && k < kPreCodeSize; ++k)
        myEntries[k] = PreCode{};
}

// Starts a statement from nothing: one empty entry, register counters at 0, no marks. The entries
// go first because clearEntries needs the old myPre to know how far to clear.
void AM_ScriptCompiler::resetStatement() {
    clearEntries(0, myPre);
    myPre = 0;
    myF = myI = 0;
    myMarks = Marks{};
}

// Tells whether a brace may stand here. An empty entry 0 is not proof enough: after the comma in
// "int a," the entry is empty again while declaring is still set.
bool AM_ScriptCompiler::atStatementStart(const Frame &inFrame) const {
    return (inFrame.mode == kSection || inFrame.mode == kStatement) && myPre == 0 &&
           myEntries[0].type == kPreEmpty && !myMarks.declaring && !myMarks.prefixPending;
}

// Reads tokens until one ends the call or fails. Errors come back negative. Arguments and
// initialisers return their number of values, the other modes the characters consumed: a section
// begun at 10 that ends with myPos at 42 returns 32.
int AM_ScriptCompiler::Compile_Scope(int inMode, ScriptResultDesc *ioResult) {
    // Tested before the guard counts this call, so a refused call leaves myDepth unchanged.
    if (myDepth >= kMaxNesting)
        return kErrNestingTooDeep;
    DepthGuard guard(myDepth);
    const int startPos = myPos;
    if (inMode == kSection) {
        resetStatement();
        myInFunction = myInLoop = false;
        myFunctionType = -1;
    } else if (inMode == kStatement) {
        resetStatement();
    }
    // Filled by position, so the order must match the fields of Frame. The expression modes did
    // not reset above: their start is the current myPre, and the entries below it still belong to
    // the outer expression.
    Frame frame{inMode, ioResult, myPre, c.blockLevel(), -1, 0, inMode == kInitialiser ? myInitLength : 0};
    for (;;) {
        // These limits are tested before each token, so step may index myEntries[myPre] freely,
        // even right after openParenthesis moved it.
        if (myPre >= kPreCodeSize)
            return kErrTooManyEntries;
        if (myI >= AM_ScriptContext::kRegisters)
            return kErrIntRegisters;
        if (myF >= AM_ScriptContext::kRegisters)
            return kErrFloatRegisters;
        if (peek() == 0) {
            // Only a whole section may end with the text; anything open would run half-written.
            return inMode == kSection ? myPos - startPos : kErrUnexpectedEnd;
        }
        const int r = step(frame);
        if (r < 0)
            return r;
        // Other non-negative results mean "go on", including the 0 that storeOperator passes up
        // from newEntry; kEndCall therefore must not be 0.
        if (r == kEndCall)
            return inMode == kArguments || inMode == kInitialiser ? frame.valueCount : myPos - startPos;
    }
}

// Gives the inner expression clean marks and puts the outer ones back even when it fails. Entries
// and registers are not saved; the inner call works on top of them.
int AM_ScriptCompiler::compileNested(int inMode, ScriptResultDesc *ioResult) {
    const Marks saved = myMarks;
    myMarks = Marks{};
    const int r = Compile_Scope(inMode, ioResult);
    myMarks = saved;
    return r;
}

int AM_ScriptCompiler::Compile_Parenthesis(ScriptResultDesc &ioResult) {
    AM_STD::debugLog("okay, going into Parens\n");
    // Preset to -1 so that a group without a value can be told from one that left its result in
    // register 0. For "()" closeParenthesis also sets -1, and the caller gets kErrNoValue.
    ioResult.reg = -1;
    TRY(compileNested(kParenthesis, &ioResult));
    return ioResult.reg < 0 ? kErrNoValue : 0;
}

// One token of the text.
int AM_ScriptCompiler::step(Frame &f) {
    const char ch = peek();
    if (ch == ' ' || ch == '\t') {
        ++myPos;
        return kContinue;
    }
    if (ch == '\n' || ch == '\r') {
        ++myLine;
        ++myPos;
        const char next = peek();
        // Two equal characters are two line ends: "\n\n" counts 2, while "\r\n" counts 1.
        if ((next == '\n' || next == '\r') && next != ch)
            ++myPos; // CR LF and LF CR count once
        return kContinue;
    }
    if (ch == '/' && (peek(1) == '/' || peek(1) == '*'))
        return readComment();
    if (static_cast<unsigned char>(ch) < 32)
        AM_STD::debugLog("Ouch, read character %d on line %d\n", static_cast<int>(ch), myLine);

    // A declared name decides the statement by the next character.
    if (myMarks.declaredName && !(ch == ',' || ch == ';' || (ch == '=' && peek(1) != '=')))
        return kErrAfterDeclaredName;
    if (isNameStart(ch))
        return handleName(f);
    // Blanks, line ends, comments and names have returned by now and leave ifMark alone; any other
    // token drops it.
    f.ifMark = -1;
    // The look ahead separates ".5", a number, from a lone point, which ends in kErrStrayPoint
    // below.
    if (isDigit(ch) || (ch == '.' && isDigit(peek(1))))
        return readNumber(f);
    // Must come after readNumber, which still needs the mark to refuse a number behind an
    // unresolved name.
    myMarks.unresolved = false;

    switch (ch) {
    case '\'':
        AM_STD::debugLog("oh, an integer constant\n");
        ++myPos;
        return kContinue;
    case '"':
        AM_STD::debugLog("oh, a constant integer array\n");
        ++myPos;
        return kContinue;
    case '?':
        if (peek(1) == '>') {
            if (f.mode != kSection)
                return kErrSectionEndInside;
            AM_STD::debugLog("finished compile in Line %d\n", myLine);
            // Steps over the mark before ending, so the length returned by Compile_Scope includes
            // it.
            myPos += 2;
            return kEndCall;
        }
        AM_STD::debugLog("Conditional Operator not yet implemented. Line %d\n", myLine);
        ++myPos;
        return kContinue;
    case '.':
        return kErrStrayPoint;
    case '(':
        return openParenthesis(f);
    case ')':
        return closeParenthesis(f);
    case '[':
        return kErrStrayBracket;
    case ']': {
        if (f.mode != kSubscript)
            return kErrStrayCloseBracket;
        ++myPos;
        PreCode &e = myEntries[myPre];
        // Catches both "a[]" and "a[i + ]", since an operator opens a fresh empty entry behind
        // itself.
        if (e.type == kPreEmpty)
            return kErrMissingOperand;
        if (e.opcode == 0)
            e.opcode = kOpResultMark;
        // Writes from this frame's start, not from 0, because the lower entries belong to the
        // expression around the subscript.
        TRY(writeLine(f.start, f.result));
        return kEndCall;
    }
    case '{':
        return openBrace(f);
    case '}':
        return closeBrace(f);
    case ',':
        return comma(f);
    case ';':
        return semicolon(f);
    case '*':
    case '/':
    case '+':
    case '-':
    case '<':
    case '>':
    case '=':
    case '!':
        return readOperator(f, ch);
    default:
        AM_STD::debugLog("ERROR: Unknown instruction in Line %d: '%c'\n", myLine, static_cast<int>(ch));
        ++myPos;
        return kContinue;
    }
}

int AM_ScriptCompiler::readComment() {
    const int start = myPos;
    // Kept for the trace, as a block comment moves myLine on.
    const int line = myLine;
    if (peek(1) == '/') {
        // Stops in front of the line end and leaves it to step, which counts the line.
        while (peek() && peek() != '\n' && peek() != '\r')
            ++myPos;
    } else {
        myPos += 2;
        while (peek() && !(peek() == '*' && peek(1) == '/')) {
            if (peek() == '\n')
                ++myLine;
            ++myPos;
        }
        // At the end of the text there is no closing pair to skip. Compile_Scope then meets the 0
        // itself and decides by mode whether that is an error.
        if (peek())
            myPos += 2;
    }
    AM_STD::debugLog("Commented out %d chars in line %d!\n", myPos - start, line);
    return kContinue;
}

// Collects the digits in myToken, then fills the current entry. A point alone makes the constant a
// float: "3" is an integer, "3." and "3.0" are floats. A sign is never part of the number; "-5" is
// a prefix entry followed by the constant 5.
int AM_ScriptCompiler::readNumber(Frame &) {
    if (myMarks.unresolved) {
        // One more than the 20 characters copied, so the zeroed last byte ends the string. myToken
        // still holds the name here, as nothing of the number has been stored.
        char unread[21] = {};
        for (int k = 0; k < 20 && peek(k); ++k)
            unread[k] = peek(k);
        AM_STD::debugLog("unread text behind '%s' in line %d: '%s'\n", myToken, myLine, unread);
        return kErrNumberAfterName;
    }
    int length = 0;
    bool point = false;
    auto put = [&](char inChar) {
        // Lets in kTokenLength characters at most; the closing 0 may then land at index
        // kTokenLength, so myToken needs one place more.
        if (length >= kTokenLength)
            return false;
        myToken[length++] = inChar;
        return true;
    };
    // Supplies the missing digit without moving on: ".5" is stored as "0.5".
    if (peek() == '.')
        put('0');
    for (;;) {
        const char ch = peek();
        if (isDigit(ch)) {
            if (!put(ch))
                return kErrTokenTooLong;
        } else if (ch == '.') {
            if (point)
                return kErrSecondPoint;
            point = true;
            if (!put(ch))
                return kErrTokenTooLong;
        } else if (ch == 'f') {
            // "2.5f" is accepted and the suffix is consumed but not stored; "2f" is refused.
            if (!point)
                return kErrFloatSuffix;
            ++myPos;
            break;
        } else {
            break;
        }
        ++myPos;
    }
    myToken[length] = 0;
    myTokenLength = length;
    PreCode &e = myEntries[myPre];
    e = PreCode{};
    if (point) {
        float value = 0.0f;
        AM_STD::parseFloat(myToken, &value);
        e.type = kPreFloatConst;
        e.value.bits = 0;
        e.value.asFloat = value;
    } else {
        int value = 0;
        AM_STD::parseInt(myToken, &value);
        e.type = kPreIntConst;
        e.value.bits = 0;
        e.value.asInt = value;
    }
    // The waiting prefix has its operand now.
    myMarks.prefixPending = false;
    return kContinue;
}

// Returns the length, or 0 with nothing consumed when no name starts here. myToken is shared with
// readNumber, so the text lasts only until the next name or number.
int AM_ScriptCompiler::readName() {
    int length = 0;
    for (;;) {
        const char ch = peek();
        if (!(isNameStart(ch) || isDigit(ch)))
            break;
        if (length >= kTokenLength)
            return kErrTokenTooLong;
        myToken[length++] = ch;
        ++myPos;
    }
    myToken[length] = 0;
    myTokenLength = length;
    return length;
}

// An operator is kept in the entry of its left operand, and a new entry opens for the right one.
// "a + b * c" becomes a with add, b with multiply, and c with no opcode until the end of the
// expression marks it.
int AM_ScriptCompiler::storeOperator(int inOpcode) {
    myEntries[myPre].opcode = static_cast<uint8_t>(inOpcode);
    return newEntry();
}

// Whether the current entry already has an operand decides the meaning: "a - -b" takes the first
// minus as subtraction and the second, facing an empty entry, as negation. There is no unary plus.
int AM_ScriptCompiler::readOperator(Frame &f, char inChar) {
    PreCode &e = myEntries[myPre];
    const bool hasOperand = e.type != kPreEmpty;
    const char next = peek(1);
    auto compound = [&](int inOpcode) {
        if (!isAssignable(e.type))
            return static_cast<int>(kErrNotAssignable);
        myPos += 2;
        return storeOperator(inOpcode);
    };
    auto prefix = [&](int inOpcode, const char *inTrace, int inLength) {
        AM_STD::debugLog(inTrace);
        myPos += inLength;
        // The prefix takes an entry of its own and the operand goes into the next. The opcode is
        // chosen before the operand has been read, so it says nothing about the operand's type.
        e.type = kPrePrefix;
        e.opcode = static_cast<uint8_t>(inOpcode);
        myMarks.prefixPending = true;
        return newEntry();
    };
    auto postfix = [&](int inOpcode) {
        if (!isAssignable(e.type))
            return static_cast<int>(kErrIncrement);
        myPos += 2;
        // The first copy carries the increment; the second is the value for the rest.
        const PreCode copy = e;
        e.opcode = static_cast<uint8_t>(inOpcode);
        TRY(newEntry());
        myEntries[myPre] = copy;
        myEntries[myPre].opcode = 0;
        return 0;
    };
    switch (inChar) {
    case '*':
        if (next == '=')
            return compound(kOpMulAssign);
        if (!hasOperand)
            return kErrTimesWithoutLeft;
        ++myPos;
        return storeOperator(kOpMul);
    case '/':
        if (next == '=')
            return compound(kOpDivAssign);
        if (!hasOperand)
            return kErrDivideWithoutLeft;
        ++myPos;
        return storeOperator(kOpDiv);
    case '+':
        if (next == '+')
            return hasOperand ? postfix(kOpPostInc) : prefix(kOpIncF, "PreInc!\n", 2);
        if (next == '=')
            return compound(kOpAddAssign);
        if (!hasOperand)
            return kErrPlusWithoutLeft;
        ++myPos;
        return storeOperator(kOpAdd);
    case '-':
        if (next == '-')
            return hasOperand ? postfix(kOpPostDec) : prefix(kOpDecF, "PreDec!\n", 2);
        if (next == '=')
            return compound(kOpSubAssign);
        if (!hasOperand)
            return prefix(kOpNegF, "Negative!\n", 1);
        ++myPos;
        return storeOperator(kOpSub);
    case '<':
        myPos += (next == '<' || next == '=') ? 2 : 1;
        return storeOperator(next == '<' ? kOpShl : next == '=' ? kOpLessEqual : kOpLess);
    case '>':
        myPos += (next == '>' || next == '=') ? 2 : 1;
        return storeOperator(next == '>' ? kOpShr : next == '=' ? kOpGreaterEqual : kOpGreater);
    case '!':
        if (next == '=') {
            myPos += 2;
            return storeOperator(kOpNotEqual);
        }
        if (hasOperand)
            return kErrNotAfterOperand;
        return prefix(kOpNotF, "Not!\n", 1);
    default: // '='
        if (next == '=') {
            myPos += 2;
            return storeOperator(kOpEqual);
        }
        // Clearing declaring here means a name with a value ends its list: in "int a = 1, b" the
        // comma is refused as stray. Arrays go to compileInitialiser with myPos still on the "=";
        // other kinds carry on as a plain assignment.
        if (myMarks.declaredName) {
            myMarks.declaredName = false;
            myMarks.declaring = false;
            if (e.type == kPreFloatArray || e.type == kPreIntArray)
                return compileInitialiser(f);
        }
        if (!hasOperand)
            return kErrAssignWithoutLeft;
        if (!isAssignable(e.type))
            return kErrNotAssignable;
        ++myPos;
        return storeOperator(kOpAssign);
    }
}

// Handles a group inside an expression. The group is compiled at once, and its entry is then
// replaced by the register that holds the result, so the outer expression sees a single operand.
int AM_ScriptCompiler::openParenthesis(Frame &) {
    PreCode &e = myEntries[myPre];
    if (e.type != kPreEmpty) {
        AM_STD::debugLog("Parenthesis on ByteCodeType %d\n", static_cast<int>(e.type));
        return kErrParenAfterOperand;
    }
    if (e.opcode != 0) {
        AM_STD::debugLog("Err: PreCode[ %d ].opcode = %d - %s\n", myPre, static_cast<int>(e.opcode),
                         scriptOpcode(e.opcode).mnemonic);
        return kErrParenAfterOperator;
    }
    ++myPos;
    const int entry = myPre;
    ScriptResultDesc result{-1, -1};
    TRY(Compile_Parenthesis(result));
    myEntries[entry] = PreCode{};
    // Result type 0 means float; other values are taken as integer.
    myEntries[entry].type = result.type == 0 ? kPreFloatResult : kPreIntResult;
    myEntries[entry].reg = static_cast<uint8_t>(result.reg);
    // compileNested restored the outer marks, so in "-(a)" the prefix is still pending until it is
    // cleared here.
    myMarks.prefixPending = false;
    return kContinue;
}

int AM_ScriptCompiler::closeParenthesis(Frame &f) {
    if (f.mode != kParenthesis && f.mode != kArguments)
        return kErrStrayCloseParen;
    ++myPos;
    PreCode &e = myEntries[myPre];
    AM_STD::debugLog("Compile_Parenthesis startPointer: %d PrePointer: %d IP: %d\n", f.start, myPre,
                     c.codeLength());
    if (f.mode == kParenthesis) {
        if (myPre == f.start && e.type == kPreEmpty) {
            f.result->reg = -1;
            return kEndCall;
        }
        if (e.opcode == 0)
            e.opcode = kOpResultMark;
        TRY(writeLine(f.start, f.result));
    } else {
        // Returns before the expected count is looked at; the caller receives 0 values from
        // Compile_Scope.
        if (myPre == f.start && e.type == kPreEmpty && f.valueCount == 0)
            return kEndCall; // an empty argument list
        if (e.type == kPreEmpty)
            return kErrMissingOperand;
        e.opcode = kOpResultMarkIndexed;
        // Commas counted the earlier arguments, so this adds the last: "(a, b)" gives 1 at the
        // comma and 2 here.
        ++f.valueCount;
        int expected = 0;
        // For arguments the result points to a list of descriptors that must end with type -2; the
        // search has no other limit.
        while (f.result[expected].type != -2)
            ++expected;
        if (f.valueCount != expected) {
            AM_STD::debugLog("NumArguments %d, expected %d\n", f.valueCount, expected);
            return kErrArgumentCount;
        }
        TRY(writeLine(f.start, f.result));
    }
    AM_STD::debugLog("Compile_Parenthesis after Write startPointer: %d PrePointer: %d IP: %d\n", f.start,
                     myPre, c.codeLength());
    return kEndCall;
}

int AM_ScriptCompiler::comma(Frame &f) {
    PreCode &e = myEntries[myPre];
    if (myMarks.declaredName) {
        // int a, b = 3; declares both and gives only b a value.
        myMarks.declaredName = false;
        // The declared name had no value, so its entry is emptied for the next name. declaring
        // stays set, which makes that next name a declaration too.
        e = PreCode{};
        ++myPos;
        return kContinue;
    }
    if (f.mode == kArguments) {
        if (e.type == kPreEmpty)
            return kErrMissingOperand;
        ++f.valueCount;
        ++myPos;
        return storeOperator(kOpResultMarkIndexed);
    }
    if (f.mode == kInitialiser) {
        // Accepts variables, elements, constants and computed results. As in isAssignable, this
        // depends on the order of the kinds; closeBrace repeats the test for the last value and
        // must stay in step.
        const bool storable =
            e.type <= kPreIntElement || (e.type >= kPreFloatConst && e.type <= kPreIntResult);
        if (!storable)
            return kErrInitialiserValue;
        // Counts first, then compares: with length 3 the third value passes and the fourth fails.
        // Fewer values are accepted.
        if (++f.valueCount > f.arrayLength) {
            AM_STD::debugLog("NumArguments %d -> array length %d\n", f.valueCount, f.arrayLength);
            return kErrTooManyValues;
        }
        ++myPos;
        return storeOperator(kOpResultMarkIndexed);
    }
    return kErrStrayComma;
}

// Ends a statement. In "if (x) a = 1;" the body's level equals its start level, so the call ends
// here; inside a braced body the level is higher and reading goes on until the closing brace.
int AM_ScriptCompiler::semicolon(Frame &f) {
    if (f.mode != kSection && f.mode != kStatement)
        return kErrSemicolonInside;
    ++myPos;
    TRY(endStatement(f));
    if (f.mode == kStatement && c.blockLevel() == f.startLevel) {
        AM_STD::debugLog("returning from Compile_Scope after ; in line %d\n", myLine);
        return kEndCall;
    }
    return kContinue;
}

// Writes the statement unless it is already marked as written. Without a stored operator and
// without a wanted result, as in "a;", no code results. With a result wanted, a lone operand is
// written too, so "return a;" yields its value.
int AM_ScriptCompiler::endStatement(Frame &f) {
    if (!myMarks.written) {
        const bool operatorStored = myPre > 0;
        if (operatorStored || f.result) {
            if (!operatorStored && myEntries[0].type == kPreEmpty) {
                f.result->reg = -1; // "return;" or an empty loop condition
            } else {
                PreCode &last = myEntries[myPre];
                if (last.opcode == 0)
                    last.opcode = kOpResultMark;
                TRY(writeLine(0, f.result));
                TRY(emitEndOfLine());
            }
        } else {
            AM_STD::debugLog("nothing to write in Line %d\n", myLine);
        }
    }
    // Also sets the register counters back to 0, so each statement starts with all registers free.
    resetStatement();
    return 0;
}

int AM_ScriptCompiler::openBrace(Frame &f) {
    if (f.mode == kInitialiser) {
        ++myPos;
        return kContinue;
    }
    if (!atStatementStart(f))
        return kErrBraceInExpression;
    AM_STD::debugLog("{ in line %d PrePointer %d\n", myLine, myPre);
    ++myPos;
    // A block does not start a nested Compile_Scope; the level kept by c changes and the same loop
    // reads on, so braces do not count towards kMaxNesting.
    c.enterScope();
    return kContinue;
}

// Ends an initialiser or a block. For an initialiser the last value is counted and marked but
// nothing is written: the entries from f.start on stay in place for the caller.
int AM_ScriptCompiler::closeBrace(Frame &f) {
    if (f.mode == kInitialiser) {
        ++myPos;
        PreCode &e = myEntries[myPre];
        if (myPre == f.start && e.type == kPreEmpty && f.valueCount == 0)
            return kEndCall; // "{}"
        const bool storable =
            e.type <= kPreIntElement || (e.type >= kPreFloatConst && e.type <= kPreIntResult);
        if (!storable)
            return kErrInitialiserValue;
        if (++f.valueCount > f.arrayLength) {
            AM_STD::debugLog("NumArguments %d -> array length %d\n", f.valueCount, f.arrayLength);
            return kErrTooManyValues;
        }
        e.opcode = kOpResultMarkIndexed;
        return kEndCall;
    }
    AM_STD::debugLog("} in line %d PrePointer %d\n", myLine, myPre);
    // Also catches a missing semicolon: in "{ a = 1 }" the assignment has moved myPre to 1.
    if (!atStatementStart(f))
        return kErrCloseBraceInExpression;
    // A body's own braces end it; a "}" of a block opened outside the body is not its to close.
    if (f.mode == kStatement && c.blockLevel() <= f.startLevel)
        return kErrCloseBraceInExpression;
    // The level test above has to come first, because this call changes the level. It fails for a
    // "}" in a section with no block open.
    if (!c.leaveScope())
        return kErrNoOpenBlock;
    ++myPos;
    AM_STD::debugLog("closing scope... line %d\n", myLine);
    // A body begun at level 2 with "{ { } }" goes to 3 and 4; the first "}" returns to 3 and
    // reading continues, the second reaches 2 and ends the body.
    if (f.mode == kStatement && c.blockLevel() == f.startLevel) {
        AM_STD::debugLog("returning from Compile_Scope in line %d\n", myLine);
        return kEndCall;
    }
    return kContinue;
}
