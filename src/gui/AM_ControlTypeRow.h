#pragma once
// One control type as its control declares it, beside its class: the script's type name, the size
// of a new one, its label options, the factory and the object's size. The control subsystems
// install their rows (AM_ControlRegistry::installControlType); the registry lists them in its fixed
// order and keeps each type's instance counter.

#include "gui/AM_ViewControl.h"

#include <cstddef>
#include <cstdint>

struct AM_ControlTypeRow {
    const char *name; // the script's type name
    float defaultWidth;
    float defaultHeight;
    int32_t labelOptions; // bits 8..13: the anchor code of a new control's label
    AM_ControlFactory factory;
    int32_t objectSize;

    constexpr AM_Rect defaultBounds() const { return {0, 0, defaultWidth, defaultHeight}; }
};

// The usual factory: a new control at the bounds given, else at the type's default size.
template <class Control, int Width, int Height>
AM_ViewControl *AM_newControl(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
    return new Control(inViewMan, inBounds
                                      ? *inBounds
                                      : AM_Rect{0, 0, static_cast<float>(Width), static_cast<float>(Height)});
}

// The row of a type made by the usual factory.
template <class Control, int Width, int Height>
constexpr AM_ControlTypeRow AM_controlTypeRow(const char *inName, int32_t inLabelOptions) {
    return {inName,
            static_cast<float>(Width),
            static_cast<float>(Height),
            inLabelOptions,
            &AM_newControl<Control, Width, Height>,
            sizeof(Control)};
}

// The registry copies a name into a field of this size.
inline constexpr size_t kControlTypeNameSize = 32;

// Checked beside each row: a name the registry can copy, positive default and object sizes.
constexpr bool isValidControlTypeRow(const AM_ControlTypeRow &inRow) {
    if (!inRow.name || !inRow.name[0] || inRow.objectSize <= 0)
        return false;
    size_t length = 0;
    while (inRow.name[length])
        ++length;
    return length < kControlTypeNameSize && inRow.defaultWidth > 0 && inRow.defaultHeight > 0;
}
