/*
 * Turns window events into calls on the controls of the owner's tree. A press picks the current
 * control, and its outcome decides where later moves go: to a selection drawn over siblings, to
 * the pressed control's drag, or to hover information. Wheel steps form a gesture that a press,
 * the pointer leaving the control or tickWheel ends. Keys run the GUI editor's commands, or go to
 * the current control and then to arrow navigation. The current control, root pane and selection
 * belong to the view manager; the router holds only its wheel control, navigation anchor and mode
 * flags.
 */
#include "gui/AM_InputRouter.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_EditorPanelHooks.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_KeyCodes.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBackspace = AM_ViewMan::kKeyBackspace;

// The integer part of (v + 0.5), as a float (no integer conversion, so no overflow).
float wholeNumber(float inValue) {
    // Truncation is toward zero, so negatives do not mirror positives: 2.5 gives 3, 2.4 gives 2,
    // but -1.7 gives -1.
    return std::trunc(inValue + 0.5f);
}

int wheelSteps(float inDelta) {
    // The clamp comes before the cast because converting a float outside the int range is
    // undefined; NaN and infinities count as no step. Fractions are dropped, so 0.5 gives 0 steps.
    return std::isfinite(inDelta) ? static_cast<int>(std::clamp(inDelta, -1000.0f, 1000.0f)) : 0;
}

bool inEditMode(const AM_ViewControl *inControl) {
    return (inControl->getEditState() & AM_ViewControl::kEditMode) != 0;
}

AM_ViewControl *firstSibling(AM_ViewControl *inControl) {
    if (AM_ViewControl *parent = inControl->parentControl())
        return parent->firstChildControl();
    // A control without a parent control finds the first by walking back; the walk stops at the
    // list's start or at a sibling that is not a view control.
    AM_ViewControl *first = inControl;
    while (auto *previous = dynamic_cast<AM_ViewControl *>(first->getPrevSibling()))
        first = previous;
    return first;
}

double centreDistance2(const AM_Rect &inA, const AM_Rect &inB) {
    const double dx = (inA.x + inA.w * 0.5) - (inB.x + inB.w * 0.5);
    const double dy = (inA.y + inA.h * 0.5) - (inB.y + inB.h * 0.5);
    // The squared distance is enough for comparing, so no root is taken: centres 3 and 4 apart
    // give 25.
    return dx * dx + dy * dy;
}

// The 256 Windows virtual-key codes: digits and capitals and the codes between them as they
// are, escape and the arrows, F1 to F5 as the panel keys; everything else 0.
constexpr std::array<uint8_t, 256> makeKeyTable() {
    std::array<uint8_t, 256> table{};
    // Letter keys come out as capitals only, so the lower-case panel codes below stay distinct
    // from them: code 67 gives 'C', while code 113 gives 'c', and the two open different panels in
    // handleEditorKey.
    for (int code = 48; code <= 90; ++code)
        table[static_cast<size_t>(code)] = static_cast<uint8_t>(code);
    table[27] = AM_Key::kEscape;
    table[37] = AM_Key::kLeft;
    table[39] = AM_Key::kRight;
    table[38] = AM_Key::kUp;
    table[40] = AM_Key::kDown;
    table[112] = 'g';
    table[113] = 'c';
    table[114] = 's';
    table[115] = 'i';
    table[116] = 'h';
    return table;
}
constexpr std::array<uint8_t, 256> kKeyTable = makeKeyTable();
} // namespace

// ---- Points and hit tests -----------------------------------------------------------------------

void AM_InputRouter::convertPoint(float &ioX, float &ioY) const {
    // The offset is in window pixels, so it is taken off before scaling: x 210 with offset 10 and
    // inverse scale 0.5 gives 100. The point is changed in place, so each event's point must be
    // converted just once.
    ioX -= myOwner.getPages().getViewOffset()[0];
    ioY -= myOwner.getPages().getViewOffset()[1];
    if (myOwner.getPages().getGUIScale() != 1.0f) {
        ioX *= myOwner.getPages().getInverseGUIScale();
        ioY *= myOwner.getPages().getInverseGUIScale();
    }
    ioX = wholeNumber(ioX);
    ioY = wholeNumber(ioY);
}

