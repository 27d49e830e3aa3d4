/*
 * Keeps one fixed-size text slot per whole step of a parameter's range in a single buffer and
 * finds a value's slot by its distance from the minimum. Until rebuild has filled it, and after
 * clear, look-ups give null.
 */
#include "gui/controls/ValueTextTable.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_View_Interface.h"

#include <cmath>
#include <cstring>

void ValueTextTable::clear() {
    myTexts.clear();
    myTexts.shrink_to_fit();
    myMinimum = 0.0f;
}

void ValueTextTable::rebuild(AM_View_Interface *inViewInterface, const ParamInfo *inInfo) {
    clear();
    if (!inViewInterface || !inInfo)
        return;
    myMinimum = inInfo->minValue;
    const double span =
        std::trunc(static_cast<double>(inInfo->maxValue) - static_cast<double>(inInfo->minValue));
    // A limit that is not finite, or a maximum 1 or more below the minimum, leaves the table
    // empty.
    if (!std::isfinite(span) || span < 0.0)
        return;
    int count = 1;
    if (span >= kMaxTexts) {
        AM_STD::debugLog("value texts of %s cut to %d", inInfo->longName, kMaxTexts);
        count = kMaxTexts;
    } else {
        count = static_cast<int>(span) + 1;
    }
    myTexts.assign(static_cast<size_t>(count) * kTextSize, '\0');
    char text[kParameterTextSize + 1];
    for (int i = 0; i < count; ++i) {
        const float value = inInfo->minValue + static_cast<float>(i);
        // Cleared on each pass so that the previous value's text cannot linger in this slot.
        std::memset(text, 0, sizeof text);
        inViewInterface->getParameterText(inInfo->id, &value, text);
        AM_STD::copyCut(&myTexts[static_cast<size_t>(i) * kTextSize], kTextSize, text);
    }
}

int ValueTextTable::indexOf(float inValue) const {
    const float offset = inValue - myMinimum;
    // The sign is tested before truncation: with minimum 2, 4.7 gives index 2, but 1.5 must give
    // -1, not 0.
    if (!std::isfinite(offset) || offset < 0.0f)
        return -1;
    const float index = std::trunc(offset);
    // Compared as floats first, because a huge offset would not fit an int.
    return index < static_cast<float>(size()) ? static_cast<int>(index) : -1;
}

const char *ValueTextTable::entry(int inIndex) const {
    if (inIndex < 0 || inIndex >= size())
        return nullptr;
    return &myTexts[static_cast<size_t>(inIndex) * kTextSize];
}

const char *ValueTextTable::at(float inValue) const {
    return entry(indexOf(inValue));
}
