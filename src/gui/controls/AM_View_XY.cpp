/*
 * Turns pointer movement into parameter values in two ways: one pad maps the place in its
 * rectangle to two ports, the other adds the distance from the press to the values its eight ports
 * had then. Both take their ranges from setPortParameter and send changes through
 * setParameterValueFromUser. For the first pad, setParameterValue stores the position that draw
 * shows and mouseDrag compares with. The second needs mouseDown before mouseDrag, since that
 * records the origin and starting values. Its ports are filled by a broadcast: assignFromSelection
 * sets the file-wide gAssignMode, the answers arrive in receive, and the mode returns to 0.
 */
#include "gui/controls/AM_View_XY.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueBar.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const PortDescriptor kXYPorts[] = {{0, "X Value", 2, AM_PortTypes::kFloatOrXY},
                                   {1, "Y Value", 2, AM_PortTypes::kFloatOrXY}};
const char kXYColours[3][32] = {"Background", "Border", "Value"};
const char kXYGraphics[2][32] = {"XYBackground", "XYPuck"};

// The first kAxisPorts entries belong to the horizontal axis and the rest to the vertical one; the
// drag, the speeds and the assignment all split the ports at that index.
const PortDescriptor kMetaPorts[] = {
    {0, "MetaX Value1", 2, AM_PortTypes::kFloatOrXY}, {1, "MetaX Value2", 2, AM_PortTypes::kFloatOrXY},
    {2, "MetaX Value3", 2, AM_PortTypes::kFloatOrXY}, {3, "MetaX Value4", 2, AM_PortTypes::kFloatOrXY},
    {4, "MetaY Value1", 2, AM_PortTypes::kFloatOrXY}, {5, "MetaY Value2", 2, AM_PortTypes::kFloatOrXY},
    {6, "MetaY Value3", 2, AM_PortTypes::kFloatOrXY}, {7, "MetaY Value4", 2, AM_PortTypes::kFloatOrXY}};
const char kMetaGraphics[2][32] = {"MetaXYBackground", "MetaXYForeGround"};
// Sent as the value of the selection request and expected back as the message number of each
// answer.
constexpr int32_t kRequestAnswer = 67;

int gAssignMode = 0; // 0 none, 1 X ports, 2 Y ports; set only while a request is broadcast

// The share of a pointer along an axis of the given travel; false where there is no travel.
bool share(float inOffset, float inTravel, float &outShare) {
    // Written as a negated comparison so that a travel that is not a number is refused along with
    // zero and negative ones.
    if (!(inTravel > 0.0f))
        return false;
    const float s = inOffset / inTravel;
    if (!std::isfinite(s))
        return false;
    // A pointer outside the travel counts as being at its nearer end: with a travel of 160, an
    // offset of 40 gives 0.25 and one of -5 gives 0.
    outShare = std::clamp(s, 0.0f, 1.0f);
    return true;
}
bool mapped(float inMin, float inMax) {
    // A maximum below the minimum is accepted and simply reverses the axis; only equal ends or a
    // range that isn't finite are refused.
    const float range = inMax - inMin;
    return range != 0.0f && std::isfinite(range);
}
} // namespace

// ---- XY pad -------------------------------------------------------------------------------------

AM_View_XY::AM_View_XY(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kXYType, "XY");
    setup(0, 2, kXYPorts, 0, nullptr, 3, kXYColours[0], 2, kXYGraphics[0], false);
}

