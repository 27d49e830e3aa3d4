// The X11 back end against a real X server: CTest starts Xvfb for this program (cmake/xvfb.sh).
// A second connection plays the host: it makes the parent windows, reads properties and images
// back, and drives pointer and keyboard through XTEST.

#include "platform/X11Windows.h"

// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace AM_Platform;

namespace {

// Keeps a window's events in the order of their arrival. ofType hands out copies, so a test can
// clear events and still use an earlier result.
struct Recorder {
    std::vector<WindowEvent> events;
    static void handle(const WindowEvent &inEvent, void *inUser) {
        static_cast<Recorder *>(inUser)->events.push_back(inEvent);
    }
    std::vector<WindowEvent> ofType(EventType inType) const {
        std::vector<WindowEvent> out;
        for (const auto &event : events)
            if (event.type == inType)
                out.push_back(event);
        return out;
    }
};

// A null answer means the tests can run. The skip variable is looked at before the other, so it
// wins when both are set.
const char *skipReason() {
    if (const char *reason = std::getenv("KESTREL_XVFB_SKIP"))
        return reason;
    if (!std::getenv("KESTREL_XVFB"))
        return "run through CTest, which starts an Xvfb server for these tests";
    return nullptr;
}

// Two connections to one server in one thread: host acts as the program around the editor and as
// the user's hands, editor is the back end under test. Neither sees what the other did until the
// server has processed it, hence the syncs and round trips throughout. The editor's log lines
// gather in lines, where an empty list means that nothing was complained about.
class X11Windows : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char *reason = skipReason())
            GTEST_SKIP() << reason;
        host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr);
        screen = DefaultScreen(host);
        // The parent's origin at 100, 100 is the offset in the tests below: a child at its corner
        // sees the screen point 110, 120 as 10, 20.
        parent = makeTopLevel(100, 100, 640, 480);
        editor = openX11Windows(nullptr, [this](const char *inLine) { lines.emplace_back(inLine); });
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        // The editor closes while the parent window still exists, and while lines, which its log
        // function writes to, is still there. After a skip both pointers are null, so this must
        // work without a connection.
        editor.reset();
        if (host) {
            XTestFakeMotionEvent(host, screen, 1900, 1190, CurrentTime); // out of the next test's way
            XCloseDisplay(host);
        }
    }

    Window makeTopLevel(int inX, int inY, int inWidth, int inHeight) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True; // placed exactly where asked
        attributes.background_pixel = BlackPixel(host, screen);
        const Window window = XCreateWindow(host, RootWindow(host, screen), inX, inY, unsigned(inWidth),
                                            unsigned(inHeight), 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(host, window);
        // The window must exist on the server before its number is used on the editor's
        // connection.
        XSync(host, False);
        return window;
    }

    // A round trip on the editor's connection: every event the server sent before is then read.
    void settle() {
        // The host's buffered requests have to reach the server first, or the round trip would
        // come back without the events they cause. pump then handles what was read.
        XSync(host, False);
        editor->pointerOnScreen();
        editor->pump();
    }

    // Takes screen coordinates. The requests may stay in the host's buffer, so nothing is sure to
    // have happened until the caller syncs or settles.
    void click(int inX, int inY, unsigned inButton) {
        XTestFakeMotionEvent(host, screen, inX, inY, CurrentTime);
        XTestFakeButtonEvent(host, inButton, True, CurrentTime);
        XTestFakeButtonEvent(host, inButton, False, CurrentTime);
    }

    // A key code without symbols (0: none), for a test to give symbols of its own for a while.
    int spareKeyCode() {
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes(host, &first, &last);
        // The server answers with one row of perCode symbols for each key code, so the row of a
        // code starts at (code - first) * perCode. A code counts as spare if its whole row is
        // empty.
        KeySym *map = XGetKeyboardMapping(host, KeyCode(first), last - first + 1, &perCode);
        int spare = 0;
        // Searched from the top down, and the first empty row ends the loop.
        for (int code = last; code >= first && !spare; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(code - first) * perCode + i] == NoSymbol;
            if (empty)
                spare = code;
        }
        XFree(map);
        return spare;
    }

    // Press and release of one key by its code. As with click, the caller has to sync before
    // looking at the result.
    void tapKey(unsigned inCode) {
        XTestFakeKeyEvent(host, inCode, True, CurrentTime);
        XTestFakeKeyEvent(host, inCode, False, CurrentTime);
    }

    std::vector<std::string> linesWith(const std::string &inText) const {
        std::vector<std::string> found;
        for (const auto &line : lines)
            if (line.find(inText) != std::string::npos)
                found.push_back(line);
        return found;
    }

    Display *host = nullptr;
    int screen = 0;
    Window parent = 0;
    std::unique_ptr<WindowSystem> editor;
    std::vector<std::string> lines;
};

