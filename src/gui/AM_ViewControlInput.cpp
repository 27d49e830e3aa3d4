// A control's own input, as the view manager routes it: the press, drag and release (host edit
// gestures and undo records in play mode; moving and resizing in the GUI editor), wheel gestures,
// key control with typed value entry, and renaming through the text field.

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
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
    const uint32_t type = paramValueType(inInfo);
    return type == k_int || type == k_float || type == k_xy || type == k_complex || type == k_target;
}

// The edges each resize handle drags (0 top left, clockwise to 7 left middle).
constexpr uint32_t kL = AM_ViewControl::kDragsLeft, kT = AM_ViewControl::kDragsTop,
                   kR = AM_ViewControl::kDragsRight, kB = AM_ViewControl::kDragsBottom;
constexpr uint32_t kHandleEdges[8] = {kL | kT, kT, kR | kT, kR, kR | kB, kB, kL | kB, kL};

void showBounds(AM_ViewMan *inViewMan, AM_ViewControl *inControl, uint8_t inState) {
    const AM_Rect b = inControl->getBounds();
    AM_ParamInfoLine &line = inViewMan->getInfoLines().getInfoLine(1);
    line.control = inControl;
    line.module = nullptr;
    AM_STD::copyCut(line.title, sizeof line.title, "Bounds");
    AM_STD::sprintv(line.text, "x/y %.0f/%.0f h/w %.0fx%.0f", b.x, b.y, b.w, b.h);
    inViewMan->getInfoLines().setInfoLineState(1, inState);
}
} // namespace

void AM_ViewControl::resetClassState() {
    ourTypedText[0] = 0;
    ourEntryActive = false;
    ourPendingRename = nullptr;
    ourPendingOldName[0] = 0;
    ourParameterMenuModule = 0;
}

// ---- Host gestures and undo records --------------------------------------------------------------

// Gestures go to the host only for automatable parameters, and every one begun is ended once:
// the ids are kept, so a port rebound in between cannot leave a begin without its end.
void AM_ViewControl::beginGestures() {
    AM_View_Interface *vi = viewInterface();
    if (!vi)
        return;
    for (int port = 0; port < myNumPorts; ++port) {
        const ParamInfo *info = myPorts[port].parameter;
        if (!info || !(info->flags & ParamFlag::kAutomatable))
            continue;
        if (std::find(myOpenGestures.begin(), myOpenGestures.end(), info->id) != myOpenGestures.end())
            continue;
        myOpenGestures.push_back(info->id);
        vi->parameterGesture(info->id, true);
    }
}

void AM_ViewControl::endGestures() {
    AM_View_Interface *vi = viewInterface();
    for (const int32_t id : myOpenGestures)
        if (vi)
            vi->parameterGesture(id, false);
    myOpenGestures.clear();
}

void AM_ViewControl::addParameterUndo(const char *inName, bool inSkipNoUndo) {
    if (!myViewMan)
        return;
    for (int port = 0; port < myNumPorts; ++port) {
        const ParamInfo *info = myPorts[port].parameter;
        if (!info || !recordsUndo(*info) || (inSkipNoUndo && (info->flags & ParamFlag::kNoUndo)))
            continue;
        myViewMan->getUndo().add(new AM_ViewControl_ParameterUndo(myViewMan, inName, info, this));
    }
}

// ---- Mouse ----------------------------------------------------------------------------------------

bool AM_ViewControl::handleMouseDown(float inX, float inY, uint32_t inModifiers) {
    ourEntryActive = false;
    myMouseDownPoint[0] = inX;
    myMouseDownPoint[1] = inY;
    myMouseDownModifiers = inModifiers;

    if (myEditState & kEditMode) {
        myEditState &= ~kDragBits;
        if (inModifiers & AM_Modifier::kSecondary) {
            fillEditMenu(myMouseDownPoint, true);
            return false;
        }
        if (myEditState & kEditPresses)
            mouseDown(inX, inY, inModifiers);
        showBoundsInfo();
        if (myEditState & kLocked)
            return false;
        myDragStartBounds = myBounds;
        AM_ViewControl *head = (myViewMan && myViewMan->getSelectionSet().getSelection())
                                   ? myViewMan->getSelectionSet().getSelection()
                                   : this;
        const int handle = hitResizeHandle(myBounds, inX, inY);
        if ((myEditState & kAlwaysMoves) || !myViewMan || !myViewMan->getOptions().getLiveScale() ||
            handle < 0) {
            head->pushUndo("move", 1, false, false);
            myEditState |= kMoves;
        } else {
            head->pushUndo("resize", 0, false, false);
            myEditState |= kHandleEdges[handle];
        }
        return true;
    }

    myMouseDown = 1;
    beginGestures();
    addParameterUndo("Change Parameter", true);
    if (mouseDown(inX, inY, inModifiers))
        return true;
    // The widget declined: the step and the gestures close at once.
    if (myViewMan)
        myViewMan->getUndo().commit();
    endGestures();
    myMouseDown = 0;
    return false;
}

