// The source jack of the modulation wires, the drawing both jacks share and the class-wide state.

#include "gui/controls/AM_View_Wire.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_KindName.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/WireState.h"
#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The row order has to match WireOutColour below, because getColour and setWireColour reach these
// slots by the enum's numbers.
const char kWireOutColourSlots[3][32] = {"Ring", "Inner", "Wire"};
const char kWireOutGraphicSlots[1][32] = {"WirePlug"};
enum WireOutColour { kWireOutRing, kWireOutInner, kWireOutWire };
constexpr int kBecomeSource = 1;

// The area a straight line covers, grown by the width of the line drawn during a right drag.
AM_Rect lineArea(AM_Point inFrom, AM_Point inTo) {
    // The corner is the smaller coordinate of either end, so the direction of the drag doesn't
    // matter. From (10, 20) to (30, 5) the result is {2, -3, 36, 31}: 8 units of margin on each
    // side, more than half the 5.0 width of the line in drawOnTop.
    const float left = std::min(inFrom.x, inTo.x), top = std::min(inFrom.y, inTo.y);
    return {left - 8.0f, top - 8.0f, std::fabs(inTo.x - inFrom.x) + 16.0f, std::fabs(inTo.y - inFrom.y) + 16.0f};
}
} // namespace

// ---- Class-wide state ----------------------------------------------------------------------------

void AM_View_WireOut::resetClassState() {
    WireClassState &state = wireState();
    // The list has to be copied before the state is overwritten, since state refers to that same
    // object. Target jacks outlive a reset, and the destructor below still walks the list to reach
    // them.
    const std::vector<AM_View_WireIn *> live = state.targets;
    state = WireClassState{};
    state.targets = live;
}
int AM_View_WireOut::getDefaultStyle() {
    return wireState().defaultStyle;
}
int AM_View_WireOut::getColourCounter() {
    return wireState().colourCounter;
}

AM_Colour *AM_View_WireOut::nextWireColour(AM_ViewMan *inViewMan) {
    int &counter = wireState().colourCounter;
    // Runs through WireC1 to WireC6 in a ring: a counter of 0 gives WireC2, 4 gives WireC6 and 5
    // gives WireC1. The counter moves on even when no colour is found.
    const int n = (counter + 1) % 6 + 1;
    ++counter;
    char name[16];
    AM_STD::sprintv(name, "WireC%d", n);
    return inViewMan ? inViewMan->getRegistry().findColourNamed(name) : nullptr;
}

// Reads the jack's slots by the source jack's numbers, so a control passed in must keep its ring
// colour in slot 0, its inner colour in slot 1 and its plug graphic in slot 0. An empty slot skips
// its layer.
void AM_View_WireOut::drawJack(AM_ViewControl &inJack, AM_Context *inContext) {
    if (!inContext)
        return;
    const AM_Rect bounds = inJack.geometry().getBounds();
    if (AM_Graphic *plug = inJack.slots().getGraphic(0))
        plug->drawDefault(inContext, bounds, 1.0f);
    if (AM_Colour *ring = inJack.getColour(kWireOutRing)) {
        inContext->setPaint(ring);
        inContext->fillRectBlended(bounds);
    }
    if (AM_Colour *inner = inJack.getColour(kWireOutInner)) {
        inContext->setPaint(inner);
        // The half-unit inset keeps a stroke of width 1 inside the bounds: for x = 0 and w = 10
        // the sides run at 0.5 and 9.5.
        const AM_Rect r{bounds.x + 0.5f, bounds.y + 0.5f, bounds.w - 1.0f, bounds.h - 1.0f};
        const AM_Point corners[4] = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
        inContext->strokePolygon(corners, 4, 1.0f, true);
    }
}

// ---- Source jack -------------------------------------------------------------------------------

AM_View_WireOut::AM_View_WireOut(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds), myStyle(wireState().defaultStyle) {
    nameKind(*this, "WireOut", myInstance, kWireOutType);
    setup(0, 0, nullptr, 0, nullptr, 3, kWireOutColourSlots[0], 1, kWireOutGraphicSlots[0], false);
    mySlots.setRunningColourSlot(kWireOutWire);
}

AM_View_WireOut::~AM_View_WireOut() {
    // mouseUp normally ends the registration made by mouseDown; this covers a jack destroyed in
    // the middle of a drag.
    if (myViewMan)
        myViewMan->getPaint().registerWire(this, false);
    for (AM_View_WireIn *target : wireState().targets)
        target->forgetJack(this);
}

void AM_View_WireOut::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_WireStyle) {
        // The value is brought into the range of styles, so -1 becomes 0 and anything too large
        // becomes the last style.
        myStyle = std::clamp(inValue, 0, AM_WireCable::kStyleCount - 1);
        return;
    }
    // Every other message goes to the base, so a saved GUI keeps this jack's property lines.
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

void AM_View_WireOut::setWireColour(AM_Colour *inColour) {
    setColour(inColour, kWireOutWire);
}
AM_Colour *AM_View_WireOut::getWireColour() const {
    return getColour(kWireOutWire);
}

// With false it invalidates the area of the points computed last, even if the ends have changed
// since; with true it computes new points first. A cable without points invalidates nothing.
void AM_View_WireOut::updateCable(bool inRecompute) {
    if (inRecompute)
        myCable.compute();
    if (myViewMan && myCable.count > 0) {
        const AM_Rect area = myCable.area();
        myViewMan->invalidate(&area);
    }
}

