#pragma once
// A module's table: one row per parameter that says all the engine asks of it, the descriptor
// (checked as paramRow checks it), the field that holds its value and the names of its values.
// AM_AudioObject answers getParamInfo, getValueNames and getParamValueAddress from the table a
// module hands out in moduleTable(), so modules write no look-up code of their own.
//
//   constexpr ModuleRow kRows[] = {
//       moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 1},
//                 AM_FIELD(kData, FollowerData, mode), kModeNames),
//       moduleRow(1, {.key = "Levl", .name = "Level", .type = k_meter, .max = 1},
//                 AM_FIELD(kVoice, FollowerState, level)),
//       moduleRow(2, {.key = "Vol", .name = "Volume", .max = 100, .flags = FlagSet::kModulated},
//                 AM_ARRAY(kData, MixerData, volume).at(0)),
//   };
//   static_assert(rowsInOrder(kRows));
//   ModuleTable Follower::moduleTable() { return kRows; }
//
// A field is checked while the table compiles: offsetof places it inside its type, an element
// index lies inside its array, and the field's type fits the row's kind: int32_t for k_int and
// k_target rows, float for k_float, k_meter and k_xy rows, a block of at least maxValue bytes for
// k_complex rows. A row without a field (a plot, a row only parameterChanged handles) has no
// address.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "AudioModulesFrame/records/AM_ParamRow.h"

// The flag sets rows share, by what they mean.
namespace FlagSet {
using namespace ParamFlag;
// A knob the host publishes and modulation moves.
constexpr uint32_t kModulated = kContinuous | kRamped | kAutomatable | kModTarget; // 0xf
// A knob modulation moves but the host does not see.
constexpr uint32_t kModulatedUnpublished = kContinuous | kRamped | kModTarget; // 0xb
// A modulation-source selector the host publishes.
constexpr uint32_t kSelector = kAutomatable | kSourceSelector; // 0x14
} // namespace FlagSet

// The value type of a text block row (a name the patch stores).
constexpr uint32_t kTextRowType = paramType(k_complex, k_layoutText); // 0x604
// The value type of an array block row (steps, points).
constexpr uint32_t kArrayRowType = paramType(k_complex, k_layoutArray); // 0x104

// The block a row's field lies in.
enum class RowBlock : uint8_t {
    kNone,  // no stored value: no address
    kData,  // the module's data block
    kVoice, // voice 0's state block
    kOwn,   // the block the module names in its ModuleTable (a circuit's parameters, a master's texts)
};

// What a field holds, as far as the row's kind cares.
enum class FieldKind : uint8_t { kInt32, kFloat, kBlock };

struct RowField {
    RowBlock block = RowBlock::kNone;
    FieldKind kind = FieldKind::kBlock;
    uint32_t offset = 0; // bytes from the block's start
    uint32_t size = 0;   // bytes of the field (of one element of an array field)
    uint32_t stride = 0; // bytes from one element to the next
    uint32_t count = 1;  // elements of an array field; 1 for a plain field

    // Element inIndex of an array field.
    constexpr RowField at(int inIndex) const {
        if (count < 2 || inIndex < 0 || static_cast<uint32_t>(inIndex) >= count)
            paramRowFault("an element index inside an array field");
        RowField element = *this;
        element.offset += static_cast<uint32_t>(inIndex) * stride;
        element.stride = 0;
        element.count = 1;
        return element;
    }
};

namespace ModuleRowDetail {
template <class F> constexpr FieldKind kindOf() {
    if constexpr (std::is_same_v<F, int32_t>)
        return FieldKind::kInt32;
    else if constexpr (std::is_same_v<F, float>)
        return FieldKind::kFloat;
    else
        return FieldKind::kBlock;
}

template <class T, class F> constexpr RowField field(RowBlock inBlock, size_t inOffset) {
    static_assert(std::is_standard_layout_v<T>, "a row's field lies in a standard-layout block");
    if (inOffset + sizeof(F) > sizeof(T))
        paramRowFault("a field inside its type");
    return {inBlock, kindOf<F>(), static_cast<uint32_t>(inOffset), static_cast<uint32_t>(sizeof(F)), 0, 1};
}

// An array of inCount elements of E from inOffset, of which the row takes the part P at inPart.
template <class T, class E, class P>
constexpr RowField arrayField(RowBlock inBlock, size_t inOffset, size_t inPart, size_t inCount) {
    static_assert(std::is_standard_layout_v<T>, "a row's field lies in a standard-layout block");
    if (inCount < 2 || inOffset + inCount * sizeof(E) > sizeof(T) || inPart + sizeof(P) > sizeof(E))
        paramRowFault("an array field inside its type");
    return {inBlock,
            kindOf<P>(),
            static_cast<uint32_t>(inOffset + inPart),
            static_cast<uint32_t>(sizeof(P)),
            static_cast<uint32_t>(sizeof(E)),
            static_cast<uint32_t>(inCount)};
}

template <class A> using Element = std::remove_cvref_t<std::remove_extent_t<A>>;
} // namespace ModuleRowDetail

