/*
 * Compiles and runs small script programs and checks what they leave behind: variable values,
 * error codes, log lines and the length of the code area. Script wraps a context and adds the end
 * marker to a program, so a test mostly calls run and then reads variables by name. Two tables
 * drive the bulk of the checks, one with the value a valid program must store and one with the
 * error code a bad program must give. The other tests cover what carries over between sections on
 * one context, and programs that loop, recurse, nest or allocate without limit.
 */
#include "AudioModulesFrame/script/AM_ScriptCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/AM_ScriptOpcodes.h"
#include "support/LogCapture.h"
#include "support/ScriptAssembler.h"

namespace {

// A script context over a keyword manager that knows no engine names.
struct Script {
    scriptasm::PlainKeyWords words;
    // Built from the address of words, so it has to be declared after it; it is also destroyed
    // first, while words still exists.
    std::unique_ptr<AM_ScriptContext> context = std::make_unique<AM_ScriptContext>(&words);

    // Compiles and runs one section; returns its error code (0 when it compiled).
    int run(const std::string &inSection) {
        const std::string text = inSection + " ?>";
        context->compileAndRun(text.c_str(), 1);
        return context->lastCompileError();
    }
    ScriptVariable *variable(const char *inName) {
        return context->findVariable(inName, static_cast<int>(std::strlen(inName)));
    }
    // storage is an index into the table for the variable's own type, so this may only be asked
    // for a float variable. A missing name records a failure and gives NAN, which matches no
    // expected value.
    float f(const char *inName) {
        ScriptVariable *v = variable(inName);
        EXPECT_NE(v, nullptr) << inName;
        return v ? context->floatVariable(v->storage) : NAN;
    }
    // An int cannot be NAN, so a missing name gives INT32_MIN, a value no row of the table
    // expects.
    int i(const char *inName) {
        ScriptVariable *v = variable(inName);
        EXPECT_NE(v, nullptr) << inName;
        return v ? context->intVariable(v->storage) : INT32_MIN;
    }
    // Gives NAN for an unknown name and for an index at or past the length, so the comparison
    // fails instead of reading beyond the block.
    float element(const char *inName, int inIndex) {
        ScriptVariable *v = variable(inName);
        int length = 0;
        const float *a = v ? context->floatArray(v->storage, &length) : nullptr;
        return a && inIndex < length ? a[inIndex] : NAN;
    }
};

// ---- the language's rules, each with the value a program leaves in a variable --------------------

struct ValueCase {
    const char *name;
    const char *program;
    const char *variable;
    // Picks the reader, f or i, and so has to agree with the declared type of the variable, not
    // with the look of the wanted value.
    bool isFloat;
    double want;
};

void PrintTo(const ValueCase &c, std::ostream *os) {
    *os << c.name;
}

class LanguageRules : public ::testing::TestWithParam<ValueCase> {};

TEST_P(LanguageRules, LeaveTheStatedValue) {
    const ValueCase c = GetParam();
    Script s;
    // Stops here when the program does not compile, as the variable may then not exist.
    ASSERT_EQ(s.run(c.program), 0) << c.program;
    if (c.isFloat)
        EXPECT_FLOAT_EQ(s.f(c.variable), static_cast<float>(c.want)) << c.program;
    else
        EXPECT_EQ(s.i(c.variable), static_cast<int>(c.want)) << c.program;
}

// The left operand fixes the type: in 7 / 2.0 the right side becomes 2 and the result is 3. 1 << 2
// + 1 groups as in C and gives 8, but a = b = c only copies c into a and leaves b at 7. A float
// condition is truncated, so 0.5 counts as false. An if used as a body does not end the outer
// body: in "if (0) if (1) x = 1; y = 2;" the last statement still belongs to the outer if, so y
// stays 0, and in the matching loop row y++ runs twice.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageRules,
    ::testing::Values(
        // the left operand decides the type of an operation
        ValueCase{"IntDivisionIntoFloat", "float f = 7 / 2;", "f", true, 3.0},
        ValueCase{"FloatDivision", "float f = 7.0 / 2;", "f", true, 3.5},
        ValueCase{"IntLeftTruncatesFloatRight", "int x = 7 / 2.0;", "x", false, 3},
        ValueCase{"HalfOfIntsIsZero", "float x = 1 / 2;", "x", true, 0.0},
        ValueCase{"AssignmentTruncates", "int i = 2.9;", "i", false, 2},
        ValueCase{"AssignmentTruncatesTowardZero", "int i = -2.9;", "i", false, -2},
        ValueCase{"FloatComparisonGivesFloat", "float f = 2.5 > 1;", "f", true, 1.0},
        ValueCase{"IntComparison", "int x = 3 == 3;", "x", false, 1},
        ValueCase{"NotEqual", "int x = 3 != 3;", "x", false, 0},
        // precedence and grouping
        ValueCase{"ProductBeforeSum", "int x = 2 + 3 * 4;", "x", false, 14},
        ValueCase{"SumsGroupLeftToRight", "int x = 10 - 4 - 3;", "x", false, 3},
        ValueCase{"QuotientsGroupLeftToRight", "int x = 64 / 4 / 2;", "x", false, 8},
        ValueCase{"SumBeforeComparison", "int x = 1 + 2 < 4;", "x", false, 1},
        ValueCase{"ShiftBetweenSumAndComparison", "int x = 1 << 2 + 1;", "x", false, 8},
        ValueCase{"Parentheses", "int x = (2 + 3) * 4;", "x", false, 20},
        ValueCase{"ArithmeticShiftRight", "int x = -16 >> 2;", "x", false, -4},
        ValueCase{"ChainedAssignmentStoresTheLastValue", "int b = 7; int c = 3; int a; a = b = c;", "a",
                  false, 3},
        ValueCase{"ChainedAssignmentLeavesTheMiddleAlone", "int b = 7; int c = 3; int a; a = b = c;", "b",
                  false, 7},
        ValueCase{"CompoundTruncatesAFloatRight", "int a = 5; a += 2.9;", "a", false, 7},
        ValueCase{"CompoundConvertsAnIntRight", "float f = 1.5; f *= 2;", "f", true, 3.0},
        ValueCase{"CompoundMinus", "int a = 5; a -= 7;", "a", false, -2},
        ValueCase{"CompoundDivide", "float f = 9; f /= 2;", "f", true, 4.5},
        // increments
        ValueCase{"PostfixGivesTheOldValue", "int y = 5; int x = y++;", "x", false, 5},
        ValueCase{"PostfixStoresTheNewValue", "int y = 5; int x = y++;", "y", false, 6},
        ValueCase{"PrefixGivesTheNewValue", "int y = 5; int x = ++y;", "x", false, 6},
        ValueCase{"PrefixDecrement", "float y = 5; float x = --y;", "x", true, 4.0},
        ValueCase{"NegativeVariable", "int y = 5; int x = -y;", "x", false, -5},
        ValueCase{"NotOfFloatZero", "float f = !0.0;", "f", true, 1.0},
        ValueCase{"NotOfFloat", "float f = !2.5;", "f", true, 0.0},
        ValueCase{"NotOfIntZero", "int i = !0;", "i", false, 1},
        ValueCase{"NotOfVariable", "int a = 3; int i = !a;", "i", false, 0},
        // declarations
        ValueCase{"OnlyTheLastNameTakesTheValue", "int a, b = 3;", "b", false, 3},
        ValueCase{"TheFirstNameStaysZero", "int a, b = 3;", "a", false, 0},
        ValueCase{"ConstDoesNothing", "const int a = 4;", "a", false, 4},
        ValueCase{"FloatSuffix", "float f = 1.5f;", "f", true, 1.5},
        ValueCase{"LeadingPoint", "float f = .25;", "f", true, 0.25},
        // arrays
        ValueCase{"InitialiserAndElements", "float a[3] = {1, 2.5, 3}; float s = a[0] + a[1] + a[2];", "s",
                  true, 6.5},
        ValueCase{"ReadBeyondTheEndGivesZero", "int a[4]; a[2] = 9; int y = a[10];", "y", false, 0},
        ValueCase{"WriteBeforeTheStartChangesNothing", "int a[4]; a[2] = 9; a[-1] = 5; int z = a[2] + a[0];",
                  "z", false, 9},
        ValueCase{"ComputedSubscript", "int a[4]; int k = 1; a[k + 2] = 7; int z = a[3];", "z", false, 7},
        ValueCase{"ElementIncrement", "int a[2] = {4, 5}; a[1]++; int z = a[1];", "z", false, 6},
        // control flow
        ValueCase{"IfTaken", "int a = 1; int x; if (a) x = 1; else x = 2;", "x", false, 1},
        ValueCase{"ElseTaken", "int a = 0; int x; if (a) x = 1; else x = 2;", "x", false, 2},
        ValueCase{"ThenBodyClobbersTheConditionRegister", "int a = 1; int x; if (a) x = (0); else x = 2;",
                  "x", false, 0},
        ValueCase{"FloatConditionIsTruncated", "float c = 0.5; int x = 5; if (c) x = 1;", "x", false, 5},
        ValueCase{"IfWithBlock", "int x = 0; if (2 > 1) { x = 3; x = x * 2; }", "x", false, 6},
        ValueCase{"NestedIfBodyTakesTheNextStatement", "int x = 0; int y = 0; if (0) if (1) x = 1; y = 2;",
                  "y", false, 0},
        ValueCase{"LoopBodyTakesTheStatementAfterAnIf",
                  "int i; int x = 0; int y = 0; for (i = 0; i < 2; i++) if (1) x++; y++;", "y", false, 2},
        ValueCase{"ForRunsFourTimes", "int i; int x = 0; for(i = 0; i < 4; i++) { x = x + i; }", "x", false,
                  6},
        ValueCase{"ForWithOneBlank", "int i; int x = 0; for (i = 0; i < 4; i++) x = x + 1;", "x", false, 4},
        ValueCase{"ForDeclaresItsCounter", "int x = 0; for (int i = 0; i < 3; i++) x = x + 2;", "x", false,
                  6},
        ValueCase{"BreakLeavesTheLoop",
                  "int i; int x = 0; for (i = 0; i < 10; i++) { if (i == 3) break; x = x + 1; }", "x", false,
                  3},
        ValueCase{"BreakInAnEmptyCondition", "int x = 0; for (;;) { x++; if (x > 4) break; }", "x", false, 5},
        ValueCase{
            "NestedLoops",
            "int i; int j; int x = 0; for (i = 0; i < 3; i++) { for (j = 0; j < 3; j++) { if (j == 2) break; "
            "x++; } }",
            "x", false, 6},
        // functions
        ValueCase{"FunctionCall", "float sq(float v) { return v * v; } float y = sq(3);", "y", true, 9.0},
        ValueCase{"ValueWaitsAcrossACall",
                  "float x = 1; float sq(float v) { return v * v; } float y = (x + 0.5) * sq(2);", "y", true,
                  6.0},
        ValueCase{"ResultOnTheRight", "float sq(float v) { return v * v; } float y = 1 + sq(2);", "y", true,
                  5.0},
        ValueCase{"Recursion",
                  "int fact(int n) { if (n < 2) return 1; return n * fact(n - 1); } int r = fact(5);", "r",
                  false, 120},
        ValueCase{"TwoParameters", "float mix(float a, int b) { return a * b + 1; } float y = mix(2.5, 2);",
                  "y", true, 6.0},
        ValueCase{"FunctionEndingInAnIf", "int g = 0; int f(int a) { if (a) g = 7; } int r = f(1);", "g",
                  false, 7},
        ValueCase{"BuiltIn", "float y = max(2, 5) + sqrt(16);", "y", true, 9.0},
        ValueCase{"BuiltInIntoInt", "int x = 1 + max(2, 5);", "x", false, 6},
        ValueCase{"NestedBuiltIns", "float y = min(max(1, 3), pow(2, 3));", "y", true, 3.0},
        // comments and quotes
        ValueCase{"Comments", "int x = 1; // x = 2;\n/* x = 3;\n */ x = x + 4;", "x", false, 5},
        ValueCase{"QuotesAreSkipped", "int x = '5';", "x", false, 5}));

