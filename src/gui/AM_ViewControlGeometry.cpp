// Placement, hit tests, painting, selection and cloning of controls, and the view manager's
// timer and display chains. Bounds are absolute, so every placement walks the whole subtree.

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_ControlProperty.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_Geometry.h"

#include <algorithm>
#include <cstring>

namespace {
// The floor growEdges keeps for width and height, in the units of the bounds.
constexpr float kMinimumSize = 6.0f;

// Edit frame colours (0xRRGGBBAA): unselected, selected, inside a selected control, both.
constexpr uint32_t kLitFrame[4] = {0x80ff8040, 0x00ff00ff, 0x80ff80a0, 0x00ff00a0};
// Taken for surface and view filter types, but only when the type is not lit as well, since
// drawDecorations tests the lit flag first.
constexpr uint32_t kSurfaceFrame[4] = {0x80ffff40, 0x00ffffff, 0x8080ffa0, 0x00ffffa0};
// Taken for types with none of the lit, surface and view filter flags.
constexpr uint32_t kPlainFrame[4] = {0x8080ff40, 0xff0000ff, 0x8080ffa0, 0xff0000a0};
// Same byte order as the frames above: orange, with an alpha of 0x80, about half opaque.
constexpr uint32_t kFocusFrame = 0xff800080;
// Types that show their name inside the frame while in edit mode.
constexpr int32_t kNamedInEditMode = AM_GuiType::kSurface | AM_GuiType::kViewFilter | AM_GuiType::kLit;
} // namespace

// Derived from the two absolute positions on each call, so there is no stored offset to keep in
// step. A control at x 110 in a parent at x 100 gives 10; without a parent the absolute value
// comes back.
float AM_ControlGeometry::getRelativeX() const {
    const AM_ViewControl *parent = myOwner.parentControl();
    return parent ? myBounds.x - parent->geometry().getBounds().x : myBounds.x;
}

float AM_ControlGeometry::getRelativeY() const {
    const AM_ViewControl *parent = myOwner.parentControl();
    return parent ? myBounds.y - parent->geometry().getBounds().y : myBounds.y;
}

// ---- Placement -----------------------------------------------------------------------------------

void AM_ControlGeometry::moveBy(float inDx, float inDy, bool inWithSiblings, bool inWithSelection) {
    // Asks for a redraw of the old place while the bounds still describe it; the call at the end
    // does the same for the new place. Dropping the first would leave the old image standing.
    myOwner.invalidate();
    myBounds.x += inDx;
    myBounds.y += inDy;
    if (AM_ViewControl *child = myOwner.firstChildControl())
        child->geometry().moveBy(inDx, inDy, true, inWithSelection);
    if (inWithSiblings)
        if (AM_ViewControl *next = myOwner.nextControl())
            next->geometry().moveBy(inDx, inDy, true, inWithSelection);
    // Follows the selection chain one link per call, without siblings. updateSelection puts only
    // the outermost selected controls on that chain, so a selected control inside another one
    // moves with its parent's subtree and not a second time.
    if (inWithSelection && myOwner.isSelected() && myOwner.myNextSelected)
        myOwner.myNextSelected->geometry().moveBy(inDx, inDy, false, true);
    myOwner.boundsChanged();
    myOwner.invalidate();
}

// Turns the target point (x, y) into a distance. With the selection included, the other selected
// controls move by that same distance and keep their spacing; they are not gathered at the point.
// A null point changes nothing.
void AM_ControlGeometry::moveTo(const float *inPoint, bool inWithSelection) {
    if (inPoint)
        moveBy(inPoint[0] - myBounds.x, inPoint[1] - myBounds.y, false, inWithSelection);
}

// A positive delta moves its edge outwards. With x 100 and w 50, left 10 and right 5 give x 90 and
// w 65. The floor applies to the size only; the position takes the full delta.
void AM_ControlGeometry::growEdges(const AM_EdgeDeltas &inDeltas) {
    myBounds.x -= inDeltas.left;
    myBounds.w = std::max(myBounds.w + inDeltas.left + inDeltas.right, kMinimumSize);
    myBounds.y -= inDeltas.top;
    myBounds.h = std::max(myBounds.h + inDeltas.top + inDeltas.bottom, kMinimumSize);
}

