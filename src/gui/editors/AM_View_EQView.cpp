#include "gui/editors/AM_View_EQView.h"

#include "foundation/AM_STD.h"

namespace {

using namespace AM_EQBandShapes;

const int32_t kContinuous[] = {1};
const int32_t kMeter[] = {3};
const int32_t kList[] = {0};

const PortDescriptor kPorts[AM_View_EQView::kNumPorts] = {
    {0, "Freq LowShelf", 1, kContinuous},   {1, "Freq Mid1", 1, kContinuous},
    {2, "Freq Mid2", 1, kContinuous},       {3, "Freq HiShelf", 1, kContinuous},
    {4, "Gain LowShelf", 1, kContinuous},   {5, "Gain Mid1", 1, kContinuous},
    {6, "Gain Mid2", 1, kContinuous},       {7, "Gain HiShelf", 1, kContinuous},
    {8, "S/Q Low", 1, kContinuous},         {9, "Q Mid1", 1, kContinuous},
    {10, "Q Mid2", 1, kContinuous},         {11, "S/Q High", 1, kContinuous},
    {12, "Output Gain", 1, kContinuous},    {13, "Freq LowShelf M", 1, kMeter},
    {14, "Freq Mid1 M", 1, kMeter},         {15, "Freq Mid2 M", 1, kMeter},
    {16, "Freq HiShelf M", 1, kMeter},      {17, "Gain LowShelf M", 1, kMeter},
    {18, "Gain Mid1 M", 1, kMeter},         {19, "Gain Mid2 M", 1, kMeter},
    {20, "Gain HiShelf M", 1, kMeter},      {21, "S/Q Low M", 1, kMeter},
    {22, "Q Mid1 M", 1, kMeter},            {23, "Q Mid2 M", 1, kMeter},
    {24, "S/Q High M", 1, kMeter},          {25, "Output Gain M", 1, kMeter},
    {26, "EQ Mode", 1, kList},
};
const char kColourSlots[4][32] = {"Background", "Border", "Value", "Meter"};
const char kGraphicSlots[6][32] = {"EQViewBackground", "EQViewHandle1", "EQViewHandle2",
                                   "EQViewHandle3",    "EQViewHandle4", "EQViewGainHandle"};
const float kDefaults[AM_View_EQView::kSettings] = {20, 40, 60, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0};

ShapeFunction shapeOf(int inMode, int inBand) {
    static const ShapeFunction kTable[4][4] = {
        {addLowShelf, addPeak, addPeak, addHighShelf},
        {addPeak, addPeak, addPeak, addPeak},
        {addLowpass, addBandpass, addBandpass, addHighpass},
        {addBandpass, addBandpass, addBandpass, addBandpass},
    };
    const int row = inMode == 1 ? 1 : inMode == 2 ? 2 : (inMode == 3 || inMode == 4) ? 3 : 0;
    return inBand >= 0 && inBand < 4 ? kTable[row][inBand] : nullptr;
}

} // namespace

float AM_View_EQView::ourClipboard[kSettings] = {};

const AM_EQViewBase::Layout AM_View_EQView::kLayout = {
    4, 8, kPorts, kColourSlots[0], kGraphicSlots[0], kDefaults, kDefaults, ourClipboard, &shapeOf,
};

AM_View_EQView::AM_View_EQView(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_EQViewBase(inViewMan, inBounds, kLayout) {
    char name[kGuiNameSize];
    AM_STD::sprintv(name, "EQView %d", myInstance);
    setName(name);
    setFactory(&AM_View_EQView::create);
    setup(0, kNumPorts, kPorts, 0, nullptr, 4, kColourSlots[0], 6, kGraphicSlots[0], true);
}

AM_ViewControl *AM_View_EQView::create(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
    return new AM_View_EQView(inViewMan, inBounds ? *inBounds : AM_Rect{0, 0, 221, 117});
}
