// The X11 back end's drop side against a peer written here on plain Xlib (a second connection
// speaking XDND version 5): our type is answered with copy and its data read through the
// selection, another type is refused at enter, and a source that dies mid-way ends the drag.

#include "platform/X11Windows.h"

// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace x11dndtest {

using namespace AM_Platform;

namespace {

// Records the drag side of a window's events. The drop's bytes are copied while the handler runs,
// so the tests need not rely on the event's pointer afterwards.
struct DragRecorder {
    std::vector<WindowEvent> events;
    std::vector<std::string> data;
    static void handle(const WindowEvent &inEvent, void *inUser) {
        auto *self = static_cast<DragRecorder *>(inUser);
        // Filters by the order of the enumeration: types before dragEnter are left out, so the
        // tests can compare whole sequences. A new type placed after dragEnter would turn up in
        // them.
        if (inEvent.type < EventType::dragEnter)
            return;
        self->events.push_back(inEvent);
        // Built from pointer and size, because the data need not end in a zero.
        if (inEvent.type == EventType::drop)
            self->data.emplace_back(inEvent.data, inEvent.dataSize);
    }
    std::vector<EventType> types() const {
        std::vector<EventType> out;
        for (const auto &event : events)
            out.push_back(event.type);
        return out;
    }
};

// A null answer means the test can run. KESTREL_XVFB_SKIP is looked at first, and its text becomes
// the reason shown.
const char *skipReason() {
    if (const char *reason = std::getenv("KESTREL_XVFB_SKIP"))
        return reason;
    if (!std::getenv("KESTREL_XVFB"))
        return "run through CTest, which starts an Xvfb server for these tests";
    return nullptr;
}

// The peer plays both the host that owns the parent window and the source of the drag. Both
// connections live in one thread, so the peer gets an answer only after the test has pumped the
// editor.
class X11Drops : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here leaves out the test body, but TearDown still runs, which is why it checks
        // peer for null.
        if (const char *reason = skipReason())
            GTEST_SKIP() << reason;
        peer = XOpenDisplay(nullptr);
        ASSERT_NE(peer, nullptr);
        const int screen = DefaultScreen(peer);
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving the window. The tests count on its origin being at
        // 100, 100 on the screen.
        attributes.override_redirect = True;
        parent = XCreateWindow(peer, RootWindow(peer, screen), 100, 100, 400, 300, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(peer, parent);
        source = XCreateSimpleWindow(peer, RootWindow(peer, screen), 0, 0, 10, 10, 0, 0, 0);
        // The editor names the parent on another connection, and the server keeps no order between
        // connections. Without this round trip the parent might not exist there yet.
        XSync(peer, False);
        editor = openX11Windows(nullptr, [](const char *) {});
        ASSERT_NE(editor, nullptr);
        child = editor->createChild(parent, 300, 200, &DragRecorder::handle, &recorder);
        ASSERT_NE(child, 0u);
        ASSERT_TRUE(editor->acceptDrops(child, "KESTREL_TEST_TYPE"));
        target = Window(editor->nativeId(child));
        // Atoms belong to the server, not to a connection, so this is the same number the editor
        // gets for that name.
        type = XInternAtom(peer, "KESTREL_TEST_TYPE", False);
    }
    void TearDown() override {
        // The editor goes first: closing the peer's connection destroys the parent, and the
        // editor's child window with it.
        editor.reset();
        if (peer)
            XCloseDisplay(peer);
    }
    Atom atom(const char *inName) { return XInternAtom(peer, inName, False); }
    // Sends one XDND message in the name of the current source, whose window stands in the first
    // item. The fourth item stays zero.
    void send(const char *inMessage, long inL1, long inL2, long inL4 = 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(inMessage);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(source);
        event.xclient.data.l[1] = inL1;
        event.xclient.data.l[2] = inL2;
        event.xclient.data.l[4] = inL4;
        // With an empty event mask the server delivers the event to the client that created the
        // window, here the editor's connection.
        XSendEvent(peer, target, False, NoEventMask, &event);
        XSync(peer, False);
    }
    // The order matters: first the server takes in what the peer sent, then the round trip brings
    // the resulting events into the editor's queue, and then pump handles them.
    void settle() {
        XSync(peer, False);
        editor->pointerOnScreen(); // a round trip on the editor's connection
        editor->pump();
    }
    // The peer's next event that the test accepts, the editor pumped in between.
    bool waitForPeer(const std::function<bool(const XEvent &)> &inWanted, XEvent &outEvent) {
        // The bound makes a missing answer a failed test instead of a hang. Events that are not
        // wanted are dropped on the way, so waits must come in the order in which the messages are
        // expected.
        for (int round = 0; round < 20; ++round) {
            settle();
            while (XPending(peer) > 0) {
                XNextEvent(peer, &outEvent);
                if (inWanted(outEvent))
                    return true;
            }
        }
        return false;
    }
    bool waitForMessage(const char *inMessage, XEvent &outEvent) {
        const Atom wanted = atom(inMessage);
        return waitForPeer(
            [&](const XEvent &e) { return e.type == ClientMessage && e.xclient.message_type == wanted; },
            outEvent);
    }

    Display *peer = nullptr;
    Window parent = 0, source = 0, target = 0;
    Atom type = 0;
    std::unique_ptr<WindowSystem> editor;
    WindowId child = 0;
    // A member and not a local of the test, so that it still stands when TearDown closes the
    // editor's windows.
    DragRecorder recorder;
};

