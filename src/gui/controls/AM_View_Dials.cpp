/*
 * Runs two round controls. The radius dial shows two parameters as a ball's angle and distance
 * from the centre, next to a meter mark fed by a timer; ballRect and mouseDrag are inverses of
 * each other and must change together. The snapshot dial divides a ring by the maximum of port 0:
 * a press on the ring selects a snapshot and shifts the parameter blocks of other controls by
 * messages through the control tree, while a drag from the inner part turns the dial value. Its
 * table keeps parameter ids, filled from the edit menu or the script.
 */
#include "gui/controls/AM_View_Dials.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueBar.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

namespace {

// The port number is also the index into myValues: 0 and 1 place the ball, 2 and 3 the meter mark.
const PortDescriptor kRadiusPorts[] = {{0, "RadiusDial Angle", 2, AM_PortTypes::kFloatOrXY},
                                       {1, "RadiusDial Radius", 2, AM_PortTypes::kFloatOrXY},
                                       {2, "RadiusDial AngleMeter", 1, AM_PortTypes::kMeter},
                                       {3, "RadiusDial RadiusMeter", 1, AM_PortTypes::kMeter}};
const char kRadiusGraphics[3][32] = {"RadiusDialBackground", "RadiusDialBall", "RadiusDialMeter"};

const PortDescriptor kSnapshotPorts[] = {{0, "SnapshotDial Value", 1, AM_PortTypes::kFloat},
                                         {1, "Snapshot Meter", 1, AM_PortTypes::kMeter}};
const char kSnapshotColours[3][32] = {"Background", "Border", "Value"};
// draw picks these slots by number, so a new name belongs at the end.
const char kSnapshotGraphics[7][32] = {
    "SnapshotDialBackground", "SnapshotDialValue", "SelectCirc", "DialCirc",
    "DialHighlite",           "DialDownlite",      "DialMeter"};
// The menu lists a table entry's alias candidates this far after its own parameter.
constexpr int kAliasSpan = 31;
// Rings of more snapshots than this are drawn with this many positions (a script's count could
// otherwise keep the editor drawing for minutes).
constexpr int kMaxDrawnSnapshots = 1024;

// Into [0, inPeriod] by one remainder; values already inside (both ends included) stay.
float wrapInto(float inValue, float inPeriod) {
    if (inValue >= 0.0f && inValue <= inPeriod)
        return inValue;
    // fmod keeps the sign of the value, hence the second step: with a period of 360, 370 gives 10
    // and -30 gives 330. A value that is not finite comes out as NaN, which the drag code checks
    // for before sending.
    float wrapped = std::fmod(inValue, inPeriod);
    if (wrapped < 0.0f)
        wrapped += inPeriod;
    return wrapped;
}
} // namespace

// ---- Radius dial --------------------------------------------------------------------------------

AM_View_RadiusDial::AM_View_RadiusDial(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kRadiusDialType, "RadiusDial");
    setup(AM_GuiType::kKeepsWheel, 4, kRadiusPorts, 0, nullptr, 0, nullptr, 3, kRadiusGraphics[0], true);
}

float AM_View_RadiusDial::speedFor(float inRange) {
    using controlmenu::RangeStep;
    // The rows run from the widest range down, so a more generous limit must not move above a
    // stricter one. A range of 360 gets 4.0, a range of 100 gets 1.0, and one below 8 falls
    // through to 0.04.
    static constexpr RangeStep kRows[] = {
        {RangeStep::kAbove, 320.0f, 4.0f},  {RangeStep::kAbove, 190.0f, 3.0f},
        {RangeStep::kAbove, 130.0f, 2.0f},  {RangeStep::kAtLeast, 75.0f, 1.0f},
        {RangeStep::kAtLeast, 16.0f, 0.4f}, {RangeStep::kAtLeast, 8.0f, 0.2f}};
    return controlmenu::stepForRange(inRange, kRows, 0.04f);
}

