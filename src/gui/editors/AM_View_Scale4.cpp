// The key and velocity scale editor: mapping, dragging with neighbour exchange, the info line and
// the "secondary" mode.
#include "gui/editors/AM_View_Scale4.h"
#include "gui/AM_GuiMessages.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kScale4ZoneTypes[] = {0x304};
constexpr int32_t kScale4MeterTypes[] = {3};
const PortDescriptor kScale4Ports[] = {{0, "Scale", 1, kScale4ZoneTypes}, {1, "Meter", 1, kScale4MeterTypes}};
const char kScale4ColourSlots[7][32] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "Meter"};
const char kScale4GraphicSlots[1][32] = {"Background"};
enum Scale4Colour { kScale4Background, kScale4Border, kScale4Dot, kScale4Line };

constexpr int32_t kSecondaryItem = AM_Menu::ownCode(1);
// Squared distance in pixels, so a dot can be grabbed from up to 7 pixels away without taking a
// root.
constexpr float kGrabRadius2 = 49.0f;
// Keys run 20..110 across the drawing; a dragged key stays within 21..109.
constexpr int kKeyLow = 20, kKeySpan = 90, kKeyMin = 21, kKeyMax = 109;

// Replaces one of the four values packed in a word, one byte each with index 0 in the top byte.
// Index 1 shifts by 16, so the value 64 is stored as 0x00400000 and the other three bytes stay.
// Only 7 bits are kept: callers pass 0..127, as 200 would be stored as 72.
uint32_t withValue(uint32_t inWord, int inIndex, int inValue) {
    const int shift = 24 - 8 * inIndex;
    return (inWord & ~(0xFFu << shift)) | ((static_cast<uint32_t>(inValue) & 0x7Fu) << shift);
}

const char *const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

} // namespace

AM_View_Scale4::AM_View_Scale4(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kScale4Type, "Scale4", 1);
    setup(AM_GuiType::kKeepsWheel, 2, kScale4Ports, 0, nullptr, 7, kScale4ColourSlots[0], 1,
          kScale4GraphicSlots[0], false);
    // A new editor has the same breakpoints in both curves, all at full gain, which draws as a
    // flat line along the top.
    const uint32_t positions = packZoneWord(48, 64, 80, 96);
    const uint32_t gains = packZoneWord(127, 127, 127, 127);
    myBlock = {positions, gains, positions, gains};
}

AM_Rect AM_View_Scale4::innerRect() const {
    return {myGeometry.getBounds().x + 5, myGeometry.getBounds().y + 5, myGeometry.getBounds().w - 10,
            myGeometry.getBounds().h - 10};
}

// ---- Values ------------------------------------------------------------------------------------

void AM_View_Scale4::setParameterValue(int inPort, const void *inValue) {
    const ControlPort *port = myPorts.getPort(inPort);
    // The mouse methods hand out myBlock itself as the value. When that pointer comes back here
    // there is nothing to copy, and memcpy must not be given overlapping memory.
    if (inPort == 0 && port && port->parameter && inValue && inValue != &myBlock) {
        // A shorter or longer block from a preset or host: never more than the record.
        const float size = port->parameter->maxValue;
        // For this port maxValue is used as the size of the block in bytes. A size of 8 replaces
        // the first half of the record and keeps the rest; 0 or less copies nothing.
        const size_t bytes = size > 0.0f ? std::min(sizeof myBlock, static_cast<size_t>(size)) : 0;
        std::memcpy(&myBlock, inValue, bytes);
    }
    AM_ViewControl::setParameterValue(inPort, inValue);
}

void AM_View_Scale4::sendParameterValue(int inPort, const void *inValue) {
    const ControlPort *port = myPorts.getPort(inPort);
    AM_View_Interface *vi = viewInterface();
    if (!port || !port->parameter || !vi)
        return;
    // Sends myBlock whatever inValue points to, so a caller has to write its change into the block
    // first, as mouseDrag does.
    vi->setParameter(port->parameter->id, &myBlock);
    writeInfoLine(*port->parameter);
}

