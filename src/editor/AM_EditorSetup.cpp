/*
 * Picks the window system for an opening editor and tells the GUI manager where the product's
 * scripts, images and fonts lie. The opener is one process-wide atomic pointer, so a replacement
 * affects only windows opened after it. The three paths derive from the product's resource folder;
 * if that cannot be found, none is set.
 */
#include "editor/AM_EditorSetup.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_String.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_ViewMan.h"
#include "platform/NativeFiles.h"
#include "platform/NativePath.h"
#include "platform/X11Windows.h"

namespace {

std::shared_ptr<AM_Platform::WindowSystem> openX11(AM_Platform::WindowLog inLog) {
    return std::shared_ptr<AM_Platform::WindowSystem>(AM_Platform::openX11Windows(nullptr, std::move(inLog)));
}

std::atomic<AM_EditorSetup::WindowSystemOpener> theOpener{&openX11};

void logLine(const char *inLine) {
    AM_STD::debugLog("%s", inLine);
}

} // namespace

namespace AM_EditorSetup {

void setWindowSystemOpener(WindowSystemOpener inOpener) {
    // Null is swapped for openX11 here, so openWindowSystem can call the loaded pointer untested.
    theOpener.store(inOpener ? inOpener : &openX11, std::memory_order_release);
}

std::shared_ptr<AM_Platform::WindowSystem> openWindowSystem() {
    return theOpener.load(std::memory_order_acquire)(&logLine);
}

void setResourcePaths(AM_ViewMan &ioViewMan, const AM_PluginInfo &inInfo) {
    const AM_String maker("t-ka"), product(inInfo.productName);
    AM_Directory folder;
    const AM_FileErr err = folder.setToSpecialFolder(1, 0, &maker, &product);
    AM_String path;
    folder.getPath(path);
    char narrow[256] = {};
    if (err != 0 || path.copyToBuffer(narrow, 255) == 0) {
        AM_STD::debugLog("no resource folder for %s (%d): the editor shows its fallback", inInfo.productName,
                         static_cast<int>(err));
        return;
    }
    char text[300];
    // The format puts no separator before "Scripts", so narrow must already end in one. With 255
    // characters in narrow the text takes 264 bytes, its zero included.
    std::snprintf(text, sizeof text, "%sScripts\\", narrow);
    ioViewMan.getPaths().setPath(AM_EditorPaths::kScriptsPath, text);
    const std::string script = std::string(text) + inInfo.productName + ".txt";
    // The stored path keeps its backslashes; this test needs the native form. A missing script
    // stops nothing: the image and font paths are still set.
    if (AM_Platform::pathKind(AM_Platform::toNativePath(AM_String(script.c_str()).chars()).c_str()) ==
        AM_Platform::kPathMissing)
        AM_STD::debugLog("no GUI script %s: the editor shows its fallback",
                         AM_Platform::toNativeSeparators(script).c_str());
    std::snprintf(text, sizeof text, "%sImages\\", narrow);
    ioViewMan.getPaths().setPath(AM_EditorPaths::kImagesPath, text);
    std::snprintf(text, sizeof text, "%sFonts\\", narrow);
    ioViewMan.getPaths().setPath(AM_EditorPaths::kFontsPath, text);
}

} // namespace AM_EditorSetup