void AM_View_RadiusDial::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort == 0 && controlmenu::accepts(kRadiusPorts[0], inInfo)) {
        myAngleMin = inInfo->minValue;
        myAngleMax = inInfo->maxValue;
        myAngleDefault = inInfo->defaultValue;
        mySpeed = speedFor(myAngleMax - myAngleMin);
    } else if (inPort == 1 && controlmenu::accepts(kRadiusPorts[1], inInfo)) {
        myRadiusMin = inInfo->minValue;
        myRadiusMax = inInfo->maxValue;
        myRadiusDefault = inInfo->defaultValue;
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_RadiusDial::setParameterValue(int inPort, const void *inValue) {
    // Ports outside 0 to 3 have no slot here, and a null value keeps the old one; the control base
    // gets the call either way.
    if (inValue && inPort >= 0 && inPort < 4)
        myValues[inPort] = AM_floatAt(inValue);
    AM_ViewControl::setParameterValue(inPort, inValue);
}

AM_Rect AM_View_RadiusDial::ballRect(float inWidth, float inHeight, float inAngle, float inRadius) const {
    const AM_Rect &b = myGeometry.getBounds();
    // An angle or radius maximum of zero leaves the ball at angle 0 or at the centre.
    const double turn = myAngleMax != 0.0f ? static_cast<double>(inAngle) / myAngleMax : 0.0;
    // Angle 0 lies an eighth of a turn left of the top, and angles grow clockwise. With a maximum
    // of 360, angle 45 gives phi 0, which is straight up, and 135 points to the right.
    const double phi = turn * 2.0 * std::numbers::pi - std::numbers::pi / 4.0;
    const float share = myRadiusMax != 0.0f ? inRadius / myRadiusMax : 0.0f;
    // The ball's own width is taken off, so at full radius it touches the edge rather than
    // crossing it: a dial 100 wide with a ball 20 wide leaves 40. The width serves both
    // directions, which keeps the path a circle.
    const float rho = (b.w - inWidth) / 2.0f * share;
    const float x = b.x + (b.w - inWidth) / 2.0f + static_cast<float>(std::sin(phi)) * rho;
    const float y = b.y + (b.h - inHeight) / 2.0f - static_cast<float>(std::cos(phi)) * rho;
    return {x, y, inWidth, inHeight};
}

float AM_View_RadiusDial::wrapAngle(float inAngle) const {
    return wrapInto(inAngle, myAngleMax);
}

bool AM_View_RadiusDial::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myLast[0] = myDown[0] = inX;
    myLast[1] = myDown[1] = inY;
    myGrabbed = false;
    if (AM_Graphic *ball = mySlots.getGraphic(1)) {
        const AM_Rect r = ballRect(ball->getWidth(), ball->getHeight(), myValues[0], myValues[1]);
        if (pointInRect(r, inX, inY)) {
            myGrabbed = true;
            // The ball's centre is kept, not the mouse point, so a ball picked up near its rim
            // does not jump.
            myGrab[0] = r.x + r.w / 2.0f;
            myGrab[1] = r.y + r.h / 2.0f;
            float radius = myValues[1];
            sendParameterValue(1, &radius);
            return true;
        }
    }
    // A press beside the ball turns the angle from where it stands, so the drag needs this
    // starting value.
    myStartAngle = myValues[0];
    float angle = myValues[0];
    sendParameterValue(0, &angle);
    return true;
}

