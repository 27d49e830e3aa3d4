#pragma once
// The script compiler: one pass over the text of a "<? ... ?>" section. Each statement is collected
// as a list of operands with the operator behind each (PreCode) and written as machine instructions
// by precedence when it ends; control flow, calls and function definitions are written as they are
// read. The text is only read, never changed, and every fixed buffer is checked where it fills, so
// a hostile preset ends with an error code instead of running off an array.

#include <cstdint>

#include "AudioModulesFrame/script/AM_ScriptTypes.h"

class AM_ScriptContext;
class KeyWordMan;

// The compiler's negative results. -1 .. -75 are the language's own codes; -76 and below mark
// limits of the compiler's buffers and of the machine.
enum ScriptCompileError : int {
    kErrDeclaredPath = -1,
    kErrTypeNotAtStart = -2,
    kErrRedeclared = -3,
    kErrTypeWithoutBlank = -4,
    kErrStrayBracket = -6,
    kErrSecondPoint = -7,
    kErrFloatSuffix = -8,
    kErrNumberInPath = -9,
    kErrNumberAfterName = -10,
    kErrArrayBracket = -12,
    kErrArraySize = -13,
    kErrNoType = -14,
    kErrCreateVariable = -15,
    kErrStrayCloseBracket = -17,
    kErrParenInPath = -19,
    kErrParenAfterOperand = -21,
    kErrParenAfterOperator = -22,
    kErrWholeArray = -23,
    kErrStrayCloseParen = -24,
    kErrStrayPoint = -25,
    kErrPathWithoutPoint = -26,
    kErrPathOneSegment = -27,
    kErrSemicolonInside = -28,
    kErrIncrement = -29,
    kErrPlusWithoutLeft = -30,
    kErrNotAssignable = -31,
    kErrTimesWithoutLeft = -32,
    kErrDivideWithoutLeft = -33,
    kErrTooManyEntries = -34,
    kErrIntRegisters = -35,
    kErrFloatRegisters = -36,
    kErrBraceInExpression = -37,
    kErrCloseBraceInExpression = -38,
    kErrStrayComma = -39,
    kErrInitialiserValue = -41,
    kErrAssignWithoutLeft = -42,
    kErrDeclarationAfterPrefix = -44,
    kErrKeywordAfterPrefix = -45,
    kErrKeywordInExpression = -46,
    kErrSectionEndInside = -50,
    kErrArraySizeNotClosed = -51,
    kErrAfterDeclaredName = -52,
    kErrTooManyValues = -53,
    kErrNoValue = -55,
    kErrNoParenthesis = -56,
    kErrConditionType = -57,
    kErrElseWithoutIf = -58,
    kErrNotAfterOperand = -59,
    kErrForClause = -60,
    kErrBreakSyntax = -61,
    kErrBreakOutsideStatement = -62,
    kErrUnknownFunction = -63,
    kErrSignature = -64,
    kErrMalformedCall = -66,
    kErrArgumentCount = -67,
    kErrUnknownPath = -68,
    kErrSecondFunction = -70,
    kErrParameterList = -71,
    kErrParameterOutside = -72,
    kErrBreakOutsideLoop = -73,
    kErrReturnOutside = -74,
    kErrReturnWithoutResult = -75,
    // limits
    kErrTokenTooLong = -76,      // a name or number of more than 127 characters
    kErrNameTooLong = -77,       // a variable or path segment of 32 characters or more, a function of 63
    kErrTooManyParameters = -78, // more than 7 parameters
    kErrNoOpenBlock = -79,       // a "}" that closes no block
    kErrCodeFull = -80,          // the code area of 32768 instructions is full
    kErrArrayTooLong = -81,      // an array above the length the machine allows
    kErrTooManySegments = -82,   // an object path of more than 8 segments
    kErrArgumentKind = -83,      // a whole array where a value is expected, or the other way round
    kErrSubscriptRegister = -84, // a path subscript in an int register the accessor cannot record
    kErrNestingTooDeep = -85,    // parentheses, calls and bodies nested too deep
    kErrMissingOperand = -86,    // an operator or argument without its operand
    kErrUnexpectedEnd = -87,     // the text ends inside a statement, a block or a parenthesis
};