TEST_F(X11Windows, AChildOfAPlainParentIsEmbeddedAndGetsClickWheelAndText) {
    Recorder recorder;
    const WindowId child = editor->createChild(parent, 300, 200, &Recorder::handle, &recorder);
    ASSERT_NE(child, 0u);
    const Window native = Window(editor->nativeId(child));

    // _XEMBED_INFO: version 0, mapped.
    const Atom embedInfo = XInternAtom(host, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Asks for two 32-bit items of whatever type, so that a wrong type is reported by the check
    // below and not as an empty answer. Format 32 data is an array of long in memory, even where
    // long has 64 bits, hence the casts.
    ASSERT_EQ(XGetWindowProperty(host, native, embedInfo, 0, 2, False, AnyPropertyType, &type, &format,
                                 &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, embedInfo);
    EXPECT_EQ(format, 32);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reinterpret_cast<long *>(data)[0], 0);
    EXPECT_EQ(reinterpret_cast<long *>(data)[1], 1);
    XFree(data);
    Window root = 0, theParent = 0, *children = nullptr;
    unsigned childCount = 0;
    // The child has to sit directly in the host's window. The list of children can come back null,
    // and XFree is then left out.
    XQueryTree(host, native, &root, &theParent, &children, &childCount);
    if (children)
        XFree(children);
    EXPECT_EQ(theParent, parent);

    settle(); // the first exposure
    EXPECT_FALSE(recorder.ofType(EventType::paint).empty());
    recorder.events.clear();
    // The server sends key events to the window with the input focus. The window has been settled
    // before, because X refuses the focus to a window that is not yet viewable.
    ASSERT_TRUE(editor->focus(child));

    click(100 + 10, 100 + 20, Button1);
    // X has no wheel events: a wheel step is a press and release of button 4 (up) or 5 (down). The
    // checks below want one wheel record per step, the release adding none, and no button records
    // for them.
    XTestFakeButtonEvent(host, Button4, True, CurrentTime);
    XTestFakeButtonEvent(host, Button4, False, CurrentTime);
    XTestFakeButtonEvent(host, Button5, True, CurrentTime);
    XTestFakeButtonEvent(host, Button5, False, CurrentTime);
    const KeyCode a = XKeysymToKeycode(host, XK_a);
    XTestFakeKeyEvent(host, a, True, CurrentTime);
    XTestFakeKeyEvent(host, a, False, CurrentTime);
    settle();

    const auto downs = recorder.ofType(EventType::buttonDown);
    const auto ups = recorder.ofType(EventType::buttonUp);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(downs[0].button, MouseButton::left);
    EXPECT_EQ(downs[0].x, 10);
    EXPECT_EQ(downs[0].y, 20);
    // The left button sets no bit in the modifier word while the buttons are not swapped.
    EXPECT_EQ(downs[0].modifiers, 0u);
    EXPECT_LE(downs[0].timeMs, ups[0].timeMs);
    const auto wheels = recorder.ofType(EventType::wheel);
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0].wheel, 1);
    EXPECT_EQ(wheels[1].wheel, -1);
    const auto keys = recorder.ofType(EventType::keyDown);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].virtualKey, kVkA);
    EXPECT_STREQ(keys[0].text, "a");
    // The text after the check is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A symbol outside the key list has the virtual key 0, but its text must still arrive: U+00E9 is