void AM_View_XY::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort == 0 && controlmenu::accepts(kXYPorts[0], inInfo)) {
        myXMin = inInfo->minValue;
        myXMax = inInfo->maxValue;
        myXDefault = inInfo->defaultValue;
        // The key is copied at its fixed length into a zeroed buffer one byte longer, so the scan
        // finds an end even if the key fills its field.
        char key[kParamKeyLength + 1] = {};
        std::memcpy(key, inInfo->shortName, kParamKeyLength);
        int pad = 0;
        // A key such as "X_3" makes this pad 3, which the wizard uses to pick metas 5 and 6. Other
        // keys, and "X_0", leave the number as it was.
        if (AM_STD::SScanf(key, "X_%d", &pad) == 1 && pad != 0)
            myPad = pad;
    } else if (inPort == 1 && controlmenu::accepts(kXYPorts[1], inInfo)) {
        myYMin = inInfo->minValue;
        myYMax = inInfo->maxValue;
        myYDefault = inInfo->defaultValue;
    }
    // The base is told in every case, also when the port or the parameter was not accepted and the
    // ranges above stayed unchanged.
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_XY::setParameterValue(int inPort, const void *inValue) {
    if (inPort == 0) {
        // A null value keeps the last position but still reaches the base; a port other than 0 or
        // 1 doesn't.
        if (inValue)
            myX = AM_floatAt(inValue);
    } else if (inPort == 1) {
        if (inValue)
            myY = AM_floatAt(inValue);
    } else {
        return;
    }
    AM_ViewControl::setParameterValue(inPort, inValue);
}

void AM_View_XY::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    // Children are placed relative to the pad whatever the caller asked for.
    AM_ViewControl::addChildControl(inChild, inLayerMask, true);
}

void AM_View_XY::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    float x = myXDefault, y = myYDefault;
    setParameterValueFromUser(0, &x);
    setParameterValueFromUser(1, &y);
}

bool AM_View_XY::mouseDown(float inX, float inY, uint32_t inModifiers) {
    if (!(inModifiers & AM_Modifier::kSecondary)) {
        // A plain press is handled as the first step of a drag, so the puck jumps to the pointer
        // at once.
        mouseDrag(inX, inY, inModifiers);
        return true;
    }
    if (!myViewMan)
        return false;
    const float point[2] = {inX, inY};
    myViewMan->getMenus().begin(this, point, 0);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(1), "MidiLearn X Axis", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(2), "MidiLearn Y Axis", 0, 0, nullptr);
    addWizardMenuItems(0);
    return myViewMan->runPopupMenu(0);
}

void AM_View_XY::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    const AM_Rect &b = myGeometry.getBounds();
    float ex = 0.0f, ey = 0.0f;
    // A pad no wider (or higher) than its puck frame, or an axis with equal ends, maps nothing.
    if (mapped(myXMin, myXMax) && share(inX - (b.x + 3.0f), b.w - 7.0f, ex)) {
        float x = myXMin + ex * (myXMax - myXMin);
        // An unchanged value isn't sent, so moving along one axis doesn't keep setting the other.
        if (x != myX)
            setParameterValueFromUser(0, &x);
    }
    if (mapped(myYMin, myYMax) && share(inY - (b.y + 3.0f), b.h - 7.0f, ey)) {
        // The share is turned over because y grows downwards while the top of the pad stands for
        // the maximum: a share of 0.25 from the top gives 50 in a range of -100 to 100.
        float y = myYMin + (1.0f - ey) * (myYMax - myYMin);
        if (y != myY)
            setParameterValueFromUser(1, &y);
    }
}

bool AM_View_XY::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    if (inMenuId == AM_Menu::kEditMenuId)
        return false;
    const int command = controlmenu::ownCommand(inEntry.id);
    // Commands 1 and 2 stand for ports 0 and 1. An axis without a parameter has no info, and its
    // command does nothing.
    if (command == 1 || command == 2) {
        if (const ParamInfo *info = getParamInfo(command - 1); info && myViewMan)
            myViewMan->midiLearn(info->id);
    } else if (command >= kFirstWizard) {
        // No upper limit is tested here, because runWizard itself refuses codes above kLastWizard.
        runWizard(command);
    }
    return true;
}

