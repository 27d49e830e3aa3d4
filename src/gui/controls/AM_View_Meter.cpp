/*
 * Polls up to three bound parameters from the timer and paints what was last read. Port 0 gives a
 * single value, shown as a level or as one lamp of a running light, while ports 1 and 2 give byte
 * blobs for markers and cells. Polling stores new data and asks for a redraw only when the picture
 * would differ, and drawing works from those stored copies without reading the parameters again. A
 * lamp's interval is set by its step and range, and copying a lamp hands the next interval to the
 * copy.
 */
#include "gui/controls/AM_View_Meter.h"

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
#include <string>

namespace {
const PortDescriptor kMeterPorts[] = {{0, "Meter Value", 1, AM_PortTypes::kMeter},
                                      {1, "MultiMeter", 1, AM_PortTypes::kArray},
                                      {2, "SurroundVU", 1, AM_PortTypes::kArray}};
const char kMeterColourSlots[10][32] = {"Background", "Border", "Value",  "Value2", "Value3",
                                        "Value4",     "Value5", "Value6", "Value7", "Value8"};
const char kMeterGraphicSlots[3][32] = {"MeterBackground", "MeterValue", "MeterHandle"};
// Parameters a module re-announcement leaves out: display-only, hidden and no-refresh rows.
constexpr uint32_t kSkipFlags = 0x10000500u;
// Marker i takes colour slot 2 + i, so the eight markers use slots 2 to 9. Slot 2 also paints the
// bar.
constexpr int kFirstValueColour = 2;

// Frames of a multi-frame graphic; fewer than two count as no frame graphic.
int frameCount(const AM_Graphic *inGraphic) {
    const int n = inGraphic ? inGraphic->countChildren() : 0;
    return n >= 2 ? n : 0;
}
int frameOf(int inFrames, float inValue) {
    // Rounds to the nearest frame: 5 frames at 0.4 give 4 * 0.4 + 0.5 = 2.1, so frame 2. The clamp
    // keeps the cast within int range.
    const double f = static_cast<double>(inFrames - 1) * inValue + 0.5;
    return std::isfinite(f) ? static_cast<int>(std::clamp(f, -1e9, 1e9)) : 0;
}
} // namespace

