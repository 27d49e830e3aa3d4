#include "gui/editors/AM_View_EQ6_View.h"

#include "foundation/AM_STD.h"

namespace {

using AM_EQBandShapes::ShapeFunction;

constexpr const char *kSixBands[] = {"LowShelf", "Mid1", "Mid2", "Mid3", "Mid4", "HiShelf"};
constexpr auto kSixBandNames = AM_EQViewBase::makeNames("EQ6_View", kSixBands);

const float kEQ6Defaults[AM_View_EQ6_View::kSettings] = {0, 20, 40, 60, 80, 100, 0, 0, 0, 0,
                                                         0, 0,  0,  0,  0,  0,   0, 0, 0};
const float kMeterDefaults[AM_View_EQ6_View::kSettings] = {20, 40, 60, 80, 20, 40, 0, 0, 0, 0,
                                                           0,  0,  0,  0,  0,  0,  0, 0, 0};

// In mode 0 the six bands are a low shelf, four peaks and a high shelf. In every other mode the
// first four bands draw as the four-band view's bands, Mid3 as its high shelf; Mid4 and the high
// shelf add nothing there.
ShapeFunction eq6ShapeOf(int inMode, int inBand) {
    using namespace AM_EQBandShapes;
    static const ShapeFunction kSixBandShapes[6] = {addLowShelf, addPeak, addPeak,
                                                    addPeak,     addPeak, addHighShelf};
    if (inMode == 0)
        return inBand >= 0 && inBand < 6 ? kSixBandShapes[inBand] : nullptr;
    return inBand < 4 ? fourBandShape(inMode, inBand) : nullptr;
}

} // namespace

template <>
const AM_EQViewBase::Layout AM_EQView<6>::kLayout = {
    .typeName = "EQ6_View",
    .bands = 6,
    .maxModeItem = 4,
    .ports = kSixBandNames.ports,
    .graphicSlots = kSixBandNames.graphicSlots[0],
    .defaults = kEQ6Defaults,
    .meterDefaults = kMeterDefaults,
    .clipboard = ourClipboard,
    .shapeOf = &eq6ShapeOf,
};

template <> const AM_ControlTypeRow &AM_EQView<6>::type() {
    return kEQ6ViewType;
}