bool AM_InputRouter::insideExcludedRect(float inX, float inY) const {
    // A width of 0 means there is no excluded rectangle; handleKeyDown uses the same test to tell
    // that a text field is open.
    return myOwner.myPaint.getExcludedRect().w > 0 &&
           pointInRect(myOwner.myPaint.getExcludedRect(), inX, inY);
}

AM_ViewControl *AM_InputRouter::getControlAtPoint(float inX, float inY) {
    if (myOwner.getPages().getGUIScale() != 1.0f) {
        inX *= myOwner.getPages().getInverseGUIScale();
        inY *= myOwner.getPages().getInverseGUIScale();
    }
    inX = wholeNumber(inX);
    inY = wholeNumber(inY);
    if (insideExcludedRect(inX, inY) || !myOwner.myRootPane)
        return nullptr;
    return myOwner.myRootPane->getControlInPoint(inX, inY, false);
}

AM_ViewControl *AM_InputRouter::findRootControl(const char *inName) const {
    // A node with this name that is not a view control also gives null.
    return myOwner.myRootPane ? dynamic_cast<AM_ViewControl *>(myOwner.myRootPane->findByName(inName))
                              : nullptr;
}

// ---- Mouse --------------------------------------------------------------------------------------

void AM_InputRouter::endWheelCapture() {
    // The members are cleared before endParameterEdit runs, so whatever that call sets off already
    // finds the gesture over.
    AM_ViewControl *wheel = myWheelControl;
    myWheelControl = nullptr;
    myWheelCountdown = 0;
    if (wheel)
        wheel->endParameterEdit();
}

bool AM_InputRouter::handleMouseDown(float inX, float inY, uint32_t inModifiers) {
    convertPoint(inX, inY);
    // Ended ahead of the refusals below, so even a press that is turned away closes the wheel
    // gesture.
    endWheelCapture();
    if (insideExcludedRect(inX, inY))
        return false;
    if (myOwner.myPaint.getTimedSetup() >= 0) {
        AM_STD::debugLog("omg... handleMouseDown during timed setup");
        return false;
    }
    if (myOwner.myPaint.isNoDrawing()) {
        AM_STD::debugLog("omg... handleMouseDown during absolutelyNoDrawing");
        return false;
    }
    myTracking = false;
    myDragSelecting = false;
    if (myOwner.myRootPane) {
        // Direction 0 makes the next arrow key take its anchor afresh from the control current at
        // that time, not from an earlier row or column.
        myNavigationDirection = 0;
        myOwner.setCurrentControl(myOwner.myRootPane->getControlInPoint(inX, inY, false));
    }
    // Read back after the hit test; without a root pane the former current control gets the press.
    AM_ViewControl *current = myOwner.myCurrentControl;
    if (!current)
        return false;

    // A press with the secondary button skips the editing branch and goes straight to the
    // control's own handler.
    if (!(inModifiers & AM_Modifier::kSecondary) && inEditMode(current)) {
        if (inModifiers & AM_Modifier::kShift) {
            // Toggles the control and starts a rectangle selection among its siblings.
            if (current == myOwner.myRootView)
                return false;
            current->setEditState(current->getEditState() ^ AM_ViewControl::kSelected);
            current->invalidate();
            myOwner.getSelectionSet().rebuildSelection(nullptr, false);
            // Read after the toggle, so the first control sets the direction of the whole drag:
            // starting on an unselected control selects the siblings passed over, starting on a
            // selected one deselects them.
            myDragSelectValue = current->isSelected();
            if (myDragSelectValue)
                current->showInspector();
            // myTracking stays false here, so the moves that follow extend the selection and the
            // control gets no drag.
            myDragSelecting = true;
            return true;
        }
        // An immutable control passes the press up to its nearest mutable ancestor; with none
        // the press is refused.
        while (current && !current->isMutable())
            current = current->parentControl();
        if (!current)
            return false;
        myOwner.myCurrentControl = current;
        bool newSelection = false;
        // A press on a control that is already selected leaves the selection alone, so several
        // selected controls stay selected together.
        if (!current->isSelected()) {
            myOwner.getSelectionSet().rebuildSelection(current == myOwner.myRootView ? nullptr : current,
                                                       true);
            // The tree view is optional; when it is there, it is set to the level of the pressed
            // control's parent.
            if (auto *tree = dynamic_cast<AM_View_TreeGraphBase *>(findRootControl("*i*TreeView")))
                if (AM_ViewControl *parent = current->parentControl()) {
                    tree->setListLevel(parent);
                    tree->invalidate();
                }
            newSelection = true;
        }
        if ((inModifiers & AM_Modifier::kControl) && myOwner.getSelectionSet().getSelection()) {
            // Duplicates the selection in place; with alt the copies keep the bindings.
            const bool sameParameters = myOwner.getOptions().isCloneWithSameParameters();
            if (inModifiers & AM_Modifier::kAlt)
                myOwner.getOptions().setCloneWithSameParameters(true);
            AM_ViewControl *copy = myOwner.getSelectionSet().getSelection()->clone(false, nullptr, 0, 0);
            myOwner.getOptions().setCloneWithSameParameters(sameParameters);
            myOwner.getSelectionSet().rebuildSelection(nullptr, false);
            if (copy) {
                // The copy becomes the current control and receives the press below, so the drag
                // acts on it and the original stays put. When no copy was made, the press goes on
                // with the original.
                myOwner.myCurrentControl = copy;
                current = copy;
            }
        } else if (newSelection && myOwner.getOptions().getFirstClick()) {
            // The first click on an unselected control only selects it.
            myDragSelecting = true;
            // The control itself does not see this press. The next one finds it selected, leaves
            // newSelection false and reaches the control's handler.
            myDragSelectValue = true;
            return true;
        }
    }
    // The control's answer decides the rest of the gesture: only on true do moves and the release
    // reach it.
    myTracking = current->handleMouseDown(inX, inY, inModifiers);
    return myTracking;
}

