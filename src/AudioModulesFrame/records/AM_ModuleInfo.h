#pragma once
// The audio manager's module table row and the modulation-source record that modules fill on the
// set-up messages 2 and 5.

#include <cstdint>

// The group word keeps the group number in its low byte (0xFF: no group) and leaves bit 0x100
// to the editor's copies as "in use", so an ungrouped module never looks in use.
namespace ModuleGroup {
constexpr int32_t kNone = 0xFF;
constexpr int32_t kNumberMask = 0xFF;
constexpr int32_t kInUse = 0x100;
} // namespace ModuleGroup

struct ModuleInfo {
    char shortName[8]; // at most 7 characters
    char longName[24]; // the text after ": ", at most 23 characters
    int32_t moduleIndex;
    int32_t group; // ModuleGroup layout
};
static_assert(sizeof(ModuleInfo) == 40, "module table rows are 40 bytes");

// The group number of a row, or -1 when the module has none.
inline int moduleInfoGroup(const ModuleInfo &inInfo) {
    int number = inInfo.group & ModuleGroup::kNumberMask;
    return number == ModuleGroup::kNone ? -1 : number;
}

// Kinds of a modulation source, in the upper 16 bits of ModSourceInfo::flags.
namespace ModSourceKind {
constexpr int32_t kGeneric = 0xa0000;
constexpr int32_t kModWheel = 0x60000;
constexpr int32_t kPitchWheel = 0x50001;
constexpr int32_t kBreath = 0x70000; // breath and expression
} // namespace ModSourceKind

struct ModSourceInfo {
    char name[24]; // at most 23 characters
    int32_t flags;
    int32_t one; // always 1
};
static_assert(sizeof(ModSourceInfo) == 32, "modulation-source records are 32 bytes");
