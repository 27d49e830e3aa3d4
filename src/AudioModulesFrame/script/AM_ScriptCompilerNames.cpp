// What the compiler does with a name: object paths, declarations, variables, the keywords with
// their control flow, calls of built-in and script functions, function definitions and array
// initialisers.

#include <algorithm>
#include <cstring>
#include <vector>

#include "AudioModulesFrame/modules/AMM_ObjectMethod.h"
#include "AudioModulesFrame/script/AMM_ObjectProperty.h"
#include "AudioModulesFrame/script/AM_ScriptBuiltins.h"
#include "AudioModulesFrame/script/AM_ScriptCompiler.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/AM_ScriptOpcodes.h"
#include "AudioModulesFrame/script/KeyWordMan.h"
#include "foundation/AM_STD.h"

#include "AudioModulesFrame/script/ScriptCompileChars.h"

namespace {

using ScriptChars::isDigit;
using ScriptChars::isNameStart;
bool isBlank(char inChar) {
    return inChar == ' ' || inChar == '\t';
}

// The order must match kKeywords: handleName passes the index of the matching word on as the
// Keyword value.
enum Keyword { kReturn, kElse, kIf, kFor, kBreak };
const char *const kKeywords[] = {"return", "else", "if", "for", "break"};

} // namespace

// The name is in the token buffer; the character behind it is at the read position.
int AM_ScriptCompiler::handleName(Frame &f) {
    TRY(readName());
    myMarks.unresolved = false;
    // Paths are tested before types, variables and keywords, so a name followed by a point is a
    // path even when a variable has the same name.
    if (startsPath()) {
        // A mark left by an if is dropped as soon as something other than else is read, so an else
        // must follow its if directly.
        f.ifMark = -1;
        if (myMarks.declaring)
            return kErrDeclaredPath;
        return compilePath(f);
    }
    int kind = 0;
    if (parseTypeName(myToken, &kind)) {
        f.ifMark = -1;
        return typeKeyword(f, kind);
    }
    if (ScriptVariable *variable = c.findVariable(myToken, myTokenLength)) {
        f.ifMark = -1;
        if (myMarks.declaring)
            return kErrRedeclared;
        return variableOperand(f, variable);
    }
    for (int k = 0; k < 5; ++k)
        if (std::strcmp(myToken, kKeywords[k]) == 0)
            return keyword(f, k);
    f.ifMark = -1;

    // blank is 0 for "f(", 1 for "f (" and -1 when no call follows; two blanks before the
    // parenthesis already give -1. Adding blank + 1 to the read position later moves it just
    // behind the parenthesis.
    const int blank = peek() == '(' ? 0 : (isBlank(peek()) && peek(1) == '(') ? 1 : -1;
    if (blank >= 0) {
        if (peek(blank + 1) == '(')
            return kErrMalformedCall;
        const ScriptFunctionInfo *info =
            myKeyWords ? myKeyWords->findFunction(myToken) : findScriptBuiltin(myToken);
        if (info) {
            if (myMarks.declaring)
                return kErrRedeclared;
            const ScriptFunctionInfo call = *info; // the manager's record is valid until its next look-up
            myPos += blank + 1;
            return compileCall(call);
        }
        // A name that no function has may stand before a parenthesis where a type came first: then
        // it starts a function definition.
        if (!myMarks.declaring)
            return kErrUnknownFunction;
        if (myMarks.declType < 0)
            return kErrNoType;
        if (myMarks.prefixPending)
            return kErrDeclarationAfterPrefix;
        return compileFunction(f);
    }
    if (myMarks.declaring)
        return declareName(f);
    AM_STD::debugLog("unknown name '%s' in line %d\n", myToken, myLine);
    // An unknown name is not an error yet; the mark stays until the next name is read.
    myMarks.unresolved = true;
    return kContinue;
}

// Whether the name just read, with the bracket groups right behind it, is followed by ".".
bool AM_ScriptCompiler::startsPath() const {
    // Looks ahead on its own index and leaves the read position alone. Brackets are counted, so in
    // "a[b[1]].c" the depth runs 1, 2, 1, 0 and the point behind the last bracket decides. A text
    // that ends inside the brackets is no path.
    int p = myPos;
    auto at = [&](int inAt) { return inAt < myLength ? myText[inAt] : 0; };
    while (at(p) == '[') {
        int depth = 0;
        do {
            if (at(p) == '[')
                ++depth;
            else if (at(p) == ']')
                --depth;
            else if (at(p) == 0)
                return false;
            ++p;
        } while (depth > 0);
    }
    return at(p) == '.';
}