// Field `member` of Type in the block (kData, kVoice, kOwn); `member` may name a nested field.
#define AM_FIELD(inBlock, Type, member)                                                                      \
    ModuleRowDetail::field<Type, std::remove_cvref_t<decltype(std::declval<Type &>().member)>>(              \
        RowBlock::inBlock, offsetof(Type, member))
// The array `list` of Type: a row takes one element with .at(k).
#define AM_ARRAY(inBlock, Type, list)                                                                        \
    ModuleRowDetail::arrayField<Type, ModuleRowDetail::Element<decltype(Type::list)>,                        \
                                ModuleRowDetail::Element<decltype(Type::list)>>(                             \
        RowBlock::inBlock, offsetof(Type, list), 0, std::extent_v<decltype(Type::list)>)
// Field `member` of each record of the array `list` of Type: record k's with .at(k).
#define AM_ARRAY_OF(inBlock, Type, list, member)                                                             \
    ModuleRowDetail::arrayField<Type, ModuleRowDetail::Element<decltype(Type::list)>,                        \
                                decltype(ModuleRowDetail::Element<decltype(Type::list)>::member)>(           \
        RowBlock::inBlock, offsetof(Type, list),                                                             \
        offsetof(ModuleRowDetail::Element<decltype(Type::list)>, member),                                    \
        std::extent_v<decltype(Type::list)>)

// The names of a list row's values.
struct ValueNames {
    const ValueNameList *first = nullptr;
    int count = 0;
    constexpr ValueNames() = default;
    constexpr ValueNames(const ValueNameList *inFirst, int inCount) : first(inFirst), count(inCount) {}
    template <size_t N>
    constexpr ValueNames(const ValueNameList (&inNames)[N]) : first(inNames), count(static_cast<int>(N)) {}
    template <size_t N>
    constexpr ValueNames(const std::array<ValueNameList, N> &inNames)
        : first(inNames.data()), count(static_cast<int>(N)) {}
};

struct ModuleRow {
    ParamInfo info{};
    RowField field{};
    ValueNames names{};
};

namespace ModuleRowDetail {
constexpr void checkField(const ParamInfo &inInfo, const RowField &inField) {
    if (inField.block == RowBlock::kNone)
        return;
    if (inField.count != 1)
        paramRowFault("a row takes one element of an array field");
    switch (inInfo.type & 0xFF) {
    case k_int:
    case k_target:
        if (inField.kind != FieldKind::kInt32)
            paramRowFault("an int32_t field for a whole-number row");
        break;
    case k_complex:
        if (static_cast<float>(inField.size) < inInfo.maxValue)
            paramRowFault("a block field of at least maxValue bytes");
        break;
    default:
        if (inField.kind != FieldKind::kFloat)
            paramRowFault("a float field for a float, meter or XY row");
        break;
    }
}

// The decimal digits of inNumber into outDigits (a sign first); returns their count.
constexpr int decimalText(int inNumber, char (&outDigits)[12]) {
    char reversed[12] = {};
    int count = 0;
    for (int n = inNumber < 0 ? -inNumber : inNumber; count == 0 || n > 0; n /= 10)
        reversed[count++] = static_cast<char>('0' + n % 10);
    int length = 0;
    if (inNumber < 0)
        outDigits[length++] = '-';
    while (count > 0)
        outDigits[length++] = reversed[--count];
    return length;
}

// Writes inNumber in decimal over the first '#' of a fixed field of inSize bytes; false without
// a '#'.
constexpr bool putNumber(char *ioText, int inSize, int inNumber) {
    int mark = 0;
    while (mark < inSize && ioText[mark] != 0 && ioText[mark] != '#')
        ++mark;
    if (mark >= inSize || ioText[mark] != '#')
        return false;
    int length = mark;
    while (length < inSize && ioText[length] != 0)
        ++length;
    char digits[12] = {};
    const int count = decimalText(inNumber, digits);
    if (length - 1 + count >= inSize)
        paramRowFault("a numbered key or name that fits its field");
    for (int i = length - 1; i > mark; --i)
        ioText[i + count - 1] = ioText[i];
    for (int i = 0; i < count; ++i)
        ioText[mark + i] = digits[i];
    return true;
}
} // namespace ModuleRowDetail

