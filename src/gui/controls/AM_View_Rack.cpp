/*
 * Stacks child controls in one scrollable column and groups them into named units that can be
 * shown, hidden or selected by name. A child's layer mask holds the bits of its units, and
 * myUnitMask holds the units now shown. Messages, mouse input and menu commands change the mask,
 * the scroll offset or the easing; arrangeUnits(), run by the timer and when a member joins a
 * shown unit, turns that state into positions and visibility. It also measures the content height,
 * on which scrolling, the thumb and the left margin depend. Painting is clipped to the rack, so
 * members may stand partly outside it.
 */
#include "gui/controls/AM_View_Rack.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/LayerCaption.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The constructor passes the first name and a count, so the names must stay in one block of 32
// characters each, in the order of the RackColour values that index them.
const char kRackColourSlots[4][32] = {"Background", "Border", "ScrollBorder", "ScrollBar"};
const char kRackGraphicSlots[1][32] = {"RackBackground"};
enum RackColour { kRackBackground, kRackBorder, kRackScrollBorder, kRackScrollBar };

constexpr float kMargin = 6.0f;
constexpr float kWheelStep = 30.0f;
// These codes may coincide with those of the scroll modes, because the two sets belong to
// different menus and menuCommand() looks at the menu id first.
enum RackEditCommand {
    kRackToggleMovable = 1,
    kRackEmbedToLayer = 2,
    kRackToggleHideOnInit = 3,
    kRackRenameUnit = 4
};

uint32_t unitBit(int inUnit) {
    // The mask keeps the shift within 0 to 31, where it is defined; unit 32 would therefore share
    // the bit of unit 0. The constant is unsigned so that unit 31 can use the top bit.
    return 1u << (inUnit & 31);
}
// One common bit is enough, so a member on units 0 and 3 counts as present as soon as either is in
// the mask.
bool onUnits(const AM_ViewControl *inChild, uint32_t inMask) {
    return (static_cast<uint32_t>(inChild->getLayerMask()) & inMask) != 0;
}
} // namespace

AM_View_Rack::AM_View_Rack(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kRackType, "Rack");
    myRootControl = 1;
    setup(0, 0, nullptr, 0, nullptr, 4, kRackColourSlots[0], 1, kRackGraphicSlots[0], true);
    // Every unit gets a name at once, numbered from 1, so index 0 is "RackUnit 1". findUnit() can
    // therefore also find units that were never added.
    for (int i = 0; i < kMaxUnits; ++i)
        AM_STD::sprintv(myUnitNames[i], "RackUnit %d", i + 1);
    myNumLayers = 0;
    myCurrentLayer = 0;
    myVisible = 1;
}

// ---- Units -------------------------------------------------------------------------------------

const char *AM_View_Rack::getLayerName(int inLayer) const {
    return controllayers::layerName(myUnitNames, inLayer);
}

void AM_View_Rack::selectLayer(int inLayer) {
    // The limit is the capacity and not myNumLayers, so a unit that has not been added yet can be
    // selected too.
    if (inLayer < 0 || inLayer >= kMaxUnits)
        return;
    myCurrentLayer = static_cast<uint8_t>(inLayer);
    notify(AM_GuiType::kControl, AM_Message_LayerSelected, inLayer, nullptr);
    invalidate();
}

void AM_View_Rack::addLayer() {
    controllayers::addLayer(*this, myNumLayers, kMaxUnits, "units");
}

// Returns the lowest index whose name matches, or -1 for null or an unknown name. If two units
// have the same name, the later one cannot be reached this way.
int AM_View_Rack::findUnit(const char *inName) const {
    if (!inName)
        return -1;
    for (int i = 0; i < kMaxUnits; ++i)
        if (std::strncmp(myUnitNames[i], inName, kUnitNameSize) == 0)
            return i;
    return -1;
}

