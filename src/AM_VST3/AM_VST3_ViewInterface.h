#pragma once
// The editor of the VST 3 plug-in: the host's view (IPlugView) and, through its second base, the
// editor's view of the plug-in. The controller makes one ("editor") and keeps it with a reference
// of its own. Attached to the host's X11 window it opens a window system, its child window and
// the GUI manager on the data folder, exactly as the VST 2.4 editor does; the host's run loop
// (asked of the frame) watches the window connection and runs the 50 ms tick. Removed, it lets
// go of all of it again; each attach builds anew.
//
// Differences from the VST 2.4 editor: a user's edit goes to the host through the controller
// (performEdit, normalised, the published host id) and not to the audio manager, apart from data
// blocks; gestures reach the host as beginEdit and endEdit; keys come from the host's onKeyDown and from the
// window; there is no drop target.
//
// Threads: the host calls the view on its GUI thread. Engine changes (the controller's hook calls)
// may come from any thread: they only fill lock-free notice slots, which the tick drains. The
// reference count is atomic.

#include <atomic>
#include <cstdint>
#include <memory>

#include "AM_VST3/AM_VST3_EditorView.h"
#include "AM_VST3/abi/Vst3Object.h"
#include "editor/AM_Base_View_Interface.h"
#include "editor/AM_EditorNotices.h"
#include "platform/WindowSystem.h"

class AM_AGG_ViewMan;
class AM_EditorDropTarget;

class AM_VST3_ViewInterface final : public vst3::RefCounted<AM_VST3_EditorView>, public AM_Base_View_Interface {
  public:
    static constexpr uint64_t kTimerMs = 50;
    // The rectangle the GUI is built in before its script sizes it.
    static constexpr int kInitWidth = 824;
    static constexpr int kInitHeight = 590;
    static constexpr int kBuildNo = 1559;

    // The controller's view factory: installs this view as the one controllers make.
    static void install();
    static AM_VST3_EditorView *create(AM_VST3_Controller &inController,
                                      const std::shared_ptr<AM_AudioMan> &inAudioMan);

    AM_VST3_ViewInterface(AM_VST3_Controller *inController, std::shared_ptr<AM_AudioMan> inAudioMan);

    // --- IPlugView ----------------------------------------------------------------------------------
    // True for "X11EmbedWindowID" only.
    vst3::tresult isPlatformTypeSupported(const char *inType) override;
    // Refused with one log line (nothing kept): another platform type, a null parent, no run loop
    // from the frame, no display, a parent that is no window, a second attach, a controller gone.
    vst3::tresult attached(void *inParent, const char *inType) override;
    // Unregisters from the run loop, deletes the GUI manager and closes the window and connection.
    vst3::tresult removed() override;
    // The window takes the wheel itself (at the event's point).
    vst3::tresult onWheel(float) override { return vst3::Result::kOk; }
    // Digits (key code low byte 128 and up), space and the table's keys, with shift, alternate
    // and command as the GUI manager's modifiers; true when the GUI manager took the key.
    vst3::tresult onKeyDown(vst3::char16 inKey, int16_t inKeyCode, int16_t inModifiers) override;
    vst3::tresult onKeyUp(vst3::char16, int16_t, int16_t) override { return vst3::Result::kOk; }
    // 0 x 0 before the first attach; then the GUI's size, or the host's after onSize.
    vst3::tresult getSize(vst3::ViewRect *outSize) override;
    // Sides clamped to 0..16384 (a log line when clamped); a rectangle inside out is refused.
    vst3::tresult onSize(vst3::ViewRect *inNewSize) override;
    vst3::tresult onFocus(uint8_t) override { return vst3::Result::kOk; }
    vst3::tresult setFrame(vst3::IPlugFrame *inFrame) override;
    vst3::tresult canResize() override { return vst3::Result::kFalse; }
    vst3::tresult checkSizeConstraint(vst3::ViewRect *ioRect) override;

    // --- the controller's hooks (any thread but rebind) ---------------------------------------------
    void parameterChanged(int32_t inIndex, float inPlain) override;
    void presetChanged() override;
    void stateRestored() override;
    // Main thread: attached, the GUI is built again on the new manager in the same window.
    void rebind(const std::shared_ptr<AM_AudioMan> &inAudioMan) override;
    void controllerTerminated() override;