int AM_ScriptCompiler::typeKeyword(Frame &f, int inKind) {
    // A type may stand only where nothing of the statement has been read: no operand, no pending
    // prefix and no declared name. A type word fills no entry, so a second one, as in "const int
    // n", passes this test again.
    const bool begins = (f.mode == kSection || f.mode == kStatement) && myPre == 0 &&
                        myEntries[0].type == kPreEmpty && !myMarks.prefixPending && !myMarks.declaredName;
    if (!begins)
        return kErrTypeNotAtStart;
    if (!isBlank(peek()))
        return kErrTypeWithoutBlank;
    // "const int n" ends with declType 1. "const n" leaves it at -1, and declareName then answers
    // kErrNoType.
    myMarks.declaring = true;
    if (inKind != 2) // "const" keeps the type as it was
        myMarks.declType = inKind;
    return kContinue;
}

int AM_ScriptCompiler::variableOperand(Frame &f, ScriptVariable *inVariable) {
    // The place of the operand is kept because the subscript is compiled through the same entry
    // list; the entry is filled in after that, once the subscript's register is known.
    const int entry = myPre;
    myEntries[entry] = PreCode{};
    const bool isArray = inVariable->type == kScriptFloatArray || inVariable->type == kScriptIntArray;
    // A scalar's type number serves as its operand kind unchanged; the array types are replaced
    // below by an element kind or a whole-array kind.
    uint8_t kind = static_cast<uint8_t>(inVariable->type);
    uint8_t index = 0;
    if (isArray && peek() == '[') {
        ++myPos;
        ScriptResultDesc subscript{kScriptInt, -1};
        TRY(compileNested(kSubscript, &subscript));
        AM_STD::debugLog("PrePointer after Arrayauswertung: %d, i_ix: %d r.Register: %d\n", myPre, myI,
                         subscript.reg);
        kind = inVariable->type == kScriptFloatArray ? kPreFloatElement : kPreIntElement;
        index = static_cast<uint8_t>(subscript.reg);
    } else if (isArray) {
        // An array without a subscript is accepted as a call argument and nowhere else.
        if (f.mode != kArguments)
            return kErrWholeArray;
        kind = inVariable->type == kScriptFloatArray ? kPreFloatArray : kPreIntArray;
    }
    PreCode &e = myEntries[entry];
    e = PreCode{};
    e.type = kind;
    e.index = index;
    e.value.asPointer = inVariable;
    myMarks.prefixPending = false;
    return kContinue;
}

int AM_ScriptCompiler::keyword(Frame &f, int inWhich) {
    if (myMarks.prefixPending)
        return kErrKeywordAfterPrefix;
    // Keywords open statements, so one in the middle of an expression is refused before any code
    // is written for it.
    if (!atStatementStart(f))
        return kErrKeywordInExpression;
    // else needs the mark that the if before it left; the other keywords end that pairing.
    if (inWhich != kElse)
        f.ifMark = -1;
    switch (inWhich) {
    case kReturn:
        return compileReturn(f);
    case kElse:
        return compileElse(f);
    case kIf:
        return compileIf(f);
    case kFor:
        return compileFor(f);
    default:
        return compileBreak(f);
    }
}

int AM_ScriptCompiler::declareName(Frame &) {
    if (myMarks.declType < 0)
        return kErrNoType;
    if (myMarks.prefixPending)
        return kErrDeclarationAfterPrefix;
    if (myTokenLength > kMaxNameLength)
        return kErrNameTooLong;
    int length = 0;
    if (peek() == '[') {
        ++myPos;
        // Looks for a digit first, since readScriptInteger returns 0 for missing digits and "[]"
        // could not be told from "[0]".
        int p = myPos;
        while (p < myLength && isBlank(myText[p]))
            ++p;
        if (p >= myLength || !isDigit(myText[p]))
            return kErrCreateVariable;
        myPos += readScriptInteger(myText + myPos, myLength - myPos, &length);
        // readScriptInteger stops after eight digits, so with "[123456789]" the 9 stands where the
        // bracket is expected and the declaration fails here instead of overflowing.
        if (peek() != ']')
            return kErrArraySizeNotClosed;
        ++myPos;
        if (length < 1)
            return kErrArraySize;
        if (length > AM_ScriptContext::kMaxArrayLength)
            return kErrArrayTooLong;
    } else {
        // The bracket must touch the name: "int a [3]" is refused rather than read as a scalar
        // with something behind it.
        int p = myPos;
        while (p < myLength && isBlank(myText[p]))
            ++p;
        if (p < myLength && myText[p] == '[')
            return kErrArrayBracket;
    }
    // "string" variables cannot be created: the context refuses their kind.
    const int type = myMarks.declType == 3 ? 18 : myMarks.declType;
    ScriptVariable *variable = c.declareVariable(myToken, type, length, 0);
    if (!variable)
        return kErrCreateVariable;
    variable->level = c.blockLevel();
    PreCode &e = myEntries[myPre];
    e = PreCode{};
    // The array kinds follow each other in the order of the declared types: an int array gives 4 +
    // 1 = 5, kPreIntArray. A length of 0 means a scalar, whose kind is the declared type itself.
    e.type = static_cast<uint8_t>(length > 0 ? kPreFloatArray + myMarks.declType : myMarks.declType);
    // The new variable becomes the current operand, so an initialiser behind the name finds its
    // target in this entry.
    e.value.asPointer = variable;
    myMarks.declaredName = true;
    return kContinue;
}