// Changes this control's own rectangle and leaves its children where they are, unlike scaleBy. The
// same four deltas go down the selection chain, each link calling the next.
void AM_ControlGeometry::resizeBy(float inLeft, float inTop, float inRight, float inBottom,
                                  bool inWithSelection) {
    myOwner.invalidate();
    AM_EdgeDeltas deltas{0, inLeft, inTop, inRight, inBottom};
    growEdges(deltas);
    if (inWithSelection && myOwner.myNextSelected)
        myOwner.myNextSelected->geometry().resizeBy(inLeft, inTop, inRight, inBottom, true);
    myOwner.invalidate();
    // With construction history on, the followers of this control learn the edge deltas. The data
    // pointer leads to a local variable, so a receiver must copy what it wants to keep beyond this
    // call.
    if (myOwner.myViewMan && myOwner.myViewMan->getOptions().getConstructionHistory())
        myOwner.notify(AM_GuiType::kControl, AM_Message_BoundsChanged, 0, &deltas);
    myOwner.boundsChanged();
}

// Scales the subtree about this control's top left corner, which stays in place. Descendants get
// their new sizes from the recursion and their new positions from the loop below it.
void AM_ControlGeometry::scaleBy(float inFx, float inFy, bool inWithSiblings, bool inWithSelection) {
    myOwner.invalidate();
    myBounds.w *= inFx;
    myBounds.h *= inFy;
    if (AM_ViewControl *child = myOwner.firstChildControl())
        child->geometry().scaleBy(inFx, inFy, true, false);
    // Stretches each child's distance from this corner. With this control at x 100, a child at x
    // 110 and a factor of 2, the child moves by 10 to x 120, so its offset grows from 10 to 20.
    // The recursive scaling left the child's own corner alone, so the distance read here is still
    // the old one, and moveBy carries the grandchildren along.
    for (AM_ViewControl *child = myOwner.firstChildControl(); child; child = child->nextControl())
        child->geometry().moveBy((inFx - 1.0f) * (child->geometry().getBounds().x - myBounds.x),
                                 (inFy - 1.0f) * (child->geometry().getBounds().y - myBounds.y), false,
                                 false);
    if (inWithSiblings)
        if (AM_ViewControl *next = myOwner.nextControl())
            next->geometry().scaleBy(inFx, inFy, true, false);
    if (inWithSelection && myOwner.myNextSelected)
        myOwner.myNextSelected->geometry().scaleBy(inFx, inFy, false, true);
    myOwner.boundsChanged();
    myOwner.invalidate();
}

// Works out the aligned place on a copy and then moves by the difference, so that the subtree
// follows. Each selected control is aligned to the reference by itself, which means their
// distances from one another can change.
void AM_ControlGeometry::alignTo(const AM_Rect &inReference, int inCode, bool inWithSelection) {
    AM_Rect placed = myBounds;
    alignRect(placed, inReference, inCode);
    moveBy(placed.x - myBounds.x, placed.y - myBounds.y, false, false);
    myOwner.boundsChanged();
    if (inWithSelection && myOwner.isSelected() && myOwner.myNextSelected)
        myOwner.myNextSelected->geometry().alignTo(inReference, inCode, true);
}

// Turns a subtree with parent-relative bounds into absolute ones. Children are offset by this
// control's new position, siblings by the offset passed in. With an offset of (100, 0), a control
// at (10, 20) lands on (110, 20) and its child at (5, 5) on (115, 25). Running it again over
// bounds that are already absolute would add the parents' positions a second time.
void AM_ControlGeometry::offsetBy(float inDx, float inDy) {
    myBounds.x += inDx;
    myBounds.y += inDy;
    if (AM_ViewControl *child = myOwner.firstChildControl())
        child->geometry().offsetBy(myBounds.x, myBounds.y);
    if (AM_ViewControl *next = myOwner.nextControl())
        next->geometry().offsetBy(inDx, inDy);
    myOwner.boundsChanged();
}

// With siblings, the rectangle is an accumulator and must hold a valid area on entry; without them
// it is overwritten with this control's bounds first. The recursion into children passes true, so
// they add to what is there.
void AM_ControlGeometry::getTotalBounds(AM_Rect &outRect, bool inWithSiblings) {
    if (inWithSiblings)
        uniteRect(outRect, myBounds);
    else
        outRect = myBounds;
    // Children count only in edit mode. Outside it the result for a single control is just its own
    // bounds.
    if (myOwner.myEditState & AM_ViewControl::kEditMode)
        if (AM_ViewControl *child = myOwner.firstChildControl())
            child->geometry().getTotalBounds(outRect, true);
    if (inWithSiblings)
        if (AM_ViewControl *next = myOwner.nextControl())
            next->geometry().getTotalBounds(outRect, true);
}

