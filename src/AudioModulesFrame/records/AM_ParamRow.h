#pragma once
// The one way a parameter table is written. A row names its fields and its flags, and a table
// declared constexpr is checked while it compiles: a key of 1 to 7 characters, a display name that
// fits, a known value type and layout, only known flag bits, and min <= default <= max.
//
//   constexpr ParamInfo kRows[] = {
//       paramRow(0, {.key = "Cut", .name = "Cutoff", .type = k_float, .min = 0, .max = 150,
//                    .def = 75, .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable}),
//       paramRow(1, {.key = "Type", .name = "Filter Type", .type = k_int, .max = 22}),
//       paramRow(2, {.key = "Wave", .name = "Wave Data", .type = paramType(k_complex, k_layoutArray),
//                    .max = 512}),
//   };
//
// The row's position in the table is its id and its index in the module. Rows built at run time
// (keys made by formatting) use the same builder; a fault there asserts instead.

#include <cstddef>

#include "AudioModulesFrame/records/AM_ParamInfo.h"

namespace ParamFlag {
constexpr uint32_t kKnownBits = kContinuous | kRamped | kAutomatable | kModTarget | kSourceSelector |
                                kStructural | kModMarks | kNotify | kHidden | kCyclic | kDisplayOnly |
                                kModuleSwitch | kPresetChange | kQuotedName | kHostSetting | kSourceKindMask |
                                kRestrictedDefault | kRestricted | kFirstMarkedDefault | kTransient |
                                kTextData | kNoRefresh | kNoUndo;
// The kind number of a selector's default source, placed in kSourceKindMask.
constexpr uint32_t sourceKind(uint32_t inKind) {
    return (inKind << kSourceKindShift) & kSourceKindMask;
}
} // namespace ParamFlag

constexpr uint32_t paramType(ParamValueType inValue, ComplexLayout inLayout = k_layoutPlain) {
    return static_cast<uint32_t>(inValue) | (static_cast<uint32_t>(inLayout) << 8);
}

struct ParamRowFields {
    const char *key = nullptr;
    const char *name = nullptr;
    uint32_t type = k_float;
    float min = 0;
    float max = 0;
    float def = 0;
    uint32_t flags = 0;
    // Only for a stored row whose default lies outside its range on purpose.
    bool rangeUnchecked = false;
};

// Reached only by a faulty row: not constexpr, so a constexpr table with a faulty row does not
// compile; at run time it asserts with the reason.
void paramRowFault(const char *inReason);

namespace ParamRowDetail {
constexpr int textLength(const char *inText) {
    int length = 0;
    while (inText[length] != 0)
        ++length;
    return length;
}
} // namespace ParamRowDetail

constexpr ParamInfo paramRow(int inId, const ParamRowFields &inRow) {
    using ParamRowDetail::textLength;
    if (!inRow.key || textLength(inRow.key) < 1 || textLength(inRow.key) > kParamKeyLength)
        paramRowFault("a key has 1 to 7 characters");
    if (inRow.name && textLength(inRow.name) > kParamLongNameLength)
        paramRowFault("a display name has at most 59 characters");
    if ((inRow.type & 0xFF) > k_target || ((inRow.type >> 8) & 0xFF) > k_layoutText ||
        (inRow.type >> 16) != 0)
        paramRowFault("unknown value type or layout");
    if ((inRow.flags & ~ParamFlag::kKnownBits) != 0)
        paramRowFault("unknown flag bits");
    if (!inRow.rangeUnchecked && !(inRow.min <= inRow.def && inRow.def <= inRow.max))
        paramRowFault("min <= default <= max");

    ParamInfo info{};
    info.id = inId;
    for (int i = 0; i < textLength(inRow.key) && i < kParamKeyLength; ++i)
        info.shortName[i] = inRow.key[i];
    if (inRow.name)
        for (int i = 0; i < textLength(inRow.name) && i < kParamLongNameLength; ++i)
            info.longName[i] = inRow.name[i];
    info.type = inRow.type;
    info.minValue = inRow.min;
    info.maxValue = inRow.max;
    info.defaultValue = inRow.def;
    info.flags = inRow.flags;
    info.moduleIndex = -1;
    info.indexInModule = inId;
    info.publishedId = 0;
    return info;
}

// A row that is not part of a numbered table (templates, rows the parameter manager makes).
constexpr ParamInfo paramRow(const ParamRowFields &inRow) {
    return paramRow(0, inRow);
}

// Row inIndex of a module's table, or nullptr outside it.
template <int N> constexpr const ParamInfo *tableRow(const ParamInfo (&inRows)[N], int inIndex) {
    return inIndex >= 0 && inIndex < N ? &inRows[inIndex] : nullptr;
}

// The address of value inIndex of a data block whose values lie at inOffsets (offsetof of each, in
// row order), or nullptr without a block or outside the rows.
template <int N> void *valueAddress(void *inBlock, const size_t (&inOffsets)[N], int inIndex) {
    if (!inBlock || inIndex < 0 || inIndex >= N)
        return nullptr;
    return static_cast<char *>(inBlock) + inOffsets[inIndex];
}

// The list of value names of one list parameter.
struct ValueNameRow {
    int index; // the parameter
    const ValueNameList *names;
    int count;
};

// The names of parameter inIndex from a module's list rows: *outFirst (when asked) gets the list
// and its length is returned; a parameter without a list gives 0 and leaves *outFirst as it is.
template <int N>
int valueNamesOf(const ValueNameRow (&inRows)[N], int inIndex, const ValueNameList **outFirst) {
    for (const ValueNameRow &row : inRows)
        if (row.index == inIndex) {
            if (outFirst)
                *outFirst = row.names;
            return row.count;
        }
    return 0;
}