void AM_ViewControl::dragEdges(float inX, float inY) {
    const float dx = inX - myMouseDownPoint[0], dy = inY - myMouseDownPoint[1];
    const AM_Rect start = myDragStartBounds;
    AM_ViewControl *head =
        myViewMan->getSelectionSet().getSelection() ? myViewMan->getSelectionSet().getSelection() : this;
    auto snapped = [this](float inPx, float inPy) {
        myViewMan->snapToGrid(inPx, inPy);
        return std::pair<float, float>{inPx, inPy};
    };
    if (myEditState & kMoves) {
        const auto [x, y] = snapped(start.x + dx, start.y + dy);
        head->moveBy(x - myBounds.x, y - myBounds.y, false, true);
    }
    if (myEditState & kDragsLeft) {
        const auto [x, y] = snapped(start.x + dx, start.y + dy);
        head->resizeBy(myBounds.x - x, 0, 0, 0, true);
    }
    if (myEditState & kDragsTop) {
        const auto [x, y] = snapped(start.x + dx, start.y + dy);
        head->resizeBy(0, myBounds.y - y, 0, 0, true);
    }
    if (myEditState & kDragsRight) {
        const auto [x, y] = snapped(start.x + start.w + dx, start.y + start.h + dy);
        head->resizeBy(0, 0, x - (myBounds.x + myBounds.w), 0, true);
    }
    if (myEditState & kDragsBottom) {
        const auto [x, y] = snapped(start.x + start.w + dx, start.y + start.h + dy);
        head->resizeBy(0, 0, 0, y - (myBounds.y + myBounds.h), true);
    }
}

void AM_ViewControl::handleMouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (!(myEditState & kEditMode)) {
        mouseDrag(inX, inY, inModifiers);
        return;
    }
    if (!myViewMan)
        return;
    dragEdges(inX, inY);
    showBounds(myViewMan, this, 1);
}

void AM_ViewControl::handleMouseUp(float inX, float inY, uint32_t inModifiers) {
    if (myEditState & kEditMode) {
        myEditState &= ~kDragBits;
        return;
    }
    mouseUp(inX, inY, inModifiers);
    endGestures();
    myMouseDown = 0;
    if (myViewMan)
        myViewMan->getUndo().commit();
}

void AM_ViewControl::showBoundsInfo() {
    if ((myEditState & kEditMode) && myViewMan)
        showBounds(myViewMan, this, 0);
}

// ---- Wheel gestures -------------------------------------------------------------------------------

void AM_ViewControl::beginParameterEdit() {
    myEditGestureOpen = 1;
    if (myMouseDown || !usesEditGestures())
        return;
    beginGestures();
    addParameterUndo("Wheel Parameter", false);
}

void AM_ViewControl::endParameterEdit() {
    if (myEditGestureOpen && usesEditGestures()) {
        endGestures();
        if (myViewMan)
            myViewMan->getUndo().commit();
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

const ControlPort *AM_ViewControl::keyPort() const {
    return (isRootControl() || myNumPorts == 0) ? nullptr : &myPorts[0];
}

bool AM_ViewControl::acceptsKeyControl() const {
    if (!myViewMan || !myViewMan->isKeyControlEnabled())
        return false;
    if (!ourEntryActive)
        ourTypedText[0] = 0;
    return typedParameter(keyPort()) != nullptr;
}

void AM_ViewControl::showParameterInfo() {
    if (typedParameter(keyPort()))
        showValueInfo(0, fetchParameterValue(0));
}

bool AM_ViewControl::keyDown(int inKey, uint32_t inModifiers, int32_t inExtra) {
    if (!myViewMan || !myViewMan->isKeyControlEnabled())
        return false;
    const bool entryWasActive = ourEntryActive;
    ourEntryActive = false;
    if (!entryWasActive)
        ourTypedText[0] = 0;
    const ParamInfo *info = typedParameter(keyPort());
    if (!info)
        return false;
    const bool whole = paramValueType(*info) == k_int;

    if ((inKey >= '0' && inKey <= '9') || inKey == '.') {
        const size_t length = std::strlen(ourTypedText);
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
    std::memcpy(&value, current, sizeof value);
    const float step = ((modifiers & AM_Modifier::kShift) && !whole) ? 0.01f
                       : (modifiers & AM_Modifier::kControl)         ? 10.0f
                                                                     : 1.0f;
    value = direction > 0 ? std::min(value + step, info->maxValue) : std::max(value - step, info->minValue);
    setParameterValueFromUser(0, &value);
    return true;
}

// ---- Renaming -------------------------------------------------------------------------------------

void AM_ViewControl::startRename() {
    if (!myViewMan)
        return;
    beginRename();
    myViewMan->openTextEditor(this, 32, myName, myName, kGuiNameSize, false);
}

void AM_ViewControl::showHoverInfo() {
    if (myEditState & kEditMode)
        return;
    for (int port = 0; port < myNumPorts; ++port)
        if (myPorts[port].parameter && myPorts[port].formatter) {
            const float value = myPorts[port].value;
            showValueInfo(port, &value);
            return;
        }
}
