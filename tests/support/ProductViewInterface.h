#pragma once
// The editor's view of the stand-in product: the format-free view interface of the editor back end
// over a real audio manager, with the host-facing operations a test needs (gestures recorded, the
// state load of a module preset as the VST 2.4 form does it, no window). One adapter for rig and
// product, so the two cannot drift apart.

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "editor/AM_Base_View_Interface.h"

#include <cstring>
#include <vector>

namespace guirig {

class ProductViewInterface : public AM_Base_View_Interface {
  public:
    struct Call {
        int id;
        float value;
    };

    explicit ProductViewInterface(AM_AudioMan &inAudioMan) : AM_Base_View_Interface(&inAudioMan) {}

    void setParameterNumber(int inId, const ParamInfo &inInfo, float inValue) override {
        setCalls.push_back({inId, inValue});
        AM_Base_View_Interface::setParameterNumber(inId, inInfo, inValue);
    }
    void resizeWindow(int inWidth, int inHeight) override { resizes.push_back({inWidth, inHeight}); }
    void parameterGesture(int inId, bool inBegin) override {
        gestures.push_back({inId, inBegin ? 1.0f : 0.0f});
    }
    void setStateInfo(const char *inData, int inLength, const char *inModuleName) override {
        loadStateInfo(inData, inLength, inModuleName, false);
    }
    void *getWindowHandle() override { return nullptr; }

    std::vector<Call> setCalls;
    std::vector<Call> gestures;
    std::vector<std::pair<int, int>> resizes;
};

} // namespace guirig