// ---- one small bad program per error code --------------------------------------------------------

struct ErrorCase {
    // The value lastCompileError must hold afterwards; the table's codes are negative, since 0
    // means the section compiled.
    int code;
    std::string program;
    bool withoutEnd = false; // the text ends without "?>"
};

void PrintTo(const ErrorCase &c, std::ostream *os) {
    *os << "code " << c.code;
}

// Wraps the inner text in the given number of copies, so nested("(", "1", ")", 3) gives (((1))).
// An empty closing text builds chains such as if (1) if (1) x = 1;
std::string nested(const char *inOpen, const char *inInner, const char *inClose, int inDepth) {
    std::string s;
    for (int k = 0; k < inDepth; ++k)
        s += inOpen;
    s += inInner;
    for (int k = 0; k < inDepth; ++k)
        s += inClose;
    return s;
}

// Puts the separator between the copies only: repeated("1", "+", 3) gives 1+1+1.
std::string repeated(const std::string &inPart, const char *inJoin, int inCount) {
    std::string s;
    for (int k = 0; k < inCount; ++k)
        s += (k ? inJoin : "") + inPart;
    return s;
}

class ErrorCodes : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorCodes, StopTheSection) {
    const ErrorCase c = GetParam();
    Script s;
    // Taken before the run and compared afterwards, so the test does not depend on where the code
    // of a new context starts.
    const int codeBefore = s.context->codeLength();
    LogCapture log;
    // Calls the compiler directly because run would append the marker whose absence is being
    // tested.
    if (c.withoutEnd) {
        s.context->compileAndRun(c.program.c_str(), 1);
        EXPECT_EQ(s.context->lastCompileError(), c.code) << c.program;
    } else {
        EXPECT_EQ(s.run(c.program), c.code) << c.program.substr(0, 200);
    }
    EXPECT_TRUE(log.contains("Error in Line"));
    // Nothing of the section stays in the code area.
    EXPECT_EQ(s.context->codeLength(), codeBefore);
    // Blocks that the bad section opened are closed again, as in the row that ends inside "if (1)
    // { x = 1;".
    EXPECT_EQ(s.context->blockLevel(), 0);
}