// Operand kinds of a PreCode entry; the odd kinds are the int kinds.
enum PreCodeKind : uint8_t {
    kPreFloatVar = 0,
    kPreIntVar = 1,
    kPreFloatElement = 2,
    kPreIntElement = 3,
    kPreFloatArray = 4,
    kPreIntArray = 5,
    kPreFloatConst = 6,
    kPreIntConst = 7,
    kPreFloatProperty = 8,
    kPreIntProperty = 9,
    kPreFloatResult = 14,
    kPreIntResult = 15,
    kPrePrefix = 17,
    kPreEmpty = 25,
};

// One operand of a statement and the operator that follows it.
struct PreCode {
    uint8_t type = kPreEmpty;
    uint8_t index = 0;           // the subscript register of an array element
    uint8_t reg = 0;             // the register that holds the value once loaded
    uint8_t opcode = 0;          // the float-float id of the operator behind the operand; 0 none
    ScriptImmediate value = {0}; // constant bits, variable record or accessor
    bool done = false;           // consumed by an operator to its left
};

// Where a compiled value goes: type 0 float, 1 int, 2 float array, 3 int array, -1 the type of the
// expression itself; a list of argument descriptors ends with type -2. reg -1: no value.
struct ScriptResultDesc {
    int32_t type;
    int32_t reg;
};

class AM_ScriptCompiler {
  public:
    static constexpr int kPreCodeSize = 128;
    static constexpr int kTokenLength = 127;
    static constexpr int kMaxNesting = 100;
    static constexpr int kMaxForClause = 64;
    static constexpr int kMaxPathSegments = 8;
    static constexpr int kMaxNameLength = 31;
    static constexpr int kMaxFunctionName = 62;
    // Accessors keep the register of each path subscript in a signed byte.
    static constexpr int kMaxSubscriptRegister = 127;

    enum Mode {
        kSection = 0,
        kStatement = 1,
        kParameters = 2,
        kSubscript = 3,
        kParenthesis = 4,
        kInitialiser = 6,
        kArguments = 7
    };

    explicit AM_ScriptCompiler(AM_ScriptContext &ioContext);

    // Compiles the section at inText (just behind "<?"), bounded by inEnd characters when not 0,
    // and runs it when it compiled. Returns the characters read: through "?>", up to the end of the
    // text, or up to the place of an error (lastError() tells which).
    int compileAndRun(const char *inText, int inLine, int inEnd);
    int lineNumber() const { return myLine; }
    int lastError() const { return myLastError; }

    // One compile step in a mode (see Mode); the count of characters read, or a negative error.
    int Compile_Scope(int inMode, ScriptResultDesc *ioResult);
    // Writes PreCode entries inStart .. PrePointer as instructions and resets PrePointer to inStart.
    int writeLine(int inStart, ScriptResultDesc *ioResult);

  private:
    // What one Compile_Scope call remembers.
    struct Frame {
        int mode;
        ScriptResultDesc *result;
        int start;      // its first PreCode entry
        int startLevel; // the block level it started at
        int ifMark;     // the condition register of an if compiled just before, or -1
        int valueCount; // arguments or initial values
        int arrayLength;
    };
    // Per statement: what the names read so far have started.
    struct Marks {
        bool declaring = false;
        int declType = -1; // 0 float, 1 int, 3 string
        bool prefixPending = false;
        bool declaredName = false; // a declared name waits for ",", ";" or "="
        bool unresolved = false;   // the last token was a name that names nothing
        bool written = false;      // an initialiser already wrote the statement
    };
    enum { kContinue = 0, kEndCall = 1 };

