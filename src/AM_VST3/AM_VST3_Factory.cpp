#include "AM_VST3/AM_VST3_Factory.h"

#include "AM_VST3/AM_VST3_ClassIds.h"
#include "AM_VST3/AM_VST3_ControllerEditions.h"
#include "AM_VST3/AM_VST3_Editions.h"
#include "AudioModulesFrame/records/AM_Editions.h"

#include <atomic>
#include <mutex>

namespace am_vst3 {
namespace {

// The class version is the product's own, as its VST 2.4 vendor version and its names give it.
constexpr const char *kVersion = AM_Edition::kVersionText;
constexpr const char *kSdkVersion = "VST 3.5.1";
constexpr const char *kInstrument = "Instrument|t-ka";
constexpr const char *kEffect = "Fx|t-ka";
constexpr vst3::FactoryVendor kVendor = {"t-ka", "https://t-ka.example/kestrel2", "support@t-ka.example"};

constexpr vst3::FactoryClass processorClass(PluginId inEdition, const char *inName, const char *inSub,
                                            vst3::FUnknown *(*inCreate)()) {
    return {processorClassId(inEdition),
            vst3::kAudioModuleClass,
            inName,
            vst3::PClassInfo2::kSimpleModeSupported,
            inSub,
            kVersion,
            kSdkVersion,
            inCreate};
}
constexpr vst3::FactoryClass controllerClass(PluginId inEdition, const char *inName,
                                             vst3::FUnknown *(*inCreate)()) {
    return {controllerClassId(inEdition),
            vst3::kComponentControllerClass,
            inName,
            0,
            "",
            kVersion,
            kSdkVersion,
            inCreate};
}

const vst3::FactoryClass kClasses[] = {
    processorClass(kKestrel2, "Kestrel2", kInstrument, &AM_VST3_Processor_QXT2::create),
    controllerClass(kKestrel2, "Kestrel2Controller", &AM_VST3_ControllerQXT2::create),
    processorClass(kPipit, "Pipit", kInstrument, &AM_VST3_Processor_QXT3::create),
    controllerClass(kPipit, "PipitController", &AM_VST3_ControllerQXT3::create),
    processorClass(kKRev, "KRev", kEffect, &AM_VST3_Processor_vrQ0::create),
    controllerClass(kKRev, "KRevController", &AM_VST3_ControllervrQ0::create),
    processorClass(kKestrelize, "Kestrelize", kEffect, &AM_VST3_Processor_QXF2::create),
    controllerClass(kKestrelize, "KestrelizeController", &AM_VST3_ControllerQXF2::create),
};

std::mutex gFactoryMutex;
class ProcessFactory;
ProcessFactory *gFactory = nullptr; // not a reference: the factory lives as long as the callers' ones

// Releases under the lock that getPluginFactory takes, so a caller never picks up a factory whose
// last reference is going; the last release forgets it, and the next call makes a new one.
class ProcessFactory final : public vst3::PluginFactory {
  public:
    ProcessFactory() : PluginFactory(kVendor, kClasses) {}
    uint32_t release() override {
        std::lock_guard lock(gFactoryMutex);
        return PluginFactory::release();
    }

  private:
    ~ProcessFactory() override { gFactory = nullptr; }
};

std::atomic<int> gModuleEntries{0};
std::atomic<void *> gLibraryHandle{nullptr};

} // namespace

std::span<const vst3::FactoryClass> factoryClasses() {
    return kClasses;
}

vst3::IPluginFactory *getPluginFactory() {
    std::lock_guard lock(gFactoryMutex);
    if (gFactory)
        gFactory->addRef();
    else
        gFactory = new ProcessFactory;
    return gFactory;
}

bool moduleEntry(void *inLibraryHandle) {
    if (gModuleEntries.fetch_add(1) == 0)
        gLibraryHandle.store(inLibraryHandle);
    return true;
}

bool moduleExit() {
    int count = gModuleEntries.load();
    while (count > 0 && !gModuleEntries.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0;
}

void *libraryHandle() {
    return gLibraryHandle.load();
}

} // namespace am_vst3
