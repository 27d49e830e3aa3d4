#include "gui/editors/AM_View_EQ6_View.h"

#include "foundation/AM_STD.h"

namespace {

using AM_EQBandShapes::addBandpass;
using AM_EQBandShapes::addHighpass;
using AM_EQBandShapes::addHighShelf;
using AM_EQBandShapes::addLowpass;
using AM_EQBandShapes::addLowShelf;
using AM_EQBandShapes::addPeak;
using AM_EQBandShapes::ShapeFunction;

const int32_t kEQ6Continuous[] = {1};
const int32_t kEQ6Meter[] = {3};
const int32_t kEQ6List[] = {0};

const PortDescriptor kEQ6Ports[AM_View_EQ6_View::kNumPorts] = {
    {0, "Freq LowShelf", 1, kEQ6Continuous},
    {1, "Freq Mid1", 1, kEQ6Continuous},
    {2, "Freq Mid2", 1, kEQ6Continuous},
    {3, "Freq Mid3", 1, kEQ6Continuous},
    {4, "Freq Mid4", 1, kEQ6Continuous},
    {5, "Freq HiShelf", 1, kEQ6Continuous},
    {6, "Gain LowShelf", 1, kEQ6Continuous},
    {7, "Gain Mid1", 1, kEQ6Continuous},
    {8, "Gain Mid2", 1, kEQ6Continuous},
    {9, "Gain Mid3", 1, kEQ6Continuous},
    {10, "Gain Mid4", 1, kEQ6Continuous},
    {11, "Gain HiShelf", 1, kEQ6Continuous},
    {12, "S/Q Low", 1, kEQ6Continuous},
    {13, "Q Mid1", 1, kEQ6Continuous},
    {14, "Q Mid2", 1, kEQ6Continuous},
    {15, "Q Mid3", 1, kEQ6Continuous},
    {16, "Q Mid4", 1, kEQ6Continuous},
    {17, "S/Q High", 1, kEQ6Continuous},
    {18, "Output Gain", 1, kEQ6Continuous},
    {19, "Freq LowShelf M", 1, kEQ6Meter},
    {20, "Freq Mid1 M", 1, kEQ6Meter},
    {21, "Freq Mid2 M", 1, kEQ6Meter},
    {22, "Freq Mid3 M", 1, kEQ6Meter},
    {23, "Freq Mid4 M", 1, kEQ6Meter},
    {24, "Freq HiShelf M", 1, kEQ6Meter},
    {25, "Gain LowShelf M", 1, kEQ6Meter},
    {26, "Gain Mid1 M", 1, kEQ6Meter},
    {27, "Gain Mid2 M", 1, kEQ6Meter},
    {28, "Gain Mid3 M", 1, kEQ6Meter},
    {29, "Gain Mid4 M", 1, kEQ6Meter},
    {30, "Gain HiShelf M", 1, kEQ6Meter},
    {31, "S/Q Low M", 1, kEQ6Meter},
    {32, "Q Mid1 M", 1, kEQ6Meter},
    {33, "Q Mid2 M", 1, kEQ6Meter},
    {34, "Q Mid3 M", 1, kEQ6Meter},
    {35, "Q Mid4 M", 1, kEQ6Meter},
    {36, "S/Q High M", 1, kEQ6Meter},
    {37, "Output Gain M", 1, kEQ6Meter},
    {38, "EQ Mode", 1, kEQ6List},
};
const char kEQ6ColourSlots[4][32] = {"Background", "Border", "Value", "Meter"};
const char kEQ6GraphicSlots[8][32] = {"EQ6_ViewBackground", "EQ6_ViewHandle1",   "EQ6_ViewHandle2",
                                      "EQ6_ViewHandle3",    "EQ6_ViewHandle4",   "EQ6_ViewHandle5",
                                      "EQ6_ViewHandle6",    "EQ6_ViewGainHandle"};
const float kEQ6Defaults[AM_View_EQ6_View::kSettings] = {0, 20, 40, 60, 80, 100, 0, 0, 0, 0,
                                                         0, 0,  0,  0,  0,  0,   0, 0, 0};
const float kMeterDefaults[AM_View_EQ6_View::kSettings] = {20, 40, 60, 80, 20, 40, 0, 0, 0, 0,
                                                           0,  0,  0,  0,  0,  0,  0, 0, 0};

// Outside mode 0 the first four bands stand in for the four-band view's bands, Mid3 as its high
// shelf; Mid4 and the high shelf add nothing there.
ShapeFunction eq6ShapeOf(int inMode, int inBand) {
    static const ShapeFunction kTable[5][6] = {
        {addLowShelf, addPeak, addPeak, addPeak, addPeak, addHighShelf},
        {addPeak, addPeak, addPeak, addPeak, nullptr, nullptr},
        {addLowpass, addBandpass, addBandpass, addHighpass, nullptr, nullptr},
        {addBandpass, addBandpass, addBandpass, addBandpass, nullptr, nullptr},
        {addLowShelf, addPeak, addPeak, addHighShelf, nullptr, nullptr},
    };
    const int row = inMode >= 0 && inMode <= 4 ? (inMode == 4 ? 3 : inMode) : 4;
    return inBand >= 0 && inBand < 6 ? kTable[row][inBand] : nullptr;
}

} // namespace

float AM_View_EQ6_View::ourClipboard[kSettings] = {};

const AM_EQViewBase::Layout AM_View_EQ6_View::kLayout = {
    6,
    4,
    kEQ6Ports,
    kEQ6ColourSlots[0],
    kEQ6GraphicSlots[0],
    kEQ6Defaults,
    kMeterDefaults,
    ourClipboard,
    &eq6ShapeOf,
};

AM_View_EQ6_View::AM_View_EQ6_View(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_EQViewBase(inViewMan, inBounds, kLayout) {
    setUpView("EQ6_View", &AM_View_EQ6_View::create);
}

AM_ViewControl *AM_View_EQ6_View::create(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
    return new AM_View_EQ6_View(inViewMan, inBounds ? *inBounds : kEQ6ViewType.defaultBounds());
}