void AM_View_Rack::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    if (!inChild)
        return;
    int32_t mask = inLayerMask;
    // A mask of -1 asks for a new unit of the member's own; other masks are used as given.
    if (mask == -1) {
        if (myNumLayers >= kMaxUnits) {
            // No unit left: the member shares the last one rather than getting lost.
            AM_STD::debugLog("%s: %s joins unit %d, all %d units are taken", myName, inChild->getName(),
                             kMaxUnits, kMaxUnits);
            mask = static_cast<int32_t>(unitBit(kMaxUnits - 1));
        } else {
            addLayer();
            // The bit is taken from myCurrentLayer, so this depends on addLayer() leaving the new
            // unit as the current one.
            mask = static_cast<int32_t>(unitBit(myCurrentLayer));
        }
    }
    AM_ViewControl::addChildControl(inChild, mask, inPlaceRelative);
    // A member of a shown unit is put in its place at once. If the rack or the unit is hidden, the
    // member is hidden too instead of standing where it was added.
    if (myVisible && (static_cast<uint32_t>(mask) & myUnitMask))
        arrangeUnits();
    else
        inChild->setVisible(false, -1, false);
}

// ---- Layout ------------------------------------------------------------------------------------

void AM_View_Rack::moveMember(AM_ViewControl *inChild, float inDx, float inDy) {
    // The invalidation clip is set to the rack's bounds for this one move and removed directly
    // afterwards, so a member scrolled past the edge does not mark areas outside the rack, and
    // later invalidations are not cut.
    if (myViewMan)
        myViewMan->getPaint().setInvalidationClip(&myGeometry.getBounds());
    inChild->geometry().moveBy(inDx, inDy, false, false);
    if (myViewMan)
        myViewMan->getPaint().setInvalidationClip(nullptr);
}

void AM_View_Rack::setMemberVisible(AM_ViewControl *inChild, bool inVisible) {
    // Same bracket as in moveMember(): the clip must be gone again before anything outside the
    // rack is invalidated.
    if (myViewMan)
        myViewMan->getPaint().setInvalidationClip(&myGeometry.getBounds());
    inChild->setVisible(inVisible, -1, false);
    if (myViewMan)
        myViewMan->getPaint().setInvalidationClip(nullptr);
}

void AM_View_Rack::shiftMembers(float inDx) {
    for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl())
        moveMember(child, inDx, 0.0f);
}

// Does one step of the layout. Members on shown units are stacked from top to bottom, each moved
// towards its slot, and the content height is measured on the way. A long move takes several
// calls, which timerTick() supplies.
void AM_View_Rack::arrangeUnits() {
    // The margin depends on the content height of the previous pass, as the new one is known only
    // after the loop. The end of the method corrects the members when the answer has changed.
    const bool marginUsed = myGeometry.getBounds().h >= myContentHeight;
    const float margin = marginUsed ? kMargin : 0.0f;
    const float top = myGeometry.getBounds().y + myScrollOffset;
    float y = top, bottom = top;
    bool moved = false;
    for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl()) {
        const AM_Rect bounds = child->geometry().getBounds();
        // Members outside the shown units are hidden and take no height, so the ones after them
        // close up.
        if (!onUnits(child, myUnitMask)) {
            if (child->isVisible())
                setMemberVisible(child, false);
            continue;
        }
        const float dx = myGeometry.getBounds().x + margin - bounds.x;
        float dy = y - bounds.y;
        if (dx != 0.0f || dy != 0.0f) {
            // Long ways are eased, short ones done at once.
            if (std::fabs(dy) > 10.0f)
                dy *= myEasing;
            // The sideways move is done in full and only the vertical one is eased, in whole
            // units. At easing 0.75, a member 40 away moves 30 in this pass; the remaining 10 is
            // no longer a long way and is covered in the next.
            moveMember(child, dx, std::trunc(dy));
            moved = true;
        }
        const AM_Rect now = child->geometry().getBounds();
        // Judged by where the member stands now, not by its slot, so it stays visible while it
        // slides. A member that just touches the rack's edge still counts as shown.
        const bool shown = !(now.y > myGeometry.getBounds().y + myGeometry.getBounds().h) &&
                           !(now.y + now.h < myGeometry.getBounds().y);
        if (shown != child->isVisible())
            setMemberVisible(child, shown);
        // The next slot follows from the heights and not from eased positions, so members on their
        // way do not disturb the slots below them.
        y += now.h;
        bottom = y;
    }
    // A faster easing set by a request, a drag or the wheel lasts until a pass moves nothing; then
    // the slow default returns.
    if (!moved)
        myEasing = 0.35f;
    myContentHeight = bottom - top;
    myFits = !(myContentHeight > myGeometry.getBounds().h);
    // Content that became shorter pulls the offset back, so its end does not rise above the rack's
    // bottom edge. With height 200 and content 300, an offset of -150 becomes -100. Content that
    // fits starts at the top again.
    if (overflows())
        myScrollOffset = std::max(myScrollOffset, myGeometry.getBounds().h - myContentHeight);
    else
        myScrollOffset = 0.0f;
    // The members were placed with the margin but the content has turned out too tall, so they all
    // move left by it now. The branch below is the reverse case.
    if (overflows() && marginUsed) {
        shiftMembers(-kMargin);
        invalidate();
    } else if (!overflows() && !marginUsed) {
        shiftMembers(kMargin);
        invalidate();
    }
}