void AM_View_XY::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const AM_Rect &b = myGeometry.getBounds();
    AM_ValueBar::face(inContext, b, getColour(0), getColour(1));
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, b, 1.0f);
    // Equal ends put the puck at position 0 of that axis.
    float ex = mapped(myXMin, myXMax) ? (myX - myXMin) / (myXMax - myXMin) : 0.0f;
    // Turned over as in mouseDrag, so the puck is drawn where the pointer would have to be to give
    // this value.
    float ey = mapped(myYMin, myYMax) ? 1.0f - (myY - myYMin) / (myYMax - myYMin) : 0.0f;
    // Finite ends don't guarantee a finite position, since the stored value itself may not be a
    // number.
    if (!std::isfinite(ex))
        ex = 0.0f;
    if (!std::isfinite(ey))
        ey = 0.0f;
    if (AM_Graphic *puck = mySlots.getGraphic(1)) {
        // The travel is shortened by the graphic's own size, so at share 1 it ends flush with the
        // far edge: a puck 20 wide on a pad 167 wide moves over 147.
        const float pw = puck->getWidth(), ph = puck->getHeight();
        puck->drawDefault(inContext, {b.x + (b.w - pw) * ex, b.y + (b.h - ph) * ey, pw, ph}, 1.0f);
    } else if (AM_Colour *value = getColour(2)) {
        // The stroke runs 0.5 inside a frame of 7 by 7, the size mouseDrag allows for.
        const float x = b.x + (b.w - 7.0f) * ex + 0.5f, y = b.y + (b.h - 7.0f) * ey + 0.5f;
        const AM_Point corners[4] = {{x, y}, {x + 6.0f, y}, {x + 6.0f, y + 6.0f}, {x, y + 6.0f}};
        inContext->setPaint(value);
        inContext->strokePolygon(corners, 4, 1.0f, true);
    }
}

// ---- MetaXY -------------------------------------------------------------------------------------

AM_View_MetaXY::AM_View_MetaXY(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kMetaXYType, "MetaXY");
    // The class gives these two arrays no initial values, so they are filled here for ports that
    // have no parameter yet.
    for (int i = 0; i < 2 * kAxisPorts; ++i) {
        myMinimum[i] = -100.0f;
        myMaximum[i] = 100.0f;
    }
    setup(AM_GuiType::kKeepsWheel, 2 * kAxisPorts, kMetaPorts, 0, nullptr, 0, nullptr, 2, kMetaGraphics[0],
          false);
}

void AM_View_MetaXY::resetClassState() {
    AM_ControlRegistry::resetInstanceNumbers(kMetaXYType);
    gAssignMode = 0;
}

int AM_View_MetaXY::getAssignMode() {
    return gAssignMode;
}

float AM_View_MetaXY::speedFor(float inRange) {
    using controlmenu::RangeStep;
    // The rows go from wide ranges to narrow ones, because a range of 200 satisfies all five. The
    // first two limits are exclusive: exactly 190 doesn't satisfy the first row, while exactly 75
    // does satisfy the third.
    static constexpr RangeStep kRows[] = {{RangeStep::kAbove, 190.0f, 4.0f},
                                          {RangeStep::kAbove, 130.0f, 2.0f},
                                          {RangeStep::kAtLeast, 75.0f, 1.0f},
                                          {RangeStep::kAtLeast, 16.0f, 0.4f},
                                          {RangeStep::kAtLeast, 8.0f, 0.2f}};
    return controlmenu::stepForRange(inRange, kRows, 0.04f);
}

