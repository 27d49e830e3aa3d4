#pragma once
// The VST 3 host side: loads a bundle's module as Linux hosts do (ModuleEntry, then the factory)
// and lets go of both in the reverse order; the library itself is never unloaded.

#include "AM_VST3/abi/Vst3Abi.h"

#include <memory>
#include <string>

namespace vsthost {

class Vst3Module {
  public:
    // inBundle is the "Name.vst3" folder; null with a reason on failure.
    static std::unique_ptr<Vst3Module> load(const std::string &inBundle, std::string *outError);
    ~Vst3Module();

    vst3::IPluginFactory *factory() const { return myFactory; }
    // The module file inside a bundle: Name.vst3/Contents/x86_64-linux/Name.so.
    static std::string modulePath(const std::string &inBundle);

  private:
    Vst3Module() = default;
    void *myLibrary = nullptr;
    bool myEntered = false;
    vst3::IPluginFactory *myFactory = nullptr;
};

} // namespace vsthost