// Several rows sit beside valid code or beside another error. Sixty brackets repeated five times
// give -35 round an int and -36 round a float, while 150 brackets in one group give -85, so the
// groups have to stay shallow to reach the first two codes. A declared name of 32 characters gives
// -77, a word of 130 gives -76. One blank after for is accepted by the value table, two give -56.
// A break on its own gives -62, but -73 as the body of an if outside a loop. The -80 row inserts
// the declaration of x before its 9000 assignments.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorCodes,
    ::testing::Values(
        ErrorCase{-1, "int LFO1.Rate;"}, ErrorCase{-2, "float a; a + int b;"}, ErrorCase{-3, "int a; int a;"},
        ErrorCase{-4, "int;"}, ErrorCase{-6, "int a; a[1] = 2;"}, ErrorCase{-7, "float x = 1.2.3;"},
        ErrorCase{-8, "int x = 5f;"}, ErrorCase{-9, "float x = LFO1.2;"}, ErrorCase{-10, "foo 5;"},
        ErrorCase{-12, "int a [3];"}, ErrorCase{-13, "int a[0];"}, ErrorCase{-14, "const x;"},
        ErrorCase{-15, "int a[];"}, ErrorCase{-15, "string s;"}, ErrorCase{-17, "int x = 1];"},
        ErrorCase{-19, "float x = LFO1.(2);"}, ErrorCase{-21, "int x; x (1);"},
        ErrorCase{-23, "int a[3]; int b = a;"}, ErrorCase{-24, "int x = 1);"},
        ErrorCase{-24, "float f() { return 1; }"}, ErrorCase{-25, "int x = 1 . 2;"},
        ErrorCase{-27, "float x = LFO1.;"}, ErrorCase{-28, "int x = (1;);"}, ErrorCase{-29, "int x = 5++;"},
        ErrorCase{-30, "int x = + 1;"}, ErrorCase{-31, "5 = 3;"}, ErrorCase{-31, "int x = (1) += 2;"},
        ErrorCase{-32, "int x = * 2;"}, ErrorCase{-33, "int x = / 2;"},
        ErrorCase{-34, "int x = " + repeated("1", "+", 130) + ";"},
        ErrorCase{-35, "int x = " + repeated(nested("(", "1", ")", 60), "+", 5) + ";"},
        ErrorCase{-36, "float x = " + repeated(nested("(", "1.0", ")", 60), "+", 5) + ";"},
        ErrorCase{-37, "int x = 1 {"}, ErrorCase{-38, "int x = 1 }"}, ErrorCase{-39, "int x = 1, 2;"},
        ErrorCase{-41, "float a[2] = {,1};"}, ErrorCase{-42, "= 3;"}, ErrorCase{-44, "int -x;"},
        ErrorCase{-45, "-if (1) x = 1;"}, ErrorCase{-46, "int x = if;"}, ErrorCase{-50, "int x = (1 ?>"},
        ErrorCase{-51, "int a[3;"}, ErrorCase{-52, "int a b;"}, ErrorCase{-53, "int a[2] = {1, 2, 3};"},
        ErrorCase{-55, "int x = ();"}, ErrorCase{-56, "int x; if x = 1;"},
        ErrorCase{-56, "int i; for  (;;) i++;"}, ErrorCase{-56, "if ((1)) x = 1;"},
        ErrorCase{-58, "else x = 1;"}, ErrorCase{-59, "int x = 1 !;"},
        ErrorCase{
            -60,
            "int i; for (i = 0; i < 1; i = i + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1) "
            "{}"},
        ErrorCase{-61, "int i; for (i = 0; i < 1; i++) break x;"},
        ErrorCase{-61, "int i; for (i = 0; i < 1; i++) break;;"}, ErrorCase{-62, "break;"},
        ErrorCase{-63, "foo(1);"}, ErrorCase{-64, "string f(int a) { } int y = f(1);"},
        ErrorCase{-66, "float x = sin((1));"}, ErrorCase{-67, "float x = sin(1, 2);"},
        ErrorCase{-67, "float x = sin();"}, ErrorCase{-68, "float x = LFO1.Rate;"},
        ErrorCase{-70, "float f(float a) { return a; } float g(float b) { return b; }"},
        ErrorCase{-70, "float f(float a) { float g(float b) { return b; } }"},
        ErrorCase{-71, "float f(float a b) { }"}, ErrorCase{-71, "float f(float a[2]) { }"},
        ErrorCase{-71, "float f(a) { }"}, ErrorCase{-73, "if (1) break;"},
        // a function defined in a loop does not take the loop's break
        ErrorCase{-73, "int i; for (i = 0; i < 3; i++) { float g(float v) { break; } }"},
        ErrorCase{-74, "return 1;"}, ErrorCase{-75, "string f(int a) { return a; }"},
        ErrorCase{-76, "int x = " + std::string(130, 'y') + ";"},
        ErrorCase{-77, "int " + std::string(32, 'n') + ";"},
        ErrorCase{-77, "float x = LFO1." + std::string(32, 's') + ";"},
        ErrorCase{-78, "float f(float a, float b, float c, float d, float e, float g, float h, float k) { }"},
        ErrorCase{-79, "int x; }"}, ErrorCase{-80, repeated("x = 1;", " ", 9000).insert(0, "int x; ")},
        ErrorCase{-81, "int a[70000];"}, ErrorCase{-82, "float x = a.b.c.d.e.f.g.h.i;"},
        ErrorCase{-83, "float a[2]; float x = sin(a);"},
        ErrorCase{-84, "int x = " + repeated(nested("(", "1", ")", 60), "+", 3) + " + LFO[1].Rate;"},
        ErrorCase{-85, "int x = " + nested("(", "1", ")", 150) + ";"}, ErrorCase{-86, "int x = 1 + ;"},
        ErrorCase{-86, "float x = max(, 1);"}, ErrorCase{-87, "int x = (1 + 2", true},
        ErrorCase{-87, "int x; if (1) { x = 1;", true}));