// ---- control flow -------------------------------------------------------------------------------

// "(" directly or after one blank, but not "((".
int AM_ScriptCompiler::expectParenthesis() {
    // On success the read position is behind the parenthesis, where Compile_Parenthesis or the
    // first clause of a for starts reading.
    const int blank = peek() == '(' ? 0 : (isBlank(peek()) && peek(1) == '(') ? 1 : -1;
    if (blank < 0 || peek(blank + 1) == '(')
        return kErrNoParenthesis;
    myPos += blank + 1;
    return 0;
}

// Writes the condition, a branch over the body, the body and a load of 1 into the condition
// register. The register then tells a following else which way the if went.
int AM_ScriptCompiler::compileIf(Frame &f) {
    TRY(expectParenthesis());
    ScriptResultDesc condition{kScriptInt, -1};
    TRY(Compile_Parenthesis(condition));
    if (condition.type != kScriptInt)
        return kErrConditionType;
    const int R = condition.reg;
    // The length of the body is not known yet, so the branch is written with distance 0 and its
    // index kept for filling in the distance later.
    const int branchAt = emit(kOpBranchFalse, kOperandControl, R, 0, 0);
    TRY(branchAt);
    TRY(Compile_Scope(kStatement, nullptr));
    // The body may have used R: once it ran, R says so for a following else.
    TRY(emit(kOpLoadIConst, kOperandIntConst, R, 0, 1));
    // Taken behind the load above, so a false condition skips that load too and R keeps its 0 for
    // the else. With the branch at 10, the body at 11 to 14 and the load at 15, the target is 16
    // and the distance 6.
    const int target = c.codeLength();
    c.code()[branchAt].immediate.bits = target - branchAt;
    AM_STD::debugLog("if not taken branches %d ByteCodes to to %d\n", target - branchAt, target);
    resetStatement();
    // Set after the body was compiled, since the mark belongs to this frame and must describe the
    // if that has just ended.
    f.ifMark = R;
    return kContinue;
}

// Skips its body when the register of the preceding if holds a true value, which is the case after
// the if's body has run.
int AM_ScriptCompiler::compileElse(Frame &f) {
    if (f.ifMark < 0)
        return kErrElseWithoutIf;
    const int R = f.ifMark;
    // Used up here, so a second else behind the same if is refused.
    f.ifMark = -1;
    const int branchAt = emit(kOpBranchTrue, kOperandControl, R, 0, 0);
    TRY(branchAt);
    TRY(Compile_Scope(kStatement, nullptr));
    const int target = c.codeLength();
    c.code()[branchAt].immediate.bits = target - branchAt;
    AM_STD::debugLog("if taken branches else %d ByteCodes to to %d\n", target - branchAt, target);
    resetStatement();
    return kContinue;
}

// Reads the third clause of a for up to its ")" (parentheses counted) into outClause.
int AM_ScriptCompiler::skipForClause(char *outClause, int &outLength) {
    // Starts at 1 for the parenthesis of the for itself, which is already read. From "i = f(i))"
    // the copy gets "i = f(i)"; the last ")" is passed but not copied.
    int depth = 1;
    outLength = 0;
    for (;;) {
        const char ch = peek();
        if (ch == 0)
            return kErrUnexpectedEnd;
        ++myPos;
        if (ch == '(')
            ++depth;
        if (ch == ')' && --depth == 0)
            return 0;
        // Checked before storing, so at most kMaxForClause characters are written and the caller's
        // two spare places stay free for its ending.
        if (outLength >= kMaxForClause)
            return kErrForClause;
        outClause[outLength++] = ch;
    }
}

namespace {
// Compiles from another text for a while: the for's third clause from its own copy.
struct TextSwap {
    // References to the compiler's own reading state, so that the methods called meanwhile read
    // the other text without knowing about it.
    const char *&text;
    int &length, &pos, &line;
    const char *savedText;
    int savedLength, savedPos, savedLine;
    TextSwap(const char *&ioText, int &ioLength, int &ioPos, int &ioLine, const char *inText, int inLength)
        : text(ioText), length(ioLength), pos(ioPos), line(ioLine), savedText(ioText), savedLength(ioLength),
          savedPos(ioPos), savedLine(ioLine) {
        // The old values were saved by the initialisers above. The line number is left as it is;
        // the caller sets it.
        text = inText;
        length = inLength;
        pos = 0;
    }
    // Runs on an early return with an error as well, so the compiler does not keep a pointer to
    // the clause buffer of a function that has ended.
    ~TextSwap() {
        text = savedText;
        length = savedLength;
        pos = savedPos;
        line = savedLine;
    }
};
} // namespace