void AM_View_RadiusDial::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    const AM_Rect &b = myGeometry.getBounds();
    // Without an angle range there is nothing to turn.
    if (!(myAngleMax > 0.0f) && !(myAngleMax < 0.0f))
        return;
    if (!myGrabbed) {
        // Measured from the press point and not from the last position, so steps do not pile up
        // rounding errors. At speed 4, moving 10 up adds 10 * 0.5 * 4 = 20 to the starting angle.
        float angle = wrapAngle(myStartAngle + (myDown[1] - inY) * 0.5f * mySpeed);
        if (angle != myValues[0] && std::isfinite(angle))
            setParameterValueFromUser(0, &angle);
        return;
    }
    // The kept centre follows the mouse by differences, so myLast has to be updated after these
    // two lines and not before.
    myGrab[0] += inX - myLast[0];
    myGrab[1] += inY - myLast[1];
    myLast[0] = inX;
    myLast[1] = inY;
    AM_Graphic *ball = mySlots.getGraphic(1);
    const float reach = (b.w - (ball ? ball->getWidth() : 0.0f)) / 2.0f;
    if (!(reach > 0.0f))
        return; // a ball as wide as the dial has no room to move
    const double dx = (b.x + b.w / 2.0f) - myGrab[0], dy = (b.y + b.h / 2.0f) - myGrab[1];
    // The centre may be dragged past the edge, but the radius stops at its maximum. With a reach
    // of 40 and a maximum of 1, a distance of 20 gives 0.5.
    float radius = std::min(static_cast<float>(std::hypot(dx, dy)) / reach * myRadiusMax, myRadiusMax);
    // Undoes the angle formula of ballRect, where 0.125 is the same eighth of a turn. A ball
    // straight above the centre gives atan2 0 and so 0.125 of the maximum, 45 of 360; one straight
    // below gives -135, which wraps to 225.
    float angle =
        wrapAngle(static_cast<float>(-(std::atan2(dx, dy) / (2.0 * std::numbers::pi) - 0.125) * myAngleMax));
    // Both values are checked before either is sent, so the ball never gets a new angle with an
    // unusable radius.
    if (!std::isfinite(radius) || !std::isfinite(angle))
        return;
    setParameterValueFromUser(0, &angle);
    setParameterValueFromUser(1, &radius);
}

void AM_View_RadiusDial::timerTick() {
    AM_View_Interface *vi = viewInterface();
    if (!vi)
        return;
    for (const int port : {2, 3}) {
        const ParamInfo *info = getParamInfo(port);
        const void *value = info ? vi->getParameterValue(info->id) : nullptr;
        if (!value)
            continue;
        float v = AM_floatAt(value);
        // A smaller change is not passed on: port 2 has to move by more than 0.01 and port 3 by
        // more than 1. The comparison is with the last value taken, so a slow drift adds up and
        // gets through in the end.
        if (std::fabs(v - myValues[port]) > (port == 2 ? 0.01f : 1.0f))
            setParameterValue(port, &v);
    }
}

void AM_View_RadiusDial::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    // The meter mark goes under the ball, which stays visible where the two meet.
    if (AM_Graphic *meter = mySlots.getGraphic(2))
        meter->drawDefault(inContext,
                           ballRect(meter->getWidth(), meter->getHeight(), myValues[2], myValues[3]), 1.0f);
    if (AM_Graphic *ball = mySlots.getGraphic(1))
        ball->drawDefault(inContext, ballRect(ball->getWidth(), ball->getHeight(), myValues[0], myValues[1]),
                          1.0f);
}

// ---- Snapshot dial ------------------------------------------------------------------------------

AM_View_SnapshotDial::AM_View_SnapshotDial(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kSnapshotDialType, "SnapshotDial");
    setup(AM_GuiType::kKeepsWheel, 2, kSnapshotPorts, 0, nullptr, 3, kSnapshotColours[0], 7,
          kSnapshotGraphics[0], true);
}

float AM_View_SnapshotDial::snapshotCount() const {
    // The code that divides by the count takes it from here, so it never meets 0. A maximum below
    // 1, an infinite one or NaN counts as 8.
    return myN >= 1.0f && std::isfinite(myN) ? myN : 8.0f;
}

void AM_View_SnapshotDial::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort == 0 && controlmenu::accepts(kSnapshotPorts[0], inInfo))
        myN = inInfo->maxValue;
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_SnapshotDial::setParameterValue(int inPort, const void *inValue) {
    // Any port but 0 is taken as the meter.
    if (inValue)
        (inPort == 0 ? myDial : myMeter) = AM_floatAt(inValue);
    AM_ViewControl::setParameterValue(inPort, inValue);
}

bool AM_View_SnapshotDial::onRing(float inX, float inY) const {
    const AM_Rect &b = myGeometry.getBounds();
    if (!(b.w > 0.0f))
        return false;
    const double dx = (b.x + b.w / 2.0f) - inX, dy = (b.y + b.h / 2.0f) - inY;
    // The ring starts at 65 percent of half the width: on a dial 100 wide, points more than 32.5
    // from the centre count. There is no outer limit, so the corners belong to it as well.
    return std::hypot(dx, dy) / (b.w / 2.0f) > 0.65;
}