AM_View_Meter::AM_View_Meter(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ValueControl(inViewMan, inBounds, 1.0f, 0.0f) {
    AM_ControlRegistry::nameNewControl(*this, kMeterType, "Meter");
    setup(0, 3, kMeterPorts, 0, nullptr, 10, kMeterColourSlots[0], 3, kMeterGraphicSlots[0], true);
    setFlagItems({{"vertical", &myVertical},
                  {"ModuleUpdate", &myModuleUpdate},
                  {"Dimming", &myDimming},
                  {"RunningLight", &myRunningLight}});
    myLearns = false;
}

// The interval includes its start but not its end. With step 0.25 and range 0.25 the lamp is lit
// at 0.25 and dark at 0.5, where the next lamp takes over.
bool AM_View_Meter::isLit(float inValue) const {
    return myRunningStep <= inValue && inValue < myRunningStep + myRunningRange;
}

float AM_View_Meter::lampLevel(float inValue) const {
    if (!myDimming)
        return 1.0f;
    // Full at the interval's start, fading towards 0 at its end: step 0.25, range 0.25 and value
    // 0.3 give 0.8. Outside the interval the result is not limited, so draw asks only for a lit
    // lamp.
    const float level = 1.0f - (inValue - myRunningStep) / myRunningRange;
    return std::isfinite(level) ? level : 1.0f;
}

// ---- Polling ------------------------------------------------------------------------------------

bool AM_View_Meter::pollBlob(int inPort, Blob &ioBlob, bool inWithDivisor) {
    const ParamInfo *info = getParamInfo(inPort);
    AM_View_Interface *vi = viewInterface();
    if (!info || !vi || !isVisible())
        return false;
    // Zero means read on this tick. After an unchanged read the count is 4, so four ticks are
    // skipped and the fifth reads again. A hidden meter returns earlier and its count stands
    // still.
    if (--ioBlob.countdown >= 0)
        return false;
    const auto *data = static_cast<const uint8_t *>(vi->getParameterValue(info->id));
    if (!data)
        return false;
    // A blob shorter than its layout reads as zeros past its end.
    uint8_t bytes[12] = {};
    const float size = info->maxValue;
    // The parameter's maximum serves as the blob's size in bytes. At most 12 are used, eight
    // channel bytes and a four-byte divisor, so a larger blob cannot overrun the buffer.
    const size_t count = size >= 12.0f ? 12 : size > 0.0f ? static_cast<size_t>(size) : 0;
    std::memcpy(bytes, data, count);
    bool redraw = false;
    if (inWithDivisor) {
        int32_t divisor = 0;
        std::memcpy(&divisor, bytes + kChannels, sizeof divisor);
        if (divisor != myDivisor) {
            myDivisor = divisor;
            ioBlob.countdown = 0;
            redraw = true;
        }
    }
    if (std::memcmp(bytes, ioBlob.bytes, kChannels) == 0) {
        ioBlob.countdown = kIdleTicks;
    } else {
        std::memcpy(ioBlob.bytes, bytes, kChannels);
        ioBlob.countdown = 0;
        redraw = true;
    }
    return redraw;
}

void AM_View_Meter::reannounceModule(const ParamInfo &inInfo) {
    AM_View_Interface *vi = viewInterface();
    const int count = vi->getNumParameters();
    int first = inInfo.id;
    // Relies on a module's parameters having consecutive ids: from id 50 in a module holding 40 to
    // 55 it steps back to 40, then the loop below runs forward to 55.
    while (first > 0) {
        const ParamInfo *before = vi->getParameterInfo(first - 1);
        if (!before || before->moduleIndex != inInfo.moduleIndex)
            break;
        --first;
    }
    for (int id = first; id < count; ++id) {
        const ParamInfo *info = vi->getParameterInfo(id);
        if (!info || info->moduleIndex != inInfo.moduleIndex)
            break;
        if (paramValueType(*info) == k_meter || (info->flags & kSkipFlags) != 0)
            continue;
        vi->parameterChanged(id, vi->getParameterValue(id));
    }
}

void AM_View_Meter::pollValue() {
    const ParamInfo *info = getParamInfo(0);
    const std::optional<float> polled = controlmenu::polledValue(info, viewInterface(), isVisible());
    if (!polled)
        return;
    float v = *polled;
    const float old = myValue;
    if (myRunningLight) {
        if (v == old)
            return;
        // Both states are needed because a move within the dark part, or within the lit part
        // without dimming, looks the same and needs no redraw.
        const bool wasLit = isLit(old), lit = isLit(v);
        myValue = v;
        if (wasLit != lit || (lit && myDimming))
            setParameterValue(0, &v);
        return;
    }
    if (myModuleUpdate && v != old) {
        // Stored before the announcements, so the next tick finds no difference and does not
        // repeat them.
        myValue = v;
        reannounceModule(*info);
        return;
    }
    const int frames = frameCount(mySlots.getGraphic(1));
    // The old value is the one last shown, since myValue is updated only on a redraw. Small steps
    // therefore add up: from 0.5, a read of 0.506 is ignored, but 0.512 is 0.012 away and is
    // drawn.
    const bool changed = frames ? frameOf(frames, old) != frameOf(frames, v) : std::fabs(v - old) > 0.01f;
    if (changed) {
        myValue = v;
        invalidate();
    }
}

void AM_View_Meter::timerTick() {
    if (pollBlob(1, myMarkers, true))
        invalidate();
    if (pollBlob(2, myCells, false))
        invalidate();
    pollValue();
}

// ---- Drawing ------------------------------------------------------------------------------------

void AM_View_Meter::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const AM_Rect &b = myGeometry.getBounds();
    const float range = myMaximum - myMinimum;
    const bool mapped = range != 0.0f && std::isfinite(range);
    // The stored value itself is limited, not just the drawn position. Ordering the limits keeps
    // the clamp valid when the maximum lies below the minimum.
    if (mapped && std::isfinite(myValue))
        myValue = std::clamp(myValue, std::min(myMinimum, myMaximum), std::max(myMinimum, myMaximum));
    float pos = mapped ? std::min((myValue - myMinimum) / range, 1.0f) : 0.0f;
    if (!std::isfinite(pos))
        pos = 0.0f;

    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, b, 1.0f);
    AM_ValueBar::face(inContext, b, getColour(0), getColour(1));
    // Wrapped in a lambda so that its early returns end only the level part; markers and cells
    // below are still drawn.
    if (getParamInfo(0))
        [&] {
            const bool lit = myRunningLight && isLit(myValue);
            if (AM_Graphic *frames = mySlots.getGraphic(1)) {
                if (myRunningLight) {
                    frames->drawDefault(inContext, b, lit ? 1.0f : 0.0f);
                    return;
                }
                frames->drawDefault(inContext, b, pos);
            }
            if (myRunningLight && !lit)
                return;
            const float level = myRunningLight ? lampLevel(myValue) : pos;
            const AM_Rect inner{b.x + 1.0f, b.y + 1.0f, b.w - 2.0f, b.h - 2.0f};
            if (AM_Colour *value = getColour(2)) {
                if (myRunningLight) {
                    // Dimming scales the colour's own alpha, so a level of 0.8 leaves 80 percent
                    // of its opacity.
                    inContext->setColourRGBA(value->getRed(), value->getGreen(), value->getBlue(),
                                             value->getAlpha() * level);
                    inContext->fillRectBlended(inner);
                } else if (mapped) {
                    // The bar grows from zero: for a range without zero it starts outside the box.
                    inContext->setPaint(value);
                    inContext->pushClip();
                    inContext->intersectClip(inner);
                    AM_ValueBar::fill(inContext, inner, myValue, myMinimum, range, myVertical);
                    inContext->popClip();
                }
            }
            AM_ValueBar::handle(inContext, mySlots.getGraphic(2), b, level, myVertical, level);
        }();
    if (getParamInfo(1))
        drawMarkers(inContext);
    if (AM_Graphic *frames = mySlots.getGraphic(1); frames && getParamInfo(2))
        drawCells(inContext, frames);
}