// Writes the first clause, then the condition, an exit branch, the body, the third clause and a
// jump back to the condition. The third clause stands before the body in the text but runs after
// it, so it is copied aside and compiled once the body is done.
int AM_ScriptCompiler::compileFor(Frame &) {
    TRY(expectParenthesis());
    const bool savedLoop = myInLoop;
    myInLoop = true;
    // Opened before the first clause, so a variable declared there belongs to the loop and goes
    // with it.
    c.enterScope();
    TRY(Compile_Scope(kStatement, nullptr));
    // The jump back comes here, behind the first clause: that clause runs once, the condition
    // before each pass.
    const int top = c.codeLength();
    ScriptResultDesc condition{kScriptInt, -1};
    TRY(Compile_Scope(kStatement, &condition));
    // The register stays at -1 when the second clause holds no value, as in "for (;;)".
    int C = condition.reg;
    if (C < 0) {
        // No condition: the loop runs until a break (or the machine's budget).
        C = 0;
        TRY(emit(kOpLoadIConst, kOperandIntConst, C, 0, 1));
    }
    const int exitAt = emit(kOpBranchFalse, kOperandControl, C, 0, 0);
    TRY(exitAt);
    char clause[kMaxForClause + 2];
    int clauseLength = 0;
    const int clauseLine = myLine;
    TRY(skipForClause(clause, clauseLength));
    // The copied clause ends at the parenthesis, so it gets the semicolon that a statement needs.
    // The buffer has two places beyond kMaxForClause for this and the closing 0, and the look at
    // the next character in the line count below stays inside it.
    clause[clauseLength] = ';';
    clause[clauseLength + 1] = 0;
    // Line ends inside the clause were passed over unread.
    for (int k = 0; k < clauseLength; ++k)
        if (clause[k] == '\n' || (clause[k] == '\r' && clause[k + 1] != '\n'))
            ++myLine;
    AM_STD::debugLog("Starting FOR in line %d\n", myLine);
    TRY(Compile_Scope(kStatement, nullptr));
    AM_STD::debugLog("Finished FOR in line %d\n", myLine);
    {
        TextSwap swap(myText, myLength, myPos, myLine, clause, clauseLength + 1);
        // Counts from the line the clause began on while it is compiled. When the swap ends, the
        // line reached behind the body is back, so line ends in the clause are not counted twice.
        myLine = clauseLine;
        TRY(Compile_Scope(kStatement, nullptr));
    }
    const int jumpAt = emit(kOpBranch, kOperandControl, 0, 0, 0);
    TRY(jumpAt);
    // Distances count from the branch itself. With top at 20, the exit branch at 23 and this jump
    // at 40, the jump gets -20, after is 41 and the exit branch gets 18.
    c.code()[jumpAt].immediate.bits = top - jumpAt;
    const int after = c.codeLength();
    c.code()[exitAt].immediate.bits = after - exitAt;
    // Breaks are known by their operand type and get their distance now that the end of the loop
    // is known. A nested loop has already changed its own to kOperandControl, so those still
    // pending between the two branches belong to this loop.
    for (int k = exitAt + 1; k < jumpAt; ++k) {
        ScriptInstruction &in = c.code()[k];
        if (in.type == kOperandPendingBreak) {
            in.type = kOperandControl;
            in.immediate.bits = after - k;
        }
    }
    // Restores the outer state, so a break behind an inner loop still counts for the outer one and
    // is refused where there is none.
    myInLoop = savedLoop;
    c.leaveScope();
    resetStatement();
    return kContinue;
}

int AM_ScriptCompiler::compileBreak(Frame &f) {
    if (f.mode != kStatement)
        return kErrBreakOutsideStatement;
    if (!myInLoop)
        return kErrBreakOutsideLoop;
    // The semicolon is looked at but not read; it stays to end the statement in the usual way.
    const int blank = peek() == ';' ? 0 : (isBlank(peek()) && peek(1) == ';') ? 1 : -1;
    if (blank < 0 || peek(blank + 1) == ';')
        return kErrBreakSyntax;
    // Its target is set by the loop around it.
    const int at = emit(kOpBranch, kOperandPendingBreak, 0, 0, 1);
    TRY(at);
    return kContinue;
}

int AM_ScriptCompiler::compileReturn(Frame &f) {
    if (!myInFunction)
        return kErrReturnOutside;
    // A function whose type is neither float nor int has no register for a result, so a return in
    // it is refused.
    if (myFunctionType < 0)
        return kErrReturnWithoutResult;
    // The value goes to register 0 of the function's type, where the caller takes it.
    ScriptResultDesc result{myFunctionType, 0};
    TRY(Compile_Scope(kStatement, &result));
    TRY(emit(kOpRTS, kOperandControl, 0, 0, 0));
    resetStatement();
    // A return that is itself the whole statement being compiled, such as an if body without
    // braces, ends this compile. Inside a block the level is higher than at the start, and reading
    // goes on up to the closing brace.
    if (f.mode == kStatement && c.blockLevel() == f.startLevel) {
        AM_STD::debugLog("returning from Compile_Scope after RETURN(); in line %d\n", myLine);
        return kEndCall;
    }
    return kContinue;
}