// Three modes, tested in this order: selecting siblings, dragging the pressed control, and
// hovering with no press held.
void AM_InputRouter::handleMouseMove(float inX, float inY, uint32_t inModifiers, int32_t inExtra) {
    if (myDragSelecting) {
        convertPoint(inX, inY);
        AM_ViewControl *control =
            myOwner.myRootPane ? myOwner.myRootPane->getControlInPoint(inX, inY, false) : nullptr;
        if (!control) {
            AM_STD::debugLog("nControl = NULL");
            return;
        }
        // Only siblings of the control where the drag started.
        if (control == myOwner.myCurrentControl || !myOwner.myCurrentControl ||
            control->parentControl() != myOwner.myCurrentControl->parentControl())
            return;
        // Only a control that differs from the drag's value is toggled, so moving back and forth
        // over the same sibling does not flip it again.
        if (control->isSelected() != myDragSelectValue) {
            control->setEditState(control->getEditState() ^ AM_ViewControl::kSelected);
            control->invalidate();
            myOwner.getSelectionSet().rebuildSelection(nullptr, false);
        }
    } else if (myTracking && myOwner.myCurrentControl) {
        convertPoint(inX, inY);
        // No hit test here: the pressed control keeps getting the drag after the pointer has left
        // it.
        myOwner.myCurrentControl->handleMouseDrag(inX, inY, inModifiers);
    } else if (!myTracking && myOwner.myRootPane) {
        convertPoint(inX, inY);
        if (AM_ViewControl *control = myOwner.myRootPane->getControlInPoint(inX, inY, false))
            control->input().showHoverInfo();
    }
}

void AM_InputRouter::handleMouseUp(float inX, float inY, uint32_t inModifiers, int32_t inExtra) {
    if (!myTracking) {
        std::fputs("MouseUp Without Tracking\n", stdout);
        return;
    }
    convertPoint(inX, inY);
    if (myOwner.myCurrentControl)
        myOwner.myCurrentControl->handleMouseUp(inX, inY, inModifiers);
    // Committed after the control has handled the release, so that changes it makes there come
    // before the commit. The tracking flag drops last, and until then handleKeyDown refuses keys.
    myOwner.myUndo.commit();
    myTracking = false;
}

