#pragma once
// The plug-in's VST 2.4 editor on a headless window system, the library taken to live at a given
// path (where the data-folder search starts): set up for one test, undone when the scope goes. Close
// the editor before.

#include <memory>
#include <string>

#include "AM_Files/AM_DataFolder.h"
#include "gui/windows/AM_AGG_Context.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Editor.h"

namespace vst2test {

class HeadlessEditorScope {
  public:
    explicit HeadlessEditorScope(const std::string &inModulePath) {
        AM_Platform::overrideModulePath(inModulePath);
        AM_resetDataFolderSearch();
        windowsHere() = std::make_shared<AM_Platform::HeadlessWindowSystem>();
        AM_VST_Editor::setWindowSystemOpener(&open);
    }
    ~HeadlessEditorScope() {
        AM_VST_Editor::setWindowSystemOpener(nullptr);
        windowsHere().reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_AGG_Context::resetFontsForTests();
    }
    HeadlessEditorScope(const HeadlessEditorScope &) = delete;
    HeadlessEditorScope &operator=(const HeadlessEditorScope &) = delete;

    AM_Platform::HeadlessWindowSystem &windows() { return *windowsHere(); }

  private:
    // The editor's opener is a plain function: the window system it hands out lives here.
    static std::shared_ptr<AM_Platform::HeadlessWindowSystem> &windowsHere() {
        static std::shared_ptr<AM_Platform::HeadlessWindowSystem> theWindows;
        return theWindows;
    }
    static std::shared_ptr<AM_Platform::WindowSystem> open(AM_Platform::WindowLog) { return windowsHere(); }
};

} // namespace vst2test