void AM_View_Rack::timerTick() {
    if (myVisible)
        arrangeUnits();
}

float AM_View_Rack::clampedScroll(float inOffset) const {
    // The offset runs from 0 at the top down to height minus content: 200 and 500 give -300 to 0.
    // The inner minimum keeps the lower limit at 0 for content that fits, since std::clamp
    // requires its limits in order.
    return std::clamp(inOffset, std::min(0.0f, myGeometry.getBounds().h - myContentHeight), 0.0f);
}

void AM_View_Rack::scrollToUnit(int inUnit) {
    const uint32_t bit = unitBit(inUnit);
    // Collected first, because moveToFront() below works on the list of children and would disturb
    // a loop still walking it.
    std::vector<AM_ViewControl *> members;
    for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl())
        if (onUnits(child, bit))
            members.push_back(child);
    for (AM_ViewControl *member : members) {
        const AM_Rect bounds = member->geometry().getBounds();
        if (myScrollMode == kAutoScroll) {
            const bool inside = bounds.y >= myGeometry.getBounds().y &&
                                bounds.y + bounds.h <= myGeometry.getBounds().y + myGeometry.getBounds().h;
            if (!inside && overflows()) {
                // Aims at the middle of the rack. With the rack at y = 0, height 200, content 500,
                // offset 0, and a member 40 high at y = 300, the result is 0 + 80 - 300 = -220,
                // which places the member at 80. The clamp keeps units near either end from being
                // pulled past it.
                myScrollOffset = clampedScroll(myScrollOffset + (myGeometry.getBounds().h - bounds.h) * 0.5f +
                                               (myGeometry.getBounds().y - bounds.y));
                invalidate();
            }
        } else if (myScrollMode == kSelectedOnTop) {
            // In this mode the member moves to the front of the list and the rack goes back to the
            // top, instead of scrolling to the member.
            myScrollOffset = 0.0f;
            member->moveToFront();
            invalidate();
        }
    }
}

