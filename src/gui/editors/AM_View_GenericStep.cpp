/*
 * Holds a row of step values and keeps it in step with the bound parameters, the mouse and the
 * menu. Values arrive through setParameterValue, which cleans them into myValues. Strokes and row
 * commands edit that same array and end in sendSteps, which hands over the whole row. timerTick
 * polls the meter and wave ports and asks for a repaint when what it shows has changed. The random
 * sequence and the clipboard are shared by all editors of this type, so a row copied in one can be
 * pasted in another.
 */
#include "gui/editors/AM_View_GenericStep.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/ControlMenuCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The position in this table is what travels on the NumSteps port when myTable is set, and
// kCountTexts lists the same counts in the same order. Changing one list means changing the other.
const int AM_View_GenericStep::kStepCounts[kTableSize] = {2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                          11, 12, 16, 24, 32, 48, 64, 96, 128};

namespace {

// The order must follow enum Port, because setPortParameter looks a descriptor up by its port
// number.
const PortDescriptor kGenericStepPorts[] = {
    {0, "Steps", 1, AM_PortTypes::kArray},    {1, "Meter", 1, AM_PortTypes::kMeter},
    {2, "NumSteps", 1, AM_PortTypes::kInt},   {3, "StepMode", 1, AM_PortTypes::kInt},
    {4, "WaveMode", 1, AM_PortTypes::kMeter}, {5, "WaveVal", 1, AM_PortTypes::kMeter}};
// The position of a name is its colour slot number; the drawing code has an enum in the same
// order.
const char kGenericStepColourSlots[7][AM_ViewControl::kSlotNameSize] = {
    "Background", "Border", "Dot", "Line", "Text", "SelectDot", "Meter"};
const char kGenericStepGraphicSlots[1][AM_ViewControl::kSlotNameSize] = {"Background"};

AM_SharedRandom::State ourRandom{0, 0};
float ourGenericStepClipboard[AM_View_GenericStep::kMaxSteps] = {};
bool ourGenericStepClipboardFull = false;

// A value from outside: -1..+1, and 0 for what is not a number.
float clampStep(float inValue) {
    return std::isfinite(inValue) ? std::clamp(inValue, -1.0f, 1.0f) : 0.0f;
}

// int() of a float that may be anything a host sends.
int clampedWhole(float inValue) {
    // Casting a float outside the range of int is undefined in C++, so the bound comes before the
    // cast. The cast cuts towards zero: 2.9 gives 2 and -0.5 gives 0.
    return std::isfinite(inValue) ? int(std::clamp(inValue, -1.0e6f, 1.0e6f)) : 0;
}

} // namespace

AM_View_GenericStep::AM_View_GenericStep(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_PlotEditor(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kGenericStepType, "GenericStep", 1);
    setup(AM_GuiType::kKeepsWheel, 6, kGenericStepPorts, 0, nullptr, 7, kGenericStepColourSlots[0], 1,
          kGenericStepGraphicSlots[0], true);
    // All 128 values are filled, not just the active ones, so raising the step count later never
    // uncovers unset memory.
    for (float &value : myValues)
        value = 2.0f * nextUnit() - 1.0f;
}

AM_SharedRandom::State AM_View_GenericStep::randomState() {
    return ourRandom;
}
void AM_View_GenericStep::resetRandom(AM_SharedRandom::State inState) {
    ourRandom = inState;
}
// Clearing the flag matters as much as clearing the values: paste does nothing until the next copy
// sets it.
void AM_View_GenericStep::resetClipboard() {
    std::fill(std::begin(ourGenericStepClipboard), std::end(ourGenericStepClipboard), 0.0f);
    ourGenericStepClipboardFull = false;
}

float AM_View_GenericStep::nextUnit() {
    ourRandom = AM_SharedRandom::step(ourRandom);
    return AM_SharedRandom::oneToTwoFromBits(ourRandom.s1) - 1.0f;
}

// The maximum of the Steps parameter is the size of the row in bytes, four to a float. A maximum
// of 128 therefore means 32 steps, and 512 means the full 128. An unbound port allows them all,
// and the result is never below 1, so stepWidth can divide by the active count.
int AM_View_GenericStep::capacity() const {
    const ParamInfo *steps = myPorts[kSteps].parameter;
    if (!steps)
        return kMaxSteps;
    return std::clamp(clampedWhole(steps->maxValue) / 4, 1, kMaxSteps);
}

