/*
 * Finds the shared object inside a bundle, loads it and obtains its plug-in factory. Loading runs
 * in a fixed order: open the library, look up the three entry points, enter the module, then ask
 * for the factory. The object records how far it got, so its destructor undoes just the steps that
 * succeeded, even on a failed load.
 */
#include "host/Vst3Module.h"

#include <dlfcn.h>

namespace vsthost {

std::string Vst3Module::modulePath(const std::string &inBundle) {
    std::string bundle = inBundle;
    // Trailing slashes would leave an empty name: "/x/Foo.vst3/" becomes "/x/Foo.vst3", giving
    // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    const size_t slash = bundle.find_last_of('/');
    std::string name = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > 5 && name.ends_with(".vst3"))
        name.resize(name.size() - 5);
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

std::unique_ptr<Vst3Module> Vst3Module::load(const std::string &inBundle, std::string *outError) {
    auto fail = [&](const std::string &inWhy) -> std::unique_ptr<Vst3Module> {
        if (outError)
            *outError = inWhy;
        return nullptr;
    };
    std::unique_ptr<Vst3Module> module(new Vst3Module);
    const std::string path = modulePath(inBundle);
    module->myLibrary = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->myLibrary) {
        const char *why = ::dlerror();
        return fail(why ? why : "dlopen failed: " + path);
    }
    using EntryFn = bool (*)(void *);
    using FactoryFn = vst3::IPluginFactory *(*)();
    auto entry = reinterpret_cast<EntryFn>(::dlsym(module->myLibrary, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFn>(::dlsym(module->myLibrary, "GetPluginFactory"));
    // ModuleExit is checked before entering, so a module that could not be left again is never
    // entered.
    if (!entry || !getFactory || !::dlsym(module->myLibrary, "ModuleExit"))
        return fail(path + " lacks ModuleEntry, ModuleExit or GetPluginFactory");
    if (!entry(module->myLibrary))
        return fail("ModuleEntry refused");
    // Set only after ModuleEntry accepts; a refusal therefore skips ModuleExit in the destructor.
    module->myEntered = true;
    module->myFactory = getFactory();
    if (!module->myFactory)
        return fail("GetPluginFactory answered no factory");
    return module;
}

Vst3Module::~Vst3Module() {
    // The factory goes first, because it belongs to the module that ModuleExit shuts down.
    if (myFactory)
        myFactory->release();
    if (myEntered) {
        using ExitFn = bool (*)();
        if (auto exitFn = reinterpret_cast<ExitFn>(::dlsym(myLibrary, "ModuleExit")))
            exitFn();
    }
    // The library stays loaded, as with the VST 2.4 side: its process-wide objects (made once per
    // process) live until exit.
}

} // namespace vsthost