// Sets or clears the mark through the subtree. It only changes the edit state: nothing is deleted
// or unlinked here.
void AM_ControlGeometry::setDisposed(bool inOn, bool inWithSiblings) {
    myOwner.myEditState = inOn ? (myOwner.myEditState | AM_ViewControl::kDisposed)
                               : (myOwner.myEditState & ~AM_ViewControl::kDisposed);
    if (AM_ViewControl *child = myOwner.firstChildControl())
        child->geometry().setDisposed(inOn, true);
    if (inWithSiblings)
        if (AM_ViewControl *next = myOwner.nextControl())
            next->geometry().setDisposed(inOn, true);
}

// ---- Hit tests -----------------------------------------------------------------------------------

AM_ViewControl *AM_ViewControl::getControlInPoint(float inX, float inY, bool inRelative) {
    if (inRelative)
        AM_STD::debugLog("getControlInPoint RELATIVE");
    // The recursion reaches the last sibling before any earlier one is tested, which lets the
    // control drawn on top win.
    if (AM_ViewControl *later = nextControl())
        if (AM_ViewControl *hit = later->getControlInPoint(inX, inY, false))
            return hit;
    if (!isVisible(true))
        return nullptr;
    const bool inside = pointInRect(myGeometry.getBounds(), inX, inY);
    // Outside edit mode a miss on the parent also rules out its children. In edit mode the search
    // goes on, so a child lying outside its parent can still be picked.
    if (!(myEditState & kEditMode) && !inside)
        return nullptr;
    if (AM_ViewControl *child = firstChildControl())
        if (AM_ViewControl *hit = child->getControlInPoint(inX, inY, false))
            return hit;
    // Reached when no child was hit. In edit mode the point may be outside this control, and then
    // it must not claim the hit.
    return inside ? this : nullptr;
}

// Walks the siblings from first to last, so with several overlapping the rectangle the earliest
// one is chosen, the reverse of getControlInPoint. A child that overlaps is preferred to its
// parent.
AM_ViewControl *AM_ControlGeometry::getControlInRect(const AM_Rect &inRect, bool inRelative) {
    if (inRelative)
        AM_STD::debugLog("getControlInRect RELATIVE");
    for (AM_ViewControl *control = &myOwner; control; control = control->nextControl()) {
        if (!control->isVisible(true))
            continue;
        AM_Rect area = control->geometry().getBounds();
        // Widens the tested area to the descendants, so that a child outside its parent's bounds
        // can be reached in edit mode.
        if (control->myEditState & AM_ViewControl::kEditMode)
            control->geometry().getTotalBounds(area, false);
        if (!rectsOverlap(area, inRect))
            continue;
        if (AM_ViewControl *child = control->firstChildControl())
            if (AM_ViewControl *hit = child->geometry().getControlInRect(inRect, false))
                return hit;
        return control;
    }
    return nullptr;
}

// ---- Painting ------------------------------------------------------------------------------------

void AM_ViewControl::paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent,
                           bool inDrawDecorations, bool inWithSiblings) {
    if (isVisible(true)) {
        AM_ViewControl *child = firstChildControl();
        if (rectsOverlap(myGeometry.getBounds(), inClip)) {
            if (inDrawContent)
                draw(inContext);
            if (inDrawDecorations)
                drawDecorations(inContext);
            if (child)
                child->paint(inContext, inClip, inDrawContent, inDrawDecorations, true);
            if (inDrawDecorations)
                drawAfterChildren(inContext);
        } else if (child && ((myEditState & kEditMode) || !isRootControl())) {
            // Children are not clipped to their parent: they may lie inside the clip.
            child->paint(inContext, inClip, inDrawContent, inDrawDecorations, true);
        }
    }
    // Each sibling paints itself, so a control with a paint of its own (a view drawing through
    // its layers, a pane clipping its children) paints that way in any place of its chain. A
    // loop, not a recursion: a long chain costs no stack.
    if (inWithSiblings)
        for (AM_ViewControl *sibling = nextControl(); sibling; sibling = sibling->nextControl())
            sibling->paint(inContext, inClip, inDrawContent, inDrawDecorations, false);
}

