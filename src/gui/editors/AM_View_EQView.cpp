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

constexpr const char *kFourBands[] = {"LowShelf", "Mid1", "Mid2", "HiShelf"};
constexpr auto kFourBandNames = AM_EQViewBase::makeNames("EQView", kFourBands);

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

template <>
const AM_EQViewBase::Layout AM_EQView<4>::kLayout = {
    .typeName = "EQView",
    .bands = 4,
    .maxModeItem = 8,
    .ports = kFourBandNames.ports,
    .graphicSlots = kFourBandNames.graphicSlots[0],
    .defaults = kEQViewDefaults,
    .meterDefaults = kEQViewDefaults,
    .clipboard = ourClipboard,
    .shapeOf = &eqShapeOf,
};
