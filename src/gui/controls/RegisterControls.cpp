#include "gui/controls/RegisterControls.h"

#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_RootView.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_Dials.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_GSwitch.h"
#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_InfoDisplay.h"
#include "gui/controls/AM_View_Keyboard.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_LayerSelector.h"
#include "gui/controls/AM_View_MetaRange.h"
#include "gui/controls/AM_View_Meter.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_Rack.h"
#include "gui/controls/AM_View_Radio.h"
#include "gui/controls/AM_View_Rec_Knob.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/AM_View_Wire.h"
#include "gui/controls/AM_View_XY.h"

void registerControls() {
    // The GRAPHIC line kinds: the reader names, adds and paths what these return.
    AM_ControlRegistry::installGraphicFactory("circ", &AM_ShapeCirc::make);
    AM_ControlRegistry::installGraphicFactory("rotate tri", &AM_ShapeRotateTri::make);
    AM_ControlRegistry::installGraphicFactory("rounded rect", &AM_RoundRect::make);
    AM_ControlRegistry::installGraphicFactory("lolli rect", &AM_LolliRect::make);
    AM_ControlRegistry::installGraphicFactory("captioned rect", &AM_CaptionRect::make);
    AM_ControlRegistry::installGraphicFactory("star shape", &AM_ShapeStar::make);
    AM_ControlRegistry::installGraphicFactory("tick ring", &AM_ShapeTickRing::make);

    // The CONTROL line types.
    AM_ControlRegistry::installControlFactory("Label", &AM_View_Label::make, sizeof(AM_View_Label));
    AM_ControlRegistry::installControlFactory("Knob", &AM_View_Knob::make, sizeof(AM_View_Knob));
    AM_ControlRegistry::installControlFactory("Rec_Knob", &AM_View_Rec_Knob::make, sizeof(AM_View_Rec_Knob));

    // Sliders, meters, pads and dials.
    AM_ControlRegistry::installControlFactory("Slider", &AM_View_Slider::make, sizeof(AM_View_Slider));
    AM_ControlRegistry::installControlFactory("FaderBox16", &AM_View_FaderBox::make,
                                              sizeof(AM_View_FaderBox));
    AM_ControlRegistry::installControlFactory("Meter", &AM_View_Meter::make, sizeof(AM_View_Meter));
    AM_ControlRegistry::installControlFactory("XY", &AM_View_XY::make, sizeof(AM_View_XY));
    AM_ControlRegistry::installControlFactory("MetaXY", &AM_View_MetaXY::make, sizeof(AM_View_MetaXY));
    AM_ControlRegistry::installControlFactory("MetaRange", &AM_View_MetaRange::make,
                                              sizeof(AM_View_MetaRange));
    AM_ControlRegistry::installControlFactory("RadiusDial", &AM_View_RadiusDial::make,
                                              sizeof(AM_View_RadiusDial));
    AM_ControlRegistry::installControlFactory("SnapshotDial", &AM_View_SnapshotDial::make,
                                              sizeof(AM_View_SnapshotDial));

    // The editor's frame: panes, surfaces, the GUI switch, the hot spot and the root view.
    AM_ControlRegistry::installControlFactory("Pane", &AM_View_Pane::make, sizeof(AM_View_Pane));
    AM_ControlRegistry::installControlFactory("CollPane", &AM_View_Pane::makeCollapsiblePane,
                                              sizeof(AM_View_Pane));
    AM_ControlRegistry::installControlFactory("RoundedPane", &AM_View_Pane::makeRoundedPane,
                                              sizeof(AM_View_Pane));
    AM_ControlRegistry::installControlFactory("Surface", &AM_View_Surface::make, sizeof(AM_View_Surface));
    AM_ControlRegistry::installControlFactory("GSwitch", &AM_View_GSwitch::make, sizeof(AM_View_GSwitch));
    AM_ControlRegistry::installControlFactory("Hotspot", &AM_View_Hotspot::make, sizeof(AM_View_Hotspot));
    AM_ControlRegistry::installRootViewFactory(&AM_RootView::make);

    // The modular editor: layer tabs, the rack of module panels, the module grid and the wires.
    AM_ControlRegistry::installControlFactory("LayerSelector", &AM_View_LayerSelector::make,
                                              sizeof(AM_View_LayerSelector));
    AM_ControlRegistry::installControlFactory("Rack", &AM_View_Rack::make, sizeof(AM_View_Rack));
    AM_ControlRegistry::installControlFactory("Grid", &AM_View_Grid::make, sizeof(AM_View_Grid));
    AM_ControlRegistry::installControlFactory("Wire Out", &AM_View_WireOut::make, sizeof(AM_View_WireOut));
    AM_ControlRegistry::installControlFactory("Wire In", &AM_View_WireIn::make, sizeof(AM_View_WireIn));
    // Switches and the keyboard.
    AM_ControlRegistry::installControlFactory("Button On-Off", &AM_View_Button::make, sizeof(AM_View_Button));
    AM_ControlRegistry::installControlFactory("Radio/Buttongroup", &AM_View_Radio::make,
                                              sizeof(AM_View_Radio));
    AM_ControlRegistry::installControlFactory("Keyboard", &AM_View_Keyboard::make, sizeof(AM_View_Keyboard));
    // Value and info displays.
    AM_ControlRegistry::installControlFactory("Display", &AM_View_Display::make, sizeof(AM_View_Display));
    AM_ControlRegistry::installControlFactory("InfoDisplay", &AM_View_InfoDisplay::make,
                                              sizeof(AM_View_InfoDisplay));
}