void AM_View_Rack::showUnit(const char *inName, int inAction) {
    myEasing = 0.75f;
    const int unit = findUnit(inName);
    if (unit < 0)
        return;
    // Showing and hiding change only the unit's bit here. The next arrangeUnits() hides the
    // members or puts them in place and closes the gap.
    if (inAction == kHideUnit || inAction == kShowUnit) {
        if (inAction == kShowUnit)
            myUnitMask |= unitBit(unit);
        else
            myUnitMask &= ~unitBit(unit);
        invalidate();
        return;
    }
    if (inAction != kSelectUnit)
        return;
    // A change of selection is announced twice: value 0 with the old name, then value 1 with the
    // new one. The old name must be sent before the copy overwrites it. Selecting the same unit
    // again sends nothing but still scrolls to it.
    if (std::strncmp(mySelectedUnit, myUnitNames[unit], kUnitNameSize) != 0) {
        if (mySelectedUnit[0])
            notify(AM_GuiType::kControl, AM_Message_PageSelected, 0, mySelectedUnit);
        std::memcpy(mySelectedUnit, myUnitNames[unit], kUnitNameSize);
        notify(AM_GuiType::kControl, AM_Message_PageSelected, 1, mySelectedUnit);
    }
    scrollToUnit(unit);
}

// ---- Messages ----------------------------------------------------------------------------------

void AM_View_Rack::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    auto *sender = dynamic_cast<AM_ViewControl *>(inSender);
    // What inData points to depends on the message. The pointer is read as text just in the cases
    // whose message carries a unit name.
    const auto *text = static_cast<const char *>(inData);
    switch (inMessage) {
    case AM_Message_ModSourceUsed: // as the rack's unit request: data = unit name, value = action
        if (text && findUnit(text) >= 0)
            showUnit(text, inValue);
        break;
    case AM_Message_PaneEmbedToLayerReply:
        // The rack must not take in itself. It also declines when it is marked as inside the
        // selection, because taking in a control that contains the rack would close a loop in the
        // tree.
        if (sender && sender != this && !(myEditState & kInsideSelected)) {
            const float before = sender->geometry().getBounds().x;
            // The old place is invalidated while the control still belongs to its former parent,
            // and it is unlinked before the rack adds it. inValue is the unit's bit, as sent by
            // menuCommand().
            sender->invalidate();
            sender->unlink();
            addChildControl(sender, inValue, false);
            AM_STD::debugLog("AM_Message_PaneEmbedToLayerReply %s - %f %f", sender->getName(),
                             static_cast<double>(before),
                             static_cast<double>(sender->geometry().getBounds().x));
        }
        break;
    case AM_Message_TextEdited:
        controllayers::keepTypedLayerName(myUnitNames, myCurrentLayer, inData);
        invalidate();
        break;
    case AM_Message_ScriptLoaded:
        if (myHideOnInit)
            setVisible(false, -1, false);
        break;
    case AM_Message_PageSelected:
        // Value 0 announces a unit that has lost the selection, so only values from 1 scroll.
        // Without one of the two scroll modes there is nothing to do.
        if (inValue >= 1 && text && (myScrollMode == kAutoScroll || myScrollMode == kSelectedOnTop)) {
            const int unit = findUnit(text);
            if (unit >= 0)
                scrollToUnit(unit);
        }
        break;
    case AM_Message_AssignRackMember:
        if (sender && text) {
            // Only the mask changes here; position and visibility follow with the next
            // arrangeUnits().
            const int unit = findUnit(text);
            if (unit >= 0)
                sender->setLayerMask(static_cast<int32_t>(unitBit(unit)));
        }
        break;
    default:
        break;
    }
    // Reached after every case, so the base class also sees the messages handled above.
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

// ---- Mouse -------------------------------------------------------------------------------------

bool AM_View_Rack::mouseDown(float inX, float inY, uint32_t inModifiers) {
    if ((inModifiers & AM_Modifier::kSecondary) && myViewMan) {
        const float point[2] = {inX, inY};
        myViewMan->getMenus().begin(this, point, 0);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kAutoScroll), "auto scroll", 0,
                                      AM_Menu::checkFlags(myScrollMode == kAutoScroll), nullptr);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kSelectedOnTop), "selected on top", 0,
                                      AM_Menu::checkFlags(myScrollMode == kSelectedOnTop), nullptr);
        myViewMan->runPopupMenu(0);
        return false;
    }
    myLastPoint[0] = inX;
    myLastPoint[1] = inY;
    // The whole height of the strip at the right edge reacts, not just the thumb, but only when
    // there is something to scroll.
    if (inX - myGeometry.getBounds().x - myGeometry.getBounds().w > -kScrollStrip && overflows()) {
        // At easing 1 the members cover the full distance in each pass, so the content keeps up
        // with the pointer.
        myEasing = 1.0f;
        return true;
    }
    return false;
}

