#pragma once
// What the controller needs of its editor view. The editor's VST 3 view implements it and is made
// through the controller's view factory; until the editor exists no factory is set and the
// controller makes no view.

#include <memory>

#include "AM_VST3/abi/Vst3Abi.h"

class AM_AudioMan;
class AM_VST3_Controller;

class AM_VST3_EditorView : public vst3::IPlugView {
  public:
    // A parameter's new plain value, by engine index.
    virtual void parameterChanged(int32_t inIndex, float inPlain) = 0;
    // The component's state was loaded into the engine.
    virtual void presetChanged() = 0;
    // The host restored the controller's own state: the view shows the current preset's name.
    virtual void stateRestored() = 0;
    // The controller now works on another audio manager; the view lets go of the old one.
    virtual void rebind(const std::shared_ptr<AM_AudioMan> &inAudioMan) = 0;
    // The controller is terminating and lets go of the view: later edits have nowhere to go.
    virtual void controllerTerminated() {}
};

// Makes the one view of a controller (count 1, which the controller keeps), or null.
using AM_VST3_ViewFactory = AM_VST3_EditorView *(*)(AM_VST3_Controller &inController,
                                                    const std::shared_ptr<AM_AudioMan> &inAudioMan);
