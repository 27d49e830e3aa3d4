#pragma once
// The editor of the VST 2.4 plug-in. The effect makes one with each instance and owns it; the host
// opens it in its window (an X11 window id), idles it and closes it any number of times. Open
// builds the editor's own child window, the view interface and the GUI manager on the data
// folder's scripts, images and fonts; close tears all of it down again. The host's idle call pumps
// the window's connection and ticks the GUI manager: the editor has no timer of its own.
//
// Engine-side changes (host automation, MIDI learn, programs, chunks) reach the editor from any
// thread through lock-free slots: per parameter the latest value and a changed flag, and two
// notices (a renamed and a changed program). Each tick drains them into the view interface on
// the GUI thread. Everything else runs on the host's GUI thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "editor/AM_EditorNotices.h"
#include "editor/AM_EditorSetup.h"
#include "platform/WindowSystem.h"
#include "vst2/abi/Vst2Editor.h"

class AM_AGG_ViewMan;
class AM_EditorDropTarget;
class AM_VST_base;
class AM_VST_View_Interface;
struct AM_PluginInfo;

class AM_VST_Editor : public vst2::Vst2Editor {
  public:
    static constexpr int kDefaultWidth = 824;
    static constexpr int kDefaultHeight = 590;
    // The GUI's room before the script fits it.
    static constexpr int kInitWidth = 1024;
    static constexpr int kInitHeight = 800;
    // Border sums above this stop the walk up the host's frames.
    static constexpr int kMaxBorder = 80;

    // The window system an open editor uses (AM_EditorSetup's, shared with the VST 3 view).
    using WindowSystemOpener = AM_EditorSetup::WindowSystemOpener;
    static void setWindowSystemOpener(WindowSystemOpener inOpener) {
        AM_EditorSetup::setWindowSystemOpener(inOpener);
    }

    explicit AM_VST_Editor(AM_VST_base *inEffect);
    // Closes the editor when a host deletes the effect with the editor still open.
    ~AM_VST_Editor() override;

    // --- the host's calls ---------------------------------------------------------------------------
    bool getRect(vst2::ERect **outRect) override;
    // False (and a log line) for a parent that is no window or without a display.
    bool open(void *inParent) override;
    void close() override;
    bool isOpen() override { return mySystemWindow != nullptr; }
    // Pumps the window's events, then ticks.
    void idle() override;
    bool onKeyDown(vst2::VstKeyCode &ioKey) override;
    bool onKeyUp(vst2::VstKeyCode &ioKey) override { return false; }
    bool onWheel(float inDistance) override;
    bool setKnobMode(int32_t inMode) override { return false; }

    // --- the editor's own ---------------------------------------------------------------------------
    AM_VST_base *getVSTEffect() const { return myVSTEffect; }
    // Invalidates the GUI and asks the host for the size (or walks up the host's frames).
    bool sizeWindow(float inWidth, float inHeight);
    AM_AGG_ViewMan *getViewMan() const { return myViewMan.get(); }
    AM_VST_View_Interface *getViewInterface() const { return myViewInterface.get(); }
    // The engine-side changes, then the GUI manager's tick (nothing while closed).
    void timerTick();
    // A GUI key code to the GUI manager (modifier 0); false while closed.
    bool keyDown(int inKey);
    // The drag state (1 over, -1 leave) at the cursor.
    bool dragOver(int inState);
    // Dropped text of a kind from a block of inBlockSize bytes at the cursor: its first line names
    // the format, the rest goes to the GUI manager (AM_handOnDrop).
    bool dropData(int inKind, int inBlockSize, const char *inText);
    // The window's drop target (null while closed): drags of the private type from any editor.
    AM_EditorDropTarget *getDropTarget() const { return myDropTarget.get(); }
    bool mouseDown(float inX, float inY);
    void redraw();
    // A redraw, with a log line.
    void top();
    AM_Platform::WindowId getWindow() const { return myWindow; }
    AM_Platform::WindowSystem *getWindowSystem() const { return myWindows.get(); }
    // The modifier word of the mouse paths: 1 shift, 2 secondary button, 4 control, 8 alt.
    uint32_t getModifierFlags() const;
    // The modifier word of the key state alone (wheel, drags and drops): 1 shift, 4 control, 8 alt.
    uint32_t getKeyFlags() const;

    // --- engine-side changes (any thread, lock-free) -----------------------------------------------
    void noticeParameter(int32_t inIndex, float inValue);
    void noticeProgramName();
    void noticePresetChanged();
    // Hands what changed since the last tick to the view interface; the number of parameters.
    int drainNotices();

    // The window class's use count (registrations while editor windows exist) and the swapped-buttons
    // flag read at the last registration; process-wide, GUI thread only.
    static int windowClassUseCount();
    static bool buttonsSwapped();
    // A text buffer the editors of the process share.
    static char *getEditorBuffer();
    // The GUI manager's key code of a host key: the table's for virtual keys up to 57 (0 for keys it
    // does not list), the character for higher ones.
    static int translateKey(const vst2::VstKeyCode &inKey);
    // The preset name an open shows for the host's program name ("..." is "initialize").
    static const char *presetNameOfProgram(const char *inProgramName);

  private:
    enum Notice : uint32_t { kProgramNameNotice = 1, kPresetNotice = 2 };

    static void windowProcedure(const AM_Platform::WindowEvent &inEvent, void *inUser);
    void handleWindowEvent(const AM_Platform::WindowEvent &inEvent);
    bool registerWindowClass();
    void unregisterWindowClass();
    void walkHostFrames(int inWidth, int inHeight);
    void resizeFrame(AM_Platform::NativeWindow inWindow, int inWidth, int inHeight);
    void showProgramName();
    AM_Platform::WindowPoint cursorInWindow() const;

    AM_VST_base *myVSTEffect;
    bool myCaptured = false;
    std::shared_ptr<AM_Platform::WindowSystem> myWindows;
    AM_Platform::WindowId myWindow = 0;
    std::unique_ptr<AM_VST_View_Interface> myViewInterface;
    std::unique_ptr<AM_AGG_ViewMan> myViewMan;
    std::unique_ptr<AM_EditorDropTarget> myDropTarget;
    vst2::ERect myRect{0, 0, kDefaultHeight, kDefaultWidth};
    bool myClassRegistered = false;

    std::unique_ptr<AM_EditorNotices> myNotices;
};
