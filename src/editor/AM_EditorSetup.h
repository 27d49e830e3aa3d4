#pragma once
// What every editor window does the same under either plug-in format: the window system it opens
// (X11 on $DISPLAY unless a test or tool sets another) and the GUI manager's paths to the data
// folder's "Scripts", "Images" and "Fonts".

#include <memory>

#include "platform/WindowSystem.h"

class AM_ViewMan;
struct AM_PluginInfo;

namespace AM_EditorSetup {

// Null: the display cannot be opened. The editor does not own a window system a test set.
using WindowSystemOpener = std::shared_ptr<AM_Platform::WindowSystem> (*)(AM_Platform::WindowLog inLog);
// Null puts X11 back.
void setWindowSystemOpener(WindowSystemOpener inOpener);
// A window system for one open editor; its failures go to the debug log.
std::shared_ptr<AM_Platform::WindowSystem> openWindowSystem();

// The product's resource folder ("t-ka", the product name) as "%sScripts\\", "%sImages\\" and
// "%sFonts\\"; without one, or without the product's script, a log line and the fallback pane.
void setResourcePaths(AM_ViewMan &ioViewMan, const AM_PluginInfo &inInfo);

} // namespace AM_EditorSetup