// ---- sections -----------------------------------------------------------------------------------

TEST(ScriptSections, AnEmptySectionRunsOnlyItsEndOfLine) {
    Script s;
    const int before = s.context->codeLength();
    // The result 2 is the length of the marker itself, and the single new instruction is the end
    // of line that closes the section.
    EXPECT_EQ(s.context->compileAndRun("?>", 1), 2);
    EXPECT_EQ(s.context->lastCompileError(), 0);
    EXPECT_EQ(s.context->codeLength(), before + 1);
    EXPECT_EQ(s.context->code()[before].opcode, kOpEndOfLine);
}

TEST(ScriptSections, ReturnTheCharactersReadAndTheLineReached) {
    Script s;
    const char text[] = " int x = 1;\r\n x = 2;\n\r x = 3; ?>Cut=5";
    EXPECT_EQ(s.context->compileAndRun(text, 4), static_cast<int>(std::strlen(text)) - 5);
    EXPECT_EQ(s.context->lineNumber(), 6);
    EXPECT_EQ(s.i("x"), 3);
}

TEST(ScriptSections, TheEndBoundsTheText) {
    Script s;
    // The first ten characters are exactly "int x = 1;", so the bound cuts off the second
    // assignment and the marker. The bound comes back as the count of characters read, and x keeps
    // 1.
    const char text[] = "int x = 1; x = 2; ?>";
    EXPECT_EQ(s.context->compileAndRun(text, 1, 10), 10);
    EXPECT_EQ(s.i("x"), 1);
}

