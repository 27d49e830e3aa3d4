// A control's own input, as the view manager routes it: the press, drag and release (host edit
// gestures and undo records in play mode; moving and resizing in the GUI editor), wheel gestures,
// key control with typed value entry, and renaming through the text field.

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewControlUndo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The kinds a parameter undo record can restore.
bool recordsUndo(const ParamInfo &inInfo) {
    // The test goes by the type paramValueType gives, not by the raw type field. A parameter of
    // another kind can still take part in host gestures but leaves no undo record.
    const uint32_t type = paramValueType(inInfo);
    return type == k_int || type == k_float || type == k_xy || type == k_complex || type == k_target;
}

// The edges each resize handle drags (0 top left, clockwise to 7 left middle).
constexpr uint32_t kL = AM_ViewControl::kDragsLeft, kT = AM_ViewControl::kDragsTop,
                   kR = AM_ViewControl::kDragsRight, kB = AM_ViewControl::kDragsBottom;
// The index is the handle number from hitResizeHandle. Corners have even numbers and set two bits,
// middles set one: handle 4 sets right and bottom, and dragEdges then handles each bit on its own.
constexpr uint32_t kHandleEdges[8] = {kL | kT, kT, kR | kT, kR, kR | kB, kB, kL | kB, kL};

// Callers must pass a view manager that is not null; handleMouseDrag and showBoundsInfo both test
// for it first.
void showBounds(AM_ViewMan *inViewMan, AM_ViewControl *inControl, uint8_t inState) {
    const AM_Rect b = inControl->geometry().getBounds();
    AM_ParamInfoLine &line = inViewMan->getInfoLines().getInfoLine(1);
    line.control = inControl;
    line.module = nullptr;
    AM_STD::copyCut(line.title, sizeof line.title, "Bounds");
    AM_STD::sprintv(line.text, "x/y %.0f/%.0f h/w %.0fx%.0f", b.x, b.y, b.w, b.h);
    inViewMan->getInfoLines().setInfoLineState(1, inState);
}
} // namespace

// These fields are shared by the class, so there is one typed number and one pending rename at a
// time. Dropping the rename pointer also keeps a later renameFromText from matching an old
// control.
void AM_ViewControl::resetClassState() {
    ourTypedText[0] = 0;
    ourEntryActive = false;
    ourPendingRename = nullptr;
    ourPendingOldName[0] = 0;
    AM_ControlMenus::ourParameterMenuModule = 0;
}

// ---- Host gestures and undo records --------------------------------------------------------------

// Gestures go to the host only for automatable parameters, and every one begun is ended once:
// the ids are kept, so a port rebound in between cannot leave a begin without its end.
void AM_ControlInput::beginGestures() {
    AM_View_Interface *vi = myOwner.viewInterface();
    if (!vi)
        return;
    for (int port = 0; port < myOwner.ports().getNumPorts(); ++port) {
        const ParamInfo *info = myOwner.ports()[port].parameter;
        if (!info || !(info->flags & ParamFlag::kAutomatable))
            continue;
        // Two ports can be bound to the same parameter. The search keeps its id in the list once,
        // so the host gets one begin and endGestures sends one end.
        if (std::find(myOpenGestures.begin(), myOpenGestures.end(), info->id) != myOpenGestures.end())
            continue;
        myOpenGestures.push_back(info->id);
        vi->parameterGesture(info->id, true);
    }
}

// Walks the stored ids, not the ports' present parameters. The list is emptied even without a view
// interface, so old ids cannot hold back the next beginGestures.
void AM_ControlInput::endGestures() {
    AM_View_Interface *vi = myOwner.viewInterface();
    for (const int32_t id : myOpenGestures)
        if (vi)
            vi->parameterGesture(id, false);
    myOpenGestures.clear();
}