void AM_View_GenericStep::setActive(int inCount) {
    myActive = std::clamp(inCount, 1, capacity());
}

AM_Rect AM_View_GenericStep::plotRect() const {
    return {myGeometry.getBounds().x + 5.0f, myGeometry.getBounds().y + 5.0f,
            myGeometry.getBounds().w - 10.0f, myGeometry.getBounds().h - 10.0f};
}

// With a 132 pixel wide editor the plot is 122 wide: 16 steps give 7.625, cut to 7, while 128
// steps give 0.95, which is kept as it is. A plot without width answers 1, so pointToStep never
// divides by zero.
float AM_View_GenericStep::stepWidth() const {
    const float exact = std::max(0.0f, plotRect().w) / float(myActive);
    const float whole = std::floor(exact);
    if (whole >= 1.0f)
        return whole;
    return exact > 0.0f ? exact : 1.0f;
}

// +1 lies on the top edge of the plot, 0 in the middle and -1 on the bottom. The mask keeps the
// array access within 128 values for whatever index comes in, while x goes on with the index as
// given.
AM_Point AM_View_GenericStep::stepGeometry(int inStep) const {
    const AM_Rect plot = plotRect();
    const float half = plot.h / 2.0f;
    return {plot.x + float(inStep) * stepWidth(), plot.y + half - half * myValues[inStep & (kMaxSteps - 1)]};
}

// Neither result is limited to the row: a point above the plot gives a value over 1, and one to
// the right gives an index past the last step, so callers must check both. As the index is cut
// towards zero, a point less than one step left of the plot still counts as step 0.
void AM_View_GenericStep::pointToStep(float inX, float inY, int *outStep, float *outValue) const {
    const AM_Rect plot = plotRect();
    const float half = plot.h / 2.0f;
    *outStep = clampedWhole((inX - plot.x) / stepWidth());
    *outValue = half > 0.0f ? (plot.y + half - inY) / half : 0.0f;
}

// ---- Ports -----------------------------------------------------------------------------------------