int AM_View_SnapshotDial::snapshotAt(float inX, float inY) const {
    const AM_Rect &b = myGeometry.getBounds();
    const double n = snapshotCount();
    const double dx = (b.x + b.w / 2.0f) - inX, dy = (b.y + b.h / 2.0f) - inY;
    // Snapshot 0 is at the top and the numbers run clockwise. Half a step is added so that each
    // sector is centred on its position, and the remainder folds the last half step back to 0.
    // With 8 snapshots a point straight to the right gives (0.25 + 0.0625) * 8 = 2.5, so 2;
    // straight up gives 8.5, so 8 and then 0.
    const double k =
        std::trunc(((std::atan2(dx, -dy) + std::numbers::pi) / (2.0 * std::numbers::pi) + 0.5 / n) * n);
    return static_cast<int>(std::fmod(k, n));
}

void AM_View_SnapshotDial::selectSnapshot(int inSnapshot) {
    // Selecting the same snapshot again sends nothing, which matters because an auto-select drag
    // calls this at each step.
    if (inSnapshot == mySelected)
        return;
    mySelected = inSnapshot;
    // Snapshot k's copy of parameter p is p + (q - p) * k, q the alias: the new block base of
    // every port bound to p's block.
    Shift shifts[kMaxEntries];
    int count = 0;
    for (int i = 0; i < myCount; ++i) {
        const Entry &entry = myEntries[i];
        // Worked out in 64 bits so that a large snapshot number cannot overflow before the range
        // check. Parameter 10 with alias 14 gives 12 for snapshot 3. An unset alias of -1 gives a
        // negative shift for snapshots above 0, and such an entry is left out.
        const int64_t shift = (static_cast<int64_t>(entry.alias) - entry.parameter) * inSnapshot;
        if (entry.parameter >= 0 && shift >= 0 && shift <= INT32_MAX)
            shifts[count++] = {entry.parameter, static_cast<int32_t>(shift)};
    }
    AM_ViewControl *root = myViewMan ? myViewMan->getRootPane() : nullptr;
    if (count == 0 || !root)
        return;
    // sendShifts searches this list by bisection, so it must be sorted by offset. The stable sort
    // keeps entries for the same parameter in table order.
    std::stable_sort(shifts, shifts + count,
                     [](const Shift &inA, const Shift &inB) { return inA.offset < inB.offset; });
    sendShifts(root, shifts, count);
}

// Message 52 as the core reads it, sent to the controls with a port in a moved block: those are the
// controls a broadcast to every control would move, and a 600-port editor would otherwise take a
// call per control and table entry.
void AM_View_SnapshotDial::sendShifts(AM_ViewControl *inControl, const Shift *inShifts, int inCount) {
    // The loop walks the siblings and the call at its end goes one level down, so the whole tree
    // below the starting control is visited.
    for (AM_ViewControl *control = inControl; control; control = control->nextControl()) {
        int32_t offsets[8];
        int found = 0;
        for (int p = 0; p < control->ports().getNumPorts() && found < 8; ++p) {
            const ControlPort *port = control->ports().getPort(p);
            if (!port || !port->parameter)
                continue;
            // Taking off the current block base gives back the id the port was first bound to. A
            // port that shows parameter 22 with a base of 12 matches table entry 10, whichever
            // snapshot was active before.
            const int32_t offset = port->parameter->id - port->idBase;
            const Shift *at = std::lower_bound(
                inShifts, inShifts + inCount, offset,
                [](const Shift &inShift, int32_t inOffset) { return inShift.offset < inOffset; });
            // Several ports may share an offset; it is noted once, so the control does not get the
            // same message twice for it.
            if (at != inShifts + inCount && at->offset == offset &&
                std::find(offsets, offsets + found, offset) == offsets + found)
                offsets[found++] = offset;
        }
        // The messages go out only after the ports have been read, since receiving one may change
        // the bindings the loop above relies on.
        for (int i = 0; i < found; ++i)
            for (const Shift *at = inShifts; at != inShifts + inCount; ++at)
                if (at->offset == offsets[i]) {
                    // The message takes a pointer to data that is not const, so it gets a copy and
                    // the list stays as it is for the other controls.
                    int32_t base = at->base;
                    control->receive(this, AM_Message_ParameterIdShift, at->offset, &base);
                }
        if (AM_ViewControl *child = control->firstChildControl())
            sendShifts(child, inShifts, inCount);
    }
}

