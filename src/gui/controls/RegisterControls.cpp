#include "gui/controls/RegisterControls.h"

#include "gui/AM_ControlTypeRow.h"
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
    AM_ControlRegistry::installGraphicFactory("circ", &AM_newShape<AM_ShapeCirc>);
    AM_ControlRegistry::installGraphicFactory("rotate tri", &AM_newShape<AM_ShapeRotateTri>);
    AM_ControlRegistry::installGraphicFactory("rounded rect", &AM_newShape<AM_RoundRect>);
    AM_ControlRegistry::installGraphicFactory("lolli rect", &AM_newShape<AM_LolliRect>);
    AM_ControlRegistry::installGraphicFactory("captioned rect", &AM_newShape<AM_CaptionRect>);
    AM_ControlRegistry::installGraphicFactory("star shape", &AM_newShape<AM_ShapeStar>);
    AM_ControlRegistry::installGraphicFactory("tick ring", &AM_newShape<AM_ShapeTickRing>);

    // The CONTROL line types.
    AM_ControlRegistry::installControlType(kLabelType);
    AM_ControlRegistry::installControlType(kKnobType);
    AM_ControlRegistry::installControlType(kRecKnobType);

    // Sliders, meters, pads and dials.
    AM_ControlRegistry::installControlType(kSliderType);
    AM_ControlRegistry::installControlType(kFaderBoxType);
    AM_ControlRegistry::installControlType(kMeterType);
    AM_ControlRegistry::installControlType(kXYType);
    AM_ControlRegistry::installControlType(kMetaXYType);
    AM_ControlRegistry::installControlType(kMetaRangeType);
    AM_ControlRegistry::installControlType(kRadiusDialType);
    AM_ControlRegistry::installControlType(kSnapshotDialType);

    // The editor's frame: panes, surfaces, the GUI switch, the hot spot and the root view.
    AM_ControlRegistry::installControlType(kPaneType);
    AM_ControlRegistry::installControlType(kCollPaneType);
    AM_ControlRegistry::installControlType(kRoundedPaneType);
    AM_ControlRegistry::installControlType(kSurfaceType);
    AM_ControlRegistry::installControlType(kGSwitchType);
    AM_ControlRegistry::installControlType(kHotspotType);
    // The root view: at the bounds given, else empty.
    AM_ControlRegistry::installRootViewFactory(&AM_newControl<AM_RootView, 0, 0>);

    // The modular editor: layer tabs, the rack of module panels, the module grid and the wires.
    AM_ControlRegistry::installControlType(kLayerSelectorType);
    AM_ControlRegistry::installControlType(kRackType);
    AM_ControlRegistry::installControlType(kGridType);
    AM_ControlRegistry::installControlType(kWireOutType);
    AM_ControlRegistry::installControlType(kWireInType);
    // Switches and the keyboard.
    AM_ControlRegistry::installControlType(kButtonType);
    AM_ControlRegistry::installControlType(kRadioType);
    AM_ControlRegistry::installControlType(kKeyboardType);
    // Value and info displays.
    AM_ControlRegistry::installControlType(kDisplayType);
    AM_ControlRegistry::installControlType(kInfoDisplayType);
}
