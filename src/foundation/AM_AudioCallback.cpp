#include "foundation/AM_AudioCallback.h"

#include "foundation/AM_ThreadSlots.h"

namespace AM_AudioCallback {
namespace {
struct InsideSlot {
    AM_ThreadMark mark;
};
constexpr int kCallbackSlots = 64; // threads inside callbacks of this library at once
AM_ThreadSlots<InsideSlot, kCallbackSlots> theInside;
} // namespace

bool inside() {
    return theInside.held() != nullptr;
}

Scope::Scope() {
    if (inside())
        return;
    if (InsideSlot *slot = theInside.takeFree())
        mySlot = &slot->mark;
}

Scope::~Scope() {
    if (mySlot)
        mySlot->give();
}

} // namespace AM_AudioCallback
