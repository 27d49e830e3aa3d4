#pragma once
// What the controls share about their own menus and ports (the menu codes themselves are
// AM_Menu's).

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_PopupMenu.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_View_Interface.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class AM_ViewMan;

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

// MIDI learn (AM_Menu::kMidiLearn) or unlearn (kMidiUnLearn) of the parameter; other commands, no
// parameter or no manager do nothing.
void learnCommand(AM_ViewMan *inViewMan, const ParamInfo *inInfo, int inCommand);
// A port parameter's value as the editor polls it: none while the control is hidden, the port is
// unbound or the host has no value.
inline std::optional<float> polledValue(const ParamInfo *inInfo, AM_View_Interface *inInterface,
                                        bool inVisible) {
    if (!inInfo || !inInterface || !inVisible)
        return std::nullopt;
    const void *value = inInterface->getParameterValue(inInfo->id);
    if (!value)
        return std::nullopt;
    return AM_floatAt(value);
}

// A row of a drag-speed table: the step for a parameter range that lies above, at least at, or
// below the bound.
struct RangeStep {
    enum Compare { kAbove, kAtLeast, kBelow };
    Compare compare;
    float bound;
    float step;
};
// The step of the first row the range meets, in order; inFallback when it meets none (a range that
// is not a number meets none).
inline float stepForRange(float inRange, std::span<const RangeStep> inRows, float inFallback) {
    for (const RangeStep &row : inRows) {
        const bool meets = row.compare == RangeStep::kAbove     ? inRange > row.bound
                           : row.compare == RangeStep::kAtLeast ? inRange >= row.bound
                                                                : inRange < row.bound;
        if (meets)
            return row.step;
    }
    return inFallback;
}

// A checkable item of a control's own edit menu and the switch it toggles. A control's flag items
// take its own commands 1, 2, ... in order.
struct FlagItem {
    const char *text;
    bool *flag;
};
// A separator, then an item per flag.
inline void addFlagItems(AM_PopupMenu &ioMenus, std::span<const FlagItem> inItems) {
    ioMenus.addSeparator();
    for (size_t i = 0; i < inItems.size(); ++i)
        ioMenus.addItem(0, AM_Menu::ownCode(static_cast<int>(i) + 1), inItems[i].text, 0,
                        AM_Menu::checkFlags(*inItems[i].flag), nullptr);
}
// The "Attach Pane" submenu between separators, which the panes fill on the control's message
// inFill (every pane, or the panes with layers) with the attached one checked.
inline void addAttachPaneItems(AM_PopupMenu &ioMenus, AM_ViewControl &ioControl, int32_t inFill,
                               AM_ViewControl *inAttached) {
    ioMenus.addSeparator();
    const int panes = ioMenus.addSubMenu(0, "Attach Pane", 0);
    ioControl.notify(AM_GuiType::kControl, inFill, panes, inAttached);
    ioMenus.addSeparator();
}
// Toggles the flag of the own command; false for a command that names none.
inline bool toggleFlag(std::span<const FlagItem> inItems, int inCommand) {
    if (inCommand < 1 || static_cast<size_t>(inCommand) > inItems.size())
        return false;
    bool &flag = *inItems[static_cast<size_t>(inCommand) - 1].flag;
    flag = !flag;
    return true;
}

} // namespace controlmenu