TEST_F(X11Drops, OurTypeIsAnsweredWithCopyAndItsDataReadThroughTheSelection) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *aware = nullptr;
    // Format 32 data comes back from Xlib as an array of long, whatever the size of long. Atom has
    // that size too, so the cast below reads the one item correctly.
    ASSERT_EQ(XGetWindowProperty(peer, target, atom("XdndAware"), 0, 1, False, XA_ATOM, &actual, &format,
                                 &count, &after, &aware),
              Success);
    ASSERT_NE(aware, nullptr);
    EXPECT_EQ(*reinterpret_cast<Atom *>(aware), 5u);
    XFree(aware);

    // The protocol version sits in the top byte. The lowest bit is clear, which says that the
    // offered types stand in the message itself and not in a property of the source.
    send("XdndEnter", 5L << 24, long(type));
    // The position is in screen coordinates, x in the upper 16 bits and y in the lower: 120, 130
    // less the window's origin 100, 100 gives the 20, 30 checked at the end.
    send("XdndPosition", 0, (120L << 16) | 130L, long(atom("XdndActionCopy")));
    XEvent status{};
    ASSERT_TRUE(waitForMessage("XdndStatus", status));
    EXPECT_EQ(Window(status.xclient.data.l[0]), target);
    EXPECT_EQ(status.xclient.data.l[1] & 1, 1);
    EXPECT_EQ(Atom(status.xclient.data.l[4]), atom("XdndActionCopy"));

    // The source must own the selection before the drop is sent: the editor asks for the data in
    // answer to the drop, and the server passes that request to the owner.
    XSetSelectionOwner(peer, atom("XdndSelection"), source, CurrentTime);
    send("XdndDrop", 0, CurrentTime);
    XEvent request{};
    ASSERT_TRUE(waitForPeer([](const XEvent &e) { return e.type == SelectionRequest; }, request));
    EXPECT_EQ(request.xselectionrequest.target, type);
    const char block[] = "TKA_PATCH_LIST\n/a\n/b"; // no zero: the record's size says where it ends
    // The data must be in the property before the notify goes out, since the notify tells the
    // requestor that it can read it. Property and requestor are those named in the request.
    XChangeProperty(peer, request.xselectionrequest.requestor, request.xselectionrequest.property, type, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(block), int(std::strlen(block)));
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request.xselectionrequest.requestor;
    notify.xselection.selection = request.xselectionrequest.selection;
    notify.xselection.target = type;
    notify.xselection.property = request.xselectionrequest.property;
    XSendEvent(peer, request.xselectionrequest.requestor, False, NoEventMask, &notify);
    XEvent finished{};
    ASSERT_TRUE(waitForMessage("XdndFinished", finished));
    EXPECT_EQ(finished.xclient.data.l[1] & 1, 1);
    EXPECT_EQ(Atom(finished.xclient.data.l[2]), atom("XdndActionCopy"));

    EXPECT_EQ(recorder.types(),
              (std::vector<EventType>{EventType::dragEnter, EventType::dragOver, EventType::drop}));
    EXPECT_TRUE(recorder.events[0].offersType);
    EXPECT_EQ(recorder.events[1].x, 20);
    EXPECT_EQ(recorder.events[1].y, 30);
    ASSERT_EQ(recorder.data.size(), 1u);
    EXPECT_EQ(recorder.data[0], block);
}

// A refused drag shows the window a single dragEnter without offersType: neither the position nor
// the drop is passed on. The source still gets its status and its finish, both with the accept bit
// clear, so it is not left waiting.
TEST_F(X11Drops, AnotherTypeIsRefusedAtEnterAndItsDropFinishesEmpty) {
    send("XdndEnter", 5L << 24, long(atom("text/uri-list")));
    send("XdndPosition", 0, (120L << 16) | 130L, long(atom("XdndActionCopy")));
    XEvent status{};
    ASSERT_TRUE(waitForMessage("XdndStatus", status));
    EXPECT_EQ(status.xclient.data.l[1] & 1, 0);
    EXPECT_EQ(status.xclient.data.l[4], 0);
    send("XdndDrop", 0, CurrentTime);
    XEvent finished{};
    ASSERT_TRUE(waitForMessage("XdndFinished", finished));
    EXPECT_EQ(finished.xclient.data.l[1] & 1, 0);
    ASSERT_EQ(recorder.types(), std::vector<EventType>{EventType::dragEnter});
    EXPECT_FALSE(recorder.events[0].offersType);
}

TEST_F(X11Drops, ASourceThatDiesMidwayEndsTheDragWithALeave) {
    send("XdndEnter", 5L << 24, long(type));
    send("XdndPosition", 0, (120L << 16) | 130L, long(atom("XdndActionCopy")));
    XEvent status{};
    ASSERT_TRUE(waitForMessage("XdndStatus", status));
    // No leave message is sent, so the editor has to find out by itself that the source is gone.
    // The next settle first syncs the peer, so the window is destroyed on the server before the
    // editor looks.
    XDestroyWindow(peer, source);
    settle();
    settle();
    EXPECT_EQ(recorder.types(),
              (std::vector<EventType>{EventType::dragEnter, EventType::dragOver, EventType::dragLeave}));
    // The window takes the next drag as usual.
    source = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 10, 10, 0, 0, 0);
    send("XdndEnter", 5L << 24, long(type));
    send("XdndPosition", 0, (110L << 16) | 110L, long(atom("XdndActionCopy")));
    ASSERT_TRUE(waitForMessage("XdndStatus", status));
    EXPECT_EQ(status.xclient.data.l[1] & 1, 1);
}

} // namespace

} // namespace x11dndtest
