// The filter-view and lit-body tests again, with the real pane in place of the rig's StubPane: the
// pane's offscreen painting must give the filters and bodies what the rig's landed rule gives them
// (the same pixels, goldens included). The cache is turned off, as the rig's pane renders at every
// paint.

#include "gui/controls/AM_View_Pane.h"
#include "support/EffectViewsRig.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"

#include "gui/AM_Colour.h"
#include "gui/draw/AM_NoiseTextures.h"
#include "gui/views/AM_ViewLight.h"
#include "gui/views/AM_ViewPrimitive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace realpaneeffects {

class RealPane : public AM_View_Pane {
  public:
    RealPane(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_View_Pane(inViewMan, inBounds) {
        readProperty("keepOffscreenCached", 0, "NO");
    }
    void useOffscreen(bool inOn) {
        setUseOffscreen(inOn);
        if (!inOn)
            myOffscreen.reset();
    }
};

using EffectEditor = effectrig::BasicEffectEditor<RealPane>;

#define FilterViews RealPaneFilterViews
#include "../views/FilterViews_test.cpp"
#undef FilterViews

#define LitPrimitives RealPaneLitPrimitives
#include "../views/LitPrimitives_test.cpp"
#undef LitPrimitives

} // namespace realpaneeffects