// ---- functions ----------------------------------------------------------------------------------

void AM_ScriptCompiler::dropPendingFunction() {
    if (!myPending)
        return;
    // Ownership changes with addSymbol: a registered symbol is taken out through the keyword
    // manager, while one that failed before that, for instance in its parameter list, still
    // belongs to the compiler and is deleted here.
    if (myPendingRegistered && myKeyWords)
        myKeyWords->removeSymbol(myPending);
    else
        delete myPending;
    myPending = nullptr;
    myPendingRegistered = false;
}

// The code of a function lies inside the code of its section, behind a branch that leads over it,
// so running the section passes the body by and a call enters at the symbol's code position.
int AM_ScriptCompiler::compileFunction(Frame &) {
    // The pending symbol is kept until the section ends, which allows one function definition per
    // section.
    if (myPending)
        return kErrSecondFunction;
    if (myTokenLength > kMaxFunctionName)
        return kErrNameTooLong;
    if (!myKeyWords)
        return kErrParameterOutside;
    char name[kMaxFunctionName + 1];
    // Copied because reading the parameters puts other names into the token buffer. The extra
    // character is the closing 0.
    std::memcpy(name, myToken, static_cast<size_t>(myTokenLength) + 1);
    AM_STD::debugLog("entering Function definition for '%s'", name);
    const int branchAt = emit(kOpBranch, kOperandControl, 0, 0, 0);
    TRY(branchAt);
    const char letter = myMarks.declType == 0 ? 'F' : myMarks.declType == 1 ? 'I' : 'C';
    // The branch is already written, so the code length is now the index of the function's first
    // instruction.
    myPending = new AM_Symbol(name, c.codeLength(), letter);
    myPendingRegistered = false;
    // The scope opens before the parameters are read, so they live and end together with the body.
    c.enterScope();
    while (peek() && peek() != '(')
        ++myPos;
    ++myPos;
    while (isBlank(peek()) || peek() == '\n' || peek() == '\r') {
        if (peek() == '\n')
            ++myLine;
        ++myPos;
    }
    AM_STD::debugLog("gonna Compile_FunctionArgs\n");
    // Forgets the type that began the definition; otherwise the first name in the body would be
    // taken for a declaration.
    myMarks = Marks{};
    TRY(Compile_FunctionArgs(myPending));
    AM_STD::debugLog("Okay, Symbol '%s' has %d Arguments: %s\n", name, myPending->count - 1,
                     myPending->signature);
    myKeyWords->addSymbol(myPending); // the body may call itself
    myPendingRegistered = true;

    const bool savedFunction = myInFunction, savedLoop = myInLoop;
    const int savedType = myFunctionType;
    myInFunction = true;
    myInLoop = false; // a break in the body must not leave the function for a loop around it
    // For the letter "C" the type is -1, which makes compileReturn refuse a return in the body.
    myFunctionType = letter == 'F' ? kScriptFloat : letter == 'I' ? kScriptInt : -1;
    TRY(Compile_Scope(kStatement, nullptr));
    myInFunction = savedFunction;
    myInLoop = savedLoop;
    myFunctionType = savedType;
    c.leaveScope();
    // For an empty body the last instruction is the branch in front of it, hence the test against
    // the code position before the opcode is looked at.
    const int last = c.codeLength() - 1;
    if (last < myPending->codePosition || c.code()[last].opcode != kOpRTS)
        TRY(emit(kOpRTS, kOperandControl, 0, 0, 0));
    // With the branch at 30 and the function at 31 to 40, the code length is 41 and the distance
    // 11, the first instruction behind the function.
    c.code()[branchAt].immediate.bits = c.codeLength() - branchAt;
    resetStatement();
    return kContinue;
}