TEST(ScriptSections, ALastStatementWithoutSemicolonIsDropped) {
    Script s;
    // The semicolon completes a statement: x = 2 runs into the marker without one, so it is left
    // out without an error and x stays 1.
    ASSERT_EQ(s.run("int x = 1; x = 2"), 0);
    EXPECT_EQ(s.i("x"), 1);
}

TEST(ScriptSections, AnUnknownCharacterIsReportedAndSkipped) {
    Script s;
    LogCapture log;
    const int before = s.context->codeLength();
    // The character gives a log line but no error code, so the section still runs. The one added
    // instruction is the end of line; neither the two declarations nor the leftover operands
    // produce code.
    ASSERT_EQ(s.run("int a; int b; a & b;"), 0);
    EXPECT_TRUE(log.contains("ERROR: Unknown instruction in Line 1: '&'"));
    EXPECT_EQ(s.context->codeLength(), before + 1); // the statement wrote nothing
}

TEST(ScriptSections, VariablesAndFunctionsReachLaterSections) {
    Script s;
    // One function is defined per section because a second one in the same section gives -70. cube
    // calls sq from an earlier section, so that code has to stay in the code area: 3 * sq(3) is
    // 27.
    ASSERT_EQ(s.run("float x = 2; float sq(float v) { return v * v; }"), 0);
    ASSERT_EQ(s.run("float y = sq(x); float cube(float v) { return v * sq(v); }"), 0);
    ASSERT_EQ(s.run("float z = cube(3);"), 0);
    EXPECT_FLOAT_EQ(s.f("y"), 4.0f);
    EXPECT_FLOAT_EQ(s.f("z"), 27.0f);
}

