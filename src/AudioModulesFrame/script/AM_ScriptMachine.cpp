// The script machine's handlers and its opcode table. The machine dispatches in a loop: a handler
// returns "next" after moving the pointer, or ends the chain, so a long chain never grows the
// stack. Integer arithmetic wraps, and every conversion and division has a defined result, since
// the operands come from presets.

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "AudioModulesFrame/script/AMM_ObjectProperty.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/AM_ScriptOpcodes.h"
#include "foundation/AM_STD.h"

namespace {

// Float to int toward zero; NaN gives 0 and values beyond the int range saturate.
int32_t toInt(float x) {
    // NaN has to be caught first: it fails both range tests below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(x))
        return 0;
    // 2147483648.0f is 2^31 exactly, while INT32_MAX itself has no float of its own. The largest
    // float below the bound is 2147483520, which the cast can still hold.
    if (x >= 2147483648.0f)
        return INT32_MAX;
    // -2^31 is itself a valid int, so taking it here gives the same result as the cast would.
    // Anything lower saturates to it.
    if (x <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Reads the 32 bits as two's complement, so 0xFFFFFFFF becomes -1. The helpers below calculate in
// unsigned, where overflow is defined, and come back through here.
int32_t wrap(uint32_t x) {
    return static_cast<int32_t>(x);
}
// INT32_MAX + 1 gives INT32_MIN. A plain signed sum would be undefined there, and the compiler
// could assume it does not happen.
int32_t addWrap(int32_t a, int32_t b) {
    return wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t subWrap(int32_t a, int32_t b) {
    return wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// The low 32 bits of a product are the same for signed and unsigned factors: -2 * 3 is 0xFFFFFFFE
// * 3, whose low half 0xFFFFFFFA reads back as -6.
int32_t mulWrap(int32_t a, int32_t b) {
    return wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Division by 0 gives 0; INT_MIN / -1 wraps to INT_MIN (its remainder is 0).
int32_t divSafe(int32_t a, int32_t b) {
    // The quotient INT_MIN / -1 does not fit an int and would be undefined, so a divisor of -1
    // becomes a wrapping negation. The remaining quotients truncate toward zero: -7 / 2 is -3.
    return b == 0 ? 0 : (b == -1 ? subWrap(0, a) : a / b);
}
int32_t modSafe(int32_t a, int32_t b) {
    // The remainder by -1 is 0 for every dividend, so the shortcut is exact and avoids the
    // undefined INT_MIN % -1. Otherwise the sign follows the dividend: -7 mod 3 is -1.
    return (b == 0 || b == -1) ? 0 : a % b;
}
int32_t shlInt(int32_t a, int32_t b) {
    // The mask keeps the count in 0 to 31, since a shift by 32 or more, or by a negative count, is
    // undefined. A count of 33 therefore shifts by 1, and -1 shifts by 31.
    return wrap(static_cast<uint32_t>(a) << (b & 31));
}
int32_t shrInt(int32_t a, int32_t b) {
    // The left operand stays signed, so the sign bit is copied in and the result rounds down: -8
    // >> 1 is -4 and -1 >> 1 stays -1, where a division by 2 would give 0.
    return a >> (b & 31);
}
// NaN counts as false. It needs its own test because NaN != 0 holds.
bool truth(float x) {
    return x != 0.0f && !std::isnan(x);
}
// Float results of comparisons stay in the float registers as exactly 1 or 0. The branch handlers
// test an int register, so such a flag has to be copied into one before a branch can use it.
float flag(bool b) {
    return b ? 1.0f : 0.0f;
}

// Pattern for the operator types down to LogicalOr: f serves a float left operand and i an int
// one. The opXX templates bring the right operand to the left one's type before they call in, so
// neither function sees mixed types.
struct Mul {
    static float f(float a, float b) { return a * b; }
    static int32_t i(int32_t a, int32_t b) { return mulWrap(a, b); }
};
struct Div {
    // Has no guard for 0: under IEEE rules x / 0 is an infinity and 0 / 0 is NaN, unlike the
    // integer form, which gives 0. If the value is later turned into an int, toInt saturates the
    // infinity and makes NaN 0.
    static float f(float a, float b) { return a / b; }
    static int32_t i(int32_t a, int32_t b) { return divSafe(a, b); }
};
struct Mod {
    // This is an integer remainder, not fmod: both sides lose their fraction first. 7.9 mod 3.5 is
    // 7 mod 3, so 1, and a divisor of 0.5 becomes 0 and gives 0.
    static float f(float a, float b) { return static_cast<float>(modSafe(toInt(a), toInt(b))); }
    static int32_t i(int32_t a, int32_t b) { return modSafe(a, b); }
};
struct Add {
    static float f(float a, float b) { return a + b; }
    static int32_t i(int32_t a, int32_t b) { return addWrap(a, b); }
};
struct Sub {
    static float f(float a, float b) { return a - b; }
    static int32_t i(int32_t a, int32_t b) { return subWrap(a, b); }
};
struct Shl {
    // Both sides drop their fraction before the shift, so 3.7 << 1 is 6.
    static float f(float a, float b) { return static_cast<float>(shlInt(toInt(a), toInt(b))); }
    static int32_t i(int32_t a, int32_t b) { return shlInt(a, b); }
};
struct Shr {
    static float f(float a, float b) { return static_cast<float>(shrInt(toInt(a), toInt(b))); }
    static int32_t i(int32_t a, int32_t b) { return shrInt(a, b); }
};
struct Less {
    // With NaN on either side this gives 0, as do the other three ordering comparisons, in
    // contrast to Equal below.
    static float f(float a, float b) { return flag(a < b); }
    static int32_t i(int32_t a, int32_t b) { return a < b; }
};
struct LessEqual {
    static float f(float a, float b) { return flag(a <= b); }
    static int32_t i(int32_t a, int32_t b) { return a <= b; }
};
struct Greater {
    static float f(float a, float b) { return flag(a > b); }
    static int32_t i(int32_t a, int32_t b) { return a > b; }
};
struct GreaterEqual {
    static float f(float a, float b) { return flag(a >= b); }
    static int32_t i(int32_t a, int32_t b) { return a >= b; }
};
// A float "==" also holds when either side is not a number, and "!=" then does not.
struct Equal {
    static float f(float a, float b) { return flag(std::isnan(a) || std::isnan(b) || a == b); }
    static int32_t i(int32_t a, int32_t b) { return a == b; }
};
struct NotEqual {
    // Derived from Equal so that the two stay exact opposites, NaN included. This works because
    // flag returns nothing but 0 or 1.
    static float f(float a, float b) { return 1.0f - Equal::f(a, b); }
    static int32_t i(int32_t a, int32_t b) { return a != b; }
};
struct And {
    // Bit operations on floats work on the truncated integers, not on the bits of the float
    // format: 6.9 & 3.2 is 6 & 3, so 2.
    static float f(float a, float b) { return static_cast<float>(toInt(a) & toInt(b)); }
    static int32_t i(int32_t a, int32_t b) { return a & b; }
};
struct Xor {
    static float f(float a, float b) { return static_cast<float>(toInt(a) ^ toInt(b)); }
    static int32_t i(int32_t a, int32_t b) { return a ^ b; }
};
struct Or {
    // The result goes back into a float with 24 significant bits, so large values round: 16777216
    // | 1 is 16777217 as an int but is stored as 16777216.
    static float f(float a, float b) { return static_cast<float>(toInt(a) | toInt(b)); }
    static int32_t i(int32_t a, int32_t b) { return a | b; }
};
struct LogicalAnd {
    // Both operands already sit in registers when the handler runs, so && here skips no
    // evaluation. It just combines two finished values.
    static float f(float a, float b) { return flag(truth(a) && truth(b)); }
    static int32_t i(int32_t a, int32_t b) { return a != 0 && b != 0; }
};
struct LogicalOr {
    static float f(float a, float b) { return flag(truth(a) || truth(b)); }
    static int32_t i(int32_t a, int32_t b) { return a != 0 || b != 0; }
};

// Common ending of the handlers that fall through to the following instruction. It moves the
// pointer that instruction() depends on, so a handler must have finished with c.instruction()
// before calling it.
ScriptStep advance(AM_ScriptContext &c) {
    c.setPointer(c.pointer() + 1);
    return ScriptStep::next;
}

// Two-address form: register A is both the left operand and the destination, and register B is
// left unchanged unless it is the same register. A value of A that is needed later must be copied
// beforehand.
template <class Op> ScriptStep opFF(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.F()[in.A] = Op::f(c.F()[in.A], c.F()[in.B]);
    return advance(c);
}
template <class Op> ScriptStep opII(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.I()[in.A] = Op::i(c.I()[in.A], c.I()[in.B]);
    return advance(c);
}
// The left operand decides the type of the result. Here the int on the right becomes a float,
// which rounds for magnitudes above 2^24.
template <class Op> ScriptStep opFI(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.F()[in.A] = Op::f(c.F()[in.A], static_cast<float>(c.I()[in.B]));
    return advance(c);
}
// The float on the right is truncated before the operation, not after it. So 5 * 0.5 becomes 5 * 0
// and gives 0, and 1 < 1.5 becomes 1 < 1 and is false.
template <class Op> ScriptStep opIF(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.I()[in.A] = Op::i(c.I()[in.A], toInt(c.F()[in.B]));
    return advance(c);
}

// ---- control ----
ScriptStep nop(AM_ScriptContext &c) {
    return advance(c);
}
ScriptStep jump(AM_ScriptContext &c) {
    // The distance counts from the jump's own index, not from the instruction behind it: 3 at
    // pointer 10 leads to 13, -4 leads to 6, and 0 would land on the jump again.
    const int64_t target = c.pointer() + c.instruction().immediate.bits;
    // Outside the code area the run loop finds no handler and stops with its message.
    c.setPointer(target < 0 || target >= AM_ScriptContext::kCodeSize ? -1 : static_cast<int>(target));
    // The pointer is already final here, so advance must not be called as well; it would skip the
    // first instruction at the target.
    return ScriptStep::next;
}
// Tests an int register. When the branch is taken, jump reads the distance from the same
// instruction, which works because the pointer has not moved yet.
ScriptStep branchTrue(AM_ScriptContext &c) {
    return c.I()[c.instruction().A] != 0 ? jump(c) : advance(c);
}
ScriptStep branchFalse(AM_ScriptContext &c) {
    return c.I()[c.instruction().A] == 0 ? jump(c) : advance(c);
}

// ---- loads and stores ----
ScriptStep loadF(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    // The immediate is a variable slot here. The load goes through the context's accessor, while
    // storeF writes the value array directly and so checks the slot itself.
    c.F()[in.A] = c.floatVariable(static_cast<int>(in.immediate.bits));
    return advance(c);
}
ScriptStep loadI(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.I()[in.A] = c.intVariable(static_cast<int>(in.immediate.bits));
    return advance(c);
}
ScriptStep loadFElement(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    int length = 0;
    // A slot that is out of range or empty gives null, which the test below turns into a read of
    // 0.
    const float *array = c.floatArray(static_cast<int>(in.immediate.bits), &length);
    const int32_t k = c.I()[in.B];
    // An index outside the array reads as 0 and the script goes on. The lower bound needs its own
    // test because k is signed and may come from any script arithmetic.
    c.F()[in.A] = array && k >= 0 && k < length ? array[k] : 0.0f;
    return advance(c);
}
ScriptStep loadIElement(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    int length = 0;
    const int32_t *array = c.intArray(static_cast<int>(in.immediate.bits), &length);
    const int32_t k = c.I()[in.B];
    // The index was copied into k before this write, so A and B may name the same int register, as
    // when an index is replaced by the element it selects.
    c.I()[in.A] = array && k >= 0 && k < length ? array[k] : 0;
    return advance(c);
}
ScriptStep loadFConst(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    // The immediate holds the constant itself. The same field is a slot number, a jump distance or
    // an object pointer for other opcodes, so the opcode alone tells which member may be read.
    c.F()[in.A] = in.immediate.asFloat;
    return advance(c);
}
ScriptStep loadIConst(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.I()[in.A] = in.immediate.asInt;
    return advance(c);
}
ScriptStep storeF(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    // Checks the immediate at its full width before indexing. Narrowing it to an int first could
    // bring a large value back into range. A store outside the file is dropped silently.
    if (in.immediate.bits >= 0 && in.immediate.bits < AM_ScriptContext::kFloatVariables)
        c.floatValues()[in.immediate.bits] = c.F()[in.A];
    return advance(c);
}
ScriptStep storeI(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    if (in.immediate.bits >= 0 && in.immediate.bits < AM_ScriptContext::kIntVariables)
        c.intValues()[in.immediate.bits] = c.I()[in.A];
    return advance(c);
}
ScriptStep storeFElement(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    int length = 0;
    float *array = c.floatArray(static_cast<int>(in.immediate.bits), &length);
    const int32_t k = c.I()[in.B];
    // Register A holds the value and B the index. A write outside the array is dropped: the array
    // does not grow, and the script is not stopped.
    if (array && k >= 0 && k < length)
        array[k] = c.F()[in.A];
    return advance(c);
}
ScriptStep storeIElement(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    int length = 0;
    int32_t *array = c.intArray(static_cast<int>(in.immediate.bits), &length);
    const int32_t k = c.I()[in.B];
    if (array && k >= 0 && k < length)
        array[k] = c.I()[in.A];
    return advance(c);
}

// Each subscript slot takes the low 16 bits of its register; -1 marks a segment without one.
void fillSubscripts(AM_ScriptContext &c, AMM_ObjectAccessor &ioAccessor) {
    for (int k = 0; k < AMM_ObjectAccessor::kMaxSubscripts; ++k) {
        // A slot without a register keeps the subscript it already has.
        if (ioAccessor.subscriptRegisters[k] == -1)
            continue;
        // The cast turns a negative stored number back into the register it stands for, -56 into
        // 200, and keeps the index in 0 to 255, inside the register file.
        const int reg = static_cast<uint8_t>(ioAccessor.subscriptRegisters[k]);
        // Values wrap at 16 bits instead of saturating: 65536 becomes 0, 65535 becomes -1 and
        // 40000 becomes -25536. The property or method therefore has to cope with negative
        // subscripts.
        ioAccessor.subscripts[k] = static_cast<int16_t>(static_cast<uint16_t>(c.I()[reg] & 0xFFFF));
    }
}

// The cast is unchecked. Just the opcode says that the immediate points to a property;
// inst_objectFunc reads the same field as a method. Code that emits an object load or store must
// put a property pointer or null there.
AMM_ObjectProperty *propertyOf(AM_ScriptContext &c) {
    return static_cast<AMM_ObjectProperty *>(c.instruction().immediate.asPointer);
}
ScriptStep loadObjF(AM_ScriptContext &c) {
    AMM_ObjectProperty *p = propertyOf(c);
    float value = 0.0f;
    if (p) {
        // The subscripts live in the property object, not in the instruction, so they are filled
        // again on each execution, before the access. In a loop the registers may have changed
        // since the last pass.
        fillSubscripts(c, *p);
        value = p->getFloat();
    }
    // The instruction is looked up again after the getter has run, so this relies on the getter
    // leaving the context's pointer where it was. Without a property the register is set to 0
    // rather than keeping its old value.
    c.F()[c.instruction().A] = value;
    return advance(c);
}
ScriptStep loadObjI(AM_ScriptContext &c) {
    AMM_ObjectProperty *p = propertyOf(c);
    int32_t value = 0;
    if (p) {
        fillSubscripts(c, *p);
        value = p->getInt();
    }
    c.I()[c.instruction().A] = value;
    return advance(c);
}
ScriptStep storeObjF(AM_ScriptContext &c) {
    // A store without a property does nothing, and the chain continues.
    if (AMM_ObjectProperty *p = propertyOf(c)) {
        fillSubscripts(c, *p);
        p->setFloat(c.F()[c.instruction().A]);
    }
    return advance(c);
}
ScriptStep storeObjI(AM_ScriptContext &c) {
    if (AMM_ObjectProperty *p = propertyOf(c)) {
        fillSubscripts(c, *p);
        p->setInt(c.I()[c.instruction().A]);
    }
    return advance(c);
}

// ---- one-register operations ----
ScriptStep incF(AM_ScriptContext &c) {
    // From 16777216 upward, adding 1 no longer changes a float under the usual rounding, so a
    // float loop counter can stand still there. The int form below wraps instead.
    c.F()[c.instruction().A] += 1.0f;
    return advance(c);
}
ScriptStep incI(AM_ScriptContext &c) {
    int32_t &r = c.I()[c.instruction().A];
    r = addWrap(r, 1);
    return advance(c);
}
ScriptStep decF(AM_ScriptContext &c) {
    c.F()[c.instruction().A] -= 1.0f;
    return advance(c);
}
ScriptStep decI(AM_ScriptContext &c) {
    int32_t &r = c.I()[c.instruction().A];
    r = subWrap(r, 1);
    return advance(c);
}
ScriptStep negF(AM_ScriptContext &c) {
    float &r = c.F()[c.instruction().A];
    // Flips just the sign bit, so 0 becomes -0, which 0 - r would not give, and a NaN stays a NaN.
    r = std::bit_cast<float>(std::bit_cast<uint32_t>(r) ^ 0x80000000u);
    return advance(c);
}
ScriptStep negI(AM_ScriptContext &c) {
    int32_t &r = c.I()[c.instruction().A];
    // INT_MIN has no positive counterpart and stays INT_MIN.
    r = subWrap(0, r);
    return advance(c);
}
ScriptStep notF(AM_ScriptContext &c) {
    float &r = c.F()[c.instruction().A];
    // Both 0 and -0 give 1. NaN compares unequal to 0 and gives 0.
    r = flag(r == 0.0f);
    return advance(c);
}
ScriptStep notI(AM_ScriptContext &c) {
    int32_t &r = c.I()[c.instruction().A];
    r = r == 0;
    return advance(c);
}
ScriptStep bitNotF(AM_ScriptContext &c) {
    float &r = c.F()[c.instruction().A];
    // Works on the truncated integer: ~5.7 is ~5, so -6. Large results round when they go back
    // into the float.
    r = static_cast<float>(~toInt(r));
    return advance(c);
}
ScriptStep bitNotI(AM_ScriptContext &c) {
    int32_t &r = c.I()[c.instruction().A];
    r = ~r;
    return advance(c);
}
// A is the destination and B the source in the four copy handlers. They serve both the register
// moves at 37 to 40 and the plain assignments at 125 to 128.
ScriptStep copyFF(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.F()[in.A] = c.F()[in.B];
    return advance(c);
}
ScriptStep copyII(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.I()[in.A] = c.I()[in.B];
    return advance(c);
}
ScriptStep copyFI(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.F()[in.A] = static_cast<float>(c.I()[in.B]);
    return advance(c);
}
ScriptStep copyIF(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    // Truncates toward zero through toInt, so -2.9 becomes -2 and an out-of-range value saturates,
    // where the plain cast would be undefined.
    c.I()[in.A] = toInt(c.F()[in.B]);
    return advance(c);
}

// ---- the table ----
constexpr const char kMnemonics[kScriptOpcodeCount][32] = {"end of line",
                                                           "stop",
                                                           "nop",
                                                           "Jump",
                                                           "branch",
                                                           "branch equal/true",
                                                           "branch not equal/false",
                                                           "JSR",
                                                           "RTS",
                                                           "Load f",
                                                           "Load I",
                                                           "Load f[i]",
                                                           "Load i[i]",
                                                           "Load #f",
                                                           "Load #i",
                                                           "Load Obj f",
                                                           "Load Obj I",
                                                           "Store f",
                                                           "Store i",
                                                           "Store f[i]",
                                                           "Store i[i]",
                                                           "Store Obj f",
                                                           "Store Obj i",
                                                           "ix->ix(result)",
                                                           "ix->ix(result(ix))",
                                                           "++f",
                                                           "++i",
                                                           "--f",
                                                           "--i",
                                                           "-f",
                                                           "-i",
                                                           "!f",
                                                           "!i",
                                                           "~f",
                                                           "~i",
                                                           "&f[0]->ix",
                                                           "&i[0]->ix",
                                                           "f<-f",
                                                           "i<-i",
                                                           "f<-i",
                                                           "i<-f",
                                                           "f*f",
                                                           "i*i",
                                                           "f*i",
                                                           "i*f",
                                                           "f/f",
                                                           "i/i",
                                                           "f/i",
                                                           "i/f",
                                                           "f mod f",
                                                           "i mod i",
                                                           "f mod i",
                                                           "i mod f",
                                                           "f+f",
                                                           "i+i",
                                                           "f+i",
                                                           "i+f",
                                                           "f-f",
                                                           "i-i",
                                                           "f-i",
                                                           "i-f",
                                                           "f << f",
                                                           "i << i",
                                                           "f << i",
                                                           "i << f",
                                                           "f >> f",
                                                           "i >> i",
                                                           "f >> i",
                                                           "i >> f",
                                                           "f < f",
                                                           "i < i",
                                                           "f < i",
                                                           "i < f",
                                                           "f <= f",
                                                           "i <= i",
                                                           "f <= i",
                                                           "i <= f",
                                                           "f > f",
                                                           "i > i",
                                                           "f > i",
                                                           "i > f",
                                                           "f >= f",
                                                           "i >= i",
                                                           "f >= i",
                                                           "i >= f",
                                                           "f == f",
                                                           "i == i",
                                                           "f == i",
                                                           "i == f",
                                                           "f != f",
                                                           "i != i",
                                                           "f != i",
                                                           "i != f",
                                                           "f & f",
                                                           "i & i",
                                                           "f & i",
                                                           "i & f",
                                                           "f ^ f",
                                                           "i ^ i",
                                                           "f ^ i",
                                                           "i ^ f",
                                                           "f | f",
                                                           "i | i",
                                                           "f | i",
                                                           "i | f",
                                                           "f && f",
                                                           "i && i",
                                                           "f && i",
                                                           "i && f",
                                                           "f || f",
                                                           "i || i",
                                                           "f || i",
                                                           "i || f",
                                                           "f ? f",
                                                           "i ? i",
                                                           "f ? i",
                                                           "i ? f",
                                                           "f : f",
                                                           "i : i",
                                                           "f : i",
                                                           "i : f",
                                                           "f ++",
                                                           "i ++",
                                                           "f --",
                                                           "i --",
                                                           "f = f",
                                                           "i = i",
                                                           "f = i",
                                                           "i = f",
                                                           "f += f",
                                                           "i += i",
                                                           "f += i",
                                                           "i += f",
                                                           "f -= f",
                                                           "i -= i",
                                                           "f -= i",
                                                           "i -= f",
                                                           "f *= f",
                                                           "i *= i",
                                                           "f *= i",
                                                           "i *= f",
                                                           "f /= f",
                                                           "i /= i",
                                                           "f /= i",
                                                           "i /= f",
                                                           "f mod= f",
                                                           "i mod= i",
                                                           "f mod= i",
                                                           "i mod= f",
                                                           "f &= f",
                                                           "i &= i",
                                                           "f &= i",
                                                           "i &= f",
                                                           "f |= f",
                                                           "i |= i",
                                                           "f |= i",
                                                           "i |= f",
                                                           "f ^= f",
                                                           "i ^= i",
                                                           "f ^= i",
                                                           "i ^= f",
                                                           "f <<= f",
                                                           "i <<= i",
                                                           "f <<= i",
                                                           "i <<= f",
                                                           "f >>= f",
                                                           "i >>= i",
                                                           "f >>= i",
                                                           "i >>= f",
                                                           "f()",
                                                           "i()",
                                                           "f callObj()",
                                                           "i callObj()",
                                                           "done"};

// The order float-float, int-int, float-int, int-float is the one the mnemonics use within each
// group of four. An opcode is found as the group's base plus this position, so the order must not
// change by itself.
template <class Op> constexpr std::array<ScriptHandler, 4> variants() {
    return {&opFF<Op>, &opII<Op>, &opFI<Op>, &opIF<Op>};
}

// Builds one table entry. The id also selects the mnemonic, so a row made with the wrong id would
// carry the text of another operation.
constexpr ScriptOpcode row(int inId, int inKind, int inTwo, int inPrecedence, ScriptHandler inHandler) {
    ScriptOpcode r{inId, inKind, inTwo, inPrecedence, inHandler, {}};
    // Copies up to the terminator and at most 31 characters. The rest of the field was zeroed by
    // the {} above, so the copied name stays terminated.
    for (int k = 0; k < 31 && kMnemonics[inId][k]; ++k)
        r.mnemonic[k] = kMnemonics[inId][k];
    return r;
}

// Fills the table so that the entry at index n has id n. The blocks below must follow the order of
// kMnemonics and together cover 0 to 173 without a gap, since a skipped entry would keep a null
// handler.
constexpr std::array<ScriptOpcode, kScriptOpcodeCount> makeTable() {
    std::array<ScriptOpcode, kScriptOpcodeCount> t{};
    // scriptChainEnd serves two purposes in this table: it ends a chain on purpose, as here and
    // for "stop", and it fills the entries that have no work of their own in the machine.
    t[0] = row(0, 1, 0, 2, &scriptChainEnd);
    t[1] = row(1, 0, 0, 2, &scriptChainEnd);
    t[2] = row(2, 0, 0, 2, &nop);
    t[3] = row(3, 0, 0, 2, &jump);
    // "branch" without a condition acts exactly like "Jump"; the two differ in id and name.
    t[4] = row(4, 0, 0, 2, &jump);
    t[5] = row(5, 0, 0, 2, &branchTrue);
    t[6] = row(6, 0, 0, 2, &branchFalse);
    // A static member of the context rather than a local function, which gives it access to the
    // context's private state.
    t[7] = row(7, 0, 0, 2, &AM_ScriptContext::callFunction);
    t[8] = row(8, 0, 0, 2, &scriptChainEnd);
    // The order gives ids 9 to 16: float before int, first variables, then array elements,
    // constants and object properties. It has to match the mnemonics.
    const ScriptHandler loads[8] = {&loadF,      &loadI,      &loadFElement, &loadIElement,
                                    &loadFConst, &loadIConst, &loadObjF,     &loadObjI};
    for (int k = 0; k < 8; ++k)
        t[9 + k] = row(9 + k, 1, 0, 3, loads[k]);
    const ScriptHandler stores[6] = {&storeF,        &storeI,    &storeFElement,
                                     &storeIElement, &storeObjF, &storeObjI};
    for (int k = 0; k < 6; ++k)
        t[17 + k] = row(17 + k, 2, 0, 3, stores[k]);
    t[23] = row(23, 1, 0, 13, &scriptChainEnd);
    t[24] = row(24, 1, 0, 13, &scriptChainEnd);
    const ScriptHandler prefix[10] = {&incF, &incI, &decF, &decI,    &negF,
                                      &negI, &notF, &notI, &bitNotF, &bitNotI};
    // The first four, ++ and -- at 25 to 28, get kind 4, the same kind as the postfix forms
    // further down. The negations and complements at 29 to 34 get kind 1.
    for (int k = 0; k < 10; ++k)
        t[25 + k] = row(25 + k, k < 4 ? 4 : 1, 0, 4, prefix[k]);
    t[35] = row(35, 0, 0, 2, &scriptChainEnd);
    t[36] = row(36, 0, 0, 2, &scriptChainEnd);
    const ScriptHandler copies[4] = {&copyFF, &copyII, &copyFI, &copyIF};
    for (int k = 0; k < 4; ++k)
        t[37 + k] = row(37 + k, 0, 0, 2, copies[k]);

    // Eighteen operators with four variants each fill ids 41 to 112. The position in this list
    // decides the id, so an operator inserted in the middle would shift those behind it away from
    // their mnemonics.
    const std::array<ScriptHandler, 4> families[18] = {
        variants<Mul>(),        variants<Div>(),      variants<Mod>(),          variants<Add>(),
        variants<Sub>(),        variants<Shl>(),      variants<Shr>(),          variants<Less>(),
        variants<LessEqual>(),  variants<Greater>(),  variants<GreaterEqual>(), variants<Equal>(),
        variants<NotEqual>(),   variants<And>(),      variants<Xor>(),          variants<Or>(),
        variants<LogicalAnd>(), variants<LogicalOr>()};
    for (int f = 0; f < 18; ++f) {
        // Example: Add is f = 3, so its base is 53 and its variants take 53 to 56, "f+f" to "i+f".
        const int base = 41 + 4 * f;
        // The levels are *, / and mod at 5, + and - at 6, shifts at 7, comparisons at 8, bit
        // operations at 9, and && and || at 10. Unlike in C, == shares a level with <, the three
        // bit operators share one, and so do && and ||.
        const int precedence = base < 53    ? 5
                               : base < 61  ? 6
                               : base < 69  ? 7
                               : base < 93  ? 8
                               : base < 105 ? 9
                                            : 10;
        for (int v = 0; v < 4; ++v)
            t[base + v] = row(base + v, 1, 1, precedence, families[f][v]);
    }
    // The "?" and ":" entries carry a precedence and a name, but their handler just ends the
    // chain.
    for (int k = 113; k <= 120; ++k)
        t[k] = row(k, 1, 1, 11, &scriptChainEnd);
    // The postfix forms reuse the prefix handlers, whose first four entries are ++ and --. The
    // handler leaves the changed value in the register and keeps no copy of the old one.
    for (int k = 0; k < 4; ++k)
        t[121 + k] = row(121 + k, 4, 0, 1, prefix[k]);
    // An assignment between registers is a plain copy into A, with a conversion when the types
    // differ. Writing the variable itself is the work of the store opcodes.
    for (int k = 0; k < 4; ++k)
        t[125 + k] = row(125 + k, 2, 1, 12, copies[k]);
    // Compound assignments take the handlers of their plain operator.
    const int plainOf[10] = {53, 57, 41, 45, 49, 93, 101, 97, 61, 65};
    // Reads handlers back out of the table, so the operator loop above must already have run.
    // Example: g = 2 and v = 1 make id 138, "i *= i", which takes the handler of 42, "i*i".
    for (int g = 0; g < 10; ++g)
        for (int v = 0; v < 4; ++v)
            t[129 + 4 * g + v] = row(129 + 4 * g + v, 3, 1, 12, t[plainOf[g] + v].handler);
    t[169] = row(169, 1, 0, 3, &scriptChainEnd);
    t[170] = row(170, 1, 0, 3, &scriptChainEnd);
    // Both object call opcodes share one handler, because it takes the result type from the
    // method's signature and not from the opcode.
    t[171] = row(171, 1, 0, 3, &inst_objectFunc);
    t[172] = row(172, 1, 0, 3, &inst_objectFunc);
    t[173] = row(173, 0, 0, 0, &scriptChainEnd);
    return t;
}

// Built by the compiler, so it is ready before any static constructor runs and stays constant. An
// index outside the array within makeTable would fail to compile.
constexpr std::array<ScriptOpcode, kScriptOpcodeCount> kOpcodeTable = makeTable();

} // namespace

// Points to kScriptOpcodeCount entries that live as long as the program. The caller has to check
// an opcode number before using it as an index.
const ScriptOpcode *scriptOpcodeTable() {
    return kOpcodeTable.data();
}

// Leaves the pointer on the instruction that ended the chain, so the code that runs chains can see
// which one it was and must itself move past it to continue.
ScriptStep scriptChainEnd(AM_ScriptContext &) {
    return ScriptStep::chainEnd;
}

// Calls an object method. Signature letter 0 is the result and the letters from 1 on are the
// arguments, taken from two separate register runs: floats from A upward, ints from B upward. For
// "FFIF" that is args[1] = F[A], args[2] = I[B], args[3] = F[A+1], and the result goes to F[A].
ScriptStep inst_objectFunc(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    auto *method = static_cast<AMM_ObjectMethod *>(in.immediate.asPointer);
    // Without a method the chain goes on at the next instruction, and the result registers keep
    // what they held.
    if (!method) {
        AM_STD::debugLog("stopped machine after missing callback in %d\n", c.pointer());
        return advance(c);
    }
    fillSubscripts(c, *method);
    // The two counters move independently, so an int argument between two floats leaves no gap in
    // the float registers.
    int nextF = in.A, nextI = in.B;
    // The length includes the result letter. The cap bounds both the reads from the signature and
    // the writes to args, so letters beyond it are ignored.
    const int letters = std::min<int>(method->signatureLength, AMM_ObjectAccessor::kMaxSlots);
    for (int k = 1; k < letters; ++k) {
        const char letter = method->signature[k];
        if (letter == 'F')
            method->args[k].asFloat = c.F()[nextF++];
        else if (letter == 'I' || letter == 'f' || letter == 'i')
            method->args[k].asInt = c.I()[nextI++];
        else
            AM_STD::debugLog("ERROR: unknown ObjFunc Attribute '%c' on execution\n",
                             static_cast<int>(letter));
    }
    const char result = method->signature[0];
    AM_STD::debugLog("exectuting inst_objectFunc f: %d, i: %d, mode = '%c'\n", static_cast<int>(in.A),
                     static_cast<int>(in.B), static_cast<int>(result));
    // The letter selects the call as well as the destination: with anything but 'F' or 'I' the
    // method is not called at all. The result may overwrite the first argument's register, since
    // the arguments were copied into args before.
    if (result == 'F')
        c.F()[in.A] = method->callFloat(&c);
    else if (result == 'I')
        c.I()[in.B] = method->callInt(&c);
    else
        AM_STD::debugLog("ERROR: unknown ObjFunc Attribute '%c' on execution\n", static_cast<int>(result));
    return advance(c);
}