// Draws content only, parents before children, with no test for visibility or clip and no
// decorations. The sibling flag concerns the top level; below it whole rows are drawn.
void AM_ControlGeometry::drawTree(AM_Context *inContext, bool inWithSiblings) {
    for (AM_ViewControl *control = &myOwner; control;
         control = inWithSiblings ? control->nextControl() : nullptr) {
        control->draw(inContext);
        if (AM_ViewControl *child = control->firstChildControl())
            child->geometry().drawTree(inContext, true);
    }
}

void AM_ViewControl::drawDecorations(AM_Context *inContext) {
    if (!inContext)
        return;
    const AM_Rect &bounds = myGeometry.getBounds();
    // Moves the outline half a unit inwards so that a line one unit wide stays within the bounds.
    // For x 10 and w 20 the line runs from 10.5 to 29.5 and covers 10 to 30.
    const AM_Rect outline{bounds.x + 0.5f, bounds.y + 0.5f, bounds.w - 1.0f, bounds.h - 1.0f};
    if (!(myEditState & kEditMode)) {
        // Outside edit mode only the view manager's current control gets a frame, and only while
        // key control is on and the control accepts it.
        if (!myViewMan || !myViewMan->isKeyControlEnabled() || myViewMan->getCurrentControl() != this ||
            !acceptsKeyControl())
            return;
        inContext->setColourPacked(kFocusFrame);
        if (hasRoundFocusFrame())
            inContext->strokeCircle({outline.x + outline.w * 0.5f, outline.y + outline.h * 0.5f},
                                    std::min(outline.w, outline.h) * 0.5f, 1.0f);
        else
            inContext->strokeRect(outline);
        // Remembers that the frame is on the screen, which isFocusFrameDrawn reports. Nothing in
        // this method resets it.
        myFocusFrameDrawn = 1;
        return;
    }
    const uint32_t *colours = (typeFlags & AM_GuiType::kLit)                                   ? kLitFrame
                              : (typeFlags & (AM_GuiType::kSurface | AM_GuiType::kViewFilter)) ? kSurfaceFrame
                                                                                               : kPlainFrame;
    // Index into the colour row: 1 for selected, 2 for inside a selected control, 3 for both. The
    // order of the entries in the three tables has to match.
    const int state = ((myEditState & kSelected) ? 1 : 0) | ((myEditState & kInsideSelected) ? 2 : 0);
    inContext->setColourPacked(colours[state]);
    inContext->strokeRect(outline);
    // Resize handles appear only on an outermost selected control (state 1) that may be changed,
    // and only with live scaling on.
    if (state == 1 && !(myEditState & (kLocked | kNotLockable | kAlwaysMoves)) && myViewMan &&
        myViewMan->getOptions().getLiveScale()) {
        const float x = bounds.x, y = bounds.y, w = bounds.w, h = bounds.h;
        // Top left corners of the eight handles, each 5 by 5 and set inside the right and bottom
        // edges. For w 100 the columns start at 0, 48 and 95 from the left edge.
        const float corners[8][2] = {{x, y},
                                     {x + w / 2 - 2, y},
                                     {x + w - 5, y},
                                     {x, y + h / 2 - 2},
                                     {x + w - 5, y + h / 2 - 2},
                                     {x, y + h - 5},
                                     {x + w / 2 - 2, y + h - 5},
                                     {x + w - 5, y + h - 5}};
        for (const auto &corner : corners)
            inContext->fillRectBlended({corner[0], corner[1], 5.0f, 5.0f});
    }
    if (typeFlags & kNamedInEditMode) {
        inContext->setFontSize(10.0f);
        inContext->drawText(myName, outline, 0, 0);
    }
}

// ---- Selection -----------------------------------------------------------------------------------