void AM_View_SnapshotDial::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    if (!onRing(inX, inY))
        return;
    // Moves the dial value itself to the snapshot under the pointer, whereas a single press on the
    // ring only selects it.
    float value = static_cast<float>(snapshotAt(inX, inY));
    setParameterValueFromUser(0, &value);
}

bool AM_View_SnapshotDial::mouseDown(float inX, float inY, uint32_t inModifiers) {
    if (inModifiers & AM_Modifier::kSecondary) {
        if (!myViewMan)
            return false;
        const float point[2] = {inX, inY};
        myViewMan->getMenus().begin(this, point, 0);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(1), "AutoSelect", 0,
                                      AM_Menu::checkFlags(myAutoSelect), nullptr);
        return myViewMan->runPopupMenu(0);
    }
    if (!onRing(inX, inY)) {
        // mouseDrag measures its first step from here, so this must be set before a drag begins.
        myLastY = inY;
        float value = myDial;
        sendParameterValue(0, &value);
        return true;
    }
    const int k = snapshotAt(inX, inY);
    if (k == mySelected)
        return false;
    selectSnapshot(k);
    invalidate();
    return false;
}

void AM_View_SnapshotDial::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myN == 0.0f) {
        AM_STD::debugLog("numSnapSots == 0");
        myN = 8.0f;
    }
    const float n = snapshotCount();
    // The dial value is turned into a part of kTurn, moved by the mouse travel and wrapped, so one
    // round takes the same travel whatever the count. With 8 snapshots the value 2 stands at a
    // quarter of kTurn, and moving up by another quarter gives 4.
    const float f = wrapInto((myLastY - inY) + kTurn / n * myDial, kTurn);
    myLastY = inY;
    float value = f / kTurn * n;
    // Checked before myDial is stored, because the next step starts from it and a NaN would stay
    // there for good.
    if (!std::isfinite(value))
        return;
    myDial = value;
    if (myAutoSelect) {
        // Rounds to the nearest snapshot, and the remainder turns the count itself into 0: with 8
        // snapshots, 2.4 selects 2 and 7.6 rounds to 8 and selects 0.
        const double rounded =
            std::fmod(std::trunc(static_cast<double>(value) + 0.5), static_cast<double>(n));
        selectSnapshot(static_cast<int>(rounded));
    }
    setParameterValueFromUser(0, &value);
}

void AM_View_SnapshotDial::timerTick() {
    // The host's value, not the copy this dial answers with.
    const void *value = AM_ViewControl::fetchParameterValue(1);
    if (!value)
        return;
    float v = AM_floatAt(value);
    // The comparison is with the last value taken, so steps of 0.01 or less get through once they
    // add up.
    if (std::fabs(v - myMeter) > 0.01f)
        setParameterValue(1, &v);
}

// ---- Table and menus ----------------------------------------------------------------------------

bool AM_View_SnapshotDial::addEntry(int32_t inParameter, int32_t inAlias) {
    // Only the table's size is checked. The same parameter may be added twice, and entryIndexOf
    // then finds the first entry.
    if (myCount >= kMaxEntries) {
        AM_STD::debugLog("SnapshotDial: the table holds %d parameters, %d not added", kMaxEntries,
                         inParameter);
        return false;
    }
    myEntries[myCount++] = {inParameter, inAlias};
    return true;
}

int AM_View_SnapshotDial::entryIndexOf(int32_t inId) const {
    for (int i = 0; i < myCount; ++i)
        if (myEntries[i].parameter == inId)
            return i;
    return -1;
}