// In edit mode a double click starts a rename, except on a control of type "Label", which handles
// the click itself as every control does outside edit mode.
void AM_InputRouter::handleDoubleClick(float inX, float inY, uint32_t inModifiers) {
    convertPoint(inX, inY);
    AM_ViewControl *control =
        myOwner.myRootPane ? myOwner.myRootPane->getControlInPoint(inX, inY, false) : nullptr;
    if (!control)
        return;
    // Renaming takes the edit menu's path: the name field is the text field's buffer, and the
    // result comes back with the length and uniqueness rules.
    if (inEditMode(control) && std::strcmp(control->getTypeName(), "Label") != 0)
        control->input().startRename();
    else
        control->mouseDoubleClick(inX, inY, inModifiers);
}

void AM_InputRouter::handleMouseWheel(float inX, float inY, uint32_t inModifiers, float inDelta) {
    convertPoint(inX, inY);
    if (insideExcludedRect(inX, inY))
        return;
    const int steps = wheelSteps(inDelta);
    if (myWheelControl) {
        // While the pointer stays within the captured control's bounds no hit test is made, so a
        // control lying over it does not take the wheel in the middle of a gesture.
        if (pointInRect(myWheelControl->geometry().getBounds(), inX, inY)) {
            myWheelControl->mouseWheel(inX, inY, inModifiers, steps);
            // The pointer is tested again because handling the step may make the control go away,
            // and forget then clears it. Each step restarts the count of 20 ticks.
            if (myWheelControl && myWheelControl->input().usesEditGestures())
                myWheelCountdown = 20;
            return;
        }
        // The pointer has left, so the old gesture is closed before the hit test below may open
        // one on another control.
        endWheelCapture();
    }
    AM_ViewControl *control =
        myOwner.myRootPane ? myOwner.myRootPane->getControlInPoint(inX, inY, false) : nullptr;
    if (!control)
        return;
    // The edit begins before the first step, so that step's change already falls inside the
    // gesture.
    control->input().beginParameterEdit();
    control->mouseWheel(inX, inY, inModifiers, steps);
    // A control without edit gestures is not captured, so each of its wheel events goes through
    // the hit test again.
    if (control->input().usesEditGestures())
        captureWheel(control);
}

bool AM_InputRouter::dragOver(float inX, float inY, uint32_t inModifiers, int32_t inState) {
    convertPoint(inX, inY);
    AM_ViewControl *control =
        myOwner.myRootPane ? myOwner.myRootPane->getControlInPoint(inX, inY, false) : nullptr;
    bool result = false;
    // The current control doubles as the drag's target: when the pointer moves to another control,
    // or to none, the former one is told that the drag has left. Its answer is returned only when
    // no control lies under the point.
    if (control != myOwner.myCurrentControl)
        if (AM_DragDropHooks *left = AM_dragDropHooks(myOwner.myCurrentControl))
            result = left->dragLeave();
    myOwner.myCurrentControl = control;
    if (!control)
        return result;
    AM_DragDropHooks *hooks = AM_dragDropHooks(control);
    return hooks && hooks->dragOver(inX, inY, inModifiers, inState);
}

bool AM_InputRouter::dragDrop(float inX, float inY, uint32_t inModifiers, const void *inData, int32_t inSize,
                              int32_t inKind) {
    convertPoint(inX, inY);
    AM_ViewControl *control =
        myOwner.myRootPane ? myOwner.myRootPane->getControlInPoint(inX, inY, false) : nullptr;
    AM_DragDropHooks *hooks = AM_dragDropHooks(control);
    if (!hooks)
        return false;
    // The data goes in first and the leave call then ends the drag on this control; the result is
    // that of dragLeave, not of the drop.
    hooks->dropData(inX, inY, inModifiers, inData, inSize, inKind);
    return hooks->dragLeave();
}

// ---- Keys ---------------------------------------------------------------------------------------

int AM_InputRouter::translateVirtualKey(int inCode) {
    // The range check guards the table's index: -1 or 256 gives 0, like a key without an entry.
    return (inCode >= 0 && inCode < 256) ? kKeyTable[static_cast<size_t>(inCode)] : 0;
}