// Reads one parameter per round: an optional "const", a type, blanks and a name. Each is declared
// as a variable in the function's scope and added to the symbol, which builds up the signature
// that later calls are checked against. Success leaves the read position behind the closing
// parenthesis.
int AM_ScriptCompiler::Compile_FunctionArgs(AM_Symbol *ioSymbol) {
    if (!ioSymbol)
        return kErrParameterOutside;
    int count = 0;
    for (;;) {
        while (isBlank(peek()) || peek() == '\n' || peek() == '\r') {
            if (peek() == '\n')
                ++myLine;
            ++myPos;
        }
        if (peek() == ')') {
            if (count == 0)
                return kErrStrayCloseParen; // "()": a function takes at least one parameter
            return kErrParameterList;
        }
        int kind = -1;
        if (isNameStart(peek())) {
            TRY(readName());
            if (!parseTypeName(myToken, &kind))
                kind = -1;
            if (kind == 2) { // "const" leaves the type to the next word
                while (isBlank(peek()))
                    ++myPos;
                kind = -1;
                if (isNameStart(peek())) {
                    TRY(readName());
                    if (!parseTypeName(myToken, &kind))
                        kind = -1;
                }
            }
        }
        // Catches a missing type, an unknown one and a doubled "const", whose second word comes
        // out as kind 2 again.
        if (kind < 0 || kind == 2) {
            AM_STD::debugLog("parsing into Compile_FunctionArgs: '%c' '%c'\n", static_cast<int>(peek()),
                             static_cast<int>(peek(1)));
            return kErrParameterList;
        }
        if (!isBlank(peek()))
            return kErrTypeWithoutBlank;
        while (isBlank(peek()))
            ++myPos;
        if (!isNameStart(peek()))
            return kErrParameterList;
        TRY(readName());
        if (myTokenLength > kMaxNameLength)
            return kErrNameTooLong;
        // One blank may stand between the name and the comma or parenthesis; with two, the
        // character tested below is a blank and the list is refused.
        const int blank = isBlank(peek()) ? 1 : 0;
        if (peek(blank) == '[')
            return kErrParameterList;
        // A known name is refused before declaring, which also keeps two parameters from sharing a
        // name.
        if (c.findVariable(myToken, myTokenLength))
            return kErrRedeclared;
        AM_STD::debugLog("found function Arg %d\n", kind == 3 ? 2 : kind);
        ScriptVariable *variable = c.declareVariable(myToken, kind == 3 ? 18 : kind, 0, 0);
        if (!variable)
            return kErrCreateVariable;
        variable->level = c.blockLevel();
        if (!ioSymbol->addParameter(kind == 0 ? 'F' : 'I', variable))
            return kErrTooManyParameters;
        ++count;
        const char next = peek(blank);
        if (next == ',' && peek(blank + 1) != ',') {
            myPos += blank + 1;
            continue;
        }
        // The "))" case is refused here, where the list can still be named as the cause, instead
        // of failing later in the body.
        if (next == ')' && peek(blank + 1) != ')') {
            myPos += blank + 1;
            return 0;
        }
        AM_STD::debugLog("ugh, strange end of FunctionArgs definition: '%c' '%c' in line %d\n",
                         static_cast<int>(peek()), static_cast<int>(peek(1)), myLine);
        return kErrParameterList;
    }
}

// Compiles the arguments of a call into consecutive registers per type (mode 7). Signature
// letters: "F" float, "I" int, and for methods "f" and "i", whole float and int arrays.
int AM_ScriptCompiler::compileArguments(const char *inSignature, int inLength, bool inArrays, int &outA,
                                        int &outB) {
    // The spare entries leave room for the end mark behind the longest signature.
    ScriptResultDesc list[AMM_ObjectAccessor::kSignatureSize + 16];
    // The first letter is the result and no argument: "FFIF" has length 4 and gives three
    // arguments, float, int and float.
    const int count = std::clamp(inLength - 1, 0, static_cast<int>(std::size(list)) - 1);
    for (int k = 0; k < count; ++k) {
        const char letter = inSignature[k + 1];
        int type = letter == 'F' ? 0 : letter == 'I' ? 1 : -1;
        if (inArrays && (letter == 'f' || letter == 'i'))
            type = letter == 'f' ? 2 : 3;
        if (type < 0)
            return kErrSignature;
        list[k] = {type, -1};
    }
    // The mark -2 ends the list for the nested compile, which gets no count.
    list[count] = {-2, -1};
    AM_STD::debugLog("NumArguments: %d - f_ix: %d, i_ix:%d\n", count, myF, myI);
    myEntries[myPre] = PreCode{};
    // A call without arguments is closed here, since the nested compile would expect a value;
    // blanks between the parentheses are passed over.
    if (count == 0) {
        while (isBlank(peek()))
            ++myPos;
        if (peek() != ')')
            return kErrMalformedCall;
        ++myPos;
    } else {
        const int given = compileNested(kArguments, list);
        TRY(given);
        if (given != count)
            return kErrArgumentCount;
    }
    // Without an argument of a type, its base is the next free register, so an int function with
    // float arguments alone still has a place for its result.
    outA = myF;
    outB = myI;
    // Going backwards leaves the register of the first argument of each type. If "FFIF" got float
    // 2, int 0 and float 3, A becomes 3 and then 2, and B becomes 0. Whole arrays count on the int
    // side.
    for (int k = count - 1; k >= 0; --k) {
        if (list[k].type == 0)
            outA = list[k].reg;
        else
            outB = list[k].reg;
    }
    // A base taken from the free counter can lie just past the last register, so both are checked
    // before they go into an instruction.
    if (outA >= AM_ScriptContext::kRegisters)
        return kErrFloatRegisters;
    if (outB >= AM_ScriptContext::kRegisters)
        return kErrIntRegisters;
    return 0;
}

