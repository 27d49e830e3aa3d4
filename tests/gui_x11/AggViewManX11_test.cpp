// The GUI manager's menus and dialogs on a real X server (CTest starts Xvfb for this program,
// cmake/xvfb.sh). A second connection plays the host and the user: it makes the parent window
// and drives pointer and keyboard through XTEST.

#include "gui/windows/AggViewManRig.h"

#include "platform/X11Windows.h"

// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace aggrig;

namespace {

const char *skipReason() {
    if (const char *reason = std::getenv("KESTREL_XVFB_SKIP"))
        return reason;
    if (!std::getenv("KESTREL_XVFB"))
        return "run through CTest, which starts an Xvfb server for these tests";
    return nullptr;
}

class AggViewManX11 : public ::testing::Test {
  protected:
    static constexpr int kParentX = 100, kParentY = 100;

    void SetUp() override {
        if (const char *reason = skipReason())
            GTEST_SKIP() << reason;
        host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr);
        screen = DefaultScreen(host);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(host, screen);
        parent =
            XCreateWindow(host, RootWindow(host, screen), kParentX, kParentY, 640, 480, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(host, parent);
        XSync(host, False);
        windows = AM_Platform::openX11Windows(nullptr, {});
        ASSERT_NE(windows, nullptr);
        registerStubsOnce();
        window = windows->createChild(AM_Platform::NativeWindow(parent), 600, 400,
                                      &AM_AGG_ViewMan::windowProcedure, nullptr);
        ASSERT_NE(window, 0u);
        viewMan = std::make_unique<AM_AGG_ViewMan>(&vi, nullptr, nullptr, windows.get(), window);
        vi.setViewMan(viewMan.get());
        auto *root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        control = new RecordingControl(viewMan.get(), AM_Rect{100, 80, 60, 40});
        root->addChildControl(control, -1, false);
        root->setEditMode(false);
        settle();
    }
    void TearDown() override {
        viewMan.reset();
        windows.reset();
        if (host) {
            XTestFakeMotionEvent(host, screen, 1900, 1190, CurrentTime); // out of the next test's way
            XDestroyWindow(host, parent);
            XCloseDisplay(host);
        }
    }
    static void registerStubsOnce() { guirig::registerStubControls(); }

    // Everything the server sent before is read and handled.
    void settle() {
        XSync(host, False);
        windows->pointerOnScreen(); // a round trip on the editor's connection
        windows->pump();
    }
    void key(KeySym inKey) {
        const KeyCode code = XKeysymToKeycode(host, inKey);
        XTestFakeKeyEvent(host, code, True, CurrentTime);
        XTestFakeKeyEvent(host, code, False, CurrentTime);
    }
    void type(const char *inText) {
        for (const char *c = inText; *c; ++c)
            key(XStringToKeysym(std::string(1, *c).c_str()));
    }

    Display *host = nullptr;
    int screen = 0;
    Window parent = 0;
    std::unique_ptr<AM_Platform::WindowSystem> windows;
    AM_Platform::WindowId window = 0;
    JournalInterface vi;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;
    RecordingControl *control = nullptr;
};

TEST_F(AggViewManX11, TextTypedIntoEnterTextAndReturnForOk) {
    char buffer[32] = "Cutoff";
    viewMan->openTextEditor(control, 0, buffer, buffer, sizeof buffer, false);
    ASSERT_NE(viewMan->getTextEntryDialog(), nullptr);
    settle();
    type("reso"); // the field's whole text is selected: typing replaces it
    key(XK_Return);
    settle();
    EXPECT_EQ(viewMan->getTextEntryDialog(), nullptr);
    EXPECT_STREQ(buffer, "reso");
    ASSERT_EQ(control->edited.size(), 1u);
    EXPECT_EQ(control->edited[0], "reso");
}

TEST_F(AggViewManX11, SavePresetsOkByReturn) {
    viewMan->openSavePresetDialog(nullptr);
    ASSERT_NE(viewMan->getSavePresetDialog(), nullptr);
    settle();
    type("lead");
    key(XK_Return);
    settle();
    EXPECT_EQ(viewMan->getSavePresetDialog(), nullptr);
    EXPECT_EQ(vi.saves, std::vector<std::string>{"lead"});
}

// Plays the user while the editor's thread runs the menu's loop: on its own connection it waits
// for the menu to be mapped where the pointer is, moves onto the second row and clicks. When no
// menu comes it presses Escape, so the loop ends and the test fails instead of hanging.
void chooseSecondRow(int inMenuX, int inMenuY, std::atomic<bool> &outFound) {
    Display *user = XOpenDisplay(nullptr);
    if (!user)
        return;
    const Window root = DefaultRootWindow(user);
    for (int attempt = 0; attempt < 500 && !outFound; ++attempt) {
        Window rootReturn = 0, parentReturn = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(user, root, &rootReturn, &parentReturn, &children, &count);
        for (unsigned i = 0; i < count && !outFound; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(user, children[i], &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable && attributes.x == inMenuX && attributes.y == inMenuY)
                outFound = true;
        }
        if (children)
            XFree(children);
        if (!outFound)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int rowY =
        inMenuY + static_cast<int>(AM_AGG_PopupMenu::kPadding + AM_AGG_PopupMenu::kRowHeight * 1.5f);
    if (outFound) {
        XTestFakeMotionEvent(user, DefaultScreen(user), inMenuX + 30, rowY, CurrentTime);
        XTestFakeButtonEvent(user, Button1, True, CurrentTime);
        XTestFakeButtonEvent(user, Button1, False, CurrentTime);
    } else {
        const KeyCode escape = XKeysymToKeycode(user, XK_Escape);
        XTestFakeKeyEvent(user, escape, True, CurrentTime);
        XTestFakeKeyEvent(user, escape, False, CurrentTime);
    }
    XSync(user, False);
    XCloseDisplay(user);
}

TEST_F(AggViewManX11, APopupChosenByThePointer) {
    // The pointer over the editor: the menu opens where the editor saw it last.
    XTestFakeMotionEvent(host, screen, kParentX + 200, kParentY + 150, CurrentTime);
    settle();
    const float point[2] = {200, 150};
    viewMan->getMenus().begin(control, point, 7);
    viewMan->getMenus().addItem(0, 0x10005, "First", 0, 0, nullptr);
    viewMan->getMenus().addItem(0, 0x20005, "Second", 0, 0, nullptr);
    viewMan->getMenus().addItem(0, 0x30005, "Third", 0, 0, nullptr);
    std::atomic<bool> found{false};
    std::thread user(chooseSecondRow, kParentX + 200, kParentY + 150, std::ref(found));
    EXPECT_FALSE(viewMan->runPopupMenu(0));
    user.join();
    EXPECT_TRUE(found.load());
    ASSERT_EQ(control->commands.size(), 1u);
    EXPECT_EQ(control->commands[0].menuId, 7);
    EXPECT_EQ(control->commands[0].item, 2);
    EXPECT_EQ(control->commands[0].text, "Second");
}

} // namespace
