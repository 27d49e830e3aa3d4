/*
 * Checks the script machine by assembling instructions by hand, running them, and reading back
 * registers, context variables and log text, with no script source involved. A Machine ties the
 * key words, the context that holds code and registers, and an Assembler that appends to that
 * code. Instructions are emitted first, forward distances are patched next, and run executes the
 * result. Operators are driven by tables of cases, while branches, calls and object access use
 * small programs. Programs that loop, recurse or jump wildly are expected to end with a log
 * message, and two of those tests then run another section on the same context.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "AudioModulesFrame/script/AMM_ObjectProperty.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/AM_ScriptOpcodes.h"
#include "support/LogCapture.h"
#include "support/ScriptAssembler.h"

namespace amscriptmachinetest {

namespace {

using scriptasm::Assembler;

// The member order matters: the context takes the address of words and the assembler refers to the
// context, so destruction in reverse order keeps both valid long enough. f and i read separate
// register files, so F[1] and I[1] can hold unrelated values.
struct Machine {
    scriptasm::PlainKeyWords words;
    std::unique_ptr<AM_ScriptContext> context = std::make_unique<AM_ScriptContext>(&words);
    Assembler a{*context};
    float f(int r) { return context->F()[r]; }
    int32_t i(int r) { return context->I()[r]; }
};

// ---- two-operand families -----------------------------------------------------------------------

// One operator applied to registers 1 (left) and 2 (right); the result lands in register 1.
struct BinaryCase {
    // The operator's first id plus a variant, left operand named first: 0 float with float, 1 int
    // with int, 2 float with int, 3 int with float.
    int opcode;
    double left, right;
    double want; // for int forms the expected int
};

void PrintTo(const BinaryCase &c, std::ostream *os) {
    *os << scriptOpcode(c.opcode).mnemonic << " " << c.left << ", " << c.right;
}

class BinaryOperators : public ::testing::TestWithParam<BinaryCase> {};

// The left type decides both the arithmetic and the file that receives the result. In the FI form
// 2.5 * 3 is 7.5 in F[1], while in the IF form 3 * 2.9 first cuts 2.9 to 2 and gives 6 in I[1].
TEST_P(BinaryOperators, GiveTheDefinedResult) {
    const BinaryCase c = GetParam();
    // Two-operand ids run in groups of four counted from kOpMul, so the remainder is the variant
    // whatever the operator. A family that broke the grouping would load the wrong register file.
    const int variant = (c.opcode - kOpMul) % 4;
    const bool leftFloat = variant == kVariantFF || variant == kVariantFI;
    const bool rightFloat = variant == kVariantFF || variant == kVariantIF;
    Machine m;
    if (leftFloat)
        m.a.loadF(1, static_cast<float>(c.left));
    else
        m.a.loadI(1, static_cast<int32_t>(c.left));
    if (rightFloat)
        m.a.loadF(2, static_cast<float>(c.right));
    else
        m.a.loadI(2, static_cast<int32_t>(c.right));
    m.a.op(c.opcode, 1, 2);
    m.a.run();
    if (leftFloat) {
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(m.f(1)));
        else
            EXPECT_EQ(m.f(1), static_cast<float>(c.want));
    } else {
        EXPECT_EQ(m.i(1), static_cast<int32_t>(c.want));
    }
}

// As the right side of an int operation, not-a-number converts to 0, so 1 + kNaN stays 1. Floats
// beyond the int range stop at its ends, as 0 + 1e20 giving kIntMax shows, whereas int sums wrap:
// kIntMax + 1 gives kIntMin.
constexpr double kNaN = NAN;
constexpr double kIntMin = INT_MIN;
constexpr double kIntMax = INT_MAX;

// Float remainder works on ints, so 7.9 % 3 is 7 % 3 = 1 and not 1.9. Int division and remainder
// cut toward zero: -7 / 2 = -3 and -7 % 3 = -1. Shift counts wrap at 32, so 1 << 33 equals 1 << 1
// = 2. A right shift keeps the sign, so -16 >> 2 is -4.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, BinaryOperators,
    ::testing::Values(BinaryCase{kOpMul + 0, 1.5, 4, 6}, BinaryCase{kOpMul + 1, -3, 7, -21},
                      BinaryCase{kOpMul + 2, 2.5, 3, 7.5}, BinaryCase{kOpMul + 3, 3, 2.9, 6},
                      BinaryCase{kOpDiv + 0, 7, 2, 3.5}, BinaryCase{kOpDiv + 1, 7, 2, 3},
                      BinaryCase{kOpDiv + 1, -7, 2, -3}, BinaryCase{kOpDiv + 2, 7, 2, 3.5},
                      BinaryCase{kOpDiv + 3, 7, 2.9, 3}, BinaryCase{kOpMod + 0, 7.9, 3, 1},
                      BinaryCase{kOpMod + 1, -7, 3, -1}, BinaryCase{kOpMod + 1, 7, -3, 1},
                      BinaryCase{kOpAdd + 0, 0.25, 0.5, 0.75}, BinaryCase{kOpAdd + 1, 40, 2, 42},
                      BinaryCase{kOpAdd + 2, 0.5, 2, 2.5}, BinaryCase{kOpAdd + 3, 1, 2.9, 3},
                      BinaryCase{kOpSub + 0, 1, 0.25, 0.75}, BinaryCase{kOpSub + 1, 2, 5, -3},
                      BinaryCase{kOpSub + 3, 10, -2.5, 12}, BinaryCase{kOpShl + 1, 3, 4, 48},
                      BinaryCase{kOpShl + 1, 1, 33, 2}, BinaryCase{kOpShl + 0, 1.9, 3.5, 8},
                      BinaryCase{kOpShr + 1, -16, 2, -4}, BinaryCase{kOpShr + 2, 64, 3, 8}));

// A comparison leaves 1 or 0 in the left operand's register. Int against float cuts the right side
// first, so 1 < 1.9 becomes 1 < 1 and gives 0. Not-a-number compares equal to 1 here, contrary to
// IEEE rules, and a handler written with a plain C++ == would fail those rows.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, BinaryOperators,
    ::testing::Values(BinaryCase{kOpLess + 0, 1, 2, 1}, BinaryCase{kOpLess + 1, 2, 2, 0},
                      BinaryCase{kOpLess + 2, 1.5, 2, 1}, BinaryCase{kOpLess + 3, 1, 1.9, 0},
                      BinaryCase{kOpLessEqual + 1, 2, 2, 1}, BinaryCase{kOpGreater + 0, 3, 2, 1},
                      BinaryCase{kOpGreaterEqual + 1, 1, 2, 0}, BinaryCase{kOpEqual + 0, 0.5, 0.5, 1},
                      BinaryCase{kOpEqual + 0, kNaN, 1, 1}, BinaryCase{kOpNotEqual + 0, kNaN, 1, 0},
                      BinaryCase{kOpNotEqual + 1, 1, 2, 1}, BinaryCase{kOpEqual + 3, 2, 2.7, 1},
                      BinaryCase{kOpLess + 0, kNaN, 1, 0}));

// Float operands are cut to ints before the bit operators, so 6.9 | 3.2 is 6 | 3 = 7. In the
// logical operators not-a-number counts as false, and in the IF form 0 || 0.5 becomes 0 || 0 = 0.
INSTANTIATE_TEST_SUITE_P(
    BitsAndLogic, BinaryOperators,
    ::testing::Values(BinaryCase{kOpOr + 1, 6, 3, 7}, BinaryCase{kOpOr + 0, 6.9, 3.2, 7},
                      BinaryCase{kOpAnd + 1, 6, 3, 2}, BinaryCase{kOpXor + 1, 6, 3, 5},
                      BinaryCase{kOpXor + 2, 6.5, 3, 5}, BinaryCase{kOpLogicalAnd + 0, kNaN, 1, 0},
                      BinaryCase{kOpLogicalAnd + 1, 2, 3, 1}, BinaryCase{kOpLogicalOr + 0, 0, kNaN, 0},
                      BinaryCase{kOpLogicalOr + 1, 0, -4, 1}, BinaryCase{kOpLogicalOr + 3, 0, 0.5, 0}));

// Integer results C++ leaves undefined are defined here: they wrap, or give 0.
INSTANTIATE_TEST_SUITE_P(
    HostileIntegers, BinaryOperators,
    ::testing::Values(BinaryCase{kOpDiv + 1, 5, 0, 0}, BinaryCase{kOpDiv + 1, kIntMin, -1, kIntMin},
                      BinaryCase{kOpMod + 1, kIntMin, -1, 0}, BinaryCase{kOpMod + 1, 5, 0, 0},
                      BinaryCase{kOpDiv + 3, 5, 0.5, 0}, BinaryCase{kOpMod + 0, 5, 0, 0},
                      BinaryCase{kOpAdd + 1, kIntMax, 1, kIntMin},
                      BinaryCase{kOpSub + 1, kIntMin, 1, kIntMax}, BinaryCase{kOpMul + 1, 65536, 65536, 0},
                      BinaryCase{kOpShl + 1, -1, 31, kIntMin}, BinaryCase{kOpAdd + 3, 1, kNaN, 1},
                      BinaryCase{kOpAdd + 3, 0, 1e20, kIntMax}, BinaryCase{kOpAdd + 3, 0, -1e20, kIntMin},
                      BinaryCase{kOpDiv + 3, kIntMin, -1.0, kIntMin}));

// Compound assignments run the handler of their plain operator.
TEST(OpcodeTable, CompoundAssignmentsShareThePlainHandlers) {
    // The order follows the ids from kOpAddAssign upward, four variants to an operator: g = 2, v =
    // 1 compares kOpAddAssign + 9 with kOpMul + 1.
    const int plainOf[10] = {kOpAdd, kOpSub, kOpMul, kOpDiv, kOpMod, kOpAnd, kOpOr, kOpXor, kOpShl, kOpShr};
    for (int g = 0; g < 10; ++g)
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(scriptOpcode(kOpAddAssign + 4 * g + v).handler, scriptOpcode(plainOf[g] + v).handler);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(scriptOpcode(kOpAssign + v).handler, scriptOpcode(kOpCopyFF + v).handler);
        EXPECT_EQ(scriptOpcode(kOpPostInc + v).handler, scriptOpcode(kOpIncF + v).handler);
    }
}

TEST(OpcodeTable, RowsCarryTheirIdsKindsAndMnemonics) {
    for (int id = 0; id < kScriptOpcodeCount; ++id) {
        EXPECT_EQ(scriptOpcode(id).id, id);
        EXPECT_NE(scriptOpcode(id).handler, nullptr) << id;
        // The two ranges hold 80 and 44 rows, both multiples of the four variants; the ids 121 to
        // 124 between them must not be flagged.
        EXPECT_EQ(scriptOpcode(id).twoOperands, (id >= 41 && id <= 120) || (id >= 125 && id <= 168)) << id;
    }
    EXPECT_STREQ(scriptOpcode(0).mnemonic, "end of line");
    EXPECT_STREQ(scriptOpcode(46).mnemonic, "i/i");
    EXPECT_STREQ(scriptOpcode(173).mnemonic, "done");
    EXPECT_EQ(scriptOpcode(kOpMul).precedence, 5);
    EXPECT_EQ(scriptOpcode(kOpEqual).precedence, 8);
    EXPECT_EQ(scriptOpcode(kOpAssign).precedence, 12);
    EXPECT_EQ(scriptOpcode(kOpPostInc).precedence, 1);
}

// ---- one-register operations, copies ---------------------------------------------------------

struct UnaryCase {
    int opcode;
    double in, want;
};

class UnaryOperators : public ::testing::TestWithParam<UnaryCase> {};

TEST_P(UnaryOperators, GiveTheDefinedResult) {
    const UnaryCase c = GetParam();
    // Float and int forms alternate from kOpIncF on, so an even distance means the float register
    // file.
    const bool isFloat = (c.opcode - kOpIncF) % 2 == 0;
    Machine m;
    if (isFloat)
        m.a.loadF(3, static_cast<float>(c.in));
    else
        m.a.loadI(3, static_cast<int32_t>(c.in));
    m.a.op(c.opcode, 3).run();
    if (isFloat)
        EXPECT_EQ(m.f(3), static_cast<float>(c.want)) << scriptOpcode(c.opcode).mnemonic;
    else
        EXPECT_EQ(m.i(3), static_cast<int32_t>(c.want)) << scriptOpcode(c.opcode).mnemonic;
}

// Int steps and negation wrap: negating kIntMin gives kIntMin again, because 2147483648 has no int
// form. Bitwise not of a float cuts it first, so 5.7 becomes ~5 = -6, stored as a float.
INSTANTIATE_TEST_SUITE_P(Table, UnaryOperators,
                         ::testing::Values(UnaryCase{kOpIncF, 1.5, 2.5}, UnaryCase{kOpIncI, kIntMax, kIntMin},
                                           UnaryCase{kOpDecF, 0, -1}, UnaryCase{kOpDecI, kIntMin, kIntMax},
                                           UnaryCase{kOpNegF, 2, -2}, UnaryCase{kOpNegI, kIntMin, kIntMin},
                                           UnaryCase{kOpNegI, 5, -5}, UnaryCase{kOpNotF, 0, 1},
                                           UnaryCase{kOpNotF, 2.5, 0}, UnaryCase{kOpNotI, 0, 1},
                                           UnaryCase{kOpNotI, -3, 0}, UnaryCase{kOpBitNotF, 5.7, -6},
                                           UnaryCase{kOpBitNotI, 0, -1}));

TEST(Copies, ConvertBetweenTheRegisterFiles) {
    Machine m;
    m.a.loadF(1, -2.9f).loadI(2, 7).loadF(5, NAN);
    // The target comes first and the source second, and the letters follow the same order: CopyIF
    // 10, 1 puts F[1] into I[10], cutting -2.9 to -2.
    m.a.op(kOpCopyIF, 10, 1)
        .op(kOpCopyFI, 11, 2)
        .op(kOpCopyFF, 12, 1)
        .op(kOpCopyII, 13, 2)
        .op(kOpCopyIF, 14, 5);
    m.a.run();
    EXPECT_EQ(m.i(10), -2);
    EXPECT_EQ(m.f(11), 7.0f);
    EXPECT_EQ(m.f(12), -2.9f);
    EXPECT_EQ(m.i(13), 7);
    EXPECT_EQ(m.i(14), 0); // not a number converts to 0
}

TEST(NegateFloat, FlipsOnlyTheSignBit) {
    Machine m;
    m.a.loadF(0, 0.0f).op(kOpNegF, 0).run();
    // EXPECT_EQ takes 0.0 and -0.0 as equal, so the sign bit is read directly. Negation done as 0
    // - x would give +0 and fail.
    EXPECT_TRUE(std::signbit(m.f(0)));
}

// ---- variables and arrays -------------------------------------------------------------------

TEST(Variables, LoadsAndStoresReachTheContextValues) {
    Machine m;
    ScriptVariable *x = m.context->declareVariable("x", kScriptFloat, 0, 0);
    ScriptVariable *n = m.context->declareVariable("n", kScriptInt, 0, 0);
    ASSERT_TRUE(x && n);
    m.a.loadF(0, 2.5f).storeF(0, x->storage).loadI(0, 9).storeI(0, n->storage);
    // The slot travels in the immediate, the fourth argument of op. Loading into registers 4 and 5
    // rather than 0 keeps leftovers of the stores from passing as loaded values.
    m.a.op(kOpLoadF, 4, 0, x->storage).op(kOpLoadI, 5, 0, n->storage).run();
    EXPECT_EQ(m.context->floatVariable(x->storage), 2.5f);
    EXPECT_EQ(m.context->intVariable(n->storage), 9);
    EXPECT_EQ(m.f(4), 2.5f);
    EXPECT_EQ(m.i(5), 9);
}

TEST(Arrays, SubscriptsOutOfRangeReadZeroAndWriteNothing) {
    Machine m;
    ScriptVariable *a = m.context->declareVariable("a", kScriptFloat, 4, 0);
    ScriptVariable *b = m.context->declareVariable("b", kScriptInt, 4, 0);
    ASSERT_TRUE(a && b);
    // a[2] = 1.5; b[3] = 8; y = a[10]; a[-1] = 5; z = b[3]; b[4] = 1; w = a[2]
    m.a.loadF(0, 1.5f).loadI(1, 2).op(kOpStoreFElement, 0, 1, a->storage);
    m.a.loadI(0, 8).loadI(1, 3).op(kOpStoreIElement, 0, 1, b->storage);
    // F[6] starts at 99 so that the 0 expected later proves the load wrote a zero and was not
    // merely skipped.
    m.a.loadF(6, 99).loadI(1, 10).op(kOpLoadFElement, 6, 1, a->storage);
    m.a.loadF(0, 5).loadI(1, -1).op(kOpStoreFElement, 0, 1, a->storage);
    m.a.loadI(1, 3).op(kOpLoadIElement, 7, 1, b->storage);
    m.a.loadI(0, 1).loadI(1, 4).op(kOpStoreIElement, 0, 1, b->storage);
    m.a.loadI(1, 2).op(kOpLoadFElement, 8, 1, a->storage);
    // an array slot that was never created reads 0 as well
    m.a.loadF(9, 3).loadI(1, 0).op(kOpLoadFElement, 9, 1, 7).op(kOpStoreFElement, 0, 1, 15);
    m.a.run();
    int length = 0;
    const float *fa = m.context->floatArray(a->storage, &length);
    ASSERT_EQ(length, 4);
    // The store at -1 must neither wrap to the last element nor be clamped to the first; either
    // would leave 5 in this sum.
    EXPECT_EQ(fa[0] + fa[1] + fa[3], 0.0f);
    EXPECT_EQ(fa[2], 1.5f);
    EXPECT_EQ(m.f(6), 0.0f);
    EXPECT_EQ(m.i(7), 8);
    EXPECT_EQ(m.f(8), 1.5f);
    EXPECT_EQ(m.f(9), 0.0f);
}

TEST(Variables, SlotsOutsideTheTablesAreIgnored) {
    Machine m;
    m.a.loadF(0, 1).storeF(0, 300).storeF(0, -1).loadI(0, 1).storeI(0, 256).op(kOpLoadF, 2, 0, 1000);
    m.a.run();
    EXPECT_EQ(m.f(2), 0.0f);
}

// ---- branches and chains ----------------------------------------------------------------------

TEST(Branches, ConditionalsReadTheIntRegister) {
    for (int x : {0, 1}) {
        Machine m;
        ScriptVariable *y = m.context->declareVariable("y", kScriptInt, 0, 0);
        // if (x > 0) y = 1;  → cond in I[0]; branch-false over the body
        m.a.loadI(0, x).loadI(1, 0).op(kOpGreater + 1, 0, 1);
        // The branch is emitted before its target is known, so its index is kept for patching.
        // With x = 0 the comparison leaves 0 in I[0] and the branch skips the store; with x = 1
        // the body stores 1.
        const int branchAt = m.a.here();
        m.a.op(kOpBranchFalse, 0).eol();
        m.a.loadI(2, 1).storeI(2, y->storage).eol();
        // Distances count from the branch instruction itself, not from the one after it.
        m.context->code()[branchAt].immediate.bits = m.a.here() - branchAt;
        m.a.loadI(3, 42).eol(); // runs exactly once either way
        m.a.run();
        EXPECT_EQ(m.context->intVariable(y->storage), x) << "x = " << x;
        EXPECT_EQ(m.i(3), 42);
    }
}

TEST(Branches, ALoopCountsItsIterations) {
    Machine m;
    ScriptVariable *s = m.context->declareVariable("s", kScriptInt, 0, 0);
    // i = 0; loop: s = s + i; i++; if (i < 4) goto loop
    m.a.loadI(0, 0).eol();
    const int loop = m.a.here();
    m.a.op(kOpLoadI, 1, 0, s->storage).op(kOpAdd + 1, 1, 0).storeI(1, s->storage).eol();
    // A comparison overwrites its left register, so i is copied to I[3] first; comparing I[0]
    // directly would replace the counter with 1 or 0. When i reaches 4, 4 < 4 leaves 0 and the
    // loop ends with s = 6.
    m.a.op(kOpIncI, 0).loadI(2, 4).op(kOpCopyII, 3, 0).op(kOpLess + 1, 3, 2);
    m.a.branch(kOpBranchTrue, 3, loop).eol();
    m.a.run();
    EXPECT_EQ(m.context->intVariable(s->storage), 0 + 1 + 2 + 3);
}

TEST(Hostile, ALoopThatEndsChainsStopsAtTheChainLimitAndTheNextSectionRuns) {
    Machine m;
    const int loop = m.a.here();
    // Each pass ends a chain, so the chain limit is reached long before the instruction limit. The
    // distance is negative because here() is evaluated after the calls to its left have emitted
    // their instructions, an order C++17 guarantees; read earlier it would be 0 and the jump would
    // repeat itself.
    m.a.op(kOpIncI, 0).eol().op(kOpJump, 0, 0, loop - m.a.here());
    LogCapture log;
    m.a.run();
    EXPECT_TRUE(log.contains("stopped machine after 100000 instruction chains"));
    EXPECT_EQ(m.context->pointer(), m.context->codeLength());
    const int next = m.a.here();
    m.a.loadI(5, 77);
    m.a.run(next);
    EXPECT_EQ(m.i(5), 77);
}

TEST(Hostile, ALoopThatNeverEndsAChainStopsAtTheInstructionLimit) {
    Machine m;
    m.a.op(kOpJump, 0, 0, 0); // for(;;); — jumps to itself
    LogCapture log;
    m.a.run();
    EXPECT_TRUE(log.contains("stopped machine after 10000000 instructions"));
    // No end of line is reached, so the chain limit cannot catch this loop and the separate
    // instruction count has to.
    EXPECT_EQ(m.context->chainCount(), 0);
}

TEST(Hostile, AJumpOutOfTheCodeStopsTheMachine) {
    Machine m;
    m.a.loadI(0, 1).op(kOpJump, 0, 0, 40000).loadI(0, 2);
    LogCapture log;
    m.a.run();
    EXPECT_TRUE(log.contains("stopped machine after missing callback in -1"));
    EXPECT_EQ(m.i(0), 1);
}

TEST(Hostile, AnInstructionWithoutHandlerStopsTheMachine) {
    Machine m;
    m.a.loadI(0, 1).eol();
    // The opcode is an ordinary one but its handler pointer is null, which the machine has to
    // notice before calling through it.
    m.a.withHandler(kOpNop, nullptr, 0, 0, nullptr).loadI(0, 2).eol();
    LogCapture log;
    m.a.run();
    EXPECT_TRUE(log.contains("stopped machine after missing callback in 2"));
    EXPECT_EQ(m.i(0), 1);
}

// ---- script function calls ----------------------------------------------------------------------

// float sq(float v) { return v * v; } compiled as: jump over; body; RTS.
struct SquareFunction {
    AM_Symbol *symbol;
    ScriptVariable *v;
};

// Emits the function at the current end of the code and registers a symbol whose entry is the
// first instruction of the body. The leading jump lets a run from 0 pass over it. The parameter is
// an ordinary context variable, and the body leaves v * v in F[0], from where the call fetches its
// result.
SquareFunction defineSquare(Machine &m) {
    ScriptVariable *v = m.context->declareVariable("v", kScriptFloat, 0, 0);
    const int jumpAt = m.a.here();
    m.a.op(kOpJump).eol();
    auto *symbol = new AM_Symbol("sq", m.a.here(), 'F');
    symbol->addParameter('F', v);
    m.words.addSymbol(symbol);
    m.a.op(kOpLoadF, 0, 0, v->storage).op(kOpLoadF, 1, 0, v->storage).op(kOpMul, 0, 1).eol();
    m.a.op(kOpRTS);
    m.context->code()[jumpAt].immediate.bits = m.a.here() - jumpAt;
    return {symbol, v};
}

TEST(Calls, LiveRegistersKeepTheirValuesAcrossACall) {
    Machine m;
    SquareFunction sq = defineSquare(m);
    const ScriptFunctionInfo *info = m.words.findFunction("sq");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->symbol, sq.symbol);
    // y = (x + 0.5) * sq(2) with x = 1: (x + 0.5) waits in F[0], the argument goes to F[1]
    m.context->floatValues()[sq.v->storage] = -7.0f; // the parameter's value outside the call
    const int start = m.a.here();
    m.a.loadF(0, 1.0f).loadF(2, 0.5f).op(kOpAdd, 0, 2).loadF(1, 2.0f);
    // The argument is taken from F[1] and the result comes back there. The body itself uses F[0]
    // and F[1], so the waiting 1.5 survives only because the call restores it; the product is then
    // 1.5 * 4 = 6.
    m.a.withHandler(kOpCallF, info->handler, 1, 0, info->symbol).op(kOpMul, 0, 1).eol();
    m.a.run(0);
    (void)start;
    EXPECT_EQ(m.f(0), 6.0f);
    // The call writes 2 into v and has to put -7 back on return, since the parameter has a single
    // slot that nested calls would share.
    EXPECT_EQ(m.context->floatVariable(sq.v->storage), -7.0f);
}

TEST(Calls, AFunctionWhoseBranchLandsOnItsRTSReturns) {
    Machine m;
    ScriptVariable *p = m.context->declareVariable("p", kScriptInt, 0, 0);
    const int jumpAt = m.a.here();
    m.a.op(kOpJump).eol();
    auto *symbol = new AM_Symbol("f", m.a.here(), 'I');
    symbol->addParameter('I', p);
    m.words.addSymbol(symbol);
    // if (p) p = 5;  — the branch over the body lands on the RTS
    m.a.op(kOpLoadI, 0, 0, p->storage);
    const int branchAt = m.a.here();
    m.a.op(kOpBranchFalse, 0).eol().loadI(0, 5).eol();
    m.context->code()[branchAt].immediate.bits = m.a.here() - branchAt;
    m.a.op(kOpRTS);
    m.context->code()[jumpAt].immediate.bits = m.a.here() - jumpAt;
    // The int arguments start at I[3], so p receives 0 and the branch goes straight to the RTS,
    // skipping the end of line before it. I[0] still holds 0 there and returns in I[3]; I[9] shows
    // that the caller went on.
    m.a.loadI(3, 0).withHandler(kOpCallI, &AM_ScriptContext::callFunction, 0, 3, symbol).loadI(9, 1).eol();
    LogCapture log;
    m.a.run(0);
    EXPECT_EQ(m.i(9), 1);
    EXPECT_EQ(m.i(3), 0); // register 0 held the condition 0
    EXPECT_FALSE(log.contains("stopped machine"));
}

// The body calls itself before it can reach its RTS, so the depth grows until the limit cuts it
// off. The abandoned calls must leave nothing behind that hinders a later run.
TEST(Hostile, UnboundedRecursionStopsWithAMessage) {
    Machine m;
    ScriptVariable *v = m.context->declareVariable("v", kScriptFloat, 0, 0);
    const int jumpAt = m.a.here();
    m.a.op(kOpJump).eol();
    auto *symbol = new AM_Symbol("f", m.a.here(), 'F');
    symbol->addParameter('F', v);
    m.words.addSymbol(symbol);
    // float f(float v) { return f(v); }
    m.a.op(kOpLoadF, 0, 0, v->storage)
        .withHandler(kOpCallF, &AM_ScriptContext::callFunction, 0, 0, symbol)
        .eol();
    m.a.op(kOpRTS);
    m.context->code()[jumpAt].immediate.bits = m.a.here() - jumpAt;
    m.a.loadF(0, 1.0f).withHandler(kOpCallF, &AM_ScriptContext::callFunction, 0, 0, symbol).eol();
    LogCapture log;
    m.a.run(0);
    EXPECT_TRUE(log.contains("returning from function after 256 nested calls"));
    // the next section still runs
    const int next = m.a.here();
    m.a.loadI(4, 3);
    m.a.run(next);
    EXPECT_EQ(m.i(4), 3);
}

TEST(Hostile, ABadParameterLetterIsReportedOnExecution) {
    Machine m;
    // Entry 0 is the RTS emitted below, which is why the run starts behind it. Nothing before the
    // call rejects the letter 'C', so the report has to come from the call itself.
    auto *symbol = new AM_Symbol("s", 0, 'C');
    symbol->addParameter('C', nullptr);
    m.words.addSymbol(symbol);
    m.a.op(kOpRTS);
    const int start = m.a.here();
    m.a.withHandler(kOpCallF, &AM_ScriptContext::callFunction, 0, 0, symbol).eol();
    LogCapture log;
    m.a.run(start);
    EXPECT_TRUE(log.contains("ERROR: unknown ObjFunc Attribute 'C' on execution"));
}

TEST(Hostile, HighRegisterNumbersStayInsideTheRegisterFiles) {
    Machine m;
    const ScriptFunctionInfo *info = m.words.findFunction("paramTest");
    ASSERT_NE(info, nullptr);
    // Both register bases are 255, so whatever the call addresses upward from them has to be kept
    // within the files. I[255] must still be 1 afterwards for the addition to give 2.
    m.a.loadF(255, 4.0f).loadI(255, 1).withHandler(kOpCallF, info->handler, 255, 255, nullptr);
    m.a.op(kOpAdd + 1, 255, 255).run();
    EXPECT_EQ(m.f(255), 4.0f);
    EXPECT_EQ(m.i(255), 2);
}

// ---- object access ------------------------------------------------------------------------------

class RecordingProperty : public AMM_ObjectProperty {
  public:
    int32_t getInt() override { return 10 * subscripts[0] + subscripts[1]; }
    float getFloat() override { return 0.5f + subscripts[0]; }
    void setInt(int32_t inValue) override { lastInt = inValue; }
    void setFloat(float inValue) override { lastFloat = inValue; }
    int32_t lastInt = 0;
    float lastFloat = 0;
};

class SumMethod : public AMM_ObjectMethod {
  public:
    explicit SumMethod(const char *inSignature) : AMM_ObjectMethod(inSignature) {}
    // The first letter of the signature is the return type, so arguments start at index 1 and
    // share their index with their letter.
    int32_t callInt(AM_ScriptContext *) override { return args[1].asInt + args[2].asInt + subscripts[0]; }
    float callFloat(AM_ScriptContext *) override {
        return args[1].asFloat + static_cast<float>(args[2].asInt);
    }
};

TEST(Objects, PropertiesTakeTheirSubscriptsFromTheRegisters) {
    Machine m;
    auto *p = new RecordingProperty;
    m.words.addAccessor(p);
    // Filling the bytes with 0xFF makes the entries -1, which stands for no subscript; the next
    // two lines then assign registers 7 and 8. With 3 and the cut value 4 in them, getInt gives 10
    // * 3 + 4 = 34.
    std::memset(p->subscriptRegisters, -1, sizeof p->subscriptRegisters);
    p->subscriptRegisters[0] = 7;
    p->subscriptRegisters[1] = 8;
    m.a.loadI(7, 3).loadI(8, 0x10004); // only the low 16 bits count
    m.a.withHandler(kOpLoadObjI, scriptOpcode(kOpLoadObjI).handler, 1, 0, p);
    m.a.withHandler(kOpLoadObjF, scriptOpcode(kOpLoadObjF).handler, 2, 0, p);
    m.a.loadF(3, 2.25f).withHandler(kOpStoreObjF, scriptOpcode(kOpStoreObjF).handler, 3, 0, p);
    m.a.loadI(4, -9).withHandler(kOpStoreObjI, scriptOpcode(kOpStoreObjI).handler, 4, 0, p);
    m.a.run();
    EXPECT_EQ(m.i(1), 34);
    EXPECT_EQ(m.f(2), 3.5f);
    EXPECT_EQ(p->lastFloat, 2.25f);
    EXPECT_EQ(p->lastInt, -9);
}

TEST(Objects, MethodCallsFillTheirArgumentSlotsInSignatureOrder) {
    Machine m;
    auto *intMethod = new SumMethod("IIi");
    auto *floatMethod = new SumMethod("FFI");
    m.words.addAccessor(intMethod);
    m.words.addAccessor(floatMethod);
    std::memset(intMethod->subscriptRegisters, -1, sizeof intMethod->subscriptRegisters);
    std::memset(floatMethod->subscriptRegisters, -1, sizeof floatMethod->subscriptRegisters);
    intMethod->subscriptRegisters[0] = 9;
    m.a.loadI(9, 100).loadI(4, 20).loadI(5, 3);
    // Int and float arguments are counted up separately from their own bases. IIi takes I[4] = 20
    // and I[5] = 3, adds the subscript 100 from I[9], and returns 123 in I[4], over its first
    // argument. FFI below takes F[2] and I[6] and returns 1.5 + 2 = 3.5 in F[2].
    m.a.withHandler(kOpCallObjI, &inst_objectFunc, 0, 4, intMethod);
    m.a.loadF(2, 1.5f).loadI(6, 2).withHandler(kOpCallObjF, &inst_objectFunc, 2, 6, floatMethod);
    LogCapture log;
    m.a.run();
    EXPECT_EQ(m.i(4), 123);
    EXPECT_EQ(m.f(2), 3.5f);
    EXPECT_TRUE(log.contains("exectuting inst_objectFunc f: 0, i: 4, mode = 'I'"));
}

TEST(Objects, AMethodWithAnUnknownLetterIsReported) {
    Machine m;
    // 'I' is the return letter, so 'X' stands in the place of the first argument. Constructing the
    // method accepts it, and the call reports it.
    auto *method = new SumMethod("IX");
    m.words.addAccessor(method);
    std::memset(method->subscriptRegisters, -1, sizeof method->subscriptRegisters);
    m.a.withHandler(kOpCallObjI, &inst_objectFunc, 0, 0, method);
    LogCapture log;
    m.a.run();
    EXPECT_TRUE(log.contains("ERROR: unknown ObjFunc Attribute 'X' on execution"));
}

} // namespace

} // namespace amscriptmachinetest