bool AM_InputRouter::handleKeyDown(int inKey, uint32_t inModifiers, int32_t inExtra) {
    // Tested before anything else, so that typing in the open text field does not set off editor
    // commands, undo or navigation.
    if (myOwner.myPaint.getExcludedRect().w > 0)
        return false; // a text field is open
    if (myTracking) {
        std::fputs("no key events while mousing please!\n", stdout);
        return false;
    }
    // Handled ahead of the editor test, so undo and redo work with and without the GUI editor.
    if ((inModifiers & AM_Modifier::kAlt) && (inKey == 'r' || inKey == 'u')) {
        if (inKey == 'r')
            myOwner.myUndo.redo();
        else
            myOwner.myUndo.undo();
        return true;
    }
    if (myOwner.myPluginInfo.hasEditor) {
        if (inKey == 'f') {
            myOwner.getOptions().setFirstClick(!myOwner.getOptions().getFirstClick());
            return true;
        }
        const bool result = handleEditorKey(inKey, inModifiers, inExtra);
        // A pending arrow-key move keeps its undo step open, so a run of arrow presses becomes one
        // step. Any other editor key that leaves a step pending has it committed at once.
        if (myOwner.myUndo.getPending() && !myKeyMovePending)
            myOwner.myUndo.commit();
        if (myOwner.myPaint.hasDirty())
            myOwner.getPaint().paint(nullptr);
        return result;
    }
    return handleNavigationKey(inKey, inModifiers, inExtra);
}

bool AM_InputRouter::toggleEditorPanel(const char *inName, bool inScriptLoaded) {
    AM_ViewControl *panel = findRootControl(inName);
    if (!panel)
        return false;
    // Hiding also counts as success; false means only that no such panel exists. The panel is
    // invalidated while it is still visible, and on opening after it has become visible.
    if (panel->isVisible()) {
        panel->invalidate();
        panel->setVisible(false, -1, false);
    } else {
        panel->moveToBack(); // drawn over its siblings
        panel->setVisible(true, -1, false);
        // Sent once the panel is visible, and only for the panels whose table row asks for it.
        if (inScriptLoaded && myOwner.myRootView)
            myOwner.myRootView->receive(&myOwner, AM_Message_ScriptLoaded, 0, nullptr);
        panel->invalidate();
    }
    return true;
}