bool AM_View_SnapshotDial::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    // The numbers depend on the menu. In the popup 1 toggles auto-select; in the edit menu 1 adds
    // a parameter, 2 removes one and 3 + i sets the alias of entry i, so 5 means entry 2.
    const int command = controlmenu::ownCommand(inEntry.id);
    if (inMenuId != AM_Menu::kEditMenuId) {
        if (command == 1)
            myAutoSelect = !myAutoSelect;
        return true;
    }
    if (command < 0)
        return false;
    const auto *info = static_cast<const ParamInfo *>(inEntry.data);
    if (command == 1 && info) {
        // The alias of -1 stands for "not set yet"; until one is chosen the entry moves nothing
        // for snapshots above 0.
        addEntry(info->id, -1);
    } else if (command == 2) {
        const int i = entryIndexOf(static_cast<int32_t>(inEntry.value));
        // The last entry fills the gap, so the order is not kept: removing entry 1 of 4 puts entry
        // 3 in its place and leaves 3 entries.
        if (i >= 0)
            myEntries[i] = myEntries[--myCount];
        // The freed slot is cleared because readOwnProperty can raise the count past it again,
        // which would bring the old entry back.
        if (i >= 0)
            myEntries[myCount] = Entry{};
    } else if (command >= 3 && info) {
        const int i = command - 3;
        if (i < myCount)
            myEntries[i].alias = info->id;
        else
            AM_STD::debugLog("SnapshotDial: no table entry %d", i);
    }
    return true;
}

void AM_View_SnapshotDial::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    AM_View_Interface *vi = viewInterface();
    vm->getMenus().addSeparator();
    if (vi) {
        const int count = vi->getNumParameters();
        const int add = vm->getMenus().addSubMenu(0, "add SnapShotParam", 0);
        for (int m = 0; m < vi->getNumModules(); ++m) {
            ModuleInfo *module = vi->getModuleInfo(m);
            if (!module)
                continue;
            const int sub = vm->getMenus().addSubMenu(add, module->shortName, 0);
            for (int id = 0; id < count; ++id) {
                const ParamInfo *info = vi->getParameterInfo(id);
                // The parameter list is gone through once per module, and hidden parameters are
                // not offered.
                if (info && info->moduleIndex == module->moduleIndex && !(info->flags & ParamFlag::kHidden))
                    vm->getMenus().addItem(sub, AM_Menu::ownCode(1), info->longName, 0, 0,
                                           const_cast<ParamInfo *>(info));
            }
        }
        if (myCount > 0) {
            const int remove = vm->getMenus().addSubMenu(0, "remove SnapShotParam", 0);
            // The item carries the parameter's id and not its index, because removing an entry
            // changes the order of the table.
            for (int i = 0; i < myCount; ++i)
                if (const ParamInfo *info = vi->getParameterInfo(myEntries[i].parameter))
                    vm->getMenus().addItem(remove, AM_Menu::ownCode(2), info->longName, info->id, 0, nullptr);
            const int alias = vm->getMenus().addSubMenu(0, "set AliasParam", 0);
            for (int i = 0; i < myCount; ++i) {
                const ParamInfo *info = vi->getParameterInfo(myEntries[i].parameter);
                if (!info)
                    continue;
                const int sub = vm->getMenus().addSubMenu(alias, info->longName, 0);
                // Offers the parameter itself and the 31 after it, as far as there are any: for
                // parameter 100 the ids 100 to 131. Choosing the parameter itself gives a shift of
                // 0 for every snapshot.
                for (int id = info->id; id <= info->id + kAliasSpan && id < count; ++id)
                    if (const ParamInfo *candidate = vi->getParameterInfo(id))
                        vm->getMenus().addItem(sub, AM_Menu::ownCode(3 + i), candidate->longName, 0,
                                               AM_Menu::checkFlags(id == myEntries[i].alias),
                                               const_cast<ParamInfo *>(candidate));
            }
        }
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

void AM_View_SnapshotDial::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const AM_Rect &b = myGeometry.getBounds();
    const float n = snapshotCount();
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, b, 1.0f);
    AM_ValueBar::face(inContext, b, getColour(0), getColour(1));
    // The smaller number is taken while both are still floats, since a huge count would not fit an
    // int.
    const int drawn = static_cast<int>(std::min(n, static_cast<float>(kMaxDrawnSnapshots)));
    if (AM_Graphic *select = mySlots.getGraphic(2))
        for (int i = 0; i < drawn; ++i)
            select->drawDefault(inContext, b, static_cast<float>(i) / n);
    // The selected position is left out here, and the graphic in slot 5 marks it instead.
    if (AM_Graphic *highlight = mySlots.getGraphic(4))
        for (int i = 0; i < drawn; ++i)
            if (i != mySelected)
                highlight->drawDefault(inContext, b, static_cast<float>(i) / n);
    if (AM_Graphic *meter = mySlots.getGraphic(6))
        meter->drawDefault(inContext, b, myMeter / n);
    if (AM_Graphic *down = mySlots.getGraphic(5))
        down->drawDefault(inContext, b, static_cast<float>(mySelected) / n);
    // Drawn last, so the dial lies over the meter and the marks.
    if (AM_Graphic *dial = mySlots.getGraphic(3))
        dial->drawDefault(inContext, b, myDial / n);
}

