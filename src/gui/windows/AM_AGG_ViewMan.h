#pragma once
// The GUI manager of an open editor on the windowing layer. On top of the platform-neutral
// manager it supplies the drawing context of the editor window and the offscreen contexts, the
// editor window's procedure (layer events into input calls, the second press of a double click
// timed here), pop-up menus and dialogs drawn by the editor itself (they work in every host
// without a toolkit), bitmap graphics and the scan of image folders, the refresh of every
// parameter view after a preset change, and the messages to the user.
//
// Editor thread only, except the user-message callback (see userMessageCallback below).

#include "gui/AM_ViewMan.h"
#include "platform/WindowSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class AM_AGG_Context;
class AM_AGG_Dialog;
class AM_AGG_Graphic;
class AM_AGG_PopupMenu;

class AM_AGG_ViewMan : public AM_ViewMan {
  public:
    static constexpr int kTextEntrySize = 1024; // the text entry's field: 1023 characters at most
    static constexpr int kMaxScanLevel = 16;    // image folders deeper than this are not entered
    // Dialog units to window pixels at GUI scale 1.
    static constexpr float kDialogUnitX = 1.5f;
    static constexpr float kDialogUnitY = 1.625f;

    // inWindow is the editor's own window in inWindows: the owner of menus and dialogs and where
    // the on-screen context copies its pixels. The manager becomes the window's user data, so the
    // window's handler should be windowProcedure. Without a window (null or 0) nothing is shown:
    // menus choose nothing and questions answer cancel.
    AM_AGG_ViewMan(AM_View_Interface *inViewInterface, void *inHostData, void *inEditor,
                   AM_Platform::WindowSystem *inWindows, AM_Platform::WindowId inWindow);
    // Destroys this editor's menus and dialogs first, so no late OK reaches a deleted manager.
    ~AM_AGG_ViewMan() override;

    // The editor window's procedure (user data: the manager): paint copies the area from the
    // surface; presses, moves, releases and wheel steps reach the input calls in window pixels;
    // keys with a number go through translateVirtualKey (Backspace as 8, Delete as 127); a timer
    // record is a tick.
    static void windowProcedure(const AM_Platform::WindowEvent &inEvent, void *inUser);

    // The base set-up, then the rectangle becomes the window rectangle (setWindowRect).
    void initGUI(AM_Rect &ioWindow) override;
    // A press at exactly the point of the last press passed on, within the double-click time of
    // it, is a double click (handleDoubleClick) and is not passed on; that press's time and point
    // stay, so a third press within the time of the first is a double click too.
    bool handleMouseDown(float inX, float inY, uint32_t inModifiers) override;
    // After a preset change: every parameter but meters reaches its listeners once, then the
    // name; a waiting user message is shown; then the base tick.
    void handleTimer() override;
    void presetChanged() override;
    void presetNameChanged() override;
    AM_Context *getContext() override;
    // A surface of the size (negative sides as 0), every byte 255, the whole surface its clip.
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override;
    // Shows the menu being built at the pointer and runs the layer's nested loop; the chosen item
    // goes to the owner's handleMenuCommand. False: the menu took the whole gesture.
    bool runPopupMenu(int inOpenAt) override;
    // The text entry dialog (one line, or several): the text with its line breaks as CR LF, "..."
    // when empty; OK copies it back (line breaks as LF, at most the capacity with the terminator)
    // and closes the entry; Cancel closes only the dialog. A new entry closes an open one.
    void openTextEditor(AM_ViewControl *inControl, int32_t inCode, const char *inText, char *ioBuffer,
                        int inCapacity, bool inMultiLine) override;
    void closeTextEditor() override;
    // The Save Preset dialog: name, author, description and usage. OK stores the last three
    // escaped in "PCore" and saves the selected module's preset when there is a name; a save the
    // saver refuses keeps the dialog open with its texts.
    void openSavePresetDialog(const char *inModuleName) override;
    // The modal Preset exists question: 1 back up and save, 2 overwrite, 0 cancel.
    int askPresetExists(const char *inName) override;
    // The folder's PNG files (through every sub-folder, ".png" case-sensitive, links to folders
    // not entered, at most kMaxScanLevel deep) become graphics of the theme; each sub-folder of an
    // "Animations" folder one multi-frame graphic. A file that does not decode is skipped.
    void loadImageFolder(const char *inPath, int32_t inTheme) override;
    // Drags the control's data (its getDragData when it gives some, else the data given) as a
    // drag block of the kind in the window layer's nested loop (see AM_DragDrop.h). False.
    bool startDrag(AM_ViewControl *inControl, int32_t inKind, int32_t inSize, const void *inData) override;