// the two bytes C3 A9 in UTF-8.
TEST_F(X11Windows, TypedEAcuteArrivesAsTwoUtf8Bytes) {
    Recorder recorder;
    const WindowId child = editor->createChild(parent, 100, 100, &Recorder::handle, &recorder);
    settle();
    ASSERT_TRUE(editor->focus(child));
    // A spare key code gets the symbol for the test's length.
    const int spare = spareKeyCode();
    // Code 0 means that the keyboard map has no free row, and then the test cannot be made.
    ASSERT_NE(spare, 0);
    KeySym eacute = XK_eacute;
    XChangeKeyboardMapping(host, spare, 1, &eacute, 1);
    XSync(host, False);
    settle(); // the mapping change reaches the editor's connection first
    XTestFakeKeyEvent(host, unsigned(spare), True, CurrentTime);
    XTestFakeKeyEvent(host, unsigned(spare), False, CurrentTime);
    settle();
    // The keyboard map belongs to the server and outlives this connection, so the key is emptied
    // again for the tests that follow.
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(host, spare, 1, &none, 1);
    XSync(host, False);

    const auto keys = recorder.ofType(EventType::keyDown);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].virtualKey, 0);
    EXPECT_STREQ(keys[0].text, "\xC3\xA9");
}

TEST_F(X11Windows, LayoutAndKeypadDigitsArriveAsTheirDigits) {
    Recorder recorder;
    const WindowId child = editor->createChild(parent, 100, 100, &Recorder::handle, &recorder);
    settle();
    ASSERT_TRUE(editor->focus(child));
    // A French top-row key (digit on the shifted level) and a keypad key (digit with Num Lock).
    const int layoutKey = spareKeyCode();
    ASSERT_NE(layoutKey, 0);
    KeySym french[2] = {XK_ampersand, XK_1};
    XChangeKeyboardMapping(host, layoutKey, 2, french, 1);
    // The first code has its symbols by now, and requests on one connection are handled in order,
    // so this search finds a different code.
    const int keypadKey = spareKeyCode();
    ASSERT_NE(keypadKey, 0);
    KeySym keypad[2] = {XK_KP_End, XK_KP_1};
    XChangeKeyboardMapping(host, keypadKey, 2, keypad, 1);
    const unsigned numLock = XKeysymToKeycode(host, XK_Num_Lock);
    ASSERT_NE(numLock, 0u);
    XSync(host, False);
    settle(); // the mapping change reaches the editor's connection first
    tapKey(unsigned(layoutKey));
    tapKey(unsigned(keypadKey)); // Num Lock off: End
    // The lock is a state of the server. It is switched on for one tap and off again below, or
    // later tests would start with Num Lock set.
    tapKey(numLock);
    tapKey(unsigned(keypadKey));
    tapKey(numLock);
    settle();
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(host, layoutKey, 2, none, 1);
    XChangeKeyboardMapping(host, keypadKey, 2, none, 1);
    XSync(host, False);

    std::vector<std::pair<int32_t, std::string>> keys;
    for (const WindowEvent &event : recorder.ofType(EventType::keyDown))
        keys.emplace_back(event.virtualKey, event.text);
    // The five presses in order: the French key types "&" but takes '1' from its shifted symbol;
    // the keypad key is End, without number or text; Num Lock itself arrives as a press with
    // neither; the keypad key now gives '1' as both; Num Lock again.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {'1', "&"}, {0, ""}, {0, ""}, {'1', "1"}, {0, ""}};
    EXPECT_EQ(keys, expected);
}

TEST_F(X11Windows, QueuedMovesComeOutAsTheNewestOne) {
    Recorder recorder;
    editor->createChild(parent, 300, 200, &Recorder::handle, &recorder);
    settle();
    recorder.events.clear();
    // Twenty different positions with no pump in between. The last is 100 + 20, 100 + 40, which is
    // 20, 40 inside the child.
    for (int step = 1; step <= 20; ++step)
        XTestFakeMotionEvent(host, screen, 100 + step, 100 + 2 * step, CurrentTime);
    XSync(host, False);
    // The round trip has to come before pump, so that the moves are waiting together in the queue.
    // Moves that arrived one pump at a time would rightly give more than one record.
    editor->pointerOnScreen();
    editor->pump();
    const auto moves = recorder.ofType(EventType::mouseMove);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, 20);
    EXPECT_EQ(moves[0].y, 40);
}