// Adds a record for each port that passes the tests but commits nothing; that is left to
// handleMouseUp, endParameterEdit or the declined press. A press leaves out kNoUndo parameters,
// while wheel edits pass false and record them too.
void AM_ControlInput::addParameterUndo(const char *inName, bool inSkipNoUndo) {
    if (!myOwner.myViewMan)
        return;
    for (int port = 0; port < myOwner.ports().getNumPorts(); ++port) {
        const ParamInfo *info = myOwner.ports()[port].parameter;
        if (!info || !recordsUndo(*info) || (inSkipNoUndo && (info->flags & ParamFlag::kNoUndo)))
            continue;
        myOwner.myViewMan->getUndo().add(
            new AM_ViewControl_ParameterUndo(myOwner.myViewMan, inName, info, &myOwner));
    }
}

// ---- The class's routing ----------------------------------------------------------------------------

bool AM_ViewControl::handleMouseDown(float inX, float inY, uint32_t inModifiers) {
    return myInput.handleMouseDown(inX, inY, inModifiers);
}

void AM_ViewControl::handleMouseDrag(float inX, float inY, uint32_t inModifiers) {
    myInput.handleMouseDrag(inX, inY, inModifiers);
}

void AM_ViewControl::handleMouseUp(float inX, float inY, uint32_t inModifiers) {
    myInput.handleMouseUp(inX, inY, inModifiers);
}

// ---- Selection -------------------------------------------------------------------------------------

void AM_ControlInput::forEachSelected(AM_Object *inTarget, int32_t inMessage, int32_t inValue, void *inData) {
    // The walk starts at this control, so it covers the whole selection only when called on the
    // head. The link is read after receive returns, so a receiver must not delete or unlink the
    // control.
    for (AM_ViewControl *control = &myOwner; control && inTarget; control = control->myNextSelected)
        inTarget->receive(control, inMessage, inValue, inData);
}

void AM_ControlInput::printSelection() {
    for (AM_ViewControl *control = &myOwner; control; control = control->myNextSelected)
        AM_STD::debugLog("selected: %s\n", control->getName());
}

// ---- Mouse ----------------------------------------------------------------------------------------

bool AM_ControlInput::handleMouseDown(float inX, float inY, uint32_t inModifiers) {
    // A click ends number entry. The text is cleared by the next acceptsKeyControl or keyDown that
    // finds the flag down, so a Return after the click does not set the old digits.
    AM_ViewControl::ourEntryActive = false;
    myMouseDownPoint[0] = inX;
    myMouseDownPoint[1] = inY;
    myMouseDownModifiers = inModifiers;

    if (myOwner.myEditState & AM_ViewControl::kEditMode) {
        // Clearing the bits before the early returns means that after a menu click or a press on a
        // locked control dragEdges finds nothing to drag.
        myOwner.myEditState &= ~AM_ViewControl::kDragBits;
        if (inModifiers & AM_Modifier::kSecondary) {
            myOwner.fillEditMenu(myMouseDownPoint, true);
            return false;
        }
        if (myOwner.myEditState & AM_ViewControl::kEditPresses)
            myOwner.mouseDown(inX, inY, inModifiers);
        showBoundsInfo();
        if (myOwner.myEditState & AM_ViewControl::kLocked)
            return false;
        myDragStartBounds = myOwner.geometry().getBounds();
        // The undo record goes through the head of the selection, while the drag bits are set on
        // the pressed control. dragEdges reads the bits there and applies the result to the head.
        AM_ViewControl *head = (myOwner.myViewMan && myOwner.myViewMan->getSelectionSet().getSelection())
                                   ? myOwner.myViewMan->getSelectionSet().getSelection()
                                   : &myOwner;
        const int handle = hitResizeHandle(myOwner.geometry().getBounds(), inX, inY);
        // A press resizes only with live scaling on, kAlwaysMoves off and a handle under the
        // point. A negative handle means none was hit, so the else branch can use it as an index.
        if ((myOwner.myEditState & AM_ViewControl::kAlwaysMoves) || !myOwner.myViewMan ||
            !myOwner.myViewMan->getOptions().getLiveScale() || handle < 0) {
            head->input().pushUndo("move", 1, false, false);
            myOwner.myEditState |= AM_ViewControl::kMoves;
        } else {
            head->input().pushUndo("resize", 0, false, false);
            myOwner.myEditState |= kHandleEdges[handle];
        }
        return true;
    }

    // The flag goes up first so that a beginParameterEdit during the press opens nothing more.
    // Gestures and undo records come before mouseDown, so a value the widget sets at once already
    // falls inside them.
    myMouseDown = 1;
    beginGestures();
    addParameterUndo("Change Parameter", true);
    if (myOwner.mouseDown(inX, inY, inModifiers))
        return true;
    // The widget declined: the step and the gestures close at once.
    if (myOwner.myViewMan)
        myOwner.myViewMan->getUndo().commit();
    endGestures();
    myMouseDown = 0;
    return false;
}