void AM_View_Rack::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myGeometry.getBounds().h > 0.0f) {
        // A pointer step is enlarged by content over height, the reverse of the ratio in
        // getThumb(). With height 200 and content 600, dragging down by 10 lowers the offset by
        // 30, and the thumb moves by the same 10.
        const float moved =
            myScrollOffset - (inY - myLastPoint[1]) * myContentHeight / myGeometry.getBounds().h;
        // A NaN would pass through the clamp unchanged and remain in the offset for good, so such
        // a step is dropped.
        if (std::isfinite(moved))
            myScrollOffset = clampedScroll(std::trunc(moved));
        invalidate();
        myEasing = 1.0f;
    }
    // Updated on every drag, since each step is measured from the previous point and not from
    // where the button went down.
    myLastPoint[0] = inX;
    myLastPoint[1] = inY;
}

void AM_View_Rack::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    if (!overflows())
        return;
    // A positive delta raises the offset towards 0, the top of the content; one step is 30 units.
    myScrollOffset = clampedScroll(myScrollOffset + static_cast<float>(inDelta) * kWheelStep);
    invalidate();
    myEasing = 1.0f;
    if (myViewMan)
        myViewMan->getInput().captureWheel(this);
}

// ---- Menus -------------------------------------------------------------------------------------

bool AM_View_Rack::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto [kind, command] = AM_Menu::splitCode(inEntry.id);
    if (inMenuId == 0) {
        // Choosing the mode that is already active switches it off, so the two entries act as
        // check marks of which at most one is set.
        if (kind == 5 && (command == kAutoScroll || command == kSelectedOnTop))
            myScrollMode = myScrollMode == command ? kNoScroll : command;
        return true;
    }
    if (inMenuId != AM_Menu::kEditMenuId || kind != 5)
        return false;
    switch (command) {
    case kRackToggleMovable:
        myMovable = !myMovable;
        break;
    // Sends the request with the current unit's bit as its value; the move itself happens in
    // receive() under the same message.
    case kRackEmbedToLayer:
        if (myViewMan && myViewMan->getSelectionSet().getSelection())
            myViewMan->getSelectionSet().getSelection()->input().forEachSelected(
                this, AM_Message_PaneEmbedToLayerReply, static_cast<int32_t>(unitBit(myCurrentLayer)),
                nullptr);
        break;
    case kRackToggleHideOnInit:
        myHideOnInit = !myHideOnInit;
        break;
    case kRackRenameUnit:
        // The typed text comes back as AM_Message_TextEdited, where receive() stores it for the
        // unit that is current at that time.
        if (myViewMan)
            myViewMan->openTextEditor(this, kUnitNameSize, myUnitNames[myCurrentLayer], myUnitNames[myCurrentLayer],
                                      kUnitNameSize, false);
        break;
    default:
        break;
    }
    return true;
}

void AM_View_Rack::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    // Embedding acts on the selected controls, so the entry appears only when there is a
    // selection.
    if (vm->getSelectionSet().getSelection()) {
        vm->getMenus().addSeparator();
        const int selection = vm->getMenus().addSubMenu(0, "Selection", 0);
        vm->getMenus().addItem(selection, AM_Menu::ownCode(kRackEmbedToLayer), "embed to Layer", 0, 0,
                               nullptr);
    }
    vm->getMenus().addSeparator();
    AM_STD::sprintv(myRenameText, "rename %s", myUnitNames[myCurrentLayer]);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kRackRenameUnit), myRenameText, 0, 0, nullptr);
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(kRackToggleMovable), "movable", 0,
                           AM_Menu::checkFlags(myMovable), nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kRackToggleHideOnInit), "hideOnInit", 0,
                           AM_Menu::checkFlags(myHideOnInit), nullptr);
}