TEST_F(X11Windows, APopupGrabsThePointerAndAClickOutsideClosesIt) {
    Recorder recorder, menu;
    const WindowId child = editor->createChild(parent, 300, 200, &Recorder::handle, &recorder);
    // The popup's rectangle is in screen coordinates, unlike the child's size: the click at 310,
    // 310 below reaches it as 10, 10.
    const WindowId popup = editor->createPopup(child, {300, 300, 100, 80}, &Recorder::handle, &menu);
    ASSERT_NE(popup, 0u);
    ASSERT_TRUE(editor->show(popup, true));
    settle();
    // The pointer is held: another client cannot take it.
    EXPECT_EQ(XGrabPointer(host, parent, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              AlreadyGrabbed);
    click(300 + 10, 300 + 10, Button1); // inside: the popup's
    settle();
    ASSERT_EQ(menu.ofType(EventType::buttonDown).size(), 1u);
    EXPECT_EQ(menu.ofType(EventType::buttonDown)[0].x, 10);
    EXPECT_TRUE(editor->exists(popup));

    // 150, 150 lies inside the child, which covers 100 to 400 by 100 to 300, so a press passed on
    // after closing the popup would show up in recorder.
    click(100 + 50, 100 + 50, Button1); // over the editor, outside the popup
    settle();
    EXPECT_FALSE(editor->exists(popup));
    EXPECT_EQ(menu.events.back().type, EventType::destroy);
    EXPECT_TRUE(recorder.ofType(EventType::buttonDown).empty()); // the closing press goes nowhere
    EXPECT_EQ(XGrabPointer(host, parent, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              GrabSuccess);
    // The check above succeeded in taking the pointer for the host, so it has to be given back.
    XUngrabPointer(host, CurrentTime);
    XSync(host, False);
}

// The press that closes the popup is already waiting when runModal starts. The loop has to handle
// it and then notice that its own window is gone, instead of waiting for another event.
TEST_F(X11Windows, AModalLoopOverAPopupEndsWithTheClickThatClosesIt) {
    Recorder recorder, menu;
    const WindowId child = editor->createChild(parent, 300, 200, &Recorder::handle, &recorder);
    const WindowId popup = editor->createPopup(child, {300, 300, 100, 80}, &Recorder::handle, &menu);
    editor->show(popup, true);
    settle();
    click(20, 20, Button1); // far outside; the events are on their way before the loop starts
    XSync(host, False);
    EXPECT_EQ(editor->runModal(popup), ModalResult::closed);
    EXPECT_FALSE(editor->exists(popup));
}

// A window whose second timer record destroys the dialog it was given.
struct TimerCloser {
    WindowSystem *system = nullptr;
    WindowId dialog = 0;
    int ticks = 0;
    static void handle(const WindowEvent &inEvent, void *inUser) {
        auto *self = static_cast<TimerCloser *>(inUser);
        // Other event types do not advance the count. Comparing with exactly 2 makes destroy
        // happen once, even if more timer records should follow.
        if (inEvent.type == EventType::timer && ++self->ticks == 2)
            self->system->destroy(self->dialog);
    }
};

// Nothing is sent from the host here, so a loop that waited for the server alone would hang. It
// must also wake for the child's timer, whose second record destroys the dialog and so ends the
// loop.
TEST_F(X11Windows, AModalLoopWithNothingToReadWakesForTheTimers) {
    TimerCloser closer;
    closer.system = editor.get();
    const WindowId child = editor->createChild(parent, 300, 200, &TimerCloser::handle, &closer);
    // No user pointer is needed for the dialog: handle uses it on timer events alone, and the
    // timer is set on the child.
    closer.dialog = editor->createDialog(child, {400, 300, 100, 50}, "Timer", &TimerCloser::handle, nullptr);
    ASSERT_TRUE(editor->setTimer(child, 20));
    EXPECT_EQ(editor->runModal(closer.dialog), ModalResult::closed);
    // Exactly two: the loop ends with the dialog and does not wait for a third tick.
    EXPECT_EQ(closer.ticks, 2);
    editor->setTimer(child, 0);
}

TEST_F(X11Windows, ADialogIsATransientTopLevelThatAsksToClose) {
    Recorder recorder, dialogEvents;
    const WindowId child = editor->createChild(parent, 300, 200, &Recorder::handle, &recorder);
    const WindowId dialog =
        editor->createDialog(child, {400, 300, 279, 388}, "Save Preset", &Recorder::handle, &dialogEvents);
    ASSERT_NE(dialog, 0u);
    editor->show(dialog, true);
    settle();
    const Window native = Window(editor->nativeId(dialog));
    Window transientFor = 0;
    // The hint has to name the host's top-level window and not the embedded child, because window
    // managers deal with top-level windows.
    ASSERT_TRUE(XGetTransientForHint(host, native, &transientFor));
    EXPECT_EQ(transientFor, parent);
    char *name = nullptr;
    ASSERT_TRUE(XFetchName(host, native, &name));
    EXPECT_STREQ(name, "Save Preset");
    XFree(name);
    Atom *protocols = nullptr;
    int protocolCount = 0;
    const Atom deleteWindow = XInternAtom(host, "WM_DELETE_WINDOW", False);
    ASSERT_TRUE(XGetWMProtocols(host, native, &protocols, &protocolCount));
    ASSERT_EQ(protocolCount, 1);
    EXPECT_EQ(protocols[0], deleteWindow);
    XFree(protocols);

    // What a window manager sends for the frame's close box.
    XEvent message{};
    // A WM_PROTOCOLS message carries the wanted protocol in its first item. Sent with an empty
    // event mask, it goes to the client that created the window.
    message.xclient.type = ClientMessage;
    message.xclient.window = native;
    message.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(deleteWindow);
    XSendEvent(host, native, False, NoEventMask, &message);
    settle();
    // The close box is a request: the dialog's handler hears of it, and the window stays until
    // someone destroys it.
    EXPECT_EQ(dialogEvents.ofType(EventType::closeRequest).size(), 1u);
    EXPECT_TRUE(editor->exists(dialog));

    // Closing the editor's window takes its dialog first.
    editor->destroy(child);
    EXPECT_FALSE(editor->exists(dialog));
    // Both windows get a destroy event, the dialog too although destroy was called for its owner,
    // and nothing comes after it.
    EXPECT_EQ(dialogEvents.events.back().type, EventType::destroy);
    EXPECT_EQ(recorder.events.back().type, EventType::destroy);
}

// Writes random pixels through the editor, reads the window back on the host's connection and
// compares pixel by pixel. The second blit covers just a part, so the check also shows that
// nothing outside that rectangle was touched.
TEST_F(X11Windows, ABlitReadsBackAsTheSurfaceConvertedToTheVisual) {
    Recorder recorder;
    constexpr int width = 257, height = 131; // odd sides
    const WindowId child = editor->createChild(parent, width, height, &Recorder::handle, &recorder);
    settle();
    std::vector<uint8_t> surface(size_t(width) * height * 4);
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 random(60);
    for (auto &byte : surface)
        byte = uint8_t(random());
    editor->blit(child, {surface.data(), width, height, width * 4}, {0, 0, width, height});
    // A second surface over a part of it.
    std::vector<uint8_t> patch(surface.size());
    for (auto &byte : patch)
        byte = uint8_t(random());
    // The rectangle means the same place in the surface and in the window: columns 31 to 130 and
    // rows 17 to 66 come from those columns and rows of patch, not from its corner.
    const DeviceRect part{31, 17, 100, 50};
    editor->blit(child, {patch.data(), width, height, width * 4}, part);
    // The blits are on the editor's connection and the read is on the host's. The round trip makes
    // sure that the server has drawn before it is asked for the image.
    editor->pointerOnScreen();

    XImage *image = XGetImage(host, Window(editor->nativeId(child)), 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    Visual *visual = DefaultVisual(host, screen);
    // Moves a byte to where the visual keeps that colour: with a mask of 0xFF0000 the shift is 16,
    // and 0xAB becomes 0xAB0000. The mask must have a bit set, or the loop would not end.
    auto channel = [](uint8_t inByte, unsigned long inMask) {
        int shift = 0;
        while (!((inMask >> shift) & 1))
            ++shift;
        return (unsigned long)(inByte) << shift; // 8-bit masks on this server's visual
    };
    // Pixels can have bits that belong to no colour. Their content is not defined, so they are
    // masked out before comparing.
    const unsigned long all = visual->red_mask | visual->green_mask | visual->blue_mask;
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inPart =
                x >= part.x && x < part.x + part.width && y >= part.y && y < part.y + part.height;
            // The surface holds red, green and blue in this order, and a fourth byte that has no
            // part in the comparison.
            const uint8_t *p = &(inPart ? patch : surface)[(size_t(y) * width + size_t(x)) * 4];
            const unsigned long want = channel(p[0], visual->red_mask) | channel(p[1], visual->green_mask) |
                                       channel(p[2], visual->blue_mask);
            // Wrong pixels are counted, so a broken conversion gives one failure and not up to
            // 33667 of them.
            wrong += (XGetPixel(image, x, y) & all) != want ? 1 : 0;
        }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
}

// A host may take its window down before it closes the editor. Xlib's default handler would end
// the process at the first error; here the errors give one log line, and the child is reported as
// destroyed.
TEST_F(X11Windows, TheParentDestroyedFirstLogsOneLineAndTheProcessLivesOn) {
    Recorder recorder;
    const Window doomed = makeTopLevel(50, 50, 200, 200);
    const WindowId child = editor->createChild(doomed, 100, 100, &Recorder::handle, &recorder);
    ASSERT_NE(child, 0u);
    settle();
    // Destroying a window destroys its children on the server too, so the editor's child is gone
    // without a call on the editor's side.
    XDestroyWindow(host, doomed);
    XSync(host, False);
    // The editor does not know yet and keeps drawing; the server answers with errors.
    const std::vector<uint8_t> surface(100 * 100 * 4, 200);
    editor->blit(child, {surface.data(), 100, 100, 400}, {0, 0, 100, 100});
    editor->blit(child, {surface.data(), 100, 100, 400}, {0, 0, 50, 50});
    // Errors arrive later than the requests that caused them. The round trip brings them in
    // together with the news of the child's end, and pump then passes that on.
    editor->pointerOnScreen();
    editor->pump();
    // Two blits went to the dead window, yet the log must not fill up with a line for each.
    EXPECT_EQ(linesWith("X error").size(), 1u);
    EXPECT_FALSE(editor->exists(child));
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events.back().type, EventType::destroy);
    // The number of a window that is gone is answered with false, so a caller may still try to
    // destroy it.
    EXPECT_FALSE(editor->destroy(child));
}

// Xlib takes a plain function as its error handler, with no user pointer, so the count has to be
// global.
int gForeignErrors = 0;
int countForeignError(Display *, XErrorEvent *) {
    ++gForeignErrors;
    return 0;
}

TEST_F(X11Windows, ErrorsOfOtherConnectionsGoToTheHandlerThatWasThere) {
    // The fixture's connection goes first, so that the handler set next is the one in place when
    // the back end opens again.
    editor.reset();
    const XErrorHandler original = XSetErrorHandler(countForeignError);
    gForeignErrors = 0;
    editor = openX11Windows(nullptr, [this](const char *inLine) { lines.emplace_back(inLine); });
    // With a second connection open, closing the first must not yet take the back end's handler
    // away. It also runs with an empty log function.
    auto second = openX11Windows(nullptr, {});
    XMapWindow(host, Window(0x7FFFFFF0)); // no such window, on the host's connection
    // Xlib calls the handler when it reads the server's answer, which happens during this sync at
    // the latest.
    XSync(host, False);
    EXPECT_EQ(gForeignErrors, 1);
    EXPECT_TRUE(lines.empty());
    editor.reset();
    second.reset();
    // The last connection gone, the handler before ours is back.
    EXPECT_EQ(XSetErrorHandler(original), countForeignError);
}

TEST_F(X11Windows, AThirtyTwoBitParentStillGetsItsChild) {
    XVisualInfo info{};
    if (!XMatchVisualInfo(host, screen, 32, TrueColor, &info))
        GTEST_SKIP() << "this server has no 32-bit visual";
    // A window with another depth than its parent needs a colormap and a border pixel of its own.
    // With the defaults, which are taken from the parent, the server would refuse it with a
    // BadMatch error.
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(host, RootWindow(host, screen), info.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    attributes.override_redirect = True;
    const Window argb =
        XCreateWindow(host, RootWindow(host, screen), 700, 100, 320, 240, 0, 32, InputOutput, info.visual,
                      CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(host, argb);
    XSync(host, False);
    Recorder recorder;
    const WindowId child = editor->createChild(argb, 200, 100, &Recorder::handle, &recorder);
    ASSERT_NE(child, 0u);
    settle();
    EXPECT_TRUE(lines.empty()) << lines.front();
    XWindowAttributes childAttributes{};
    ASSERT_TRUE(XGetWindowAttributes(host, Window(editor->nativeId(child)), &childAttributes));
    // The child has the screen's default depth and does not take over the parent's 32 bits. The
    // empty log shows that the server accepted the mix.
    EXPECT_EQ(childAttributes.depth, DefaultDepth(host, screen));
    // Viewable means that the window and its ancestors are mapped, so the child has really been
    // shown.
    EXPECT_EQ(childAttributes.map_state, IsViewable);
    editor->destroy(child);
    XDestroyWindow(host, argb);
    XFreeColormap(host, attributes.colormap);
}

TEST_F(X11Windows, BadParentsAndDisplaysFailWithOneLogLine) {
    Recorder recorder;
    // Made and destroyed so that the number is well formed but names nothing. The sync makes sure
    // that it is gone before the editor asks.
    const Window gone = makeTopLevel(0, 0, 10, 10);
    XDestroyWindow(host, gone);
    XSync(host, False);
    EXPECT_EQ(editor->createChild(gone, 100, 100, &Recorder::handle, &recorder), 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("is not a window"), std::string::npos);

    // A list of its own, because lines already holds the message about the parent.
    std::vector<std::string> openLines;
    EXPECT_EQ(
        openX11Windows("localhost:99999.0", [&](const char *inLine) { openLines.emplace_back(inLine); }),
        nullptr);
    ASSERT_EQ(openLines.size(), 1u);
    EXPECT_EQ(openLines[0], "window: cannot open the X display \"localhost:99999.0\"");
}

// A width of 0 becomes 1, as X refuses windows without a size, and a height of 20000 becomes
// 16384. The editor's own answer and the server's must agree.
TEST_F(X11Windows, SizesAreClampedOnTheServerToo) {
    Recorder recorder;
    const WindowId child = editor->createChild(parent, 0, 20000, &Recorder::handle, &recorder);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(editor->geometry(child).width, 1);
    EXPECT_EQ(editor->geometry(child).height, 16384);
    settle();
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, Window(editor->nativeId(child)), &attributes);
    EXPECT_EQ(attributes.width, 1);
    EXPECT_EQ(attributes.height, 16384);
}

TEST_F(X11Windows, TheConnectionsDescriptorAndInputStateAnswer) {
    EXPECT_GE(editor->descriptor(), 0);
    EXPECT_EQ(editor->dialogFrameSize(), 0);
    EXPECT_FALSE(editor->buttonsSwapped());
    XTestFakeMotionEvent(host, screen, 123, 45, CurrentTime);
    XSync(host, False);
    // The state is asked for directly, with no pump before it, so these answers do not depend on
    // events having been handled.
    EXPECT_EQ(editor->pointerOnScreen().x, 123);
    EXPECT_EQ(editor->pointerOnScreen().y, 45);
    const KeyCode shift = XKeysymToKeycode(host, XK_Shift_L);
    XTestFakeKeyEvent(host, shift, True, CurrentTime);
    XTestFakeButtonEvent(host, Button3, True, CurrentTime);
    XSync(host, False);
    // Shift gives 1 and the right button 2, together 3. The press lies outside the parent window,
    // so the state is that of the whole server and not of one window.
    EXPECT_EQ(editor->modifiers(), kModShift | kModSecondaryButton);
    EXPECT_EQ(editor->buttons(), uint32_t(kButtonRight));
    // Keys and buttons held through XTEST are let go again, both for the check below and so that
    // the next test starts with nothing pressed.
    XTestFakeButtonEvent(host, Button3, False, CurrentTime);
    XTestFakeKeyEvent(host, shift, False, CurrentTime);
    XSync(host, False);
    EXPECT_EQ(editor->modifiers(), 0u);
    // The clock may stand still between two calls, but it must not run backwards.
    const uint64_t before = editor->nowMs();
    EXPECT_GE(editor->nowMs(), before);
}

} // namespace
