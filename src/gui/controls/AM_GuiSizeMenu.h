#pragma once
// The editor's scripts-and-size popup, shared by the pane's right-click menu and the GUI switch:
// one item per GUI script the view manager found, "make default", and the seven editor sizes with
// their scaled root-pane sizes. One scale table for every menu: the view manager's guiScaleOf, so
// the ticked size agrees with the scale the editor opened at. Editor thread only.

#include <cstdint>

class AM_ViewMan;
class AM_ViewControl;

namespace AM_GuiSizeMenu {

constexpr int kNumSizes = 7;
constexpr int kSizeCommand = 5;    // low half of a size item's code (size code 1..7 above it)
constexpr int kScriptCommand = 23; // low half of a script item's code (script index above it)
constexpr int kMakeDefault = 999;  // the script index of "make default"

// The size names, index = size code - 1: "cute" ... "cinematic".
const char *sizeName(int inCode);
// The scale of size code 1..7 (guiScaleOf(code - 1)); 1 outside.
float sizeFactor(int inCode);

// Adds the script items when the manager knows at least inMinScripts scripts (a separator, "make
// default" and another separator after them), then the seven size items, the current scale ticked.
// The texts live until the next call (one menu at a time).
void addItems(AM_ViewMan *inViewMan, int inMinScripts);

// What a chosen item asks for; the caller writes the core parameters its own way.
struct Choice {
    enum Kind { kNone, kSize, kScript, kMakeDefault } kind = kNone;
    int index = 0; // size code 1..7 or script index
};
Choice decode(int32_t inCode);

// Carries out a choice: a size sets the manager's scale, a script is loaded on the next tick,
// "make default" makes the current script the default. Writes nothing to the engine.
void apply(AM_ViewMan *inViewMan, const Choice &inChoice);

} // namespace AM_GuiSizeMenu
