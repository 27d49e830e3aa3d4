#pragma once
// The four-band equaliser view ("EQView"): low shelf, two mid bands, high shelf and the output
// gain, in five EQ modes. The product's four-band equaliser module fits the band ports.
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_EQViewBase.h"

class AM_View_EQView : public AM_EQViewBase {
  public:
    static constexpr int kNumPorts = 27;
    static constexpr int kSettings = 13;

    AM_View_EQView(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    static AM_ViewControl *create(AM_ViewMan *inViewMan, const AM_Rect *inBounds);
    const char *getTypeName() const override { return "EQView"; }

    static const Layout kLayout;
    // The process-wide copy buffer of the four-band view (13 settings, initially 0).
    static float ourClipboard[kSettings];
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kEQViewType{
    "EQView", 221, 117, 0x1700, &AM_View_EQView::create, sizeof(AM_View_EQView)};
static_assert(isValidControlTypeRow(kEQViewType));
