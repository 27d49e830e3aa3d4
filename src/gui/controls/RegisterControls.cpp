#include "gui/controls/RegisterControls.h"

#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_Rec_Knob.h"

void registerControls() {
    // The GRAPHIC line kinds: the reader names, adds and paths what these return.
    AM_ViewMan::installGraphicFactory("circ", &AM_ShapeCirc::make);
    AM_ViewMan::installGraphicFactory("rotate tri", &AM_ShapeRotateTri::make);
    AM_ViewMan::installGraphicFactory("rounded rect", &AM_RoundRect::make);
    AM_ViewMan::installGraphicFactory("lolli rect", &AM_LolliRect::make);
    AM_ViewMan::installGraphicFactory("captioned rect", &AM_CaptionRect::make);
    AM_ViewMan::installGraphicFactory("star shape", &AM_ShapeStar::make);
    AM_ViewMan::installGraphicFactory("tick ring", &AM_ShapeTickRing::make);

    // The CONTROL line types.
    AM_ViewMan::installControlFactory("Label", &AM_View_Label::make, sizeof(AM_View_Label));
    AM_ViewMan::installControlFactory("Knob", &AM_View_Knob::make, sizeof(AM_View_Knob));
    AM_ViewMan::installControlFactory("Rec_Knob", &AM_View_Rec_Knob::make, sizeof(AM_View_Rec_Knob));
}
