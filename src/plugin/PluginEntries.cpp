// The plug-in's C entry points, all in this one file: each hands over to the layer that owns the
// work. exports.map lists what the shared object exports; everything else stays hidden.
#include "AM_Files/AM_FileObject.h"
#include "AM_VST3/AM_VST3_Factory.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "TestProjects/UnitTestMain.h"
#include "platform/AM_Export.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/abi/Vst2Abi.h"

AM_EXPORT const char *getPlugName(int inIndex) {
    return editionName(inIndex);
}

AM_EXPORT void Function1() {
    logLibraryGreeting();
}

AM_EXPORT void Function2(const wchar_t *inText) {
    logHostText(inText);
}

AM_EXPORT const char *resolveShortcut(const wchar_t *inLinkPath) {
    return resolveShortcutText(inLinkPath);
}

AM_EXPORT int UnitTestMain(int argc, char *argv[]) {
    return runUnitTests(argc, argv);
}

// The VST 2.4 entry: the host's callback in, a new effect record out (null when the host answers
// no version).
AM_EXPORT vst2::AEffect *VSTPluginMain(vst2::HostCallback inHost) {
    return vst2PluginMain(inHost);
}

// Older hosts look the entry up as "main": the same function under that symbol name, given through
// an assembler name because a C++ function called main could not return a pointer.
extern "C" __attribute__((visibility("default"))) vst2::AEffect *
vst2MainAlias(vst2::HostCallback inHost) __asm__("main");
vst2::AEffect *vst2MainAlias(vst2::HostCallback inHost) {
    return vst2PluginMain(inHost);
}

// The VST 3 entry: the process's one factory (a reference for the caller).
AM_EXPORT vst3::IPluginFactory *GetPluginFactory() {
    AM_VST3_ViewInterface::install(); // controllers made from here on have the editor view
    return am_vst3::getPluginFactory();
}

// The build number of the editor's library.
AM_EXPORT int getBuildNo() {
    return AM_VST3_buildNo();
}

// Linux VST 3 hosts call these around the module's use, possibly more than once.
AM_EXPORT bool ModuleEntry(void *inLibraryHandle) {
    return am_vst3::moduleEntry(inLibraryHandle);
}

AM_EXPORT bool ModuleExit() {
    return am_vst3::moduleExit();
}

// Older VST 3 hosts call these after loading and before unloading.
AM_EXPORT bool InitDll() {
    return true;
}

AM_EXPORT bool ExitDll() {
    return true;
}