    // ---- reading (AM_ScriptCompilerScope.cpp) ----
    char peek(int inAhead = 0) const;
    int step(Frame &ioFrame);
    int readComment();
    int readNumber(Frame &ioFrame);
    int readName();
    int readOperator(Frame &ioFrame, char inChar);
    int storeOperator(int inOpcode);
    int openParenthesis(Frame &ioFrame);
    int closeParenthesis(Frame &ioFrame);
    int comma(Frame &ioFrame);
    int semicolon(Frame &ioFrame);
    int openBrace(Frame &ioFrame);
    int closeBrace(Frame &ioFrame);
    int endStatement(Frame &ioFrame);
    int newEntry();
    void clearEntries(int inFrom, int inTo);
    void resetStatement();
    bool atStatementStart(const Frame &inFrame) const;
    // A nested compile of a value (modes 3, 4, 6, 7): the statement's marks wait outside it.
    int compileNested(int inMode, ScriptResultDesc *ioResult);
    int Compile_Parenthesis(ScriptResultDesc &ioResult);

    // ---- names (AM_ScriptCompilerNames.cpp) ----
    int handleName(Frame &ioFrame);
    bool startsPath() const;
    int typeKeyword(Frame &ioFrame, int inKind);
    int variableOperand(Frame &ioFrame, struct ScriptVariable *inVariable);
    int keyword(Frame &ioFrame, int inWhich);
    int declareName(Frame &ioFrame);
    int compileIf(Frame &ioFrame);
    int compileElse(Frame &ioFrame);
    int compileFor(Frame &ioFrame);
    int compileBreak(Frame &ioFrame);
    int compileReturn(Frame &ioFrame);
    int expectParenthesis();
    int skipForClause(char *outClause, int &outLength);
    int compileFunction(Frame &ioFrame);
    int Compile_FunctionArgs(AM_Symbol *ioSymbol);
    int compileCall(const ScriptFunctionInfo &inInfo);
    int compileArguments(const char *inSignature, int inLength, bool inArrays, int &outA, int &outB);
    int compilePath(Frame &ioFrame);
    int compileInitialiser(Frame &ioFrame);
    void dropPendingFunction();

    // ---- writing (AM_ScriptCompilerWriteLine.cpp) ----
    int emit(uint8_t inOpcode, uint8_t inType, int inA, int inB, int64_t inImmediate);
    int emitPointer(uint8_t inOpcode, uint8_t inType, int inA, int inB, void *inPointer,
                    ScriptHandler inHandler);
    int emitEndOfLine();
    int allocF();
    int allocI();
    int loadOperand(PreCode &ioEntry);
    int applyPrefixes(int inOperand, int inFirstPrefix);
    int emitStore(const PreCode &inEntry, int inRegister);
    int emitCopy(int inDestType, int inDest, const PreCode &inSource);
    int writeResults(int inStart, int inEnd, ScriptResultDesc *ioResult, int inBaseF, int inBaseI);
    void listSection(int inFirst) const;

    AM_ScriptContext &c;
    KeyWordMan *myKeyWords = nullptr;

    const char *myText = nullptr;
    int myLength = 0;
    int myPos = 0;
    int myLine = 0;
    int myDepth = 0;
    int myLastError = 0;

    PreCode myEntries[kPreCodeSize];
    int myPre = 0; // PrePointer
    int myF = 0;   // f_ix
    int myI = 0;   // i_ix
    Marks myMarks;
    char myToken[kTokenLength + 1] = {};
    int myTokenLength = 0;

    bool myInFunction = false;
    bool myInLoop = false;
    int myFunctionType = -1;        // the result type of the function being defined; -1 none
    AM_Symbol *myPending = nullptr; // this section's function
    bool myPendingRegistered = false;
    int myInitLength = 0; // the length of the array an initialiser fills
};

// "float" 0, "int" 1, "const" 2, "string" 3; false for other names.
bool parseTypeName(const char *inName, int *outKind);
// Skips blanks and tabs, reads up to 8 decimal digits (0 when there are none), skips blanks and
// tabs again; returns the characters passed. Reads nothing at or beyond inEnd.
int readScriptInteger(const char *inText, int inEnd, int *outValue);