void AM_View_GenericStep::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort >= 0 && inPort < myPorts.getNumPorts() &&
        controlmenu::accepts(kGenericStepPorts[inPort], inInfo)) {
        // Without a count table, binding the row makes all its steps active. The size is taken
        // from inInfo because capacity() reads the port, which is handed on to the base class only
        // at the end.
        if (inPort == kSteps && !myTable)
            myActive = std::clamp(clampedWhole(inInfo->maxValue) / 4, 1, kMaxSteps);
        // A maximum strictly between 16 and 32 marks the parameter as an index into kStepCounts;
        // with another maximum its value is the count itself.
        if (inPort == kNumSteps)
            myTable = inInfo->maxValue > 16.0f && inInfo->maxValue < 32.0f;
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_GenericStep::setParameterValue(int inPort, const void *inValue) {
    const ParamInfo *info =
        (inPort >= 0 && inPort < myPorts.getNumPorts()) ? myPorts[inPort].parameter : nullptr;
    // A send passes myValues or myOversize, so the same pointer can come back here. Copying a
    // buffer onto itself is not allowed for memcpy or for vector::assign, hence the two pointer
    // tests.
    if (inPort == kSteps && inValue && info && inValue != myValues && inValue != myOversize.data()) {
        const int size = std::max(0, clampedWhole(info->maxValue));
        if (size > int(sizeof myValues)) // kept whole, so a send hands over as many bytes as it has
            myOversize.assign(static_cast<const char *>(inValue), static_cast<const char *>(inValue) + size);
        // Only whole floats are copied, and at most 512 bytes. A size of 130 is rounded down to
        // 128 bytes, which is 32 values; values beyond that keep what they had.
        const int bytes = std::min(size, int(sizeof myValues)) & ~3;
        std::memcpy(myValues, inValue, size_t(bytes));
        for (int i = 0; i < bytes / 4; ++i)
            myValues[i] = clampStep(myValues[i]);
    } else if ((inPort == kNumSteps || inPort == kStepMode) && inValue && info) {
        float value;
        std::memcpy(&value, inValue, sizeof value);
        const int whole = clampedWhole(value);
        if (inPort == kNumSteps) {
            const int before = myActive;
            // In table mode a value of 11 selects kStepCounts[11], which is 16 steps. setActive
            // then limits the count to what the bound row can hold.
            setActive(myTable ? kStepCounts[std::clamp(whole, 0, kTableSize - 1)] : whole);
            if (myActive != before)
                invalidate();
        } else if (whole != myStyle) {
            myStyle = whole;
            invalidate();
        }
    }
    AM_ViewControl::setParameterValue(inPort, inValue);
}

void AM_View_GenericStep::sendParameterValue(int inPort, const void *inValue) {
    if (inPort != kSteps) {
        AM_ViewControl::sendParameterValue(inPort, inValue);
        return;
    }
    const ParamInfo *info = myPorts[kSteps].parameter;
    AM_View_Interface *vi = viewInterface();
    if (!info || !vi || !inValue)
        return;
    // The value goes out before the info line is considered, so a missing view manager or a locked
    // info line only drops the text, not the edit.
    vi->setParameter(info->id, inValue);
    if (!myViewMan || myViewMan->isInfoLocked())
        return;
    // The text counts steps from 1. A stroke can leave myLastStep at -1 or beyond the row, so the
    // clamp also keeps the array access below in range. Step index 4 at 0.5 reads "#5=50.00".
    const int step = std::clamp(myLastStep + 1, 1, myActive);
    AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(0);
    line.control = this;
    line.module = vi->getModuleInfo(info->moduleIndex);
    std::snprintf(line.title, sizeof line.title, "%s", "Step Value");
    std::snprintf(line.text, sizeof line.text, "#%d=%.2f", step, double(myValues[step - 1]) * 100.0);
    myViewMan->getInfoLines().setInfoLineState(0, 1);
}

void AM_View_GenericStep::sendSteps() {
    const ParamInfo *info = myPorts[kSteps].parameter;
    if (!info) {
        // With no parameter bound there is nobody to send to, but the edited values still have to
        // be painted.
        invalidate();
        return;
    }
    // A row larger than the 128 values held goes out at its own size, the rest as received.
    const int size = std::max(0, clampedWhole(info->maxValue));
    if (size <= int(sizeof myValues)) {
        setParameterValueFromUser(kSteps, myValues);
        return;
    }
    // Growing the buffer adds zero bytes and leaves the received ones alone, so only the first 512
    // bytes are replaced by the edited values.
    myOversize.resize(size_t(size), 0);
    std::memcpy(myOversize.data(), myValues, sizeof myValues);
    setParameterValueFromUser(kSteps, myOversize.data());
}

void AM_View_GenericStep::timerTick() {
    if (!isVisible())
        return;
    auto read = [this](int inPort, float &outValue) {
        const void *value = fetchParameterValue(inPort);
        if (value)
            std::memcpy(&outValue, value, sizeof outValue);
        return value != nullptr;
    };
    float value = 0.0f;
    // Steps are shown unless WaveMode is bound and delivers zero; a port that is unbound or has no
    // value yet counts as playing steps.
    const bool display =
        myPorts[kWaveMode].parameter && read(kWaveMode, value) ? clampedWhole(value) != 0 : true;
    if (display != myStepDisplay) {
        myStepDisplay = display;
        invalidate();
    }
    if (myStepDisplay) {
        if (read(kMeter, value)) {
            const ParamInfo *meter = myPorts[kMeter].parameter;
            // A meter value above its maximum is shown as the minimum, so the highlight goes back
            // to the start instead of leaving the row.
            const int playing = clampedWhole(value > meter->maxValue ? meter->minValue : value);
            if (playing != myPlaying) {
                myPlaying = playing;
                invalidate();
            }
        }
        // A bound row in step display has no use for the trace values below. Without a bound row
        // the tick goes on and reads them.
        if (myPorts[kSteps].parameter)
            return;
    }
    // Small meter changes are ignored to save repaints. The output value below asks for no repaint
    // itself, so the trace gains a point only when something else causes a paint.
    if (read(kMeter, value) && std::fabs(value - myMeterPosition) > 0.002f) {
        myMeterPosition = value;
        invalidate();
    }
    if (read(kWaveVal, value))
        myOutput = value;
}

// ---- Mouse -----------------------------------------------------------------------------------------

bool AM_View_GenericStep::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // Cleared first, so that a press refused below, or one that opens the menu, leaves later drags
    // without effect.
    myTracking = false;
    if (!myStepDisplay || !myPorts[kSteps].parameter)
        return false;
    if (inModifiers & 2u) {
        const float point[2] = {inX, inY};
        openMenu(point);
        return false;
    }
    myAnchor = -1;
    myLastStep = -1; // a press never continues an earlier stroke
    // Fixed for the whole stroke at the press; the modifiers passed to later drags are not looked
    // at.
    myDrawZeros = (inModifiers & 8u) != 0;
    stroke(inX, inY, true);
    myTracking = true;
    return true;
}

