#include "platform/WindowSystem.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/TextConversion.h"

namespace AM_Platform {

int32_t clampWindowSide(int32_t inSide) {
    return std::clamp(inSide, kMinWindowSide, kMaxWindowSide);
}

uint32_t modifierWord(bool inShift, bool inControl, bool inAlt, uint32_t inButtons, bool inSwapped) {
    // With swapped buttons the right button's state decides, even while the left one is held.
    const bool secondary = inSwapped ? (inButtons & kButtonLeft) && !(inButtons & kButtonRight)
                                     : (inButtons & kButtonRight) != 0;
    return (inShift ? kModShift : 0u) | (secondary ? kModSecondaryButton : 0u) |
           (inControl ? kModControl : 0u) | (inAlt ? kModAlt : 0u);
}

void setEventText(WindowEvent &ioEvent, const char *inBytes, int inLength) {
    ioEvent.text[0] = '\0';
    if (!inBytes || inLength <= 0)
        return;
    const std::u16string wide = utf8ToUtf16(std::string_view(inBytes, static_cast<size_t>(inLength)));
    // wideToNarrow writes whole characters only and answers 0 when the text does not fit, so the
    // text is shortened a code unit at a time until it does (typed text is a few characters).
    for (size_t units = wide.size(); units > 0; --units) {
        if (units < wide.size() && wide[units] >= 0xDC00 && wide[units] <= 0xDFFF)
            continue; // would split a surrogate pair
        const int written = wideToNarrow(wide.data(), static_cast<int>(units), ioEvent.text,
                                         static_cast<int>(sizeof(ioEvent.text)) - 1);
        if (written > 0) {
            ioEvent.text[written] = '\0';
            return;
        }
    }
}

DeviceRect clipBlitRect(const DeviceRect &inRect, const SurfacePixels &inSurface, int32_t inWindowWidth,
                        int32_t inWindowHeight) {
    if (!inSurface.pixels || inSurface.width <= 0 || inSurface.height <= 0 ||
        inSurface.stride < inSurface.width * 4)
        return {};
    const int64_t right =
        std::min<int64_t>({int64_t(inRect.x) + inRect.width, inSurface.width, inWindowWidth});
    const int64_t bottom =
        std::min<int64_t>({int64_t(inRect.y) + inRect.height, inSurface.height, inWindowHeight});
    const int64_t left = std::max<int64_t>(inRect.x, 0);
    const int64_t top = std::max<int64_t>(inRect.y, 0);
    if (inRect.width <= 0 || inRect.height <= 0 || right <= left || bottom <= top)
        return {};
    return {int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

} // namespace AM_Platform
