#pragma once
// The four-band equaliser view ("EQView"): low shelf, two mid bands, high shelf and the output
// gain, in five EQ modes. The product's four-band equaliser module fits the band ports.
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_EQViewBase.h"

using AM_View_EQView = AM_EQView<4>;
template <> const AM_EQViewBase::Layout AM_EQView<4>::kLayout;
template <> const AM_ControlTypeRow &AM_EQView<4>::type();

inline constexpr AM_ControlTypeRow kEQViewType =
    AM_controlTypeRow<AM_View_EQView, AM_EQViewBase::kDefaultWidth, AM_EQViewBase::kDefaultHeight>("EQView",
                                                                                                   0x1700);
static_assert(isValidControlTypeRow(kEQViewType));