void AM_View_Scale4::writeInfoLine(const ParamInfo &inInfo) {
    // A locked info line keeps its present text, but the parameter has already been sent by then.
    if (!myViewMan || myViewMan->isInfoLocked())
        return;
    AM_View_Interface *vi = viewInterface();
    AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(0);
    line.control = this;
    line.module = vi ? vi->getModuleInfo(inInfo.moduleIndex) : nullptr;
    AM_STD::copyCut(line.title, sizeof line.title, myMode == kVelocityScale ? "Velocity Scale" : "Key Scale");
    // Both texts come from the info fields the mouse methods set, not from the block. Key 60 has
    // the remainder 0 and the octave 60 / 12 - 3 = 2, so with gain 100 the line reads "C2 -> 100".
    if (myMode == kVelocityScale)
        AM_STD::sprintv(line.text, "Vel%d -> %d", myInfoPosition, myInfoGain);
    else
        AM_STD::sprintv(line.text, "%s%d -> %d", kNoteNames[myInfoPosition % 12], myInfoPosition / 12 - 3,
                        myInfoGain);
    myViewMan->getInfoLines().setInfoLineState(0, 1);
}

// ---- Mapping -----------------------------------------------------------------------------------

void AM_View_Scale4::mapVelocityPoint(uint32_t inPositions, uint32_t inGains, int inIndex, float *outX,
                                      float *outY) const {
    const AM_Rect inner = innerRect();
    const auto position = static_cast<float>(zoneValue(inPositions, inIndex));
    // Screen y grows downwards, so the gain is turned over: 127 lies on the top edge of the inner
    // rectangle and 0 on the bottom edge.
    const auto gain = static_cast<float>(zoneValue(inGains, inIndex));
    *outX = inner.x + position / 127.0f * inner.w;
    *outY = inner.y + (1.0f - gain / 127.0f) * inner.h;
}

void AM_View_Scale4::mapKeyPoint(uint32_t inPositions, uint32_t inGains, int inIndex, float *outX,
                                 float *outY) const {
    const AM_Rect inner = innerRect();
    // The limit applies to the drawing only. A stored key of 5 is shown on the left edge but stays
    // 5 in the record. Key 65 gives 45 / 90 and lies in the middle.
    const int key =
        std::clamp(static_cast<int>(zoneValue(inPositions, inIndex)), kKeyLow, kKeyLow + kKeySpan);
    const auto gain = static_cast<float>(zoneValue(inGains, inIndex));
    *outX = inner.x + static_cast<float>(key - kKeyLow) / static_cast<float>(kKeySpan) * inner.w;
    *outY = inner.y + (1.0f - gain / 127.0f) * inner.h;
}

// Drawing and hit testing both go through here, so the dots the user can grab are the ones shown
// in the current mode.
void AM_View_Scale4::mapPoint(int inIndex, float *outX, float *outY) const {
    if (myMode == kVelocityScale)
        mapVelocityPoint(myBlock.velPoints, myBlock.velLevels, inIndex, outX, outY);
    else
        mapKeyPoint(myBlock.keyPoints, myBlock.keyLevels, inIndex, outX, outY);
}

int AM_View_Scale4::positionAt(float inScreenX) const {
    const AM_Rect inner = innerRect();
    // A view too narrow to have an inner width counts as its left edge instead of dividing by
    // zero. With an inner width of 180, a point 90 pixels in gives 0.5, which is key 20 + 45 = 65
    // or velocity 64.
    const float unit = inner.w > 0.0f ? (inScreenX - inner.x) / inner.w : 0.0f;
    if (myMode == kVelocityScale)
        return static_cast<int>(std::clamp(std::lround(unit * 127.0f), 0L, 127L));
    return static_cast<int>(std::clamp(kKeyLow + std::lround(unit * kKeySpan), long{kKeyMin}, long{kKeyMax}));
}

