/*
 * Common ground of the vector shapes: colour slots, script lines, property editing and the numeric
 * guards the drawing relies on. Colours are borrowed pointers, looked up by name in the view
 * manager's registry and later recognised by address. A script property goes to the graphic base
 * first, then past the names known here, and last to the kind's own reader. Property editing asks
 * the kind for its record table at each call and writes through the records' pointers into the
 * shape's fields.
 */
#include "gui/controls/AM_Shape.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

AM_Shape::AM_Shape(AM_ViewMan *inViewMan, int32_t inTheme) : AM_Graphic(inViewMan, inTheme) {
    typeFlags |= kTypeFlag;
    myKind = 2;
}

void AM_Shape::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // The data is compared by address, so the sender must pass the colour as an AM_Object pointer.
    // The break makes one announcement enough for a colour that fills several slots.
    if (inMessage == AM_Message_ColourChanged && inData) {
        const int count = getColourCount();
        for (int i = 0; i < count && i < kColourSlots; ++i)
            if (myColours[i] && static_cast<AM_Object *>(myColours[i]) == inData) {
                announceChange();
                break;
            }
    }
    AM_Graphic::receive(inSender, inMessage, inValue, inData);
}

void AM_Shape::announceChange() {
    notify(AM_GuiType::kControl, AM_Message_GraphicChanged, 0, this);
}

// Takes any of the 16 slots, also those beyond getColourCount; a null colour empties the slot.
void AM_Shape::setColour(int inSlot, AM_Colour *inColour) {
    if (inSlot < 0 || inSlot >= kColourSlots) {
        AM_STD::debugLog("%s: no colour slot %d", getName(), inSlot);
        return;
    }
    myColours[inSlot] = inColour;
    announceChange();
}

AM_Colour *AM_Shape::getColour(int inSlot) const {
    return (inSlot >= 0 && inSlot < kColourSlots) ? myColours[inSlot] : nullptr;
}

AM_Colour *AM_Shape::colourFor(int inSlot, const AM_Colour *inOverride) const {
    // The drawing only reads the override; the cast lets it stand where a slot's colour does.
    return inOverride ? const_cast<AM_Colour *>(inOverride) : getColour(inSlot);
}

void AM_Shape::writeDescription(FILE *inFile) {
    if (!inFile)
        return;
    AM_Graphic::writeDescription(inFile);
    const std::string name = scriptSafeText(getName());
    const int count = getColourCount();
    for (int i = 0; i < count && i < kColourSlots; ++i)
        if (myColours[i])
            std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='colour' id='%d' value='%s'", name.c_str(), i,
                         scriptSafeText(myColours[i]->getName()).c_str());
}

void AM_Shape::setProperty(const char *inName, int inId, const char *inValueText) {
    AM_Graphic::setProperty(inName, inId, inValueText);
    if (!inName)
        return;
    if (std::strcmp(inName, "colour") == 0) {
        readColour(inId, inValueText);
        return;
    }
    // Nothing is stored for these names here: the base call above has already had them, and
    // returning keeps them from the kind's reader and the unknown-property log. The record names
    // below are passed over for the same reason.
    if (std::strcmp(inName, "width") == 0 || std::strcmp(inName, "height") == 0 ||
        std::strcmp(inName, "scalable") == 0)
        return;
    ControlProperty records[kMaxControlProperties];
    const int count = getProperties(records, kMaxControlProperties);
    for (int i = 0; i < count; ++i)
        if (std::strncmp(records[i].name, inName, sizeof records[i].name) == 0)
            return;
    if (!readOwnProperty(inName, inId, inValueText))
        AM_STD::debugLog("%s: unknown property %s ignored", getName(), inName);
}

void AM_Shape::readColour(int inSlot, const char *inColourName) {
    if (inSlot < 0 || inSlot >= kColourSlots) {
        AM_STD::debugLog("%s: colour slot %d ignored", getName(), inSlot);
        return;
    }
    AM_Colour *colour = myViewMan ? myViewMan->getRegistry().findColourNamed(inColourName) : nullptr;
    if (!colour && inColourName && std::strcmp(inColourName, "none") != 0)
        AM_STD::debugLog("%s: no colour named %s, slot %d left empty", getName(), inColourName, inSlot);
    // Assigned without announceChange, unlike setColour. An unknown name, "none" or a null name
    // clears what the slot held before.
    myColours[inSlot] = colour;
}

// ---- Generic property records --------------------------------------------------------------------

// No cache of the last shape's record count: the tables are a few entries long, and a cache keyed
// on an address outlives the shape it describes.
int AM_Shape::getPropertyCount() {
    ControlProperty records[kMaxControlProperties];
    return getProperties(records, kMaxControlProperties);
}

