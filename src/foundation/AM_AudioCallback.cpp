#include "foundation/AM_AudioCallback.h"

#include <array>

namespace AM_AudioCallback {
namespace {
constexpr int kCallbackSlots = 64; // threads inside callbacks of this library at once
std::array<AM_ThreadMark, kCallbackSlots> theInside;
} // namespace

bool inside() {
    const std::thread::id self = std::this_thread::get_id();
    for (const AM_ThreadMark &slot : theInside)
        if (slot.heldBy(self))
            return true;
    return false;
}

Scope::Scope() {
    if (inside())
        return;
    for (AM_ThreadMark &slot : theInside)
        if (slot.takeIfFree()) {
            mySlot = &slot;
            return;
        }
}

Scope::~Scope() {
    if (mySlot)
        mySlot->give();
}

} // namespace AM_AudioCallback
