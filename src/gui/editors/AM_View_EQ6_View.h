#pragma once
// The six-band equaliser view ("EQ6_View"): low shelf, four mid bands, high shelf and the output
// gain. No module has six bands; a script may bind the four-band equaliser to some of them.
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_EQViewBase.h"

class AM_View_EQ6_View : public AM_EQViewBase {
  public:
    static constexpr int kNumPorts = 39;
    static constexpr int kSettings = 19;

    AM_View_EQ6_View(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    static AM_ViewControl *create(AM_ViewMan *inViewMan, const AM_Rect *inBounds);
    const char *getTypeName() const override { return "EQ6_View"; }

    static const Layout kLayout;
    // The six-band view's own process-wide copy buffer (19 settings, initially 0).
    static float ourClipboard[kSettings];
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kEQ6ViewType{
    "EQ6_View", 221, 117, 0x1700, &AM_View_EQ6_View::create, sizeof(AM_View_EQ6_View)};
static_assert(isValidControlTypeRow(kEQ6ViewType));