// Compiles the arguments, writes the call and leaves its result as an operand of the statement.
// The handler replaces the first register of the result's type with the result, and that register
// is what the entry names.
int AM_ScriptCompiler::compileCall(const ScriptFunctionInfo &inInfo) {
    const int entry = myPre;
    const int length = static_cast<int>(std::clamp<int64_t>(inInfo.signatureLength, 0, 15));
    const char result = inInfo.signature[0];
    if (result != 'F' && result != 'I')
        return kErrSignature;
    int A = 0, B = 0;
    TRY(compileArguments(inInfo.signature, length, false, A, B));
    const bool isFloat = result == 'F';
    AM_STD::debugLog("Creating %s f:%d, i:%d at code pos %d\n", inInfo.name, A, B, c.codeLength());
    TRY(emitPointer(isFloat ? kOpCallF : kOpCallI, isFloat ? kOperandFloatCall : kOperandIntCall, A, B,
                    inInfo.symbol, inInfo.handler));
    // Fetched by the index kept at the start, since compiling the arguments used the entries from
    // there on.
    PreCode &e = myEntries[entry];
    e = PreCode{};
    e.type = isFloat ? kPreFloatResult : kPreIntResult;
    e.reg = static_cast<uint8_t>(isFloat ? A : B);
    // Frees the registers of the other arguments of this type: with A = 2 and three float
    // arguments in 2 to 4, the next free one is 3 again.
    if (isFloat)
        myF = A + 1;
    else
        myI = B + 1;
    AM_STD::debugLog("result register: %d\n", static_cast<int>(e.reg));
    AM_STD::debugLog("after function -> read: '%c' next: '%c'\n", static_cast<int>(peek()),
                     static_cast<int>(peek(1)));
    myMarks.prefixPending = false;
    return kContinue;
}

// ---- object paths -------------------------------------------------------------------------------

int AM_ScriptCompiler::compilePath(Frame &) {
    // Collects the segments, builds the look-up text from them and ends either in a method call or
    // in a property operand. Subscripts are compiled as they are met, so their code stands before
    // the access that uses their registers.
    AM_STD::debugLog("Object detected\n");
    const int entry = myPre;
    char segments[kMaxPathSegments][kMaxNameLength + 1] = {};
    bool subscripted[kMaxPathSegments] = {};
    // -1 stands for a segment without a subscript.
    int8_t registers[kMaxPathSegments] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int count = 0;
    bool sawPoint = false;
    if (myTokenLength > kMaxNameLength)
        return kErrNameTooLong;
    std::memcpy(segments[count++], myToken, static_cast<size_t>(myTokenLength) + 1);
    for (;;) {
        if (peek() == '[') {
            ++myPos;
            myEntries[entry] = PreCode{};
            ScriptResultDesc subscript{kScriptInt, -1};
            TRY(compileNested(kSubscript, &subscript));
            // Tested before the narrowing below, because the accessor keeps the register in a
            // signed byte.
            if (subscript.reg < 0 || subscript.reg > kMaxSubscriptRegister)
                return kErrSubscriptRegister;
            registers[count - 1] = static_cast<int8_t>(subscript.reg);
            subscripted[count - 1] = true;
        }
        // A segment takes one bracket group. "a[1][2].b" passes startsPath but stops here at the
        // second bracket and ends as kErrPathWithoutPoint.
        if (peek() != '.')
            break;
        ++myPos;
        sawPoint = true;
        const char ch = peek();
        if (ch == '(')
            return kErrParenInPath;
        if (isDigit(ch)) {
            AM_STD::debugLog("UGH! in '%s' read '%c' next '%c'\n", segments[0], static_cast<int>(ch),
                             static_cast<int>(peek(1)));
            return kErrNumberInPath;
        }
        if (!isNameStart(ch))
            break;
        if (count >= kMaxPathSegments)
            return kErrTooManySegments;
        TRY(readName());
        if (myTokenLength > kMaxNameLength)
            return kErrNameTooLong;
        std::memcpy(segments[count++], myToken, static_cast<size_t>(myTokenLength) + 1);
    }
    if (!sawPoint) {
        AM_STD::debugLog("Huh? We should have a point here\n");
        return kErrPathWithoutPoint;
    }
    if (count < 2)
        return kErrPathOneSegment;
    // A segment needs at most 31 characters, a point and an "@", which is kMaxNameLength + 2; the
    // last place is for the closing 0. The strcat calls below rely on the length and segment
    // checks above.
    char path[kMaxPathSegments * (kMaxNameLength + 2) + 1] = {};
    // Subscripts go into the text as a bare "@", so "a[3].b" and "a[n].b" both look up "a@.b";
    // which element is meant is told by the registers alone.
    for (int k = 0; k < count; ++k) {
        if (k > 0)
            std::strcat(path, ".");
        std::strcat(path, segments[k]);
        if (subscripted[k])
            std::strcat(path, "@");
    }
    myEntries[entry] = PreCode{};

    const int blank = peek() == '(' ? 0 : (isBlank(peek()) && peek(1) == '(') ? 1 : -1;
    if (blank >= 0) {
        if (peek(blank + 1) == '(')
            return kErrMalformedCall;
        AM_STD::debugLog("find '%s' for function\n", path);
        AMM_ObjectMethod *method = myKeyWords ? myKeyWords->findMethod(path) : nullptr;
        if (!method)
            return kErrUnknownPath;
        // All eight places are copied, so those without a subscript are set to -1 as well.
        std::copy(std::begin(registers), std::end(registers), method->subscriptRegisters);
        myPos += blank + 1;
        const int length =
            std::clamp(static_cast<int>(method->signatureLength), 0, AMM_ObjectAccessor::kSignatureSize - 1);
        const char result = method->signature[0];
        if (result != 'F' && result != 'I')
            return kErrSignature;
        int A = 0, B = 0;
        // Methods, unlike built-in and script functions, may take whole arrays, hence the true.
        TRY(compileArguments(method->signature, length, true, A, B));
        const bool isFloat = result == 'F';
        TRY(emitPointer(isFloat ? kOpCallObjF : kOpCallObjI,
                        isFloat ? kOperandFloatMethod : kOperandIntMethod, A, B, method, &inst_objectFunc));
        PreCode &e = myEntries[entry];
        e = PreCode{};
        e.type = isFloat ? kPreFloatResult : kPreIntResult;
        e.reg = static_cast<uint8_t>(isFloat ? A : B);
        if (isFloat)
            myF = A + 1;
        else
            myI = B + 1;
        myMarks.prefixPending = false;
        return kContinue;
    }
    // For a property no access is written yet; the entry holds the accessor, and whether it is
    // read or set depends on the operators that follow.
    AMM_ObjectProperty *property = myKeyWords ? myKeyWords->findProperty(path) : nullptr;
    if (!property)
        return kErrUnknownPath;
    std::copy(std::begin(registers), std::end(registers), property->subscriptRegisters);
    PreCode &e = myEntries[entry];
    // A value type of 1 makes an int operand; other values are taken as float.
    e.type = property->valueType == 1 ? kPreIntProperty : kPreFloatProperty;
    e.value.asPointer = property;
    myMarks.prefixPending = false;
    return kContinue;
}