void AM_View_GenericStep::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myTracking)
        stroke(inX, inY, false);
}

void AM_View_GenericStep::mouseUp(float inX, float inY, uint32_t inModifiers) {
    if (myTracking)
        stroke(inX, inY, false);
    myTracking = false;
}

void AM_View_GenericStep::stroke(float inX, float inY, bool inPress) {
    const float w = stepWidth();
    int index;
    float value;
    // In line style a step is a point at its left edge, so moving the pointer by half a step picks
    // the nearest point. In the other styles a step covers its full width.
    pointToStep(myStyle == 1 ? inX + w / 2.0f : inX, inY, &index, &value);
    if (myDrawZeros)
        value = 0.0f;
    if (inPress) {
        // In bar style the playing step can be grabbed. Bars under 6 pixels wide are hard to hit,
        // so a press up to 4 steps away and less than 0.5 off in value will do; wider ones must be
        // hit exactly. The anchor then ties the whole stroke to that step, even when playback
        // moves on.
        const int p = myPlaying;
        if (myStyle == 2 && p >= 0 && p < myActive) {
            const bool grab =
                w < 6.0f ? std::abs(index - p) < 5 && std::fabs(value - myValues[p]) < 0.5f : index == p;
            if (grab) {
                index = p;
                myAnchor = p;
            }
        }
        // A press outside the active steps changes nothing and leaves myLastStep at -1, so the
        // first drag starts at its own position.
        if (index < 0 || index >= myActive)
            return;
        const float clamped = clampStep(value);
        myLastStep = index;
        myLastValue = clamped;
        if (myValues[index] != clamped) {
            myValues[index] = clamped;
            sendSteps();
        }
        return;
    }
    // A fast drag can skip steps between two mouse events, so those between the last and the new
    // position are filled along a straight line. From step 2 at 0 to step 6 at 1, step 4 gets 0.5.
    const int target = myAnchor >= 0 ? myAnchor : index;
    const int from = myLastStep >= 0 ? myLastStep : target;
    const float fromValue = myLastStep >= 0 ? myLastValue : value;
    // Only the loop is cut to the active steps. The slope still uses the uncut ends, so a stroke
    // leaving the row keeps its angle up to the edge.
    const int low = std::max(std::min(from, target), 0),
              high = std::min(std::max(from, target), myActive - 1);
    for (int s = low; s <= high; ++s) {
        const float v =
            from == target ? value : fromValue + (value - fromValue) * float(s - from) / float(target - from);
        myValues[s] = clampStep(v);
    }
    myLastStep = target;
    myLastValue = value;
    sendSteps();
}

// ---- Menu ------------------------------------------------------------------------------------------

namespace {
const char *const kCountTexts[AM_View_GenericStep::kTableSize] = {
    "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16", "24", "32", "48", "64", "96", "128"};
// Must stay in the order of kQuantizeTexts, as the menu code's offset indexes both.
const int kQuantizeLevels[6] = {4, 6, 8, 12, 16, 24};
const char *const kQuantizeTexts[6] = {"Quantize 4",  "Quantize 6",  "Quantize 8",
                                       "Quantize 12", "Quantize 16", "Quantize 24"};
} // namespace

void AM_View_GenericStep::openMenu(const float *inPoint) {
    if (!beginOwnMenu(inPoint, ourGenericStepClipboardFull))
        return;
    AM_ViewMan &vm = *myViewMan;
    vm.getMenus().addItem(0, AM_Menu::ownCode(kRandomize), "randomize", 0, 0, nullptr);
    vm.getMenus().addItem(0, AM_Menu::ownCode(kSoften), "soften", 0, 0, nullptr);
    vm.getMenus().addItem(0, AM_Menu::ownCode(kNormalize), "normalize", 0, 0, nullptr);
    vm.getMenus().addItem(0, AM_Menu::ownCode(kStraighten), "straighten", 0, 0, nullptr);
    vm.getMenus().addItem(0, AM_Menu::ownCode(kReset), "reset", 0, 0, nullptr);
    vm.getMenus().addSeparator();
    for (int q = 0; q < 6; ++q)
        vm.getMenus().addItem(0, AM_Menu::ownCode(kQuantizeFirst + q), kQuantizeTexts[q], 0, 0, nullptr);
    // The counts are offered only in table mode, because ownCommand sends a table index, which
    // means nothing to a parameter holding the count itself.
    if (myPorts[kNumSteps].parameter && myTable) {
        vm.getMenus().addSeparator();
        for (int c = 0; c < kTableSize; ++c)
            vm.getMenus().addItem(0, AM_Menu::ownCode(kStepCountFirst + c), kCountTexts[c], 0, 0, nullptr);
    }
    vm.runPopupMenu(0);
}