    // The on-screen context's frame becomes the window rectangle (at the GUI scale), the fonts path
    // its font folder, and the window takes the rectangle's size.
    virtual void setWindowRect();
    // The same with a new window rectangle (window pixels).
    void setWindowRect(const AM_Rect &inRect) {
        myWindowRect = inRect;
        setWindowRect();
    }
    // None when the theme has a graphic of the file already; else a new bitmap graphic, added.
    virtual AM_AGG_Graphic *createPngGraphic(const char *inPath, const char *inFileName, int32_t inTheme);

    AM_Platform::WindowSystem *getWindowSystem() const { return myWindows; }
    AM_Platform::WindowId getWindow() const { return myWindow; }
    const AM_Rect &getWindowRect() const { return myWindowRect; }
    bool isRefreshPending() const { return myRefreshPending; }
    // The open dialogs (null: none), the message box included.
    AM_AGG_Dialog *getTextEntryDialog() const;
    AM_AGG_Dialog *getSavePresetDialog() const;
    AM_AGG_Dialog *getMessageBox() const;
    // The pop-up menu while it runs (null otherwise); a second menu does not open meanwhile.
    AM_AGG_PopupMenu *getRunningMenu() const { return myRunningMenu; }

    // Shows a one-button message box: now, or while one is open, at the first tick after it
    // and the boxes waiting before it have closed (one box at a time, none dropped).
    void showMessageBox(const char *inTitle, const char *inText);
    // Messages to the user ("t-ka Error 1", ...) come through the platform's message sink from any
    // thread, the audio thread included: the callback only copies the message into a lock-free
    // queue (of kWaitingUserMessages; a flood beyond that is dropped), and each tick with no box
    // open shows the next. One manager owns the sink at a time; closing it hands the sink, and
    // the messages still waiting, to another open one.
    static void userMessageCallback(const char *inTitle, const char *inText, void *inUser);
    static constexpr size_t kWaitingUserMessages = 8;

  private:
    struct DialogSet;
    struct ScanState;

    void handleWindowEvent(const AM_Platform::WindowEvent &inEvent);
    void refreshParameters();
    void showWaitingUserMessage();
    void takeMessageSink();
    AM_Platform::WindowPoint menuPointOnScreen() const;
    // Dialogs (AM_AGG_ViewManDialogs.cpp).
    void finishTextEntry(AM_AGG_Dialog &ioDialog);
    void finishSavePreset(AM_AGG_Dialog &ioDialog);
    void fillSavePresetFields(AM_AGG_Dialog &ioDialog);
    AM_Platform::WindowPoint centredOver(int inWidth, int inHeight) const;
    // Image scan (AM_AGG_ImageScan.cpp).
    void scanImageFolder(ScanState &ioState, const std::string &inFolder, const std::string &inName,
                         int inLevel);
    std::string currentThemeName();

    AM_Platform::WindowSystem *myWindows = nullptr;
    AM_Platform::WindowId myWindow = 0;
    std::unique_ptr<AM_Platform::WindowBlitTarget> myBlitTarget;
    std::unique_ptr<AM_AGG_Context> myContext;
    AM_Rect myWindowRect{0.0f, 0.0f, 0.0f, 0.0f};
    bool myRefreshPending = false;
    // Double clicks: the last press passed on (window pixels) and its time.
    bool myHavePress = false;
    uint64_t myPressTime = 0;
    float myPressX = 0.0f, myPressY = 0.0f;
    std::optional<uint64_t> myEventTime; // the time of the window event being handled
    bool myCaptured = false;             // a press was taken and its release is still to come
    std::optional<AM_Platform::WindowPoint> myLastPointer; // the pointer as the window saw it last
    AM_AGG_PopupMenu *myRunningMenu = nullptr;
    std::unique_ptr<DialogSet> myDialogs;
};