void AM_ControlInput::dragEdges(float inX, float inY) {
    const float dx = inX - myMouseDownPoint[0], dy = inY - myMouseDownPoint[1];
    const AM_Rect start = myDragStartBounds;
    // Live: each step below sees where the steps before it left the control.
    const AM_Rect &now = myOwner.geometry().getBounds();
    AM_ViewControl *head = myOwner.myViewMan->getSelectionSet().getSelection()
                               ? myOwner.myViewMan->getSelectionSet().getSelection()
                               : &myOwner;
    auto snapped = [this](float inPx, float inPy) {
        myOwner.myViewMan->snapToGrid(inPx, inPy);
        return std::pair<float, float>{inPx, inPy};
    };
    if (myOwner.myEditState & AM_ViewControl::kMoves) {
        // The target is the start position plus the whole mouse distance, so snapping errors do
        // not add up. With start.x 10 and dx 7 it is 17; if the grid makes that 15 and the control
        // is still at 10, it moves by 5.
        const auto [x, y] = snapped(start.x + dx, start.y + dy);
        head->geometry().moveBy(x - now.x, y - now.y, false, true);
    }
    if (myOwner.myEditState & AM_ViewControl::kDragsLeft) {
        // resizeBy takes how far each edge moves outwards: left, top, right, bottom. A left edge
        // going from 40 to 30 gives 10 and the control grows; a drag inwards gives a negative
        // number.
        const auto [x, y] = snapped(start.x + dx, start.y + dy);
        head->geometry().resizeBy(now.x - x, 0, 0, 0, true);
    }
    if (myOwner.myEditState & AM_ViewControl::kDragsTop) {
        const auto [x, y] = snapped(start.x + dx, start.y + dy);
        head->geometry().resizeBy(0, now.y - y, 0, 0, true);
    }
    if (myOwner.myEditState & AM_ViewControl::kDragsRight) {
        // The edge itself is snapped, not the width. With start.x 40, width 100 and dx 5 the
        // target is 145; against a present edge at 140 the step is 5.
        const auto [x, y] = snapped(start.x + start.w + dx, start.y + start.h + dy);
        head->geometry().resizeBy(0, 0, x - (now.x + now.w), 0, true);
    }
    if (myOwner.myEditState & AM_ViewControl::kDragsBottom) {
        const auto [x, y] = snapped(start.x + start.w + dx, start.y + start.h + dy);
        head->geometry().resizeBy(0, 0, 0, y - (now.y + now.h), true);
    }
}

void AM_ControlInput::handleMouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (!(myOwner.myEditState & AM_ViewControl::kEditMode)) {
        myOwner.mouseDrag(inX, inY, inModifiers);
        return;
    }
    if (!myOwner.myViewMan)
        return;
    dragEdges(inX, inY);
    showBounds(myOwner.myViewMan, &myOwner, 1);
}

void AM_ControlInput::handleMouseUp(float inX, float inY, uint32_t inModifiers) {
    if (myOwner.myEditState & AM_ViewControl::kEditMode) {
        myOwner.myEditState &= ~AM_ViewControl::kDragBits;
        return;
    }
    // The widget handles the release before the gestures end, so a last value it sets still lies
    // inside them. The commit follows when the values are final.
    myOwner.mouseUp(inX, inY, inModifiers);
    endGestures();
    myMouseDown = 0;
    if (myOwner.myViewMan)
        myOwner.myViewMan->getUndo().commit();
}

void AM_ControlInput::showBoundsInfo() {
    if ((myOwner.myEditState & AM_ViewControl::kEditMode) && myOwner.myViewMan)
        showBounds(myOwner.myViewMan, &myOwner, 0);
}

