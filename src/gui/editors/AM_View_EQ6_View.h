#pragma once
// The six-band equaliser view ("EQ6_View"): low shelf, four mid bands, high shelf and the output
// gain. No module has six bands; a script may bind the four-band equaliser to some of them.
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_EQViewBase.h"

using AM_View_EQ6_View = AM_EQView<6>;
template <> const AM_EQViewBase::Layout AM_EQView<6>::kLayout;
template <> const AM_ControlTypeRow &AM_EQView<6>::type();

inline constexpr AM_ControlTypeRow kEQ6ViewType =
    AM_controlTypeRow<AM_View_EQ6_View, AM_EQViewBase::kDefaultWidth, AM_EQViewBase::kDefaultHeight>(
        "EQ6_View", 0x1700);
static_assert(isValidControlTypeRow(kEQ6ViewType));