void AM_View_MetaXY::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort >= 0 && inPort < 2 * kAxisPorts && controlmenu::accepts(kMetaPorts[inPort], inInfo)) {
        myMinimum[inPort] = inInfo->minValue;
        myMaximum[inPort] = inInfo->maxValue;
        // The start is only a placeholder until the next mouseDown reads the real value. The speed
        // below is shared by the four ports of an axis, so the parameter accepted last decides it
        // for all of them.
        myStart[inPort] = 0.0f;
        (inPort < kAxisPorts ? myXSpeed : myYSpeed) = speedFor(inInfo->maxValue - inInfo->minValue);
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_MetaXY::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // The data pointer names the pad that asked, so other pads ignore the answer. An answer that
    // arrives with no assignment running is ignored too.
    if (inMessage == kRequestAnswer && inData == this && (gAssignMode == 1 || gAssignMode == 2)) {
        auto *control = dynamic_cast<AM_ViewControl *>(inSender);
        const ParamInfo *info =
            control && control->ports().getNumPorts() > 0 ? control->getParamInfo(0) : nullptr;
        const int first = gAssignMode == 1 ? 0 : kAxisPorts;
        // Each answer takes the first free port of its axis, 0 to 3 in mode 1 and 4 to 7 in mode
        // 2. Once the four are taken, further controls are dropped.
        for (int p = first; info && p < first + kAxisPorts; ++p)
            if (!getParamInfo(p)) {
                setPortParameter(p, info);
                break;
            }
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

bool AM_View_MetaXY::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myOrigin[0] = myLast[0] = inX;
    myOrigin[1] = myLast[1] = inY;
    AM_View_Interface *vi = viewInterface();
    // Drags add their whole distance to these values instead of to the previous step, so rounding
    // doesn't build up and returning to the origin restores the start, as long as it lies within
    // the range.
    for (int p = 0; p < 2 * kAxisPorts; ++p)
        if (const ParamInfo *info = getParamInfo(p); info && vi)
            if (const void *value = vi->getParameterValue(info->id))
                myStart[p] = AM_floatAt(value);
    // Shift counts only at the press; pressing or releasing it during the drag changes nothing.
    myFine = (inModifiers & AM_Modifier::kShift) != 0;
    return true;
}

void AM_View_MetaXY::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    myLast[0] = inX;
    myLast[1] = inY;
    // The vertical difference is taken the other way round, so that moving up raises the values.
    float dx = inX - myOrigin[0], dy = myOrigin[1] - inY;
    // The fine mode leaves out the axis speed: 100 units of movement change a value by 1.
    // Otherwise, at speed 4, a movement of 10 changes it by 20.
    if (myFine) {
        dx *= 0.01f;
        dy *= 0.01f;
    } else {
        dx *= 0.5f * myXSpeed;
        dy *= 0.5f * myYSpeed;
    }
    for (int i = 0; i < kAxisPorts; ++i) {
        for (const int p : {i, i + kAxisPorts}) {
            if (!getParamInfo(p))
                continue;
            float value = std::clamp(myStart[p] + (p < kAxisPorts ? dx : dy), myMinimum[p], myMaximum[p]);
            // Clamping lets a value that isn't a number through, so it has to be caught here.
            if (std::isfinite(value))
                setParameterValueFromUser(p, &value);
        }
    }
}

void AM_View_MetaXY::assignFromSelection(int inMode) {
    AM_STD::debugLog(inMode == 1 ? "assign X from selection\n" : "assign Y from selection\n");
    const int first = inMode == 1 ? 0 : kAxisPorts;
    // The axis is emptied first, because receive fills only ports that have no parameter.
    for (int p = first; p < first + kAxisPorts; ++p)
        setPortParameter(p, nullptr);
    gAssignMode = inMode;
    // The mode is set just for the length of this call, so controls have to answer from within it;
    // receive would ignore a later answer.
    notify(AM_GuiType::kControl, AM_Message_SelectedControlsAnswer, kRequestAnswer, this);
    gAssignMode = 0;
}

bool AM_View_MetaXY::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const int command = controlmenu::ownCommand(inEntry.id);
    // The menu has to be told apart first, because codes 1 and 2 mean an assignment in the edit
    // menu, while commands from elsewhere go to learnCommand with the parameter of port 0.
    if (inMenuId == AM_Menu::kEditMenuId) {
        if (command == 1 || command == 2) {
            assignFromSelection(command);
            return true;
        }
        return false;
    }
    controlmenu::learnCommand(myViewMan, getParamInfo(0), command);
    return true;
}

void AM_View_MetaXY::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(1), "Selection 2 X", 0, 0, nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(2), "Selection 2 Y", 0, 0, nullptr);
}

void AM_View_MetaXY::draw(AM_Context *inContext) {
    if (AM_Graphic *background = mySlots.getGraphic(0); background && inContext)
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
}