bool AM_InputRouter::handleEditorKey(int inKey, uint32_t inModifiers, int32_t inExtra) {
    struct Panel {
        int key;
        const char *name;
        const char *opening; // logged first, when any
        const char *missing; // reported when the panel is absent
        bool missingToStdout;
        bool scriptLoaded;
    };
    static constexpr Panel kPanels[] = {
        {'C', "*i*Colours", "opening Colours Panel!", "no ColoursPane detected!\n", true, false},
        {'L', "*i*CompLayerPane", "opening Composite Layer!", "no CompositeLab detected!\n", true, false},
        {'c', "*i*GradientLab", "opening ColourLab!", "no colourlab detected!\n", true, false},
        {'i', "*i*Inspector", nullptr, nullptr, false, true},
        {'l', "*i*CompLayerMan", "opening Layers!", "no CompositeLayers detected!\n", true, false},
        {'s', "editShapeLabPane", nullptr, nullptr, false, false},
        {'t', "*i*TreeViewPane", "opening Tree View!", "no TreeViewPane detected!\n", false, false},
        {'x', "*i*XFormTools", nullptr, "no XForms tool available", false, true},
    };
    // Panel keys are matched before the switch, and a matching key ends here even when its panel
    // is absent, so it does not reach the current control. Case matters: 'l' and 'L' name
    // different panels.
    for (const Panel &panel : kPanels) {
        if (panel.key != inKey)
            continue;
        if (panel.opening)
            AM_STD::debugLog(panel.opening);
        if (toggleEditorPanel(panel.name, panel.scriptLoaded))
            return true;
        if (panel.missing && panel.missingToStdout)
            std::fputs(panel.missing, stdout);
        else if (panel.missing)
            AM_STD::debugLog(panel.missing);
        return false;
    }

    switch (inKey) {
    case kBackspace:
    case AM_ViewMan::kKeyDelete: // either key deletes the selection
        if (!myOwner.getSelectionSet().getSelection())
            return false;
        // A move still open is committed first, so that the delete becomes an undo step of its
        // own.
        if (myKeyMovePending)
            myOwner.myUndo.commit();
        myOwner.getSelectionSet().getSelection()->input().deleteWithUndo();
        // The selection is needed for the delete, so it is emptied only afterwards; the rebuild
        // follows so that it does not go on naming the deleted control.
        myOwner.getSelectionSet().setSelection(nullptr);
        myOwner.getSelectionSet().rebuildSelection(nullptr, true);
        return true;
    case AM_Key::kTab: {
        AM_ViewControl *start = myOwner.getSelectionSet().getSelection();
        // Tab works only from a single selection; with several controls selected there is no one
        // place to go on from.
        if (!start || start->myNextSelected)
            return false;
        AM_ViewControl *next = start;
        do {
            // Walks the siblings as a ring and skips hidden ones. With A, hidden B and C, tab goes
            // from A to C and from C back to A. If no other sibling is visible, the walk returns
            // to the start and the key is refused.
            next = next->nextControl() ? next->nextControl() : firstSibling(start);
        } while (next != start && !next->isVisible());
        if (next == start)
            return false;
        myOwner.getSelectionSet().selectControl(start, false);
        myOwner.getSelectionSet().selectControl(next, true);
        next->showInspector();
        return true;
    }
    case AM_Key::kEscape:
        myOwner.setEditMode(!myOwner.isEditMode());
        return true;
    case AM_Key::kLeft:
    case AM_Key::kRight:
    case AM_Key::kUp:
    case AM_Key::kDown: {
        if (!myOwner.getSelectionSet().getSelection())
            return false;
        // Only the first arrow press of a run records the state, so undo takes the whole run back
        // at once: five presses to the right are undone as one move of 5.
        if (!myKeyMovePending)
            myOwner.getSelectionSet().getSelection()->input().pushUndo("move", 1, false, false);
        // Each press moves by one unit; y grows downward, so up is -1.
        const float dx = inKey == AM_Key::kLeft ? -1.0f : inKey == AM_Key::kRight ? 1.0f : 0.0f;
        const float dy = inKey == AM_Key::kUp ? -1.0f : inKey == AM_Key::kDown ? 1.0f : 0.0f;
        myOwner.getSelectionSet().getSelection()->geometry().moveBy(dx, dy, false, true);
        myKeyMovePending = true;
        return true;
    }
    case 'g':
        if (!myOwner.myRootView)
            return false;
        myOwner.myRootView->receive(&myOwner, AM_Message_ToggleGrid, 0, nullptr);
        return true;
    case 'h':
        myOwner.getOptions().setConstructionHistory(!myOwner.getOptions().isConstructionHistoryOn());
        return true;
    default:
        // Keys that are no editor command fall through to the current control.
        return myOwner.myCurrentControl ? myOwner.myCurrentControl->keyDown(inKey, inModifiers, inExtra)
                                        : false;
    }
}