// ---- Wheel gestures -------------------------------------------------------------------------------

void AM_ControlInput::beginParameterEdit() {
    myEditGestureOpen = 1;
    // During a press handleMouseDown has already opened the gestures and added the records.
    if (myMouseDown || !usesEditGestures())
        return;
    beginGestures();
    addParameterUndo("Wheel Parameter", false);
}

void AM_ControlInput::endParameterEdit() {
    // Without a beginParameterEdit before it the flag is 0, and the call neither ends gestures nor
    // commits.
    if (myEditGestureOpen && usesEditGestures()) {
        endGestures();
        if (myOwner.myViewMan)
            myOwner.myViewMan->getUndo().commit();
    }
    myEditGestureOpen = 0;
}

// ---- Key control ----------------------------------------------------------------------------------

namespace {
// Port 0's parameter when it can be typed into: integer or continuous, not display-only.
const ParamInfo *typedParameter(const ControlPort *inPort) {
    const ParamInfo *info = inPort ? inPort->parameter : nullptr;
    if (!info || (info->flags & ParamFlag::kDisplayOnly))
        return nullptr;
    const uint32_t type = paramValueType(*info);
    return (type == k_int || type == k_float) ? info : nullptr;
}
} // namespace

bool AM_ViewControl::acceptsKeyControl() const {
    if (!myViewMan || !myViewMan->isKeyControlEnabled())
        return false;
    // Digits left over from an entry that has ended must not lead a new number.
    if (!ourEntryActive)
        ourTypedText[0] = 0;
    return typedParameter(myPorts.keyPort()) != nullptr;
}

void AM_ControlInput::showParameterInfo() {
    if (typedParameter(myOwner.ports().keyPort()))
        myOwner.ports().showValueInfo(0, myOwner.fetchParameterValue(0));
}

bool AM_ViewControl::keyDown(int inKey, uint32_t inModifiers, int32_t inExtra) {
    if (!myViewMan || !myViewMan->isKeyControlEnabled())
        return false;
    // The flag is dropped for each key and raised again only by a digit or point. Return still
    // finds the text, because only a key that arrives with the flag already down clears it; a
    // second Return finds nothing and is refused.
    const bool entryWasActive = ourEntryActive;
    ourEntryActive = false;
    if (!entryWasActive)
        ourTypedText[0] = 0;
    const ParamInfo *info = typedParameter(myPorts.keyPort());
    if (!info)
        return false;
    const bool whole = paramValueType(*info) == k_int;

    if ((inKey >= '0' && inKey <= '9') || inKey == '.') {
        const size_t length = std::strlen(ourTypedText);
        // One byte stays free for the terminator. When the buffer is full the character is
        // dropped, but the key still counts as handled and entry goes on.
        if (length < kTypedTextSize - 1) {
            ourTypedText[length] = static_cast<char>(inKey);
            ourTypedText[length + 1] = 0;
        }
        ourEntryActive = true;
        AM_STD::debugLog("%s", ourTypedText);
        AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(0);
        line.control = this;
        AM_View_Interface *vi = viewInterface();
        line.module = vi ? vi->getModuleInfo(info->moduleIndex) : nullptr;
        AM_STD::copyCut(line.title, sizeof line.title, "Number");
        AM_STD::copyCut(line.text, sizeof line.text, ourTypedText);
        myViewMan->getInfoLines().setInfoLineState(0, 1);
        invalidate();
        return true;
    }
    if (inKey == 13 || inKey == 3) {
        if (!ourTypedText[0])
            return false;
        // Conversion stops at the first character that does not fit: "12.7" gives 12 for a k_int,
        // and "1.2.5" gives 1.2 for a k_float. The clamp then brings the number into the
        // parameter's range.
        float value = whole ? static_cast<float>(std::strtol(ourTypedText, nullptr, 10))
                            : std::strtof(ourTypedText, nullptr);
        value = std::clamp(value, info->minValue, info->maxValue);
        setParameterValueFromUser(0, &value);
        return true;
    }

    int direction = 0;
    uint32_t modifiers = inModifiers;
    switch (inKey) {
    case '+':
    case 's':
        direction = 1;
        break;
    case '-':
    case 'a':
        direction = -1;
        break;
    case 'w':
    case 'q':
        direction = inKey == 'w' ? 1 : -1;
        modifiers |= AM_Modifier::kControl;
        break;
    case 'x':
    case 'y':
        direction = inKey == 'x' ? 1 : -1;
        modifiers |= AM_Modifier::kShift | AM_Modifier::kControl;
        break;
    default:
        return false;
    }
    const void *current = fetchParameterValue(0);
    if (!current) {
        // Neither direction has anything to step from.
        AM_STD::debugLog("value is NULL");
        return false;
    }
    float value;
    // The value is read as a float for k_int too, matching the float handed to
    // setParameterValueFromUser.
    std::memcpy(&value, current, sizeof value);
    // Shift is tested first but counts only for k_float. The keys x and y set both modifiers, so
    // they step a k_float by 0.01 and a k_int by 10.
    const float step = ((modifiers & AM_Modifier::kShift) && !whole) ? 0.01f
                       : (modifiers & AM_Modifier::kControl)         ? 10.0f
                                                                     : 1.0f;
    // Only the limit in the direction of travel is applied: with a maxValue of 100, 95 plus 10
    // gives 100.
    value = direction > 0 ? std::min(value + step, info->maxValue) : std::max(value - step, info->minValue);
    setParameterValueFromUser(0, &value);
    return true;
}