// ---- Visibility and drawing --------------------------------------------------------------------

void AM_View_Rack::setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) {
    // The rack's own state changes only if the request concerns its layers. The members below are
    // set again in either case, from the state that results.
    if (inLayers & myLayerMask) {
        myEditState &= ~kSelected;
        myVisible = inVisible ? 1 : 0;
    }
    if (AM_ViewControl *child = firstChildControl()) {
        // Starting at the first child with siblings included, the two calls reach the whole list.
        // Hidden units come first and shown ones second, so for a member on both kinds the second
        // call has the last word.
        child->setVisible(false, static_cast<int32_t>(~myUnitMask), true);
        child->setVisible(myVisible != 0, static_cast<int32_t>(myUnitMask), true);
    }
    if (inWithSiblings)
        if (AM_ViewControl *next = nextControl())
            next->setVisible(inVisible, inLayers, true);
    invalidate();
}

bool AM_View_Rack::getThumb(AM_Rect &outThumb) const {
    if (!overflows() || myContentHeight <= 0.0f)
        return false;
    // The share of the content that is in view. With height 200, content 400 and offset -100 it is
    // 0.5, so the thumb starts 51.5 below the top and is 98.5 high. At the lowest offset, -200, it
    // starts at 101.5 and ends exactly at 200.
    const float ratio = myGeometry.getBounds().h / myContentHeight;
    outThumb = {myGeometry.getBounds().x + 0.5f + myGeometry.getBounds().w - kScrollStrip + 1.0f,
                myGeometry.getBounds().y + 0.5f + 1.0f - myScrollOffset * ratio, 10.0f,
                (myGeometry.getBounds().h - 3.0f) * ratio};
    return true;
}

void AM_View_Rack::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 0.0f);
    // Blended over the graphic, so a translucent background colour tints the picture and an opaque
    // one covers it.
    if (AM_Colour *background = getColour(kRackBackground)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    auto outline = [inContext](const AM_Rect &inRect) {
        const AM_Point corners[4] = {{inRect.x, inRect.y},
                                     {inRect.x + inRect.w, inRect.y},
                                     {inRect.x + inRect.w, inRect.y + inRect.h},
                                     {inRect.x, inRect.y + inRect.h}};
        inContext->strokePolygon(corners, 4, 0.8f, true);
    };
    if (AM_Colour *border = getColour(kRackBorder)) {
        inContext->setPaint(border);
        outline({myGeometry.getBounds().x + 0.5f, myGeometry.getBounds().y + 0.5f,
                 myGeometry.getBounds().w - 1.0f, myGeometry.getBounds().h - 1.0f});
    }
    // The strip's frame is drawn whenever its colour is set, even if everything fits; the thumb
    // also needs getThumb() to report an overflow.
    if (AM_Colour *strip = getColour(kRackScrollBorder)) {
        inContext->setPaint(strip);
        outline({myGeometry.getBounds().x + 0.5f + myGeometry.getBounds().w - kScrollStrip,
                 myGeometry.getBounds().y + 0.5f, kScrollStrip, myGeometry.getBounds().h - 1.0f});
    }
    AM_Rect thumb{};
    if (AM_Colour *bar = getColour(kRackScrollBar); bar && getThumb(thumb)) {
        inContext->setPaint(bar);
        inContext->fillRectBlended(thumb);
    }
}

void AM_View_Rack::drawDecorations(AM_Context *inContext) {
    AM_ViewControl::drawDecorations(inContext);
    if (!inContext || !(myEditState & kEditMode))
        return;
    controllayers::drawCaption(*inContext, myName, myCurrentLayer, myGeometry.getBounds());
}

