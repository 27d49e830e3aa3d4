#pragma once
// The edition controller classes VST 3 hosts create: each fixes its edition code on the generic
// controller.

#include "AM_VST3/AM_VST3_Controller.h"
#include "AudioModulesFrame/records/AM_Editions.h"

template <PluginId Edition> class AM_VST3_EditionController final : public AM_VST3_Controller {
  public:
    AM_VST3_EditionController() : AM_VST3_Controller(Edition) {}

    // The factory's create function: a new instance as its edit-controller interface.
    static vst3::FUnknown *create() {
        return static_cast<vst3::IEditController *>(new AM_VST3_EditionController);
    }
};

using AM_VST3_ControllerQXT2 = AM_VST3_EditionController<AM_Edition::kKestrel2>;
using AM_VST3_ControllerQXT3 = AM_VST3_EditionController<AM_Edition::kPipit>;
using AM_VST3_ControllervrQ0 = AM_VST3_EditionController<AM_Edition::kKRev>;
using AM_VST3_ControllerQXF2 = AM_VST3_EditionController<AM_Edition::kKestrelize>;
