/*
 * Implements the built-in functions of the script language as handlers that work directly on the
 * context's registers, and lists them in one table. Two templates wrap plain float functions: they
 * take the operands from the registers the current instruction names, put the result in the first
 * operand's register and move the instruction pointer on. The compiler finds a row by name through
 * findScriptBuiltin and writes its handler into the call instruction.
 */
#include "AudioModulesFrame/script/AM_ScriptBuiltins.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/AM_SharedRandom.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "foundation/AM_STD.h"

namespace {

template <float (*Fn)(float)> ScriptStep unary(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.F()[in.A] = Fn(c.F()[in.A]);
    c.setPointer(c.pointer() + 1);
    return ScriptStep::next;
}

template <float (*Fn)(float, float)> ScriptStep binary(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    c.F()[in.A] = Fn(c.F()[in.A], c.F()[in.A + 1]);
    c.setPointer(c.pointer() + 1);
    return ScriptStep::next;
}

// Clears the sign bit, so -0 becomes +0 and a NaN stays a NaN.
float absOf(float x) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu);
}
float atanOf(float x) {
    return atanf(x);
}
float cosOf(float x) {
    return cosf(x);
}
float lnOf(float x) {
    return logf(x);
}
// The factor is worked out at the first call and kept; 8 gives ln 8 / ln 2, about 3.
float log2Of(float x) {
    static const float kFactor = 1.0f / logf(2.0f);
    return logf(x) * kFactor;
}
float log10Of(float x) {
    static const float kFactor = 1.0f / logf(10.0f);
    return logf(x) * kFactor;
}
float pow2Of(float x) {
    return powf(2.0f, x);
}
float sinOf(float x) {
    return sinf(x);
}
float sqrtOf(float x) {
    return x >= 0.0f ? sqrtf(x) : 0.0f;
} // negative and NaN give 0
float tanOf(float x) {
    return tanf(x);
}
float tanhOf(float x) {
    return tanhf(x);
}

// Limits x to the range -y .. y: x = -5 with y = 2 gives -2. A NaN in x fails the first comparison
// and comes out as y.
float clampOf(float x, float y) {
    float r = x < y ? x : y;
    return r < -y ? -y : r;
}
float maxOf(float x, float y) {
    return x > y ? x : y;
}
float minOf(float x, float y) {
    return x >= y ? y : x;
}
float powOf(float x, float y) {
    return powf(x, y);
}
float randOf(float x, float y) {
    return AM_SharedRandom::next(x, y);
}

// Leaves the registers as they are, so the call's float result is its first argument.
ScriptStep paramTest(AM_ScriptContext &c) {
    const ScriptInstruction &in = c.instruction();
    const float *f = c.F() + in.A;
    const int32_t *i = c.I() + in.B;
    AM_STD::debugLog("paramTest( %.2f, %d, %.2f, %d, %d, %.2f )\n", f[0], i[0], f[1], i[1], i[2], f[2]);
    c.setPointer(c.pointer() + 1);
    return ScriptStep::next;
}

// A signature starts with the letter of the result, and the number behind it counts that letter
// too: "FFF" is two float arguments and a float result. The search stops at the row whose handler
// is null, so that row must stay last.
const ScriptFunctionInfo kBuiltinTable[kScriptBuiltinCount + 1] = {
    {"abs", "FF", 2, &unary<absOf>, nullptr},         {"atan", "FF", 2, &unary<atanOf>, nullptr},
    {"cos", "FF", 2, &unary<cosOf>, nullptr},         {"clamp", "FFF", 3, &binary<clampOf>, nullptr},
    {"ln", "FF", 2, &unary<lnOf>, nullptr},           {"log2", "FF", 2, &unary<log2Of>, nullptr},
    {"log10", "FF", 2, &unary<log10Of>, nullptr},     {"max", "FFF", 3, &binary<maxOf>, nullptr},
    {"min", "FFF", 3, &binary<minOf>, nullptr},       {"pow", "FFF", 3, &binary<powOf>, nullptr},
    {"pow2", "FF", 2, &unary<pow2Of>, nullptr},       {"rand", "FFF", 3, &binary<randOf>, nullptr},
    {"sin", "FF", 2, &unary<sinOf>, nullptr},         {"sqrt", "FF", 2, &unary<sqrtOf>, nullptr},
    {"tan", "FF", 2, &unary<tanOf>, nullptr},         {"tanh", "FF", 2, &unary<tanhOf>, nullptr},
    {"paramTest", "FFIFIIF", 7, &paramTest, nullptr}, {"", "", 0, nullptr, nullptr},
};

} // namespace

const ScriptFunctionInfo *scriptBuiltinTable() {
    return kBuiltinTable;
}

const ScriptFunctionInfo *findScriptBuiltin(const char *inName) {
    if (!inName)
        return nullptr;
    for (const ScriptFunctionInfo *row = kBuiltinTable; row->handler; ++row)
        if (std::strcmp(row->name, inName) == 0)
            return row;
    return nullptr;
}