void AM_View_Rack::paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations,
                         bool inWithSiblings) {
    if (inContext) {
        // Cuts off members that are scrolled partly out of the rack. The clip is popped before the
        // siblings are painted, as they are not bound to this rack's area.
        inContext->pushClip();
        inContext->intersectClip(myGeometry.getBounds());
    }
    AM_ViewControl::paint(inContext, inClip, inDrawContent, inDrawDecorations, false);
    if (inContext)
        inContext->popClip();
    if (inWithSiblings)
        for (AM_ViewControl *sibling = nextControl(); sibling; sibling = sibling->nextControl())
            sibling->paint(inContext, inClip, inDrawContent, inDrawDecorations, false);
}

// ---- GUI script --------------------------------------------------------------------------------

void AM_View_Rack::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    // Only units up to myNumLayers are written. Each flag below is written in just one of its two
    // states; without the line, reading a script leaves the flag as it is.
    for (int i = 0; i < myNumLayers; ++i)
        propertyline::write(inFile, inName, "layer", i, scriptSafeText(myUnitNames[i]).c_str());
    if (myMovable)
        propertyline::write(inFile, inName, "movable", 0, "YES");
    if (myHideOnInit)
        propertyline::write(inFile, inName, "hideOnInit", 0, "YES");
    if (!myAllowSwapping)
        propertyline::write(inFile, inName, "allowSwapping", 0, "NO");
}

// Gives the member's resting place in the stack relative to the rack, so that a scroll offset or
// an unfinished slide does not get into the script. Members of hidden units count as well. For
// heights 50, 30 and 40 the third member gets y = 80.
AM_Point AM_View_Rack::getScriptPlace(const AM_ViewControl &inChild) const {
    constexpr uint32_t kEveryUnit = 0xffffffffu;
    if (!onUnits(&inChild, kEveryUnit))
        return AM_ViewControl::getScriptPlace(inChild); // on no unit: the layout leaves it alone
    float above = 0.0f, content = 0.0f;
    bool reached = false;
    for (const AM_ViewControl *child = firstChildControl(); child; child = child->nextControl()) {
        if (!onUnits(child, kEveryUnit))
            continue;
        // Set before the heights are added, so the member's own height stays out of above but
        // still counts in content.
        reached = reached || child == &inChild;
        if (!reached)
            above += child->geometry().getBounds().h;
        content += child->geometry().getBounds().h;
    }
    // The same margin rule as in arrangeUnits(): content of 120 in a rack 200 high gives x = 6,
    // and in one 100 high it gives 0.
    return {content > myGeometry.getBounds().h ? 0.0f : kMargin, above};
}

void AM_View_Rack::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "layer") == 0) {
        if (inId < 0 || inId >= kMaxUnits) {
            AM_STD::debugLog("%s: layer id %d is outside units 0..31, ignored", myName, inId);
            return;
        }
        // The count grows to include the given id and never shrinks: id 4 makes five units, and
        // those skipped keep the names they already have.
        if (inId >= myNumLayers)
            myNumLayers = static_cast<uint8_t>(inId + 1);
        AM_STD::copyCut(myUnitNames[inId], kUnitNameSize, inValue);
        invalidate();
    } else if (std::strcmp(inName, "movable") == 0) {
        // Only the exact text "YES" switches this on and anything else switches it off.
        // allowSwapping works the other way round: anything but "NO" allows it.
        myMovable = std::strcmp(inValue, "YES") == 0;
    } else if (std::strcmp(inName, "hideOnInit") == 0) {
        myHideOnInit = std::strcmp(inValue, "YES") == 0;
    } else if (std::strcmp(inName, "allowSwapping") == 0) {
        myAllowSwapping = std::strcmp(inValue, "NO") != 0;
    }
}