void AM_ViewControl::updateSelection(AM_ViewControl **ioTail, AM_ViewControl *inTarget, bool inInsideSelected,
                                     bool inReset) {
    for (AM_ViewControl *control = this; control; control = control->nextControl()) {
        uint32_t &state = control->myEditState;
        if (inReset) {
            if (state & (kSelected | kInsideSelected))
                control->invalidate();
            state &= ~(kSelected | kInsideSelected);
        }
        if (control == inTarget) {
            state |= kSelected;
            control->invalidate();
            control->showInspector();
        }
        // Redraws only when the mark really changes, as the frame colour depends on it.
        if (((state & kInsideSelected) != 0) != inInsideSelected) {
            state = inInsideSelected ? (state | kInsideSelected) : (state & ~kInsideSelected);
            control->invalidate();
        }
        // Cleared for every control visited, on the chain or not, so no link from an earlier
        // selection survives and the last member ends the chain.
        control->myNextSelected = nullptr;
        // A selected control inside another selected one keeps its bit but stays off the chain. If
        // both a parent and its child are selected, only the parent is linked, and operations on
        // its subtree reach the child once.
        if ((state & kSelected) && !(state & kInsideSelected) && ioTail) {
            *ioTail = control;
            ioTail = &control->myNextSelected;
        }
        if (AM_ViewControl *child = control->firstChildControl()) {
            // The tail is passed by value, so additions made by the children do not move it here.
            // The loop after the call catches up; without it the next sibling would overwrite the
            // children's links.
            child->updateSelection(ioTail, inTarget, inInsideSelected || (state & kSelected), inReset);
            // Whatever the children appended has a cleared link: move the tail past it.
            while (ioTail && *ioTail)
                ioTail = &(*ioTail)->myNextSelected;
        }
    }
}

// ---- Cloning -------------------------------------------------------------------------------------

namespace {
// The records hold pointers to the controls' own storage, so writing through the clone's record
// sets its field directly. Records are paired by position, which relies on both controls listing
// them in the same order; the smaller count limits the loop.
void copyProperties(AM_ViewControl *inSource, AM_ViewControl *inClone) {
    // Shared by all calls on a thread, so the records are good only until the next call fills them
    // again.
    static thread_local ControlProperty source[kMaxControlProperties];
    static thread_local ControlProperty copy[kMaxControlProperties];
    const int count = std::min(inSource->getProperties(source), inClone->getProperties(copy));
    for (int i = 0; i < count; ++i) {
        if (!source[i].value || !copy[i].value)
            continue;
        switch (copy[i].kind) {
        case kPropertyFloat:
        case kPropertyInt:
            std::memcpy(copy[i].value, source[i].value, 4);
            break;
        case kPropertyText:
            // For text, the clone's maximum serves as the size of its buffer, and longer text is
            // cut to it.
            AM_STD::copyCut(static_cast<char *>(copy[i].value), static_cast<int>(copy[i].maximum),
                            static_cast<const char *>(source[i].value));
            break;
        case kPropertyYesNo:
            std::memcpy(copy[i].value, source[i].value, 1);
            break;
        // Records of other kinds keep the value the clone was built with.
        default:
            break;
        }
    }
}

// The parameter a clone's port takes: the same one, one at an id offset (none past the table), or
// the one of the same key in the following module.
const ParamInfo *cloneParameter(AM_ViewMan *inViewMan, AM_View_Interface *inVi, const ParamInfo *inSource) {
    if (inViewMan->getOptions().isCloneWithSameParameters())
        return inSource;
    const int mode = inViewMan->getOptions().getCloningMode();
    if (mode <= 0 || !inVi)
        return nullptr;
    // Modes 1 to 16 are the id offset itself: mode 3 takes a source with id 10 to id 13. The
    // returned record's id is compared because a lookup past the table must not bind some other
    // parameter.
    if (mode <= 16) {
        const ParamInfo *info = inVi->getParameterInfo(inSource->id + mode);
        return (info && info->id == inSource->id + mode) ? info : nullptr;
    }
    // Modes above 16 look in the next module for the parameter with the same short name; if there
    // is no such module, the port is not bound.
    const ModuleInfo *module = inVi->getModuleInfo(inSource->moduleIndex + 1);
    if (!module)
        return nullptr;
    char key[8];
    AM_STD::copyCut(key, sizeof key, inSource->shortName);
    return inVi->findParameter(module->shortName, key);
}
} // namespace