// ---- GUI script ---------------------------------------------------------------------------------

void AM_View_SnapshotDial::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    AM_View_Interface *vi = viewInterface();
    // Ids can only be turned into names through the interface, so without it nothing is written.
    if (!vi)
        return;
    auto reference = [vi](int32_t inId, std::string &outText) {
        const ParamInfo *info = vi->getParameterInfo(inId);
        const ModuleInfo *module = info ? vi->getModuleInfo(info->moduleIndex) : nullptr;
        if (!module)
            return false;
        // The buffer is zeroed and one longer than the key, so the text ends properly even if the
        // name fills its whole field.
        char key[kParamKeyLength + 1] = {};
        std::memcpy(key, info->shortName, kParamKeyLength);
        outText = std::string(module->shortName) + ":" + key;
        return true;
    };
    std::string text;
    for (int i = 0; i < myCount; ++i) {
        // An entry whose parameter was absent when read is not written.
        if (!reference(myEntries[i].parameter, text))
            continue;
        // The id is the table index, and s_offset uses the same one; the reader pairs the two
        // lines by it. Skipped entries leave a gap in the numbers.
        std::fprintf(inFile, "\nPROPERTY control='%s' name='s_parameter' id='%d' value='%s'", inName.c_str(),
                     i, scriptSafeText(text.c_str()).c_str());
        // Only aliases above 0 are written, so an unset one of -1 gets no line.
        if (myEntries[i].alias > 0 && reference(myEntries[i].alias, text))
            std::fprintf(inFile, "\nPROPERTY control='%s' name='s_offset' id='%d' value='%s'", inName.c_str(),
                         i, scriptSafeText(text.c_str()).c_str());
    }
}

void AM_View_SnapshotDial::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    const bool parameter = std::strcmp(inName, "s_parameter") == 0;
    const bool offset = std::strcmp(inName, "s_offset") == 0;
    if (parameter || offset) {
        // The id comes from the script and is used as an index below, so it has to be checked
        // against the table first.
        if (inId < 0 || inId >= kMaxEntries) {
            AM_STD::debugLog("SnapshotDial: %s id %d outside the table's %d entries, ignored", inName, inId,
                             kMaxEntries);
        } else {
            const std::string text = inValue;
            const size_t colon = text.find(':');
            AM_View_Interface *vi = viewInterface();
            // The text is split at the first colon, module name before it and parameter key after
            // it. Without a colon, an interface or a match there is no parameter and the id
            // becomes -1.
            const ParamInfo *info =
                colon != std::string::npos && vi
                    ? vi->findParameter(text.substr(0, colon).c_str(), text.c_str() + colon + 1)
                    : nullptr;
            const int32_t id = info ? info->id : -1;
            if (parameter) {
                // An unknown parameter still takes its slot as -1, so the entries after it keep
                // their numbers; selectSnapshot passes over it.
                myEntries[inId].parameter = id;
                // Lines may come in any order, so the count follows the highest id seen: id 2
                // alone makes it 3.
                myCount = std::max(myCount, inId + 1);
            } else {
                // An alias on its own does not raise the count; the entry counts only once an
                // s_parameter line reaches its id.
                myEntries[inId].alias = id;
            }
        }
    }
}