const char *AM_Shape::getPropertyName(int inIndex) {
    ControlProperty records[kMaxControlProperties];
    const int count = getProperties(records, kMaxControlProperties);
    if (inIndex < 0 || inIndex >= count)
        return "none";
    // The records point into the kinds' own static tables of names, so the text outlives the call.
    static char theName[sizeof records[0].name];
    // The records live on this call's stack, so the name is copied to one static buffer shared by
    // all shapes. It holds until the next call; a caller that needs two names must copy the first.
    AM_STD::copyCut(theName, sizeof theName, records[inIndex].name);
    return theName;
}

void AM_Shape::setPropertyValue(int inIndex, float inDelta) {
    ControlProperty records[kMaxControlProperties];
    const int count = getProperties(records, kMaxControlProperties);
    if (inIndex < 0 || inIndex >= count || records[inIndex].kind != kPropertyFloat)
        return;
    // The record's value pointer leads to the shape's own field, so the write outlives the local
    // table. A value of 50 with step 1 and delta -3 becomes 47; no change is announced here.
    const ControlProperty &record = records[inIndex];
    float &value = *static_cast<float *>(record.value);
    value = limited(value + inDelta * record.step, record.minimum, record.maximum);
}

float *AM_Shape::getPropertyField(int inIndex) {
    ControlProperty records[kMaxControlProperties];
    const int count = getProperties(records, kMaxControlProperties);
    if (inIndex < 0 || inIndex >= count || records[inIndex].kind != kPropertyFloat)
        return nullptr;
    return static_cast<float *>(records[inIndex].value);
}

// ---- Helpers ---------------------------------------------------------------------------------------

float AM_Shape::limited(float inValue, float inMinimum, float inMaximum) {
    if (std::isnan(inValue) || inValue < inMinimum)
        return inMinimum;
    return inValue > inMaximum ? inMaximum : inValue;
}

int AM_Shape::limitedInt(float inValue, int inMinimum, int inMaximum) {
    // Limiting comes first because converting a NaN or an out-of-range float to int is undefined.
    // The cast truncates: 4.9 within 2 to 63 gives 4.
    return static_cast<int>(limited(inValue, static_cast<float>(inMinimum), static_cast<float>(inMaximum)));
}

float AM_Shape::finiteOr(float inValue, float inFallback) {
    return std::isfinite(inValue) ? inValue : inFallback;
}

// The radius is not fitted to the rectangle here; the caller must keep it within half the shorter
// side, or the corner arcs overlap.
int AM_Shape::roundedRectPath(AM_Point *outPoints, int inCapacity, const AM_Rect &inRect, float inRadius) {
    const float x = inRect.x, y = inRect.y, w = inRect.w, h = inRect.h;
    if (!(inRadius >= 2.0f)) { // NaN too
        if (!outPoints || inCapacity < 4)
            return 0;
        // These run counter-clockwise on screen, against the rounded outline's direction, so code
        // that splits the path into halves has to reorder them as the captioned rect does.
        outPoints[0] = {x, y};
        outPoints[1] = {x, y + h};
        outPoints[2] = {x + w, y + h};
        outPoints[3] = {x + w, y};
        return 4;
    }
    // k only sets the number of points. A radius of 100 keeps its size and is drawn with 63 points
    // a corner, 252 in all.
    const int k = limitedInt(inRadius, kMinCornerPoints, kMaxCornerPoints);
    if (!outPoints || inCapacity < 4 * k)
        return 0;
    const float r = inRadius;
    // Each corner's centre and the angle (0 pointing right, growing clockwise on screen) at which
    // its quarter circle starts; every corner turns by a quarter clockwise.
    struct Corner {
        float cx, cy, start;
    };
    const double half = std::numbers::pi / 2.0;
    const Corner corners[4] = {{x + r, y + r, static_cast<float>(2.0 * half)},
                               {x + w - r, y + r, static_cast<float>(3.0 * half)},
                               {x + w - r, y + h - r, 0.0f},
                               {x + r, y + h - r, static_cast<float>(half)}};
    int n = 0;
    for (const Corner &corner : corners)
        for (int i = 0; i < k; ++i) {
            // Dividing by k - 1 puts a point on both ends of the quarter. With r = 10 the step is
            // 10 degrees, and the first corner runs from (x, y + 10) to (x + 10, y).
            const double a = corner.start + half * i / (k - 1);
            outPoints[n++] = {static_cast<float>(corner.cx + std::cos(a) * r),
                              static_cast<float>(corner.cy + std::sin(a) * r)};
        }
    return n;
}
