#pragma once
// What panes and racks share about their layers: the names, adding one, the edit-mode caption.

#include "foundation/AM_STD.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewControl.h"
#include "gui/draw/AM_Context.h"

#include <cstddef>
#include <cstdint>

namespace controllayers {

// The name of layer inLayer; null outside the layers.
template <size_t Count, size_t Size> const char *layerName(const char (&inNames)[Count][Size], int inLayer) {
    return inLayer >= 0 && inLayer < static_cast<int>(Count) ? inNames[inLayer] : nullptr;
}

// A name typed into layer inLayer's name (inEdited, the text editor's buffer) must survive the
// GUI script: it is made script-safe. Whether inEdited was that name.
template <size_t Count, size_t Size>
bool keepTypedLayerName(char (&ioNames)[Count][Size], int inLayer, const void *inEdited) {
    if (inEdited != ioNames[inLayer])
        return false;
    makeScriptSafe(ioNames[inLayer], static_cast<int>(Size));
    return true;
}

// One layer more (ioCount, at most inMax), then selected; at the limit it is only said ("layers"
// or "units").
inline void addLayer(AM_ViewControl &ioControl, uint8_t &ioCount, int inMax, const char *inWhat) {
    if (ioCount >= inMax) {
        AM_STD::debugLog("%s has %d %s already: no more", ioControl.getName(), inMax, inWhat);
        return;
    }
    ++ioCount;
    ioControl.selectLayer(ioCount - 1);
}

// "<name> - Layer <n>" (n from 1), faint blue in 12 points, in the bounds' top-left corner.
inline void drawCaption(AM_Context &ioContext, const char *inName, int inLayer, const AM_Rect &inBounds) {
    char label[80];
    AM_STD::sprintv(label, "%s - Layer %d", inName, inLayer + 1);
    ioContext.setFontSize(12.0f);
    ioContext.setColourRGBA(0.0f, 0.0f, 0.4f, 0.2f);
    ioContext.drawText(label, inBounds, 1, 1);
}

} // namespace controllayers