constexpr ModuleRow moduleRow(int inId, const ParamRowFields &inRow, RowField inField = {},
                              ValueNames inNames = {}) {
    ModuleRow row{paramRow(inId, inRow), inField, inNames};
    ModuleRowDetail::checkField(row.info, inField);
    return row;
}

// A row of a numbered group: the '#' in its key (and in its name, where it has one) becomes
// inNumber ("Vol#" 3 -> "Vol3").
constexpr ModuleRow numberedRow(int inId, int inNumber, const ParamRowFields &inRow, RowField inField = {},
                                ValueNames inNames = {}) {
    ModuleRow row{paramRow(inId, inRow), inField, inNames};
    if (!ModuleRowDetail::putNumber(row.info.shortName, kParamKeyLength + 1, inNumber))
        paramRowFault("a numbered key has a '#'");
    ModuleRowDetail::putNumber(row.info.longName, kParamLongNameLength + 1, inNumber);
    ModuleRowDetail::checkField(row.info, inField);
    return row;
}

namespace ModuleRowDetail {
template <class Part> constexpr size_t kRowCount = 1;
template <size_t N> constexpr size_t kRowCount<std::array<ModuleRow, N>> = N;
template <size_t N>
constexpr void put(std::array<ModuleRow, N> &ioRows, size_t &ioAt, const ModuleRow &inRow) {
    ioRows[ioAt++] = inRow;
}
template <size_t N, size_t M>
constexpr void put(std::array<ModuleRow, N> &ioRows, size_t &ioAt, const std::array<ModuleRow, M> &inRows) {
    for (const ModuleRow &row : inRows)
        ioRows[ioAt++] = row;
}
} // namespace ModuleRowDetail

// One table from rows and groups of rows (rows several modules share), in order.
template <class... Parts> constexpr auto joinRows(const Parts &...inParts) {
    std::array<ModuleRow, (ModuleRowDetail::kRowCount<Parts> + ...)> rows{};
    size_t at = 0;
    (ModuleRowDetail::put(rows, at, inParts), ...);
    return rows;
}

// Each row's id is its position, as the engine takes it.
template <class Rows> constexpr bool rowsInOrder(const Rows &inRows) {
    int position = 0;
    for (const ModuleRow &row : inRows)
        if (row.info.id != position++ || row.info.indexInModule != row.info.id)
            return false;
    return true;
}

// Value names for n = inFirst, inFirst + 1, ...: inPattern with its '#' as n ("# bars").
template <size_t N> constexpr std::array<ValueNameList, N> numberedNames(const char *inPattern, int inFirst) {
    std::array<ValueNameList, N> names{};
    for (size_t k = 0; k < N; ++k) {
        for (int i = 0; inPattern[i] != 0 && i < kValueNameSize - 1; ++i)
            names[k].name[i] = inPattern[i];
        if (!ModuleRowDetail::putNumber(names[k].name, kValueNameSize, inFirst + static_cast<int>(k)))
            paramRowFault("a numbered name pattern has a '#'");
    }
    return names;
}

// The rows a module answers from, and the block its kOwn fields lie in.
struct ModuleTable {
    const ModuleRow *rows = nullptr;
    int count = 0;
    void *ownBlock = nullptr;

    constexpr ModuleTable() = default;
    constexpr ModuleTable(const ModuleRow *inRows, int inCount, void *inOwnBlock = nullptr)
        : rows(inRows), count(inCount), ownBlock(inOwnBlock) {}
    template <size_t N>
    constexpr ModuleTable(const ModuleRow (&inRows)[N], void *inOwnBlock = nullptr)
        : rows(inRows), count(static_cast<int>(N)), ownBlock(inOwnBlock) {}
    template <size_t N>
    constexpr ModuleTable(const std::array<ModuleRow, N> &inRows, void *inOwnBlock = nullptr)
        : rows(inRows.data()), count(static_cast<int>(N)), ownBlock(inOwnBlock) {}

    // Row inIndex, or nullptr outside the table.
    constexpr const ModuleRow *row(int inIndex) const {
        return inIndex >= 0 && inIndex < count ? rows + inIndex : nullptr;
    }
};