// ---- Renaming -------------------------------------------------------------------------------------

void AM_ControlInput::beginRename() {
    AM_ViewControl::ourPendingRename = &myOwner;
    AM_STD::copyCut(AM_ViewControl::ourPendingOldName, kGuiNameSize, myOwner.myName);
}

void AM_ControlInput::renameFromText(const char *inText) {
    // This compares addresses, not text: the call must come with this control's own name buffer
    // while its rename is pending.
    if (!(myOwner.myEditState & AM_ViewControl::kEditMode) || AM_ViewControl::ourPendingRename != &myOwner ||
        inText != myOwner.myName)
        return;
    AM_ViewControl::ourPendingRename = nullptr;
    const char *oldName = AM_ViewControl::ourPendingOldName;
    char wanted[kGuiNameSize];
    // inText is myName itself, so it must be copied before the setName calls below overwrite it.
    AM_STD::copyCut(wanted, kGuiNameSize, inText);
    // A name must survive the GUI script: no quote, tab, "=", line end or comment start.
    makeScriptSafe(wanted, kGuiNameSize);
    if (std::strncmp(wanted, oldName, kGuiNameSize) == 0) {
        myOwner.setName(oldName); // the field may hold the text before cleaning
    } else {
        if (std::strlen(wanted) < 3) {
            myOwner.setName(oldName);
        } else {
            // The placeholder keeps findByName from finding this very control, whose name may
            // already hold the typed text, and taking it for a duplicate.
            myOwner.setName("###");
            AM_GuiObject *root = myOwner.myViewMan ? myOwner.myViewMan->getRootPane() : nullptr;
            if (root && root->findByName(wanted)) {
                AM_STD::debugLog("A Control called %s already exists!\n", wanted);
                myOwner.setName(oldName);
            } else {
                myOwner.setName(wanted);
            }
        }
    }
    myOwner.invalidate();
}

void AM_ControlInput::startRename() {
    if (!myOwner.myViewMan)
        return;
    // The old name must be saved before the editor opens, since the editor is given myName itself
    // to work on.
    beginRename();
    myOwner.myViewMan->openTextEditor(&myOwner, 32, myOwner.myName, myOwner.myName, kGuiNameSize, false);
}

void AM_ControlInput::showHoverInfo() {
    if (myOwner.myEditState & AM_ViewControl::kEditMode)
        return;
    for (int port = 0; port < myOwner.ports().getNumPorts(); ++port)
        if (myOwner.ports()[port].parameter && myOwner.ports()[port].formatter) {
            // Only the first port with both a parameter and a formatter is shown, with the value
            // stored in the port.
            const float value = myOwner.ports()[port].value;
            myOwner.ports().showValueInfo(port, &value);
            return;
        }
}
