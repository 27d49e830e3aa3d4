#pragma once
// A processor of a loaded VST 3 module, made as a host makes one: the audio-module class of the
// given name created and initialised, then asked for its processor interface. Null members when
// the module has no such class or it refused. Released and terminated when it goes.

#include <cstdint>
#include <string>

#include "AM_VST3/abi/Vst3Object.h"

namespace vst3test {

class BundleProcessor {
  public:
    BundleProcessor(vst3::IPluginFactory &inFactory, const char *inName) {
        using namespace vst3;
        for (int32_t i = 0; i < inFactory.countClasses() && !component; ++i) {
            PClassInfo info;
            if (inFactory.getClassInfo(i, &info) != Result::kOk ||
                std::string(info.category) != kAudioModuleClass || std::string(info.name) != inName)
                continue;
            void *made = nullptr;
            if (inFactory.createInstance(info.cid, IComponent::kIid.data(), &made) == Result::kOk)
                component = static_cast<IComponent *>(made);
        }
        if (!component || component->initialize(nullptr) != Result::kOk)
            return;
        void *asProcessor = nullptr;
        if (component->queryInterface(IAudioProcessor::kIid.data(), &asProcessor) == Result::kOk)
            processor = static_cast<IAudioProcessor *>(asProcessor);
    }
    ~BundleProcessor() {
        if (processor)
            processor->release();
        if (component) {
            component->terminate();
            component->release();
        }
    }
    BundleProcessor(const BundleProcessor &) = delete;
    BundleProcessor &operator=(const BundleProcessor &) = delete;

    vst3::IComponent *component = nullptr;
    vst3::IAudioProcessor *processor = nullptr;
};

} // namespace vst3test
