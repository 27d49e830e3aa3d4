/*
 * Supplies the run-time side of parameter descriptors: rounding, filling the fixed text fields,
 * naming list values and answering scripts' attribute reads. A script word goes through
 * parseParamAttribute first, and the code it yields selects the field in readParamAttribute. Value
 * names depend on the same rounding that sets whole-number values, so a name matches the value
 * stored. Nothing here keeps state between calls.
 */
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "foundation/AM_Assert.h"

#include <cstring>
#include <limits>

// floor(value + 0.5) without a call into the maths library (SSE2 has no floor instruction): the
// sum is exact in double for every float below 2^52, and truncation corrected by one below zero
// is its floor. Host automation and the MIDI code call this per change on the audio thread.
int32_t roundParamInt(float inValue) {
    const double shifted = static_cast<double>(inValue) + 0.5;
    // floor(shifted) > INT32_MIN exactly when shifted >= INT32_MIN + 1 (NaN fails too).
    if (!(shifted >= static_cast<double>(std::numeric_limits<int32_t>::min()) + 1.0))
        return std::numeric_limits<int32_t>::min();
    if (!(shifted < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    // The two range checks above must come first, since casting an out-of-range double is
    // undefined. For -2.7, shifted is -2.2, the cast gives -2, and the step below corrects it to
    // -3.
    int64_t whole = static_cast<int64_t>(shifted); // toward zero
    if (static_cast<double>(whole) > shifted)
        --whole;
    return static_cast<int32_t>(whole);
}

void setParamKey(ParamInfo &outInfo, const char *inKey) {
    // Clearing first supplies the terminator, because strncpy writes none when it copies a full
    // seven characters. A null key leaves the field empty.
    std::memset(outInfo.shortName, 0, sizeof(outInfo.shortName));
    if (inKey)
        std::strncpy(outInfo.shortName, inKey, kParamKeyLength);
}

void setParamLongName(ParamInfo &outInfo, const char *inName) {
    std::memset(outInfo.longName, 0, sizeof(outInfo.longName));
    if (inName)
        std::strncpy(outInfo.longName, inName, kParamLongNameLength);
}

const char *valueNameAt(const ValueNameList *inFirst, int inCount, int inEntry) {
    if (!inFirst || inEntry < 0 || inEntry >= inCount)
        return nullptr;
    return inFirst[inEntry].name;
}

const char *valueNameOf(const ParamInfo &inInfo, const ValueNameList *inFirst, int inCount, float inValue) {
    // roundParamInt would turn NaN into INT32_MIN, an ordinary number, so it is rejected before
    // rounding.
    if (std::isnan(inValue))
        return nullptr;
    // With a minimum of -2, a value of 0.4 rounds to 0 and picks entry 2.
    const int32_t entry = roundParamInt(inValue) - roundParamInt(inInfo.minValue);
    return valueNameAt(inFirst, inCount, entry);
}

namespace {
struct AttributeWord {
    const char *word;
    ParamAttribute code;
};
constexpr AttributeWord kAttributeWords[] = {
    {"type", k_attrType},         {"id", k_attrId},
    {"min", k_attrMin},           {"max", k_attrMax},
    {"moduleID", k_attrModuleId}, {"modSource", k_attrModSource},
};
} // namespace

int parseParamAttribute(const char *inWord) {
    if (!inWord || !*inWord)
        return k_attrValue;
    for (const auto &entry : kAttributeWords)
        if (std::strcmp(inWord, entry.word) == 0)
            return entry.code;
    return k_attrNone;
}

float readParamAttribute(const ParamInfo &inInfo, int inAttribute) {
    switch (inAttribute) {
    case k_attrType:
        // The layout byte is dropped: type 0x104 reads as 4.
        return static_cast<float>(paramValueType(inInfo));
    case k_attrId:
        return static_cast<float>(inInfo.id);
    case k_attrMin:
        return inInfo.minValue;
    case k_attrMax:
        return inInfo.maxValue;
    case k_attrModuleId:
        return static_cast<float>(inInfo.moduleIndex);
    case k_attrModSource: {
        // Either default flag alone rules the row out: a k_int row with flags 0x10 reads 1, with
        // 0x800010 it reads 0.
        const bool plainSelector =
            paramValueType(inInfo) == k_int && (inInfo.flags & ParamFlag::kSourceSelector) &&
            !(inInfo.flags & (ParamFlag::kRestrictedDefault | ParamFlag::kFirstMarkedDefault));
        return plainSelector ? 1.0f : 0.0f;
    }
    // k_attrNone and k_attrValue also end here, so 0 does not signal an unknown word.
    default:
        return 0.0f;
    }
}

bool isParamScriptWritable(const ParamInfo &inInfo) {
    const uint32_t type = paramValueType(inInfo);
    if (type == k_meter || type == k_complex)
        return false;
    return !(inInfo.flags & (ParamFlag::kHidden | ParamFlag::kDisplayOnly));
}

void paramRowFault(const char *inReason) {
    AM_ASSERT_MSG(false, inReason);
}
