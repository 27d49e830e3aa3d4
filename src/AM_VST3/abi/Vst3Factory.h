#pragma once
// A plug-in factory over a fixed class table: the factory information, the classes in table order
// (plain, extended and unicode records) and instances made by each class's create function.

#include "AM_VST3/abi/Vst3Object.h"

#include <span>

namespace vst3 {

struct FactoryClass {
    Uid cid;
    const char *category;
    const char *name;
    uint32_t classFlags;
    const char *subCategories;
    const char *version;
    const char *sdkVersion;
    // Makes a new object (count 1) as its main interface, or null when the class cannot be made.
    FUnknown *(*create)();
};

struct FactoryVendor {
    const char *vendor;
    const char *url;
    const char *email;
};

class PluginFactory : public RefCounted<IPluginFactory3> {
  public:
    PluginFactory(FactoryVendor inVendor, std::span<const FactoryClass> inClasses);

    tresult getFactoryInfo(PFactoryInfo *outInfo) override;
    int32_t countClasses() override;
    tresult getClassInfo(int32_t inIndex, PClassInfo *outInfo) override;
    tresult createInstance(const char *inCid, const char *inIid, void **outObject) override;
    tresult getClassInfo2(int32_t inIndex, PClassInfo2 *outInfo) override;
    tresult getClassInfoUnicode(int32_t inIndex, PClassInfoW *outInfo) override;
    tresult setHostContext(FUnknown *inContext) override;

  private:
    const FactoryClass *classAt(int32_t inIndex) const;

    FactoryVendor myVendor;
    std::span<const FactoryClass> myClasses;
};

} // namespace vst3