TEST(ScriptSections, AFailedSectionLeavesNoFunction) {
    Script s;
    ASSERT_EQ(s.run("int x = 1;"), 0);
    const int before = s.context->codeLength();
    // f is complete before the error is met, yet it goes with the rest of the section: the code
    // length returns to its old value and a later call finds no function. x comes from an earlier
    // section and stays usable.
    EXPECT_EQ(s.run("float f(float v) { return v; } x = 1 +;"), kErrMissingOperand);
    EXPECT_EQ(s.context->codeLength(), before);
    EXPECT_EQ(s.run("float y = f(2);"), kErrUnknownFunction);
    // and a section after it compiles and runs from where the code stood
    ASSERT_EQ(s.run("x = 5;"), 0);
    EXPECT_EQ(s.i("x"), 5);
}

TEST(ScriptSections, AFailedSectionClosesTheBlocksItOpened) {
    Script s;
    // Both blocks are open when the operand is found missing, so the level has to fall back from 2
    // to 0.
    EXPECT_EQ(s.run("{ { int a = 1 +; } }"), kErrMissingOperand);
    EXPECT_EQ(s.context->blockLevel(), 0);
    EXPECT_EQ(s.run("{ int b = 2;"), 0); // a block may stay open for the next section
    EXPECT_EQ(s.context->blockLevel(), 1);
    EXPECT_EQ(s.run("}"), 0);
    EXPECT_EQ(s.context->blockLevel(), 0);
}