bool AM_View_GenericStep::ownCommand(int inCommand, const AM_PopupMenuItem &) {
    if (inCommand >= kStepCountFirst && inCommand < kStepCountFirst + kTableSize) {
        // Command 111 sends 11, and setParameterValue turns that into 16 steps.
        const float index = float(inCommand - kStepCountFirst);
        setParameterValueFromUser(kNumSteps, &index);
        return true;
    }
    runCommand(inCommand);
    return true;
}

void AM_View_GenericStep::runCommand(int inCommand) {
    const int n = myActive;
    switch (inCommand) {
    case kCopy:
        // Steps past the active count are stored as zero, so hidden values do not travel with the
        // copy. The row is unchanged, so nothing is sent.
        for (int i = 0; i < kMaxSteps; ++i)
            ourGenericStepClipboard[i] = i < n ? myValues[i] : 0.0f;
        ourGenericStepClipboardFull = true;
        return;
    case kPaste:
        if (!ourGenericStepClipboardFull)
            return;
        // Replaces all 128 values but leaves the number of active steps alone.
        std::copy(std::begin(ourGenericStepClipboard), std::end(ourGenericStepClipboard), myValues);
        break;
    case kRandomize:
        // Moves each value by at most half a unit up or down, so repeated use drifts away from the
        // old shape instead of replacing it at once.
        for (float &v : myValues)
            v = clampStep(v + nextUnit() - 0.5f);
        break;
    case kSoften: {
        // The neighbours must come from the row as it was; reading myValues would feed each
        // smoothed step into the next. The weights add up to 1, so a flat row stays flat, and the
        // first and last of the 128 values are not touched.
        float old[kMaxSteps];
        std::copy(std::begin(myValues), std::end(myValues), old);
        for (int i = 1; i < kMaxSteps - 1; ++i)
            myValues[i] = 0.2f * (old[i - 1] + old[i + 1]) + 0.6f * old[i];
        break;
    }
    case kNormalize: {
        float low = 1.0f, high = -1.0f;
        for (int i = 0; i < n; ++i) {
            low = std::min(low, myValues[i]);
            high = std::max(high, myValues[i]);
        }
        // Stretches the active steps to fill -1..+1. With a lowest value of -0.2 and a highest of
        // 0.6 the centre is 0.2 and the factor 2.5, giving -1 and 1. A flat row has no range to
        // divide by and stays as it is.
        if (low != high)
            for (int i = 0; i < n; ++i)
                myValues[i] = 2.0f / (high - low) * (myValues[i] - (high + low) / 2.0f);
        break;
    }
    case kStraighten: {
        // A single step has no line to draw, and n - 1 would be a division by zero.
        if (n < 2)
            return;
        const float first = myValues[0], last = myValues[n - 1];
        for (int i = 0; i < n; ++i)
            myValues[i] = first + float(i) * (last - first) / float(n - 1);
        break;
    }
    case kReset:
        std::fill(std::begin(myValues), std::end(myValues), 0.0f);
        break;
    default:
        if (inCommand < kQuantizeFirst || inCommand >= kQuantizeFirst + 6)
            return;
        for (float &v : myValues) {
            // The grid has a spacing of 1/g. With g = 4, a value of 0.3 becomes 5.2, rounds to 5
            // and comes back as 0.25. Adding 1 first makes the number positive, so the cast after
            // adding 0.5 rounds to the nearest line.
            const auto g = float(kQuantizeLevels[inCommand - kQuantizeFirst]);
            v = float(int((v + 1.0f) * g + 0.5f)) / g - 1.0f;
        }
        break;
    }
    sendSteps();
}
