/*
 * Builds the fixed data that turns the shared equaliser view into a four-band one: band names
 * expanded at compile time, default settings, and the type row it reports.
 */
#include "gui/editors/AM_View_EQView.h"

#include "foundation/AM_STD.h"

namespace {

constexpr const char *kFourBands[] = {"LowShelf", "Mid1", "Mid2", "HiShelf"};
constexpr auto kFourBandNames = AM_EQViewBase::makeNames("EQView", kFourBands);

// The layout uses it twice, for settings and meters alike.
const float kEQViewDefaults[AM_View_EQView::kSettings] = {20, 40, 60, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0};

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
    .shapeOf = &AM_EQBandShapes::fourBandShape,
};

template <> const AM_ControlTypeRow &AM_EQView<4>::type() {
    return kEQViewType;
}
