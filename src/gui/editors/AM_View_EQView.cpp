#include "gui/editors/AM_View_EQView.h"

#include "foundation/AM_STD.h"

namespace {

using AM_EQBandShapes::addBandpass;
using AM_EQBandShapes::addHighpass;
using AM_EQBandShapes::addHighShelf;
using AM_EQBandShapes::addLowpass;
using AM_EQBandShapes::addLowShelf;
using AM_EQBandShapes::addPeak;
using AM_EQBandShapes::ShapeFunction;

const int32_t kEQViewContinuous[] = {1};
const int32_t kEQViewMeter[] = {3};
const int32_t kEQViewList[] = {0};

const PortDescriptor kEQViewPorts[AM_View_EQView::kNumPorts] = {
    {0, "Freq LowShelf", 1, kEQViewContinuous},
    {1, "Freq Mid1", 1, kEQViewContinuous},
    {2, "Freq Mid2", 1, kEQViewContinuous},
    {3, "Freq HiShelf", 1, kEQViewContinuous},
    {4, "Gain LowShelf", 1, kEQViewContinuous},
    {5, "Gain Mid1", 1, kEQViewContinuous},
    {6, "Gain Mid2", 1, kEQViewContinuous},
    {7, "Gain HiShelf", 1, kEQViewContinuous},
    {8, "S/Q Low", 1, kEQViewContinuous},
    {9, "Q Mid1", 1, kEQViewContinuous},
    {10, "Q Mid2", 1, kEQViewContinuous},
    {11, "S/Q High", 1, kEQViewContinuous},
    {12, "Output Gain", 1, kEQViewContinuous},
    {13, "Freq LowShelf M", 1, kEQViewMeter},
    {14, "Freq Mid1 M", 1, kEQViewMeter},
    {15, "Freq Mid2 M", 1, kEQViewMeter},
    {16, "Freq HiShelf M", 1, kEQViewMeter},
    {17, "Gain LowShelf M", 1, kEQViewMeter},
    {18, "Gain Mid1 M", 1, kEQViewMeter},
    {19, "Gain Mid2 M", 1, kEQViewMeter},
    {20, "Gain HiShelf M", 1, kEQViewMeter},
    {21, "S/Q Low M", 1, kEQViewMeter},
    {22, "Q Mid1 M", 1, kEQViewMeter},
    {23, "Q Mid2 M", 1, kEQViewMeter},
    {24, "S/Q High M", 1, kEQViewMeter},
    {25, "Output Gain M", 1, kEQViewMeter},
    {26, "EQ Mode", 1, kEQViewList},
};
const char kEQViewColourSlots[4][32] = {"Background", "Border", "Value", "Meter"};
const char kEQViewGraphicSlots[6][32] = {"EQViewBackground", "EQViewHandle1", "EQViewHandle2",
                                         "EQViewHandle3",    "EQViewHandle4", "EQViewGainHandle"};
const float kEQViewDefaults[AM_View_EQView::kSettings] = {20, 40, 60, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0};

ShapeFunction eqShapeOf(int inMode, int inBand) {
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
    4,
    8,
    kEQViewPorts,
    kEQViewColourSlots[0],
    kEQViewGraphicSlots[0],
    kEQViewDefaults,
    kEQViewDefaults,
    ourClipboard,
    &eqShapeOf,
};

AM_View_EQView::AM_View_EQView(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_EQViewBase(inViewMan, inBounds, kLayout) {
    setUpView("EQView", &AM_View_EQView::create);
}

AM_ViewControl *AM_View_EQView::create(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
    return new AM_View_EQView(inViewMan, inBounds ? *inBounds : kEQViewType.defaultBounds());
}
