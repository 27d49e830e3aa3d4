#include "gui/editors/AM_View_EQ6_View.h"

#include "foundation/AM_STD.h"

namespace {

using namespace AM_EQBandShapes;

const int32_t kContinuous[] = {1};
const int32_t kMeter[] = {3};
const int32_t kList[] = {0};

const PortDescriptor kPorts[AM_View_EQ6_View::kNumPorts] = {
    {0, "Freq LowShelf", 1, kContinuous},   {1, "Freq Mid1", 1, kContinuous},
    {2, "Freq Mid2", 1, kContinuous},       {3, "Freq Mid3", 1, kContinuous},
    {4, "Freq Mid4", 1, kContinuous},       {5, "Freq HiShelf", 1, kContinuous},
    {6, "Gain LowShelf", 1, kContinuous},   {7, "Gain Mid1", 1, kContinuous},
    {8, "Gain Mid2", 1, kContinuous},       {9, "Gain Mid3", 1, kContinuous},
    {10, "Gain Mid4", 1, kContinuous},      {11, "Gain HiShelf", 1, kContinuous},
    {12, "S/Q Low", 1, kContinuous},        {13, "Q Mid1", 1, kContinuous},
    {14, "Q Mid2", 1, kContinuous},         {15, "Q Mid3", 1, kContinuous},
    {16, "Q Mid4", 1, kContinuous},         {17, "S/Q High", 1, kContinuous},
    {18, "Output Gain", 1, kContinuous},    {19, "Freq LowShelf M", 1, kMeter},
    {20, "Freq Mid1 M", 1, kMeter},         {21, "Freq Mid2 M", 1, kMeter},
    {22, "Freq Mid3 M", 1, kMeter},         {23, "Freq Mid4 M", 1, kMeter},
    {24, "Freq HiShelf M", 1, kMeter},      {25, "Gain LowShelf M", 1, kMeter},
    {26, "Gain Mid1 M", 1, kMeter},         {27, "Gain Mid2 M", 1, kMeter},
    {28, "Gain Mid3 M", 1, kMeter},         {29, "Gain Mid4 M", 1, kMeter},
    {30, "Gain HiShelf M", 1, kMeter},      {31, "S/Q Low M", 1, kMeter},
    {32, "Q Mid1 M", 1, kMeter},            {33, "Q Mid2 M", 1, kMeter},
    {34, "Q Mid3 M", 1, kMeter},            {35, "Q Mid4 M", 1, kMeter},
    {36, "S/Q High M", 1, kMeter},          {37, "Output Gain M", 1, kMeter},
    {38, "EQ Mode", 1, kList},
};
const char kColourSlots[4][32] = {"Background", "Border", "Value", "Meter"};
const char kGraphicSlots[8][32] = {"EQ6_ViewBackground", "EQ6_ViewHandle1", "EQ6_ViewHandle2",
                                   "EQ6_ViewHandle3",    "EQ6_ViewHandle4", "EQ6_ViewHandle5",
                                   "EQ6_ViewHandle6",    "EQ6_ViewGainHandle"};
const float kDefaults[AM_View_EQ6_View::kSettings] = {0, 20, 40, 60, 80, 100, 0, 0, 0, 0,
                                                      0, 0, 0,  0,  0,  0,   0, 0, 0};
const float kMeterDefaults[AM_View_EQ6_View::kSettings] = {20, 40, 60, 80, 20, 40, 0, 0, 0, 0,
                                                           0,  0,  0,  0,  0,  0,  0, 0, 0};

// Outside mode 0 the first four bands stand in for the four-band view's bands, Mid3 as its high
// shelf; Mid4 and the high shelf add nothing there.
ShapeFunction shapeOf(int inMode, int inBand) {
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
    6, 4, kPorts, kColourSlots[0], kGraphicSlots[0], kDefaults, kMeterDefaults, ourClipboard, &shapeOf,
};

AM_View_EQ6_View::AM_View_EQ6_View(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_EQViewBase(inViewMan, inBounds, kLayout) {
    char name[kGuiNameSize];
    AM_STD::sprintv(name, "EQ6_View %d", myInstance);
    setName(name);
    setFactory(&AM_View_EQ6_View::create);
    setup(0, kNumPorts, kPorts, 0, nullptr, 4, kColourSlots[0], 8, kGraphicSlots[0], true);
}

AM_ViewControl *AM_View_EQ6_View::create(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
    return new AM_View_EQ6_View(inViewMan, inBounds ? *inBounds : AM_Rect{0, 0, 221, 117});
}