    // --- the editor's view of the plug-in -----------------------------------------------------------
    using AM_Base_View_Interface::parameterChanged;
    // Asks the frame for the size (0, 0, width, height).
    void resizeWindow(int inWidth, int inHeight) override;
    // Begin and end of a user's edit of an automatable parameter: the controller's beginEdit and
    // endEdit for the host.
    void parameterGesture(int inIndex, bool inBegin) override;
    // A preset's state into the engine; then the controller's values follow it and the host is
    // told to read them again.
    void setStateInfo(const char *inData, int inLength, const char *inModuleName) override;
    // A number goes to the host through the controller's performEdit, then to the listening
    // controls (data blocks go to the audio manager as in the base).
    void setParameterNumber(int inIndex, const ParamInfo &inInfo, float inValue) override;
    void *getWindowHandle() override;

    // --- the tick -----------------------------------------------------------------------------------
    // The window's events, the engine's notices, then the GUI manager's tick.
    void onTimer();
    // The window connection's events (the run loop saw the descriptor readable).
    void onDescriptorReady();
    // Hands the notices to the view interface; the number of parameters.
    int drainNotices();

    bool isAttached() const { return myWindow != 0; }
    AM_AGG_ViewMan *getGuiManager() const { return myGuiManager.get(); }
    AM_EditorDropTarget *getDropTarget() const { return myDropTarget.get(); }
    AM_Platform::WindowSystem *getWindowSystem() const { return myWindows.get(); }
    AM_Platform::WindowId getWindow() const { return myWindow; }
    AM_VST3_Controller *getController() const { return myController; }
    const std::shared_ptr<AM_AudioMan> &getSharedAudioMan() const { return myShared; }
    // The GUI manager's modifier word for the host's key modifiers (1 shift, 8 alternate, 4 command).
    static uint32_t modifierWordOf(int16_t inModifiers);
    // The GUI manager's key code for a host key code; 0 for keys the view does not take.
    static int guiKeyOf(int16_t inKeyCode);

  protected:
    ~AM_VST3_ViewInterface() override;

  private:
    enum Notice : uint32_t { kPresetNotice = 1, kStateNotice = 2 };

    // What the run loop holds: parts of the view, unregistered before it goes, so their counts are
    // fixed (forwarding them to the view would let a host's run loop keep it alive in a cycle).
    class TimerHandler final : public vst3::ITimerHandler {
      public:
        explicit TimerHandler(AM_VST3_ViewInterface &inView) : myView(inView) {}
        vst3::tresult queryInterface(const vst3::TUID inIid, void **outObject) override;
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        void onTimer() override { myView.onTimer(); }

      private:
        AM_VST3_ViewInterface &myView;
    };
    class EventHandler final : public vst3::IEventHandler {
      public:
        explicit EventHandler(AM_VST3_ViewInterface &inView) : myView(inView) {}
        vst3::tresult queryInterface(const vst3::TUID inIid, void **outObject) override;
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        void onFDIsSet(int) override { myView.onDescriptorReady(); }

      private:
        AM_VST3_ViewInterface &myView;
    };

    static void windowProcedure(const AM_Platform::WindowEvent &inEvent, void *inUser);
    void handleWindowEvent(const AM_Platform::WindowEvent &inEvent);
    bool buildGui();
    void dropGui();
    void detach();
    void tick();

    AM_VST3_Controller *myController; // not owned; null once it terminated
    std::shared_ptr<AM_AudioMan> myShared;
    vst3::IPlugFrame *myFrame = nullptr; // the host's, no reference taken
    vst3::IRunLoop *myRunLoop = nullptr; // one reference while attached
    bool myEventHandlerRegistered = false;
    TimerHandler myTimerHandler{*this};
    EventHandler myEventHandler{*this};
    std::shared_ptr<AM_Platform::WindowSystem> myWindows;
    AM_Platform::WindowId myWindow = 0;
    std::unique_ptr<AM_AGG_ViewMan> myGuiManager;
    std::unique_ptr<AM_EditorDropTarget> myDropTarget;
    float myX = 0, myY = 0, myWidth = 0, myHeight = 0;
    AM_EditorNotices myNotices;
};

// The build number the library exports (getBuildNo).
int AM_VST3_buildNo();