TEST(ScriptSections, TheTextIsNeverWritten) {
    Script s;
    const std::string text = "int i; int x = 0; for (i = 0; i < 3; i = i + 1) { x = x + i; } ?>";
    // A writable copy with its own terminator is passed, so a write by the compiler would change
    // the bytes and show in the comparison. The loop adds 0, 1 and 2, which gives 3.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    const std::vector<char> before = copy;
    s.context->compileAndRun(copy.data(), 1);
    EXPECT_EQ(s.context->lastCompileError(), 0);
    EXPECT_EQ(copy, before);
    EXPECT_EQ(s.i("x"), 3);
}

// ---- hostile scripts end cleanly -----------------------------------------------------------------

TEST(HostileScripts, AnEndlessLoopStopsAndTheNextSectionRuns) {
    Script s;
    LogCapture log;
    // The program is valid, so the compile code is 0 and the stop appears only in the log. The
    // next section shows that the context is still usable after it.
    ASSERT_EQ(s.run("int x = 0; for (;;) x++;"), 0);
    EXPECT_TRUE(log.contains("stopped machine"));
    ASSERT_EQ(s.run("int y = 3;"), 0);
    EXPECT_EQ(s.i("y"), 3);
}

TEST(HostileScripts, AnEndlessEmptyLoopStops) {
    Script s;
    LogCapture log;
    // With condition, step and body all empty the loop does no script work, and the limit has to
    // catch that as well.
    ASSERT_EQ(s.run("for (;;) {}"), 0);
    EXPECT_TRUE(log.contains("stopped machine"));
}

TEST(HostileScripts, EndlessRecursionStops) {
    Script s;
    LogCapture log;
    // Each call makes another before it returns, so the limit on nested calls ends the run, with
    // its own message. The error code stays 0 because only the run fails.
    ASSERT_EQ(s.run("float f(float v) { return f(v + 1); } float y = f(1);"), 0);
    EXPECT_TRUE(log.contains("nested calls"));
    ASSERT_EQ(s.run("int z = 2;"), 0);
    EXPECT_EQ(s.i("z"), 2);
}

TEST(HostileScripts, HugeArraysAreRefused) {
    Script s;
    // The length is refused while compiling. 65536 is accepted and its last element, 65535, can be
    // written and read, while the error table has 70000 refused with -81.
    EXPECT_EQ(s.run("float a[99999999];"), kErrArrayTooLong);
    EXPECT_EQ(s.run("float a[65536]; a[65535] = 2;"), 0);
    EXPECT_FLOAT_EQ(s.element("a", 65535), 2.0f);
}

TEST(HostileScripts, DeepNestingOfEveryKindIsRefused) {
    Script s;
    // Brackets, if bodies and subscripts each need a depth limit of their own kind of nesting, and
    // 5000 levels go far beyond it. All four programs share one context, so a refused one must
    // leave nothing that disturbs the next.
    EXPECT_EQ(s.run("int x = " + nested("(", "1", ")", 5000) + ";"), kErrNestingTooDeep);
    EXPECT_EQ(s.run(nested("if (1) ", "x = 1;", "", 5000)), kErrNestingTooDeep);
    EXPECT_EQ(s.run("int a[2]; a[" + nested("a[", "0", "]", 5000) + "] = 1;"), kErrNestingTooDeep);
    // blocks do not nest calls: many of them are fine
    EXPECT_EQ(s.run(nested("{", "", "}", 5000)), 0);
}

TEST(HostileScripts, TooManyVariablesFailCleanly) {
    Script s;
    std::string program;
    // 300 names are more than the 256 int slots of a context, so a declaration partway through the
    // section fails and that failure becomes the compile error.
    for (int k = 0; k < 300; ++k)
        program += "int v" + std::to_string(k) + ";";
    EXPECT_EQ(s.run(program), kErrCreateVariable);
}

} // namespace