// The factory builds a fresh control of the same type, which is then filled from this one. Only
// the copy of this control is returned; those made of siblings and of other selected controls are
// found through their parents.
AM_ViewControl *AM_ViewControl::clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx,
                                      float inDy) {
    if (!myFactory)
        return nullptr;
    // Relative to the parent, because addChildControl below is told to place it that way. The same
    // numbers therefore put the copy at the matching spot in a different parent.
    const AM_Rect bounds{myGeometry.getRelativeX() + inDx, myGeometry.getRelativeY() + inDy,
                         myGeometry.getBounds().w, myGeometry.getBounds().h};
    AM_ViewControl *copy = myFactory(myViewMan, &bounds);
    if (!copy)
        return nullptr;
    copy->setVisible(myVisible != 0, -1, false);
    for (int slot = 0; slot < std::min(mySlots.getNumColourSlots(), copy->mySlots.getNumColourSlots());
         ++slot)
        copy->setColour(mySlots.colours()[slot], slot);
    for (int slot = 0; slot < std::min(mySlots.getNumGraphicSlots(), copy->mySlots.getNumGraphicSlots());
         ++slot)
        copy->setGraphic(mySlots.graphics()[slot], slot);
    if (AM_ViewControl *parent = inNewParent ? inNewParent : parentControl())
        parent->addChildControl(copy, myLayerMask, true);
    // Must come before the selected bit is cleared here: the copy takes over the selection and the
    // source loses it.
    copy->myEditState = myEditState;
    copy->myPrototype = this;
    myEditState &= ~kSelected;

    copyProperties(this, copy);
    if (myViewMan) {
        AM_View_Interface *vi = viewInterface();
        for (int port = 0; port < std::min(myPorts.getNumPorts(), copy->myPorts.getNumPorts()); ++port)
            if (const ParamInfo *source = myPorts[port].parameter)
                if (const ParamInfo *target = cloneParameter(myViewMan, vi, source))
                    copy->setPortParameter(port, target);
    }
    // The first child copies its following siblings too, all into the new control and without an
    // offset. A failure is logged and the copy made so far is kept.
    if (AM_ViewControl *child = firstChildControl())
        if (!child->clone(true, copy, 0, 0))
            AM_STD::debugLog("ERROR: couldn't clone child of %s\n", myName);
    // Comes after properties, ports and children, so a type's own settings can refer to the copied
    // children and have the last word.
    copySettingsTo(copy);
    if (inWithSiblings)
        if (AM_ViewControl *next = nextControl())
            next->clone(true, inNewParent, 0, 0);
    // Continues along the selection chain. The null parent makes each further copy a child of its
    // source's own parent, shifted by the same distance.
    if (myNextSelected)
        myNextSelected->clone(false, nullptr, inDx, inDy);
    return copy;
}

// ---- Chains --------------------------------------------------------------------------------------

namespace {
// The member pointer selects which link field is threaded, so one walk serves both chains. The
// tail is passed by reference: what a child row appends is visible to the caller at once, and no
// search for the end is needed as in updateSelection.
template <AM_ViewControl *AM_ViewControl::*Link>
void collectChain(AM_ViewControl *inFirst, AM_ViewControl **&ioTail, int32_t inFlag, bool inSkipEditMode) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        // A control that is left out still has its children visited, since the flag and edit mode
        // are judged for each control by itself.
        if ((control->getTypeFlags() & inFlag) &&
            !(inSkipEditMode && (control->getEditState() & AM_ViewControl::kEditMode))) {
            control->*Link = nullptr;
            *ioTail = control;
            ioTail = &(control->*Link);
        }
        if (AM_ViewControl *child = control->firstChildControl())
            collectChain<Link>(child, ioTail, inFlag, inSkipEditMode);
    }
}
} // namespace

// Controls in edit mode are left out, so they do not tick. If none qualifies the head is not
// written, so the caller has to set it to null beforehand. A null tail does nothing.
void collectTimerChain(AM_ViewControl *inFirst, AM_ViewControl **ioTail) {
    if (ioTail)
        collectChain<&AM_ViewControl::myNextTimer>(inFirst, ioTail, AM_GuiType::kTimerWanted, true);
}

// Unlike the timer chain, this one takes controls in edit mode as well.
void collectDisplayChain(AM_ViewControl *inFirst, AM_ViewControl **ioTail) {
    if (ioTail)
        collectChain<&AM_ViewControl::myNextDisplay>(inFirst, ioTail, AM_GuiType::kDisplayChain, false);
}

void runTimerChain(AM_ViewControl *inFirst) {
    // Every control stays marked for the whole walk, so a cycle through any number of controls is
    // met at its first repeat.
    for (AM_ViewControl *control = inFirst; control; control = control->myNextTimer) {
        if (control->myInTimerTick) {
            AM_STD::debugLog("circular timer!");
            break;
        }
        control->myInTimerTick = 1;
        control->timerTick();
    }
    // Takes the marks off again for the next run. Stopping at the first unmarked control ends this
    // loop on a cycle too: in A, B, C, B the second B is already cleared.
    for (AM_ViewControl *control = inFirst; control && control->myInTimerTick; control = control->myNextTimer)
        control->myInTimerTick = 0;
}
