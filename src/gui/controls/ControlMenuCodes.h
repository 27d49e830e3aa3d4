#pragma once
// What the slider, meter, pads and dials share about their own menus and ports (the menu codes
// themselves are AM_Menu's).

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_GuiMessages.h"

#include <cmath>
#include <cstdint>

namespace controlmenu {

// The command of an item in a control's own form; -1 for items of another form.
inline int ownCommand(int32_t inId) {
    const auto code = static_cast<uint32_t>(inId);
    return (code & 0xffffu) == static_cast<uint32_t>(AM_Menu::kOwnKind) ? static_cast<int>(code >> 16) : -1;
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
// A port value as a whole number (toward zero), inFallback when it is not finite or too large.
inline int wholeOr(float inValue, int inFallback) {
    return std::isfinite(inValue) && std::fabs(inValue) < 2.0e9f ? static_cast<int>(inValue) : inFallback;
}
// Whether the parameter takes whole numbers (a button's and a layer selector's port).
inline bool acceptsWhole(const ParamInfo &inInfo) {
    return inInfo.type == static_cast<uint32_t>(k_int);
}

} // namespace controlmenu