int AM_View_Scale4::gainAt(float inScreenY) const {
    const AM_Rect inner = innerRect();
    const float unit = inner.h > 0.0f ? (inScreenY - inner.y) / inner.h : 0.0f;
    // With an inner height of 100, a point 25 pixels below the top gives 0.75 * 127 = 95.25, so
    // gain 95. Points above or below the drawing stop at 127 and 0.
    return static_cast<int>(std::clamp(std::lround((1.0f - unit) * 127.0f), 0L, 127L));
}

// ---- Mouse -------------------------------------------------------------------------------------

bool AM_View_Scale4::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myLast[0] = inX;
    myLast[1] = inY;
    myGrabbed = -1;
    float best = 0.0f;
    for (int i = 0; i < 4; ++i) {
        float x, y;
        mapPoint(i, &x, &y);
        const float d2 = (x - inX) * (x - inX) + (y - inY) * (y - inY);
        // The nearest dot wins. The first one is taken whatever its distance, which gives best a
        // real value, and on a tie the lower index stays because the test is strict.
        if (myGrabbed < 0 || d2 < best) {
            myGrabbed = i;
            best = d2;
        }
    }
    if (best > kGrabRadius2) {
        myGrabbed = -1;
        return false;
    }
    // The drag starts from the dot's own place, not from the pointer. A grab 5 pixels off centre
    // therefore does not make the dot jump.
    mapPoint(myGrabbed, &myGrabScreen[0], &myGrabScreen[1]);
    myGrabStart[0] = myGrabScreen[0];
    myGrabStart[1] = myGrabScreen[1];
    const uint32_t positions = myMode == kVelocityScale ? myBlock.velPoints : myBlock.keyPoints;
    const uint32_t gains = myMode == kVelocityScale ? myBlock.velLevels : myBlock.keyLevels;
    // Set before the value is passed on, because sendParameterValue prints these two fields.
    myInfoPosition = static_cast<int>(zoneValue(positions, myGrabbed));
    myInfoGain = static_cast<int>(zoneValue(gains, myGrabbed));
    setParameterValueFromUser(0, &myBlock);
    return true;
}

void AM_View_Scale4::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myGrabbed < 0)
        return;
    const float dx = inX - myLast[0];
    // The dot's screen place follows the pointer without limits; only the values made from it are
    // clamped. After overshooting an edge, the pointer has to return by the same distance before
    // the value changes again.
    myGrabScreen[0] += dx;
    myGrabScreen[1] += inY - myLast[1];
    myLast[0] = inX;
    myLast[1] = inY;

    uint32_t positions = myMode == kVelocityScale ? myBlock.velPoints : myBlock.keyPoints;
    uint32_t gains = myMode == kVelocityScale ? myBlock.velLevels : myBlock.keyLevels;
    int g = myGrabbed;
    // A dot back where it was grabbed keeps its values: a click never moves a breakpoint, even one
    // stored outside the range the drawing shows.
    int position = static_cast<int>(zoneValue(positions, g));
    int gain = static_cast<int>(zoneValue(gains, g));
    if (myGrabScreen[0] != myGrabStart[0])
        position = positionAt(myGrabScreen[0]);
    // Each axis is tested on its own, so a purely vertical drag changes the gain and leaves the
    // stored position alone.
    if (myGrabScreen[1] != myGrabStart[1])
        gain = gainAt(myGrabScreen[1]);
    positions = withValue(positions, g, position);
    gains = withValue(gains, g, gain);

    // Swaps the dragged breakpoint with a neighbour, position and gain together, and lets g follow
    // it. With positions 48, 64, 80, 96 and dot 1 dragged to 85, slot 1 takes 80 and slot 2 takes
    // 85. The loop then stops at 96, leaving 48, 80, 85, 96 in order.
    auto exchange = [&](int inOther) {
        positions = withValue(positions, g, static_cast<int>(zoneValue(positions, inOther)));
        gains = withValue(gains, g, static_cast<int>(zoneValue(gains, inOther)));
        positions = withValue(positions, inOther, position);
        gains = withValue(gains, inOther, gain);
        g = inOther;
    };
    // Only neighbours on the side of the movement can have been passed. One fast step may pass
    // several, hence the loops. Equal positions do not exchange, so two dots on the same spot keep
    // their order.
    if (dx > 0.0f)
        while (g < 3 && static_cast<int>(zoneValue(positions, g + 1)) < position)
            exchange(g + 1);
    else if (dx < 0.0f)
        while (g > 0 && static_cast<int>(zoneValue(positions, g - 1)) > position)
            exchange(g - 1);

    // Both words go back into the block before it is handed on, since sendParameterValue reads the
    // block.
    if (myMode == kVelocityScale) {
        myBlock.velPoints = positions;
        myBlock.velLevels = gains;
    } else {
        myBlock.keyPoints = positions;
        myBlock.keyLevels = gains;
    }
    // After an exchange the same dot lives in another slot, and the next drag step must find it
    // there.
    myGrabbed = g;
    myInfoPosition = position;
    myInfoGain = gain;
    setParameterValueFromUser(0, &myBlock);
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_Scale4::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, kSecondaryItem, "secondary", 0, AM_Menu::checkFlags(myMode == kVelocityScale),
                           nullptr);
}