// ---- array initialisers -------------------------------------------------------------------------

// int a[3] = {1, 2, 3}; the "=" is at the read position, the array is the current operand.
int AM_ScriptCompiler::compileInitialiser(Frame &) {
    // Compiles the values into registers first and then writes one store per value, so the whole
    // statement is done here and not at its semicolon.
    AM_STD::debugLog("it's a constant...\n");
    auto *variable = static_cast<ScriptVariable *>(myEntries[myPre].value.asPointer);
    const bool isFloat = variable->type == kScriptFloatArray;
    ++myPos;
    // The operator closes the array's own entry, and the values are collected from the next one
    // on.
    myEntries[myPre].opcode = kOpAssign;
    TRY(newEntry());
    const int start = myPre;
    // Gives the nested compile the length of the array it is filling.
    myInitLength = variable->length;
    const int count = compileNested(kInitialiser, nullptr);
    TRY(count);
    AM_STD::debugLog("Array init with %d arguments.... '%c' '%c'\n", count, static_cast<int>(peek()),
                     static_cast<int>(peek(1)));
    if (count > 0) {
        // One descriptor per value asks for the array's element type, and writeLine fills in the
        // register of each. The list is sized by the count just read, with one place more for the
        // end mark -2.
        std::vector<ScriptResultDesc> list(static_cast<size_t>(count) + 1,
                                           ScriptResultDesc{isFloat ? 0 : 1, -1});
        list[static_cast<size_t>(count)] = {-2, -1};
        TRY(writeLine(start, list.data()));
        // For {1, 2, 3} this writes three pairs of an index load (0, 1, 2) and a store. With fewer
        // values than elements the rest gets no store here.
        for (int k = 0; k < count; ++k) {
            const int index = allocI();
            TRY(index);
            TRY(emit(kOpLoadIConst, kOperandIntConst, index, 0, k));
            TRY(emit(isFloat ? kOpStoreFElement : kOpStoreIElement,
                     isFloat ? kPreFloatElement : kPreIntElement, list[static_cast<size_t>(k)].reg, index,
                     variable->storage));
        }
    }
    // Clears the array's entry along with the values, and the mark set below records that this
    // statement is already written.
    clearEntries(0, myPre);
    myPre = 0;
    myMarks.written = true;
    return kContinue;
}
