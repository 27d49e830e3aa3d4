// The plug-in's C entry points, all in this one file: each hands over to the layer that owns the
// work. exports.map lists what the shared object exports; everything else stays hidden.
#include "AM_Files/AM_FileObject.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "TestProjects/UnitTestMain.h"
#include "platform/AM_Export.h"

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
