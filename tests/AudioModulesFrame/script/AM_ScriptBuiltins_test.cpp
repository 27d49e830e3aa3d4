/*
 * Runs script built-ins through assembled call instructions and checks the values they leave in
 * the float registers. callBuiltin finds a name in the keyword table, loads the arguments, runs
 * the call and reads the result from the register that held the first argument. A table compares
 * unary functions with C math references, while single tests pin edge values, ties, argument order
 * and the built-in table's layout. The random generator is shared state, so the rand test resets
 * it around its calls.
 */
#include "AudioModulesFrame/script/AM_ScriptBuiltins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/AM_SharedRandom.h"
#include "support/LogCapture.h"
#include "support/ScriptAssembler.h"

namespace amscriptbuiltinstest {

namespace {

// Calls a built-in through a call instruction, the way compiled code does, with float arguments
// from register 3 on.
float callBuiltin(const char *inName, float x, float y = 0.0f, float z = 0.0f) {
    scriptasm::PlainKeyWords words;
    auto context = std::make_unique<AM_ScriptContext>(&words);
    const ScriptFunctionInfo *info = words.findFunction(inName);
    EXPECT_NE(info, nullptr) << inName;
    // EXPECT_NE records the failure but does not stop, so this return keeps the null pointer from
    // being used.
    if (!info)
        return NAN;
    scriptasm::Assembler a(*context);
    a.loadF(3, x).loadF(4, y).loadF(5, z).withHandler(kOpCallF, info->handler, 3, 0, nullptr).eol();
    a.run();
    return context->F()[3];
}

struct UnaryCase {
    const char *name;
    float (*reference)(float);
    float x;
};

class BuiltinUnary : public ::testing::TestWithParam<UnaryCase> {};

// Multiplies logf by a rounded reciprocal instead of calling log2f: the comparison is exact, and
// the two can differ in the last bit.
float log2Reference(float x) {
    return logf(x) * (1.0f / logf(2.0f));
}
float log10Reference(float x) {
    return logf(x) * (1.0f / logf(10.0f));
}
float pow2Reference(float x) {
    return powf(2.0f, x);
}
float absReference(float x) {
    return fabsf(x);
}

TEST_P(BuiltinUnary, MatchesTheCMathFunction) {
    const UnaryCase c = GetParam();
    const float got = callBuiltin(c.name, c.x);
    const float want = c.reference(c.x);
    // NaN never compares equal, even to itself, so rows such as ln(-1) and log2(-3) need their own
    // check.
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << c.name << "(" << c.x << ") = " << got;
    else
        EXPECT_EQ(got, want) << c.name << "(" << c.x << ")";
}

// The index keeps test names unique where a function has several rows: the two ln rows become ln_4
// and ln_5.
INSTANTIATE_TEST_SUITE_P(
    Table, BuiltinUnary,
    ::testing::Values(UnaryCase{"abs", absReference, -2.5f}, UnaryCase{"abs", absReference, -0.0f},
                      UnaryCase{"atan", atanf, 1.0f}, UnaryCase{"cos", cosf, 0.5f},
                      UnaryCase{"ln", logf, 10.0f}, UnaryCase{"ln", logf, -1.0f},
                      UnaryCase{"log2", log2Reference, 8.0f}, UnaryCase{"log2", log2Reference, 0.0f},
                      UnaryCase{"log2", log2Reference, -3.0f}, UnaryCase{"log10", log10Reference, 1000.0f},
                      UnaryCase{"log10", log10Reference, 0.0f}, UnaryCase{"pow2", pow2Reference, 0.5f},
                      UnaryCase{"sin", sinf, 1.25f}, UnaryCase{"sqrt", sqrtf, 2.0f},
                      UnaryCase{"tan", tanf, 0.3f}, UnaryCase{"tanh", tanhf, -0.7f}),
    [](const auto &info) { return std::string(info.param.name) + "_" + std::to_string(info.index); });

TEST(BuiltinEdges, ValuesTheLanguageDefines) {
    // clamp limits its first argument to the range from minus to plus the second, so -5 with 2
    // gives -2.
    EXPECT_EQ(callBuiltin("clamp", 5, 2), 2.0f);
    EXPECT_EQ(callBuiltin("clamp", -5, 2), -2.0f);
    EXPECT_EQ(callBuiltin("clamp", 1, 2), 1.0f);
    // sqrt gives 0 for negative and NaN input where sqrtf gives NaN, so these inputs cannot go in
    // the table above.
    EXPECT_EQ(callBuiltin("sqrt", -4), 0.0f);
    EXPECT_EQ(callBuiltin("sqrt", NAN), 0.0f);
    EXPECT_EQ(callBuiltin("pow", 3, 4), powf(3, 4));
    EXPECT_EQ(callBuiltin("max", 2, 7), 7.0f);
    EXPECT_EQ(callBuiltin("min", 2, 7), 2.0f);
    EXPECT_TRUE(std::isinf(callBuiltin("log10", 0)) && callBuiltin("log10", 0) < 0);
}

TEST(BuiltinEdges, MinAndMaxOfEqualValuesGiveTheSecondArgument) {
    // +0 and -0 compare equal, so the sign shows which argument came back.
    EXPECT_TRUE(std::signbit(callBuiltin("min", 0.0f, -0.0f)));
    EXPECT_TRUE(std::signbit(callBuiltin("max", 0.0f, -0.0f)));
    EXPECT_FALSE(std::signbit(callBuiltin("min", -0.0f, 0.0f)));
}

TEST(BuiltinEdges, FirstRandAfterLoadIsTheWorkedValue) {
    // After a reset the first fraction is 4155890 / 8388608, about 0.4954, so rand(0, 1) gives
    // 0.4954 and rand(10, 20) gives 14.954. The second call needs its own reset to see that first
    // fraction again.
    AM_SharedRandom::reset();
    EXPECT_FLOAT_EQ(callBuiltin("rand", 0, 1), static_cast<float>(0x3F69F2) / 8388608.0f);
    AM_SharedRandom::reset();
    const float scaled = callBuiltin("rand", 10, 20);
    EXPECT_FLOAT_EQ(scaled, 10.0f + 10.0f * static_cast<float>(0x3F69F2) / 8388608.0f);
    AM_SharedRandom::reset();
}

TEST(BuiltinEdges, ParamTestLogsItsArgumentsInSignatureOrderAndReturnsTheFirst) {
    scriptasm::PlainKeyWords words;
    auto context = std::make_unique<AM_ScriptContext>(&words);
    const ScriptFunctionInfo *info = words.findFunction("paramTest");
    ASSERT_NE(info, nullptr);
    // The first letter is the result type, the other six are the parameters. Floats and ints are
    // counted in separate registers, from F 0 and I 4 here, so the logged order 1.50, 7, 2.25
    // reads F 0, I 4, F 1.
    EXPECT_STREQ(info->signature, "FFIFIIF");
    scriptasm::Assembler a(*context);
    a.loadF(0, 1.5f).loadF(1, 2.25f).loadF(2, 3.0f).loadI(4, 7).loadI(5, 8).loadI(6, 9);
    a.withHandler(kOpCallF, info->handler, 0, 4, nullptr).eol();
    LogCapture log;
    a.run();
    EXPECT_TRUE(log.contains("paramTest( 1.50, 7, 2.25, 8, 9, 3.00 )"));
    EXPECT_EQ(context->F()[0], 1.5f);
}

TEST(BuiltinTable, HasSeventeenRowsAndAClosingRow) {
    const ScriptFunctionInfo *table = scriptBuiltinTable();
    int rows = 0;
    // A null handler marks the closing row and ends the walk. The null symbol in the other rows
    // tells a built-in from a function defined by a script.
    while (table[rows].handler) {
        EXPECT_EQ(table[rows].signatureLength, static_cast<int64_t>(std::strlen(table[rows].signature)));
        EXPECT_EQ(table[rows].symbol, nullptr);
        ++rows;
    }
    EXPECT_EQ(rows, kScriptBuiltinCount);
}

} // namespace

} // namespace amscriptbuiltinstest