bool AM_InputRouter::handleNavigationKey(int inKey, uint32_t inModifiers, int32_t inExtra) {
    if (!myOwner.myCurrentControl)
        return false;
    // The control has first claim on every key, arrows included; only a key it does not use moves
    // the focus.
    if (myOwner.myCurrentControl->keyDown(inKey, inModifiers, inExtra))
        return true;
    if (!myNavigationAnchor)
        myNavigationAnchor = myOwner.myCurrentControl;
    // Relies on the four arrow codes being consecutive, 28 to 31. Any other key ends the run, so
    // the next arrow sets a new anchor.
    if (inKey < AM_Key::kLeft || inKey > AM_Key::kDown) {
        myNavigationDirection = 0;
        return false;
    }
    // The search band runs from the current control in the key's direction, across the anchor's
    // row or column; the anchor stays while the moves keep to one axis.
    const AM_Rect current = myOwner.myCurrentControl->geometry().getBounds();
    // Directions 1 and 3 (left, right) run along x, 2 and 4 (up, down) along y.
    const bool alongX = inKey == AM_Key::kLeft || inKey == AM_Key::kRight;
    const int direction = inKey == AM_Key::kLeft ? 1 : inKey == AM_Key::kUp ? 2 : inKey == AM_Key::kRight ? 3 : 4;
    // Equal parity means the same axis: left (1) then right (3) keeps the anchor, left (1) then up
    // (2) replaces it. Keeping it stops a run along a row from drifting when the controls sit at
    // slightly different heights.
    if (myNavigationDirection == 0 || myNavigationDirection % 2 != direction % 2)
        myNavigationAnchor = myOwner.myCurrentControl;
    myNavigationDirection = direction;
    float AM_Rect::*at = alongX ? &AM_Rect::x : &AM_Rect::y;
    float AM_Rect::*length = alongX ? &AM_Rect::w : &AM_Rect::h;
    float AM_Rect::*across = alongX ? &AM_Rect::y : &AM_Rect::x;
    float AM_Rect::*breadth = alongX ? &AM_Rect::h : &AM_Rect::w;
    AM_Rect band = myNavigationAnchor->geometry().getBounds();
    // Must come before the breadth is scaled, since it uses the old value. An anchor at y 100 with
    // height 40 gives a band from 90 to 150, a quarter of the height more on each side.
    band.*across -= band.*breadth * 0.25f;
    band.*breadth *= 1.5f;
    band.*length = 1000.0f;
    // The band starts at the current control's edge and reaches 1000 units: for x 200 and width
    // 50, right searches 250 to 1250 and left searches -800 to 200.
    band.*at = direction <= 2 ? current.*at - 1000.0f : current.*at + current.*length;
    AM_ViewControl *found = findNearestControl(myOwner.myRootPane, band, nullptr, myOwner.myCurrentControl);
    // With nothing in that direction the focus stays where it is, but the arrow key still counts
    // as used.
    if (!found)
        return true;
    // The value is set again so that the newly focused control shows it.
    if (const ParamInfo *info =
            found->ports().getNumPorts() > 0 ? found->ports().getPort(0)->parameter : nullptr)
        if (myOwner.myViewInterface)
            myOwner.myViewInterface->setParameter(info->id,
                                                  myOwner.myViewInterface->getParameterValue(info->id));
    myOwner.setCurrentControl(found);
    found->invalidate();
    return true;
}

AM_ViewControl *AM_InputRouter::findNearestControl(AM_ViewControl *inStart, const AM_Rect &inRect,
                                                   AM_ViewControl *inBest, AM_ViewControl *inReference) {
    // The best so far is handed into each subtree and back, so candidates from all levels compete
    // with each other.
    for (AM_ViewControl *node = inStart; node; node = node->nextControl()) {
        if (!node->isVisible(true))
            continue; // with its subtree
        // The reference is left out because its distance to itself is 0 and it would win over
        // every other candidate in the rectangle.
        if (node != inReference && node->acceptsKeyControl()) {
            const AM_Rect bounds = node->geometry().getBounds();
            if (pointInRect(inRect, bounds.x + bounds.w * 0.5f, bounds.y + bounds.h * 0.5f)) {
                // The first candidate is taken as it comes, and a later one must be strictly
                // nearer, so a tie keeps the earlier. Without a reference the first one found
                // stays.
                if (!inBest)
                    inBest = node;
                else if (inReference && centreDistance2(bounds, inReference->geometry().getBounds()) <
                                            centreDistance2(inBest->geometry().getBounds(),
                                                            inReference->geometry().getBounds()))
                    inBest = node;
            }
        }
        if (AM_ViewControl *child = node->firstChildControl())
            inBest = findNearestControl(child, inRect, inBest, inReference);
    }
    return inBest;
}

void AM_InputRouter::tickWheel() {
    // The count drops only while a control is captured. Set to 20 by the last step, it reaches 0
    // on the twentieth tick, which ends the edit.
    if (myWheelControl && --myWheelCountdown <= 0) {
        AM_ViewControl *wheel = myWheelControl;
        myWheelControl = nullptr;
        wheel->endParameterEdit();
    }
}

// Must run before the control is destroyed, or tickWheel and the next arrow key could use a
// dangling pointer. The wheel gesture is dropped without endParameterEdit.
void AM_InputRouter::forget(AM_ViewControl *inControl) {
    if (myNavigationAnchor == inControl)
        myNavigationAnchor = nullptr;
    if (myWheelControl == inControl)
        myWheelControl = nullptr;
}
