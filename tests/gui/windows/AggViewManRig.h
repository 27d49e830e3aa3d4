#pragma once
// An open editor on the headless windowing layer: a host window, the editor's child window with
// the real GUI manager as its window procedure, a fake view interface (with the "PCore" meta
// texts of saved presets) and a small control tree (root pane, root view, recording controls).
// Input is queued on the layer and handed out by pumping, as a host's idle call would.

#include "gui/windows/AggTestRig.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_PopupMenu.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "platform/HeadlessWindows.h"

#include <memory>
#include <string>
#include <vector>

namespace aggrig {

using AM_Platform::HeadlessWindowSystem;
using AM_Platform::MouseButton;
using AM_Platform::WindowId;

inline std::vector<guirig::FakeViewInterface::Row> viewManRows() {
    std::vector<guirig::FakeViewInterface::Row> rows = guirig::FakeViewInterface::defaultRows();
    const uint32_t text = paramType(k_complex, k_layoutText);
    rows.push_back({"PCore", "MetaA", "MetaA", text, 0, 128, 0, 0x100});
    rows.push_back({"PCore", "MetaD", "MetaD", text, 0, 512, 0, 0x100});
    rows.push_back({"PCore", "MetaH", "MetaH", text, 0, 512, 0, 0x100});
    return rows;
}

// The fake view interface with a journal of the changes it announced.
class JournalInterface : public guirig::FakeViewInterface {
  public:
    JournalInterface() : FakeViewInterface(viewManRows()) {}
    void parameterChanged(int inIndex, const void *inValue) override {
        journal.push_back("param " + std::to_string(inIndex));
        FakeViewInterface::parameterChanged(inIndex, inValue);
    }
    // Saves are recorded and answered: optionally after the preset-exists question (its cancel
    // refuses the save), then with saveResult.
    bool saveSelectedModulePreset(const char *inName, bool inNoQuestion) override {
        saves.push_back(inName ? inName : "");
        if (askOnSave && getViewMan() && getViewMan()->askPresetExists(inName) == 0)
            return false;
        return saveResult;
    }
    std::vector<std::string> journal;
    std::vector<std::string> saves;
    bool saveResult = true;
    bool askOnSave = false;
};

// A control of the display chain that writes the preset names it is told into the journal.
class NameDisplay : public AM_ViewControl {
  public:
    NameDisplay(AM_ViewMan *inViewMan, const AM_Rect &inBounds, std::vector<std::string> &ioJournal)
        : AM_ViewControl(inViewMan, inBounds), myJournal(ioJournal) {
        setup(AM_GuiType::kDisplayChain, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        if (inMessage == AM_Message_PresetNameChanged)
            myJournal.push_back(std::string("name ") +
                                (inData ? static_cast<const char *>(inData) : "(none)"));
        AM_ViewControl::receive(inSender, inMessage, inValue, inData);
    }

  private:
    std::vector<std::string> &myJournal;
};

// A control that records presses, double clicks and the menu commands it gets.
class RecordingControl : public guirig::StubKnob {
  public:
    using StubKnob::StubKnob;
    bool mouseDown(float inX, float inY, uint32_t) override {
        downs.push_back({inX, inY});
        return false;
    }
    void mouseDoubleClick(float inX, float inY, uint32_t) override { doubles.push_back({inX, inY}); }
    bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                           const AM_PopupMenuItem *inEntry) override {
        commands.push_back(
            {inMenuId, inItem, inEntry ? std::string(inEntry->text ? inEntry->text : "") : ""});
        return true;
    }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        if (inMessage == AM_Message_TextEdited)
            edited.emplace_back(inData ? static_cast<const char *>(inData) : "(none)");
        StubKnob::receive(inSender, inMessage, inValue, inData);
    }
    struct Point {
        float x, y;
    };
    struct Command {
        int32_t menuId;
        int item;
        std::string text;
    };
    std::vector<Point> downs;
    std::vector<Point> doubles;
    std::vector<Command> commands;
    std::vector<std::string> edited;
};

struct HeadlessEditor {
    static constexpr int kWidth = 600, kHeight = 400;
    // The host window's corner on the screen; the editor's child sits at its (0, 0).
    static constexpr int kHostX = 100, kHostY = 50;

    // Without controls the manager has no tree yet (a test builds its own).
    explicit HeadlessEditor(float inScale = 1.0f, bool inWithControls = true) {
        guirig::registerStubControls();
        AM_ViewControl::resetClassState();
        host = windows.addHostWindow({kHostX, kHostY, 1200, 900});
        window = windows.createChild(host, kWidth, kHeight, &AM_AGG_ViewMan::windowProcedure, nullptr);
        viewMan = std::make_unique<AM_AGG_ViewMan>(&vi, nullptr, nullptr, &windows, window);
        vi.setViewMan(viewMan.get());
        if (inScale != 1.0f)
            viewMan->setGUIScale(inScale);
        if (!inWithControls)
            return;
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, kWidth, kHeight});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        rootView = new guirig::StubRootView(viewMan.get(), AM_Rect{0, 0, kWidth, kHeight});
        root->addChildControl(rootView, -1, false);
        viewMan->setRootView(rootView);
        control = new RecordingControl(viewMan.get(), AM_Rect{100, 80, 60, 40});
        rootView->addChildControl(control, -1, false);
        root->setEditMode(false);
        windows.pump(); // the first paint
    }
    ~HeadlessEditor() { viewMan.reset(); }

    // Typed text, a character (UTF-8) a record, to the window that has the focus.
    void type(const std::string &inText) {
        for (size_t i = 0; i < inText.size();) {
            const auto lead = static_cast<unsigned char>(inText[i]);
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            windows.queueKey(0, 0, inText.substr(i, length).c_str());
            i += length;
        }
    }
    void key(int32_t inVirtualKey, const char *inText = nullptr) {
        windows.queueKey(0, inVirtualKey, inText);
    }
    void pressReturn() { key(0, "\r"); }
    void pressEscape() { key(AM_Platform::kVkEscape, "\x1B"); }
    // A click (press and release) at a point of the editor window.
    void click(int inX, int inY, MouseButton inButton = MouseButton::left) {
        windows.queueButtonDown(window, inButton, inX, inY);
        windows.queueButtonUp(window, inButton, inX, inY);
    }
    // A click at a screen point: queued on the editor window, whose corner is at the host's.
    void clickScreen(int inX, int inY) { click(inX - kHostX, inY - kHostY); }
    void moveScreen(int inX, int inY) { windows.queueMouseMove(window, inX - kHostX, inY - kHostY); }
    // The pointer where the editor saw it last (pop-up menus open there).
    void pointAt(int inX, int inY) {
        windows.queueMouseMove(window, inX, inY);
        windows.pump();
    }

    HeadlessWindowSystem windows;
    AM_Platform::NativeWindow host = 0;
    WindowId window = 0;
    JournalInterface vi;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;
    guirig::StubPane *root = nullptr;
    guirig::StubRootView *rootView = nullptr;
    RecordingControl *control = nullptr;
};

} // namespace aggrig
