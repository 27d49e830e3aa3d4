#pragma once
// Menu codes and item flags the slider, meter, pads and dials share: a control's own commands
// carry their code in the high half and kind 5 in the low half, the GUI editor's menu has the id
// 0x7fffffff, and MIDI learn uses the codes 200 and 201 in a control's own popup.

#include "AudioModulesFrame/AM_ParamInfo.h"

#include <cstdint>

namespace controlmenu {

constexpr uint32_t kShift = 1, kContext = 2;
constexpr int32_t kEditMenuId = 0x7fffffff;
constexpr int32_t kCheckable = 0x20000;
constexpr int32_t kChecked = 0x60000;
constexpr int32_t kSeparator = 0x80000;
constexpr int kOwnKind = 5;
constexpr int kMidiLearn = 200, kMidiUnLearn = 201;

inline int32_t ownCode(int inCommand) {
    return static_cast<int32_t>((static_cast<uint32_t>(inCommand) << 16) | static_cast<uint32_t>(kOwnKind));
}
inline int32_t checkFlags(bool inChecked) {
    return inChecked ? kChecked : kCheckable;
}
// The command of an item in a control's own form; -1 for items of another form.
inline int ownCommand(int32_t inId) {
    const auto code = static_cast<uint32_t>(inId);
    return (code & 0xffffu) == static_cast<uint32_t>(kOwnKind) ? static_cast<int>(code >> 16) : -1;
}
// Whether a port descriptor's type list holds the parameter's type word.
template <class Port> bool accepts(const Port &inPort, const ParamInfo *inInfo) {
    if (!inInfo)
        return false;
    for (int i = 0; i < inPort.numTypes; ++i)
        if (static_cast<uint32_t>(inPort.types[i]) == inInfo->type)
            return true;
    return false;
}
// A float read from a value pointer (0 for none).
inline float floatAt(const void *inValue) {
    float value = 0.0f;
    if (inValue)
        __builtin_memcpy(&value, inValue, sizeof value);
    return value;
}

} // namespace controlmenu
