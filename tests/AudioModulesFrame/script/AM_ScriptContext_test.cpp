/*
 * Checks the storage side of a script context without compiling a program: variable slots and
 * their limits, block scopes, the printed dump, function lookup and the size of the code area. A
 * test typically starts from a new Fixture, declares variables or adds symbols, and then looks at
 * returned pointers and captured log lines. A variable carries an index, storage, that is used
 * with the accessor for its type. dumpVariables also marks the end of a read, after which a
 * script's functions are no longer found.
 */
#include "AudioModulesFrame/script/AM_ScriptContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/LogCapture.h"
#include "support/ScriptAssembler.h"

namespace {

struct Fixture {
    scriptasm::PlainKeyWords words;
    std::unique_ptr<AM_ScriptContext> context = std::make_unique<AM_ScriptContext>(&words);
};

std::string nameOf(const char *inPrefix, int inNumber) {
    return inPrefix + std::to_string(inNumber);
}

struct SlotLimitCase {
    // type is 0 for float and 1 for int, a length of 0 means a single value, and fits is how many
    // declarations succeed before the table is full.
    int type, length, fits;
    const char *message;
};

class SlotLimits : public ::testing::TestWithParam<SlotLimitCase> {};

TEST_P(SlotLimits, TheFirstVariableBeyondTheTableIsRefusedWithItsMessage) {
    const SlotLimitCase c = GetParam();
    Fixture f;
    // Each name has to differ, as declaring the same one again would return the existing variable
    // and use no slot.
    for (int k = 0; k < c.fits; ++k)
        ASSERT_NE(f.context->declareVariable(nameOf("v", k).c_str(), c.type, c.length, 0), nullptr) << k;
    LogCapture log;
    EXPECT_EQ(f.context->declareVariable("extra", c.type, c.length, 0), nullptr);
    // The name is matched directly behind the message, so the text for a float array cannot pass
    // for that of a plain float.
    EXPECT_TRUE(log.contains(std::string(c.message) + " extra")) << c.message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlotLimits,
    ::testing::Values(SlotLimitCase{0, 0, 256, "OUT OF MEMORY ERROR: can't create float"},
                      SlotLimitCase{1, 0, 256, "OUT OF MEMORY ERROR: can't create int"},
                      SlotLimitCase{0, 3, 16, "OUT OF MEMORY ERROR: can't create float array"},
                      SlotLimitCase{1, 3, 16, "OUT OF MEMORY ERROR: can't create int array"}));

TEST(Declarations, RedeclarationReturnsTheSameVariableOrIsRefused) {
    Fixture f;
    ScriptVariable *a = f.context->declareVariable("a", kScriptFloat, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(f.context->declareVariable("a", kScriptFloat, 0, 0), a);
    LogCapture log;
    EXPECT_EQ(f.context->declareVariable("a", kScriptInt, 0, 0), nullptr);
    EXPECT_TRUE(log.contains("ERROR can't redeclare variable a"));
    EXPECT_EQ(f.context->declareVariable("s", 18, 0, 0), nullptr);
    EXPECT_TRUE(log.contains("ERROR can't create variable s of type 18"));
}

TEST(Declarations, ArraysStartAtZeroAndHugeOnesAreRefused) {
    Fixture f;
    ScriptVariable *a = f.context->declareVariable("a", kScriptInt, 5, 0);
    ASSERT_NE(a, nullptr);
    // Asked for as an int with a length of 5, the variable gets the array type.
    EXPECT_EQ(a->type, kScriptIntArray);
    int length = 0;
    const int32_t *block = f.context->intArray(a->storage, &length);
    ASSERT_EQ(length, 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(block[k], 0);
    LogCapture log;
    EXPECT_EQ(f.context->declareVariable("huge", kScriptFloat, 99999999, 0), nullptr);
    EXPECT_TRUE(log.contains("OUT OF MEMORY ERROR: can't create float array huge[ 99999999 ]"));
}

TEST(Declarations, NamesOfThirtyTwoCharactersOrMoreAreRefused) {
    Fixture f;
    // 31 characters is the longest name that can be declared; looking up the refused one of 32
    // finds nothing, not a shortened entry.
    const std::string ok(31, 'n');
    const std::string tooLong(32, 'n');
    EXPECT_NE(f.context->declareVariable(ok.c_str(), kScriptInt, 0, 0), nullptr);
    EXPECT_EQ(f.context->declareVariable(tooLong.c_str(), kScriptInt, 0, 0), nullptr);
    EXPECT_NE(f.context->findVariable(ok.c_str(), 31), nullptr);
    EXPECT_EQ(f.context->findVariable(tooLong.c_str(), 32), nullptr);
}

TEST(Scopes, AVariableOfAClosedBlockIsHiddenAndItsSlotStaysTaken) {
    Fixture f;
    f.context->enterScope();
    ScriptVariable *inner = f.context->declareVariable("k", kScriptInt, 0, 0);
    ASSERT_NE(inner, nullptr);
    // The test records the block level itself, so that closing the block hides the variable.
    inner->level = f.context->blockLevel();
    f.context->intValues()[inner->storage] = 11;
    EXPECT_TRUE(f.context->leaveScope());
    EXPECT_EQ(f.context->findVariable("k", 1), nullptr);
    ScriptVariable *outer = f.context->declareVariable("k", kScriptInt, 0, 0);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(outer->storage, inner->storage);
    f.context->intValues()[outer->storage] = 22;
    LogCapture log;
    // The hidden variable's slot is not reused, so its 11 survives and the dump prints it beside
    // the 22 of the new one.
    f.context->dumpVariables();
    EXPECT_TRUE(log.contains("k = 11"));
    EXPECT_TRUE(log.contains("k = 22"));
}

TEST(Scopes, ClosingMoreBlocksThanWereOpenedKeepsTheCompilersScope) {
    Fixture f;
    ExpScope *scope = f.context->currentScope();
    ASSERT_NE(scope, nullptr);
    // A new context already has a scope of depth 1 at block level 0. Entering a block raises the
    // depth of that same object to 2, and the second leaveScope is refused so that the scope
    // itself stays.
    EXPECT_EQ(scope->depth, 1);
    f.context->enterScope();
    EXPECT_EQ(scope->depth, 2);
    EXPECT_TRUE(f.context->leaveScope());
    LogCapture log;
    EXPECT_FALSE(f.context->leaveScope());
    EXPECT_EQ(f.context->currentScope(), scope);
    EXPECT_EQ(f.context->blockLevel(), 0);
    EXPECT_TRUE(log.contains("closing a block that was never opened"));
}

TEST(Dump, PrintsEveryKindOfVariable) {
    Fixture f;
    ScriptVariable *x = f.context->declareVariable("x", kScriptFloat, 0, 0);
    ScriptVariable *n = f.context->declareVariable("n", kScriptInt, 0, 0);
    ScriptVariable *fa = f.context->declareVariable("fa", kScriptFloat, 2, 0);
    ScriptVariable *ia = f.context->declareVariable("ia", kScriptInt, 2, 0);
    f.context->floatValues()[x->storage] = 1.25f;
    f.context->intValues()[n->storage] = -4;
    f.context->floatArray(fa->storage)[1] = 0.5f;
    f.context->intArray(ia->storage)[0] = 9;
    LogCapture log;
    f.context->dumpVariables();
    EXPECT_TRUE(log.contains("x = 1.25"));
    EXPECT_TRUE(log.contains("n = -4"));
    EXPECT_TRUE(log.contains("fa[ 1 ] = 0.50"));
    EXPECT_TRUE(log.contains("ia[ 0 ] = 9"));
}

TEST(Functions, FoundByNameUntilTheReadEnds) {
    Fixture f;
    EXPECT_NE(f.words.findFunction("main"), nullptr);
    f.words.addSymbol(new AM_Symbol("twice", 7, 'F'));
    const ScriptFunctionInfo *info = f.words.findFunction("twice");
    ASSERT_NE(info, nullptr);
    // The handler is the general one for script functions; the symbol's code position tells where
    // this one starts.
    EXPECT_EQ(info->handler, &AM_ScriptContext::callFunction);
    EXPECT_EQ(info->symbol->codePosition, 7);
    f.context->dumpVariables(); // the end of the read
    LogCapture log;
    EXPECT_EQ(f.words.findFunction("twice"), nullptr);
    EXPECT_TRUE(log.contains("Not found... returning NULL"));
}

TEST(Functions, ANameOfSixtyTwoCharactersIsFoundOneOfSixtyThreeIsNot) {
    Fixture f;
    // Function names have a longer limit than variable names: 62 characters still match, 63 do
    // not.
    const std::string n62(62, 'g');
    const std::string n63(63, 'h');
    f.words.addSymbol(new AM_Symbol(n62.c_str(), 1, 'F'));
    f.words.addSymbol(new AM_Symbol(n63.c_str(), 2, 'F'));
    EXPECT_NE(f.words.findFunction(n62.c_str()), nullptr);
    EXPECT_EQ(f.words.findFunction(n63.c_str()), nullptr);
}

TEST(Functions, BuiltinsComeBeforeTheScriptsOwn) {
    Fixture f;
    f.words.addSymbol(new AM_Symbol("sin", 3, 'F'));
    const ScriptFunctionInfo *info = f.words.findFunction("sin");
    ASSERT_NE(info, nullptr);
    // A null symbol shows that the built-in row came back, although the script has added its own
    // sin.
    EXPECT_EQ(info->symbol, nullptr);
}

TEST(Functions, ASignatureHoldsAtMostSevenParameters) {
    AM_Symbol s("f", 0, 'F');
    for (int k = 0; k < 7; ++k)
        EXPECT_TRUE(s.addParameter('F', nullptr));
    EXPECT_FALSE(s.addParameter('F', nullptr));
    // The result type takes the first place, so seven parameters make 8, and the refused eighth
    // leaves the count unchanged.
    EXPECT_EQ(s.count, 8);
}

TEST(Code, TheCodeAreaRefusesToOverflow) {
    Fixture f;
    ScriptInstruction nop;
    int written = 0;
    // Ends only when append refuses, so the count also shows that a new context starts with an
    // empty code area.
    while (f.context->append(nop))
        ++written;
    EXPECT_EQ(written, AM_ScriptContext::kCodeSize);
    LogCapture log;
    EXPECT_FALSE(f.context->finishAndRun(0, 1));
    EXPECT_TRUE(log.contains("code area full"));
}

} // namespace
