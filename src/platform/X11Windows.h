#pragma once
// The X11 window system: one connection per open editor. Its descriptor goes to whoever pumps it
// (the VST 2.4 idle call, the VST 3 run loop, the stand-alone tool). X errors on the connection
// (the host destroyed our parent first, say) are logged and ignored instead of ending the
// process; errors of other connections go to the handler there was before. A connection whose
// server goes away ends no process either: it logs one line, sends nothing more, and its next
// pump (or modal loop) reports every window destroyed.

#include <cstdint>
#include <memory>

#include "platform/WindowSystem.h"

namespace AM_Platform {

// Opens a connection (inDisplayName null: $DISPLAY). Null, with one log line, when the display
// cannot be opened or its screen has no TrueColor visual.
std::unique_ptr<WindowSystem> openX11Windows(const char *inDisplayName, WindowLog inLog);

// The virtual-key number of a key symbol (an X keysym); 0 for keys without one. Digits of every
// script and of the keypad are their digit's number.
int32_t virtualKeyFromKeySym(uint64_t inKeySym);
// The number of a key press from the key's unshifted symbol, the one the press typed (Shift,
// Num Lock and the layout's level applied) and the key's shifted one, in that order of say: a key
// keeps its unshifted number whatever is held, a keypad digit counts while Num Lock makes it one,
// and a layout that puts its digits on the shifted level (AZERTY's top row) gives them anyway.
int32_t virtualKeyOfPress(uint64_t inUnshifted, uint64_t inTyped, uint64_t inShifted);

} // namespace AM_Platform