void AM_View_Meter::drawMarkers(AM_Context *inContext) {
    const AM_Rect &b = myGeometry.getBounds();
    // Used while the divisor is below 1. It is about 1 / 254, which puts byte 254 at full scale,
    // as 255 is not drawn.
    float e = 0.003937008f;
    if (myDivisor >= 1)
        e = 1.0f / static_cast<float>(myDivisor);
    else
        AM_STD::debugLog("div not set - %d", myDivisor);
    for (int i = 0; i < kChannels; ++i) {
        const uint8_t byte = myMarkers.bytes[i];
        // A marker without a colour of its own keeps the previous marker's paint.
        if (AM_Colour *colour = getColour(kFirstValueColour + i))
            inContext->setPaint(colour);
        // 255 means no marker. The test follows the paint change, so a later marker without a
        // colour can still inherit this one's.
        if (byte == 255)
            continue;
        // With a divisor of 100, byte 25 gives 0.25, measured from the left or, when vertical,
        // from the bottom.
        const float share = static_cast<float>(byte) * e;
        if (myVertical)
            inContext->fillRectBlended({b.x, b.y + (1.0f - share) * (b.h - 1.0f), b.w, 1.0f});
        else
            inContext->fillRectBlended({b.x + share * (b.w - 1.0f), b.y, 1.0f, b.h});
    }
}

void AM_View_Meter::drawCells(AM_Context *inContext, AM_Graphic *inGraphic) {
    const AM_Rect &b = myGeometry.getBounds();
    // Adding 7 before dividing by 8 rounds a whole width up: 103 gives 13.75, cut to 13. Eight
    // cells then take 104, one more than the box.
    const auto cellWidth = static_cast<float>(static_cast<int>((b.w + 7.0f) * 0.125f));
    const auto cellHeight = static_cast<float>(static_cast<int>(b.h * 0.5f));
    for (int i = 0; i < kChannels; ++i) {
        const uint8_t byte = myCells.bytes[i];
        const float x = b.x + static_cast<float>(i) * cellWidth;
        // Each byte holds two levels of 0 to 15, the high half for the upper row and the low half
        // for the lower.
        inGraphic->drawDefault(inContext, {x, b.y, cellWidth, cellHeight},
                               static_cast<float>(byte >> 4) / 15.0f);
        inGraphic->drawDefault(inContext, {x, b.y + cellHeight, cellWidth, cellHeight},
                               static_cast<float>(byte & 15) / 15.0f);
    }
}

// ---- GUI script ---------------------------------------------------------------------------------

void AM_View_Meter::copySettingsTo(AM_ViewControl *inOther) {
    auto *other = dynamic_cast<AM_View_Meter *>(inOther);
    if (!other)
        return;
    other->myVertical = myVertical;
    other->myDimming = myDimming;
    if (myRunningLight) {
        other->setPortParameter(0, getParamInfo(0));
        other->myRunningLight = true;
        // The copy starts where this lamp ends: step 0.25 and range 0.25 give the copy step 0.5.
        // Copying from copy to copy builds the chain.
        other->myRunningStep = myRunningStep + myRunningRange;
        other->myRunningRange = myRunningRange;
    }
}

void AM_View_Meter::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    propertyline::writeDirection(inFile, inName, myVertical);
    // Flags are written only when set, because the reader turns them on by key alone; a line
    // saying "No" would switch them on.
    if (myModuleUpdate)
        propertyline::write(inFile, inName, "ModuleUpdate", 0, "Yes");
    if (myDimming)
        propertyline::write(inFile, inName, "Dimming", 0, "Yes");
    if (myRunningLight) {
        propertyline::write(inFile, inName, "RunningLight", 0, "Yes");
        propertyline::writeNumber(inFile, inName, "runningStep", myRunningStep);
        propertyline::writeNumber(inFile, inName, "runningRange", myRunningRange);
    }
}

void AM_View_Meter::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    // Text that does not scan as a number leaves the field unchanged.
    auto number = [inValue](float &ioField) {
        float value = 0.0f;
        if (AM_STD::SScanf(inValue, "%f", &value) == 1)
            ioField = value;
    };
    // The three flags switch on by their key alone, whatever the value says.
    if (std::strcmp(inName, "direction") == 0)
        myVertical = propertyline::readsVertical(inValue);
    else if (std::strcmp(inName, "ModuleUpdate") == 0)
        myModuleUpdate = true;
    else if (std::strcmp(inName, "Dimming") == 0)
        myDimming = true;
    else if (std::strcmp(inName, "RunningLight") == 0)
        myRunningLight = true;
    else if (std::strcmp(inName, "runningStep") == 0)
        number(myRunningStep);
    else if (std::strcmp(inName, "runningRange") == 0)
        number(myRunningRange);
}