bool AM_View_WireOut::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // Both kinds of drag start from the middle of the jack, wherever in it the press fell.
    myCable.start = rectCentre(myGeometry.getBounds());
    myCable.end = {inX, inY};
    if (inModifiers & AM_Modifier::kSecondary) {
        int32_t wires = 0;
        // Receivers get the address of the count as message data; it stays 0 if nobody writes to
        // it.
        notify(AM_GuiType::kControl, AM_Message_WireCount, 0, &wires);
        AM_STD::debugLog("numWires: %d", wires);
        myDrag = kRightDrag;
    } else {
        // Each left press asks for the next colour of the ring. If that name isn't found, the jack
        // keeps the colour it has.
        if (AM_Colour *colour = nextWireColour(myViewMan))
            setWireColour(colour);
        updateCable(true);
        invalidate();
        myDrag = kLeftDrag;
    }
    if (myViewMan)
        myViewMan->getPaint().registerWire(this, true);
    return true;
}

void AM_View_WireOut::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myDrag == kLeftDrag) {
        // The old area must be invalidated before the end moves and the points are recomputed, or
        // the previous cable would stay on screen.
        updateCable(false);
        myCable.end = {inX, inY};
        updateCable(true);
    } else if (myDrag == kRightDrag && myViewMan) {
        // The right drag's line has no stored points, so its old area has to be taken from the end
        // before that is overwritten.
        const AM_Rect before = lineArea(myCable.start, myCable.end);
        myCable.end = {inX, inY};
        const AM_Rect after = lineArea(myCable.start, myCable.end);
        myViewMan->invalidate(&before);
        myViewMan->invalidate(&after);
    }
}

void AM_View_WireOut::mouseUp(float inX, float inY, uint32_t inModifiers) {
    AM_ViewControl *under = AM_controlAt(myViewMan, inX, inY);
    if (myDrag == kRightDrag) {
        if (myViewMan) {
            const AM_Rect area = lineArea(myCable.start, myCable.end);
            myViewMan->invalidate(&area);
        }
        AM_STD::debugLog("GO!");
        // The cast gives null for an empty spot or another kind of control, and the message then
        // carries no name. A release over this same jack sends its own name.
        auto *other = dynamic_cast<AM_View_WireOut *>(under);
        notify(AM_GuiType::kControl, AM_Message_WireSourceMoved, 0,
               other ? const_cast<char *>(other->getName()) : nullptr);
    } else {
        // Also a release passed on by a target jack whose plug was pulled from here.
        updateCable(false);
        // The drag kind isn't tested for kLeftDrag, because a passed-on release can arrive here
        // while myDrag is kNoDrag. The target is connected through its property reader, with this
        // jack's name as the text.
        if (auto *target = dynamic_cast<AM_View_WireIn *>(under)) {
            target->setWireColour(getWireColour());
            target->readProperty("WireUp!", 0, myName);
        }
    }
    myDrag = kNoDrag;
    if (myViewMan)
        myViewMan->getPaint().registerWire(this, false);
}

void AM_View_WireOut::drawOnTop(AM_Context *inContext, const AM_Rect &inRect) {
    if (!inContext)
        return;
    AM_Colour *wire = getWireColour();
    if (wire)
        inContext->setPaint(wire);
    // Only the left drag uses the computed cable; the right drag draws a plain line between the
    // two ends, and without a drag no line is drawn.
    if (myDrag == kLeftDrag && myCable.count > 0) {
        AM_WireCable::draw(inContext, inRect, myCable.points, myCable.count, wire ? &wire->getValue() : nullptr,
                           myStyle);
    } else if (myDrag == kRightDrag) {
        inContext->drawLine(myCable.start, myCable.end, 5.0f);
    }
}

void AM_View_WireOut::draw(AM_Context *inContext) {
    drawJack(*this, inContext);
}

// ---- Script lines ------------------------------------------------------------------------------

// ---- Edit menu ---------------------------------------------------------------------------------

void AM_View_WireOut::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    // The sources the last source popup offered that have no jack yet.
    if (AM_View_WireIn *lister = wireState().lastPopupJack) {
        // An entry "A" is offered only if no control is called "Wire@A" yet. Its text goes along
        // as item data, from which menuCommand builds the same name.
        const ValueTextTable &texts = lister->getValueTexts();
        for (int i = 0; i < texts.size(); ++i) {
            char name[kGuiNameSize];
            AM_STD::sprintv(name, "Wire@%s", texts.entry(i));
            if (AM_findControl(vm, name))
                AM_STD::debugLog("%s already exists", name);
            else
                vm->getMenus().addItem(0, AM_Menu::ownCode(kBecomeSource), texts.entry(i), 0, 0,
                                       const_cast<char *>(texts.entry(i)));
        }
    }
}

bool AM_View_WireOut::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    if (inMenuId != AM_Menu::kEditMenuId || inEntry.id != AM_Menu::ownCode(kBecomeSource) || !inEntry.data)
        return false;
    char name[kGuiNameSize];
    AM_STD::sprintv(name, "Wire@%s", static_cast<const char *>(inEntry.data));
    // Taking the name is all it takes to become the source: the next edit menu finds a control of
    // that name and no longer offers the entry.
    setName(name);
    invalidate();
    return true;
}