bool AM_View_Scale4::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    if (inMenuId != AM_Menu::kEditMenuId || (inEntry.id & 0xffff) != AM_Menu::kOwnKind)
        return false;
    // Switches only which curve is shown and edited. The record holds both curves all the time, so
    // nothing is sent.
    if (inEntry.id == kSecondaryItem) {
        myMode = myMode == kVelocityScale ? kKeyScale : kVelocityScale;
        invalidate();
    }
    return true;
}

// ---- Drawing -----------------------------------------------------------------------------------

void AM_View_Scale4::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    myInner = innerRect();
    AM_fillAndFrame(*inContext, myGeometry.getBounds(), getColour(kScale4Background),
                    getColour(kScale4Border));
    if (AM_Graphic *graphic = mySlots.getGraphic(0))
        graphic->draw(inContext, myGeometry.getBounds(), 0.0f, 0.0f, 1.0f);

    AM_Point points[6];
    for (int i = 0; i < 4; ++i)
        mapPoint(i, &points[i + 1].x, &points[i + 1].y);
    // Flat before the first breakpoint and after the last.
    points[0] = {myInner.x, points[1].y};
    points[5] = {myInner.x + myInner.w, points[4].y};
    if (AM_Colour *line = getColour(kScale4Line)) {
        inContext->setPaint(line);
        inContext->strokePolygon(points, 6, 0.8f, false);
    }
    if (AM_Colour *dot = getColour(kScale4Dot)) {
        inContext->setPaint(dot);
        // Skips the two end points added for the line. Coordinates are cut to whole pixels to keep
        // the 5 by 5 squares sharp: a dot at x 30.7 covers 28 to 33.
        for (int i = 1; i <= 4; ++i)
            inContext->fillRectBlended({static_cast<float>(static_cast<int>(points[i].x) - 2),
                                        static_cast<float>(static_cast<int>(points[i].y) - 2), 5, 5});
    }
}

// ---- GUI script --------------------------------------------------------------------------------

void AM_View_Scale4::writeControl(void *inFile) {
    AM_ViewControl::writeControl(inFile);
    // Key scale is the default of a new editor, so it is shown by leaving the property out.
    if (myMode == kVelocityScale)
        writeScriptProperty(inFile, myName, "scaleVal", 0, "YES");
}

void AM_View_Scale4::readProperty(const char *inName, int32_t inId, const char *inValue) {
    AM_ViewControl::readProperty(inName, inId, inValue);
    // Only the exact text "YES" has an effect. Another value leaves the mode as it is and does not
    // switch back to the key scale.
    if (inName && std::strcmp(inName, "scaleVal") == 0 && inValue && std::strcmp(inValue, "YES") == 0) {
        myMode = kVelocityScale;
        invalidate();
    }
}
