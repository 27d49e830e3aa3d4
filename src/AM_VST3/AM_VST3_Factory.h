#pragma once
// The library's VST 3 surface: the factory with a processor and a controller class per edition,
// and the module entry and exit the exports in src/plugin/ hand over to.

#include "AM_VST3/abi/Vst3Factory.h"

#include <span>

namespace am_vst3 {

// The eight classes in the order hosts list them.
std::span<const vst3::FactoryClass> factoryClasses();

// The process's one factory: made on the first call, later calls add a reference to it while
// any caller still holds one.
vst3::IPluginFactory *getPluginFactory();

// Module entry and exit may be called more than once; a count keeps them paired. Entry keeps the
// library handle; exit answers false when there was no entry to match.
bool moduleEntry(void *inLibraryHandle);
bool moduleExit();
void *libraryHandle();

} // namespace am_vst3
