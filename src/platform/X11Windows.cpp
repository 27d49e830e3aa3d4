/*
 * Opens and runs one Xlib connection: creates child, popup and dialog windows, shows, moves and
 * resizes them, grabs input and sends pixels to them. Each window lives twice under one WindowId,
 * as a portable Record and as a Native in myNatives holding the X resources, and the two are made
 * and dropped together. Xlib's errors arrive through process-wide handlers, which find the owning
 * connection by its Display; that connection counts them, and an ErrorTrap compares the count
 * before and after a request to learn whether it failed. Once a connection is marked lost, the
 * window operations return early rather than send requests.
 */
#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/X11Connection.h"

namespace AM_Platform {

// ---- The process-wide error handlers ------------------------------------------------------------
// Xlib has one error handler and one I/O error handler per process, and the default ones end the
// process: a host that destroys its window before closing the editor, or whose X server goes
// away, would be taken down with our next request. Ours handle the errors of our connections and
// pass every other one to the handler they replaced, which comes back when our last connection
// closes. A lost connection also needs its own exit handler, which Xlib calls after the I/O error
// handler and whose default ends the process too.

namespace {
// One instance serves the whole process. The mutex guards the list and both saved handlers; the
// saved handlers are taken when the list goes from empty to one connection.
struct ErrorHandlers {
    std::mutex mutex;
    std::vector<X11WindowSystem *> connections;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIo = nullptr;
};

// Built on first use, and the language makes that initialization thread-safe, so no order of
// static initialization matters.
ErrorHandlers &errorHandlers() {
    static ErrorHandlers handlers;
    return handlers;
}

// The lock ends with the return, so callers use the connection unlocked. That lets its log
// callback run without holding the mutex, but the connection must outlive the call.
X11WindowSystem *ownerOf(Display *inDisplay) {
    ErrorHandlers &handlers = errorHandlers();
    std::lock_guard<std::mutex> lock(handlers.mutex);
    for (X11WindowSystem *connection : handlers.connections)
        if (connection->display() == inDisplay)
            return connection;
    return nullptr;
}

int handleXError(Display *inDisplay, XErrorEvent *inError) {
    if (X11WindowSystem *owner = ownerOf(inDisplay)) {
        // Returning at all is what keeps the process running; Xlib ignores the value.
        owner->noteError(*inError);
        return 0;
    }
    XErrorHandler previous = nullptr;
    {
        // The pointer is copied under the lock and called after it is released: the mutex is not
        // recursive, and a foreign handler may do anything, even come back here.
        ErrorHandlers &handlers = errorHandlers();
        std::lock_guard<std::mutex> lock(handlers.mutex);
        previous = handlers.previous;
    }
    return previous ? previous(inDisplay, inError) : 0;
}

int handleXIOError(Display *inDisplay) {
    if (X11WindowSystem *owner = ownerOf(inDisplay)) {
        owner->noteConnectionLost();
        return 0; // Xlib goes on to the connection's exit handler, ours
    }
    XIOErrorHandler previous = nullptr;
    {
        ErrorHandlers &handlers = errorHandlers();
        std::lock_guard<std::mutex> lock(handlers.mutex);
        previous = handlers.previousIo;
    }
    return previous ? previous(inDisplay) : 0;
}

// Returning from here instead of exiting is the point. The loss is normally noted already by
// handleXIOError, and the second note does nothing.
void keepRunningAfterIOError(Display *, void *inSystem) {
    static_cast<X11WindowSystem *>(inSystem)->noteConnectionLost();
}

} // namespace

// The other connections of the process: a drag's nested loop pumps them, so a drop target in
// another editor of this process answers while the loop runs.
std::vector<X11WindowSystem *> otherX11Connections(const X11WindowSystem *inSelf) {
    // A copy, so the caller can pump the others without the lock; pumping runs window handlers,
    // which may open or close connections and need the same mutex. The copied pointers keep
    // nothing alive.
    ErrorHandlers &handlers = errorHandlers();
    std::lock_guard<std::mutex> lock(handlers.mutex);
    std::vector<X11WindowSystem *> others;
    for (X11WindowSystem *connection : handlers.connections)
        if (connection != inSelf)
            others.push_back(connection);
    return others;
}

namespace {
void addConnection(X11WindowSystem *inSystem) {
    ErrorHandlers &handlers = errorHandlers();
    std::lock_guard<std::mutex> lock(handlers.mutex);
    // Only the first connection installs the handlers. Doing it again for a second one would save
    // our own handler as the previous one, and an error of a foreign display would then call
    // itself without end.
    if (handlers.connections.empty()) {
        handlers.previous = XSetErrorHandler(handleXError);
        handlers.previousIo = XSetIOErrorHandler(handleXIOError);
    }
    handlers.connections.push_back(inSystem);
}

void removeConnection(X11WindowSystem *inSystem) {
    ErrorHandlers &handlers = errorHandlers();
    std::lock_guard<std::mutex> lock(handlers.mutex);
    std::erase(handlers.connections, inSystem);
    if (!handlers.connections.empty())
        return;
    // Someone who installed a handler after ours keeps it (and calls ours for errors not theirs,
    // which then go on to the previous one).
    XErrorHandler current = XSetErrorHandler(handlers.previous);
    // Setting a handler is also how the current one is learned: the call returns what it replaced.
    // If that was not ours, it is put straight back.
    if (current != handleXError)
        XSetErrorHandler(current);
    XIOErrorHandler currentIo = XSetIOErrorHandler(handlers.previousIo);
    if (currentIo != handleXIOError)
        XSetIOErrorHandler(currentIo);
}

// Popups and dialogs select the same events. Key releases are not asked for, as only key presses
// become records; StructureNotifyMask brings the resize and destroy notices that handle() uses to
// keep the table true.
constexpr long kChildEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                              KeyPressMask | FocusChangeMask | StructureNotifyMask;
// The mapped bit in the flags word of the _XEMBED_INFO property.
constexpr long kXembedMapped = 1;
// The largest band of converted rows a blit sends at once.
constexpr size_t kBlitBandBytes = size_t(512) << 10;

// Whole milliseconds, cut off rather than rounded: 2 s and 345678901 ns give 2345. Changes to the
// wall clock do not move it, and its zero is arbitrary, so only differences mean something.
uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

// Depth is not storage size: a 24-bit visual is commonly stored in 32 bits per pixel, so the size
// is looked up in the server's format list. It stays 0 when the list has no entry for the depth.
VisualFormat formatOf(Display *inDisplay, Visual *inVisual, int inDepth) {
    VisualFormat format;
    format.redMask = uint32_t(inVisual->red_mask);
    format.greenMask = uint32_t(inVisual->green_mask);
    format.blueMask = uint32_t(inVisual->blue_mask);
    format.bitsPerPixel = 0;
    int count = 0;
    if (XPixmapFormatValues *formats = XListPixmapFormats(inDisplay, &count)) {
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == inDepth)
                format.bitsPerPixel = formats[i].bits_per_pixel;
        XFree(formats);
    }
    return format;
}
} // namespace

// Returns null after logging the reason. On success the returned object owns the Display and
// closes it in its destructor.
std::unique_ptr<WindowSystem> openX11Windows(const char *inDisplayName, WindowLog inLog) {
    Display *display = XOpenDisplay(inDisplayName);
    if (!display) {
        // A null name lets Xlib take the display from the environment; XDisplayName tells which
        // one it tried, for the message.
        const char *name = inDisplayName ? inDisplayName : XDisplayName(nullptr);
        char line[160];
        // The name is cut at 100 characters so the closing quote still fits: 35 characters before
        // it, the quote and the terminator make 137 of 160 bytes.
        std::snprintf(line, sizeof(line), "window: cannot open the X display \"%.100s\"", name ? name : "");
        if (inLog)
            inLog(line);
        return nullptr;
    }
    // With TrueColor a pixel value follows from the channel masks alone; other classes would need
    // colormap entries.
    if (DefaultVisual(display, DefaultScreen(display))->c_class != TrueColor) {
        if (inLog)
            inLog("window: the X screen's default visual is not TrueColor");
        // No X11WindowSystem owns the display yet, so it is closed here.
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11WindowSystem>(display, std::move(inLog));
}

// ---- The connection -----------------------------------------------------------------------------

X11WindowSystem::X11WindowSystem(Display *inDisplay, WindowLog inLog)
    : myDisplay(inDisplay), myLog(std::move(inLog)) {
    // Registered before the first request, so that an error from any request below finds its
    // owner.
    addConnection(this);
    XSetIOErrorExitHandler(myDisplay, keepRunningAfterIOError, this);
    myArrow = XCreateFontCursor(myDisplay, XC_left_ptr);
    // Without an input method keys still arrive; their text then comes from the plain lookup.
    myIm = XOpenIM(myDisplay, nullptr, nullptr, nullptr);
    // False makes the server create an atom that does not exist yet, so a missing one does not
    // come back as None.
    myEmbedInfo = XInternAtom(myDisplay, "_XEMBED_INFO", False);
    myProtocols = XInternAtom(myDisplay, "WM_PROTOCOLS", False);
    myDeleteWindow = XInternAtom(myDisplay, "WM_DELETE_WINDOW", False);
    myWindowType = XInternAtom(myDisplay, "_NET_WM_WINDOW_TYPE", False);
    myDialogType = XInternAtom(myDisplay, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    myNetName = XInternAtom(myDisplay, "_NET_WM_NAME", False);
    myUtf8 = XInternAtom(myDisplay, "UTF8_STRING", False);
    internDndAtoms();
}

// The order counts: windows go before the input method their input contexts were made from, and
// the connection leaves the handler list only after the last sync, when no error of its requests
// is still on the way.
X11WindowSystem::~X11WindowSystem() {
    destroyAllQuietly();
    if (myIm)
        XCloseIM(myIm);
    if (!myLost) {
        XFreeCursor(myDisplay, myArrow);
        XSync(myDisplay, False); // errors of what was destroyed still reach our handler
    }
    removeConnection(this);
    XCloseDisplay(myDisplay); // on a lost connection it only frees what this side holds
}

void X11WindowSystem::logf(const char *inFormat, ...) const {
    if (!myLog)
        return;
    // Longer messages are cut to 255 characters.
    char line[256];
    va_list args;
    va_start(args, inFormat);
    std::vsnprintf(line, sizeof(line), inFormat, args);
    va_end(args);
    myLog(line);
}

// Both the I/O error handler and the exit handler end up here for the same loss; the flag makes
// the second call silent.
void X11WindowSystem::noteConnectionLost() {
    // Inside Xlib: the windows are left to the next pump.
    if (myLost)
        return;
    myLost = true;
    logf("window: the connection to the X server was lost, the windows are closed");
}

// Runs inside Xlib's error handling, where no request may be sent. The count grows for errors that
// are not logged too, because ErrorTrap::failed() relies on it.
void X11WindowSystem::noteError(const XErrorEvent &inError) {
    ++myErrors;
    // While a trap is open the test stops before the insert, so a trapped error does not use up
    // the resource's one line; a later error outside a trap is still logged.
    if (myTraps > 0 || !myLoggedResources.insert(inError.resourceid).second)
        return; // one line per resource: a window that is gone fails every request on it
    char text[96] = {};
    XGetErrorText(myDisplay, inError.error_code, text, sizeof(text));
    logf("window: X error %d (%s) on 0x%lx, request %d, ignored", int(inError.error_code), text,
         static_cast<unsigned long>(inError.resourceid), int(inError.request_code));
}

// Brackets requests that may fail. With 4 errors counted at the start, a failing request makes it
// 5 and failed() true. Traps may nest, since myTraps is a count.
X11WindowSystem::ErrorTrap::ErrorTrap(X11WindowSystem &inSystem) : mySystem(inSystem) {
    if (!mySystem.myLost)
        XSync(mySystem.myDisplay, False); // earlier errors are not ours to count
    // Raised only after the sync, so errors of earlier requests are still logged as usual.
    ++mySystem.myTraps;
    myBefore = mySystem.myErrors;
}

// The sync comes before the count drops; otherwise an error still on its way from a trapped
// request would arrive untrapped and be logged.
X11WindowSystem::ErrorTrap::~ErrorTrap() {
    if (!mySystem.myLost)
        XSync(mySystem.myDisplay, False);
    --mySystem.myTraps;
}

// Errors come back asynchronously, so the sync waits until the server has handled everything sent
// so far. A lost connection counts as failure. It may be asked repeatedly and stays true after the
// first error.
bool X11WindowSystem::ErrorTrap::failed() {
    if (!mySystem.myLost)
        XSync(mySystem.myDisplay, False);
    return mySystem.myLost || mySystem.myErrors != myBefore;
}

uint64_t X11WindowSystem::nowMs() const {
    return monotonicMs();
}

// The number is no longer usable after a loss, so -1 stands in for it; poll() skips negative
// descriptors.
int X11WindowSystem::descriptor() const {
    return myLost ? -1 : ConnectionNumber(myDisplay);
}

// ---- Windows ------------------------------------------------------------------------------------

void X11WindowSystem::finishWindow(Native &ioNative, long inEventMask) {
    // Expects window, visual and depth to be filled in already, and adds the gc, the input context
    // and the packer.
    XDefineCursor(myDisplay, ioNative.window, myArrow);
    ioNative.gc = XCreateGC(myDisplay, ioNative.window, 0, nullptr);
    long filterMask = 0;
    if (myIm) {
        // These styles leave composing and status display to the input method. The context may
        // come back null; handleKey() then uses the plain lookup.
        ioNative.ic = XCreateIC(myIm, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                ioNative.window, XNFocusWindow, ioNative.window, nullptr);
        if (ioNative.ic)
            XGetICValues(ioNative.ic, XNFilterEvents, &filterMask, nullptr);
    }
    // The input method may need events beyond ours, which XFilterEvent hands to it. XSelectInput
    // replaces the whole mask, so both sets must go in one call.
    XSelectInput(myDisplay, ioNative.window, inEventMask | filterMask);
    ioNative.packer = PixelPacker(formatOf(myDisplay, ioNative.visual, ioNative.depth));
}

WindowId X11WindowSystem::addNative(Kind inKind, WindowId inOwner, NativeWindow inParent,
                                    const WindowRect &inRect, Native inNative, WindowHandler inHandler,
                                    void *inUserData) {
    Record record;
    record.kind = inKind;
    record.owner = inOwner;
    record.parent = inParent;
    record.native = inNative.window;
    record.rect = inRect;
    // createChild() has mapped its window by now; popups and dialogs stay unmapped until
    // nativeShow().
    record.visible = inKind == Kind::child;
    record.handler = inHandler;
    record.user = inUserData;
    // The record supplies the id, and the Native is stored under the same one; every later lookup
    // depends on that match.
    const WindowId id = addRecord(record);
    myNatives[id] = inNative;
    return id;
}

void X11WindowSystem::setEmbedInfo(Window inWindow, bool inMapped) {
    // Xlib takes format 32 data as an array of long, even where a long has 64 bits, so this must
    // not become an int32_t array. The final 2 below counts elements, not bytes.
    const long info[2] = {0, inMapped ? kXembedMapped : 0}; // protocol version 0
    XChangeProperty(myDisplay, inWindow, myEmbedInfo, myEmbedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(info), 2);
}

// Returns 0 on failure, with nothing left behind on the server. The window sits at 0,0 of the
// parent and is mapped at once.
WindowId X11WindowSystem::createChild(NativeWindow inParent, int32_t inWidth, int32_t inHeight,
                                      WindowHandler inHandler, void *inUserData) {
    if (myLost)
        return 0;
    XWindowAttributes parent{};
    {
        // The parent's id comes from outside and may name nothing. The trap turns the resulting X
        // error into a plain failure, and its scope ends before the next requests.
        ErrorTrap trap(*this);
        if (!XGetWindowAttributes(myDisplay, Window(inParent), &parent) || trap.failed()) {
            logf("window: the parent 0x%llx is not a window", static_cast<unsigned long long>(inParent));
            return 0;
        }
    }
    // Visual, depth and colormap are taken from the parent's screen, which need not be the
    // display's default one, so the class is checked again here.
    Visual *visual = DefaultVisualOfScreen(parent.screen);
    if (visual->c_class != TrueColor) {
        logf("window: the screen's default visual is not TrueColor");
        return 0;
    }
    const WindowRect rect{0, 0, clampWindowSide(inWidth), clampWindowSide(inHeight)};
    Native native;
    native.visual = visual;
    native.depth = DefaultDepthOfScreen(parent.screen);
    // Our own colormap and border pixel: the parent may have another visual (a 32-bit one, say),
    // and a window that inherits them from such a parent cannot be created.
    native.colormap = XCreateColormap(myDisplay, RootWindowOfScreen(parent.screen), visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = native.colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None; // we paint everything; no flash of a background
    // On a resize the server may keep the old pixels at the top left, so that only the newly
    // uncovered part needs painting.
    attributes.bit_gravity = NorthWestGravity;
    // Its opening sync settles the colormap request first, so failed() below speaks for the window
    // creation. It lives to the end of the function, which also silences errors of the setup after
    // it.
    ErrorTrap trap(*this);
    native.window = XCreateWindow(myDisplay, Window(inParent), 0, 0, unsigned(rect.width),
                                  unsigned(rect.height), 0, native.depth, InputOutput, visual,
                                  CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity, &attributes);
    // Xlib picks the window id itself and returns it before the server has answered, so a nonzero
    // id proves nothing; the trap has to be asked.
    if (trap.failed()) {
        logf("window: no child window for the parent 0x%llx", static_cast<unsigned long long>(inParent));
        // If the window was never created this raises another error, which the open trap absorbs.
        XDestroyWindow(myDisplay, native.window);
        XFreeColormap(myDisplay, native.colormap);
        return 0;
    }
    // Set before mapping, so an embedder that reads the property finds it when the window appears.
    setEmbedInfo(native.window, true);
    finishWindow(native, kChildEvents);
    XMapWindow(myDisplay, native.window);
    XFlush(myDisplay);
    return addNative(Kind::child, 0, inParent, rect, native, inHandler, inUserData);
}

// Climbs to the ancestor directly below the root. For E inside P inside T, with T on the root, it
// asks about E, P and T and returns T. If a query fails the starting window is returned.
Window X11WindowSystem::topLevelOf(Window inWindow) const {
    Window current = inWindow;
    // Bounds the climb, since each step is a round trip and the tree can change in between.
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(myDisplay, current, &root, &parent, &children, &count))
            return inWindow;
        // Only the parent is wanted, but XQueryTree allocates the list of children as well, and it
        // is ours to free.
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
    return current;
}

// Makes an unmapped window on the root and fills in its window, visual and depth; finishWindow()
// must follow. No colormap is created, as the window takes the root's. Returns 0 without a live
// owner.
Window X11WindowSystem::createTopLevel(WindowId inOwner, const WindowRect &inRect, bool inOverride,
                                       Native &outNative) {
    if (myLost)
        return 0;
    const Native *owner = nullptr;
    if (auto found = myNatives.find(inOwner); found != myNatives.end() && exists(inOwner))
        owner = &found->second;
    if (!owner) {
        logf("window: a popup or dialog needs an owner window");
        return 0;
    }
    XWindowAttributes attributes{};
    Screen *screen = DefaultScreenOfDisplay(myDisplay);
    {
        // If the owner cannot be queried the default screen chosen above stands.
        ErrorTrap trap(*this);
        if (XGetWindowAttributes(myDisplay, owner->window, &attributes) && !trap.failed())
            screen = attributes.screen;
    }
    outNative.visual = DefaultVisualOfScreen(screen);
    outNative.depth = DefaultDepthOfScreen(screen);
    XSetWindowAttributes set{};
    // An override-redirect window bypasses the window manager, so a popup appears undecorated
    // exactly where asked; a dialog is left under its management.
    set.override_redirect = inOverride ? True : False;
    set.save_under = inOverride ? True : False;
    set.border_pixel = 0;
    set.background_pixmap = None;
    outNative.window =
        XCreateWindow(myDisplay, RootWindowOfScreen(screen), inRect.x, inRect.y, unsigned(inRect.width),
                      unsigned(inRect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWSaveUnder | CWBorderPixel | CWBackPixmap, &set);
    return outNative.window;
}

WindowId X11WindowSystem::createPopup(WindowId inOwner, const WindowRect &inScreenRect,
                                      WindowHandler inHandler, void *inUserData) {
    const WindowRect rect{inScreenRect.x, inScreenRect.y, clampWindowSide(inScreenRect.width),
                          clampWindowSide(inScreenRect.height)};
    Native native;
    if (!createTopLevel(inOwner, rect, true, native))
        return 0;
    // The popup is still unmapped after this; nativeShow() maps and raises it.
    finishWindow(native, kChildEvents);
    return addNative(Kind::popup, inOwner, 0, rect, native, inHandler, inUserData);
}

// All properties are set while the window is unmapped, because a window manager reads them when it
// first maps.
WindowId X11WindowSystem::createDialog(WindowId inOwner, const WindowRect &inScreenRect, const char *inTitle,
                                       WindowHandler inHandler, void *inUserData) {
    const WindowRect rect{inScreenRect.x, inScreenRect.y, clampWindowSide(inScreenRect.width),
                          clampWindowSide(inScreenRect.height)};
    Native native;
    if (!createTopLevel(inOwner, rect, false, native))
        return 0;
    const Window window = native.window;
    // The owner may be a child deep inside a host's window, while the hint has to name a top-level
    // one, hence the climb.
    XSetTransientForHint(myDisplay, window, topLevelOf(myNatives[inOwner].window));
    // With this protocol set, closing the dialog sends a client message, which handle() turns into
    // a closeRequest, instead of cutting the connection.
    XSetWMProtocols(myDisplay, window, &myDeleteWindow, 1);
    XChangeProperty(myDisplay, window, myWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&myDialogType), 1);
    const char *title = inTitle ? inTitle : "";
    // The old WM_NAME property is for window managers that do not know _NET_WM_NAME; the second
    // one declares the bytes as UTF-8.
    XStoreName(myDisplay, window, title);
    XChangeProperty(myDisplay, window, myNetName, myUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), int(std::strlen(title)));
    // A fixed size where the caller put it.
    if (XSizeHints *hints = XAllocSizeHints()) {
        // The US flags mark the position as the user's choice, which window managers tend to
        // respect. Equal minimum and maximum forbid resizing: a 400 by 300 dialog gets 400 and 300
        // for both.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = rect.x;
        hints->y = rect.y;
        hints->width = hints->min_width = hints->max_width = rect.width;
        hints->height = hints->min_height = hints->max_height = rect.height;
        XSetWMNormalHints(myDisplay, window, hints);
        XFree(hints);
    }
    finishWindow(native, kChildEvents);
    return addNative(Kind::dialog, inOwner, 0, rect, native, inHandler, inUserData);
}

// A second call for the same record finds no entry and does nothing.
void X11WindowSystem::nativeDestroy(Record &ioRecord) {
    auto found = myNatives.find(ioRecord.id);
    if (found == myNatives.end())
        return;
    Native &native = found->second;
    // Without a server only what this side holds is freed: nothing can be sent any more.
    if (native.ic)
        XDestroyIC(native.ic);
    // When the host already destroyed the window, nativeGone is set and another destroy would only
    // raise an error.
    if (!ioRecord.nativeGone && !myLost)
        XDestroyWindow(myDisplay, native.window);
    if (native.gc)
        XFreeGC(myDisplay, native.gc);
    if (native.colormap && !myLost)
        XFreeColormap(myDisplay, native.colormap);
    // Ends the life of the reference native, so it must come after its last use.
    myNatives.erase(found);
    // Drops a half-collected series of exposures, whose last event will not be handled any more.
    myPendingPaint.erase(ioRecord.id);
    if (!myLost)
        XFlush(myDisplay);
}

void X11WindowSystem::nativeShow(Record &ioRecord, bool inVisible) {
    if (myLost)
        return;
    // The subscript would add an empty entry for an unknown id, so the record must still have its
    // Native; the resize and move below rely on the same.
    const Window window = myNatives[ioRecord.id].window;
    // An embedder may map or unmap by this flag, so it has to agree with the call that follows.
    if (ioRecord.kind == Kind::child)
        setEmbedInfo(window, inVisible);
    if (!inVisible)
        XUnmapWindow(myDisplay, window);
    else if (ioRecord.kind == Kind::child)
        XMapWindow(myDisplay, window);
    else
        XMapRaised(myDisplay, window);
    XFlush(myDisplay);
}

void X11WindowSystem::nativeResize(Record &ioRecord) {
    if (myLost)
        return;
    // The caller has already put the new size into the record.
    XResizeWindow(myDisplay, myNatives[ioRecord.id].window, unsigned(ioRecord.rect.width),
                  unsigned(ioRecord.rect.height));
    XFlush(myDisplay);
}

void X11WindowSystem::nativeMove(Record &ioRecord) {
    if (myLost)
        return;
    // The position is relative to the X parent, which for popups and dialogs is the root, so
    // theirs are screen coordinates.
    XMoveWindow(myDisplay, myNatives[ioRecord.id].window, ioRecord.rect.x, ioRecord.rect.y);
    XFlush(myDisplay);
}

// A null popup releases both grabs. Otherwise the popup must be viewable already, or the server
// refuses the pointer grab.
void X11WindowSystem::grabInput(const Record *inPopup) {
    if (myLost)
        return;
    if (!inPopup) {
        XUngrabPointer(myDisplay, CurrentTime);
        XUngrabKeyboard(myDisplay, CurrentTime);
        XFlush(myDisplay);
        return;
    }
    // Not owner events: every press comes to the popup, so one outside all popups can close them.
    const Window window = myNatives[inPopup->id].window;
    const int pointer =
        XGrabPointer(myDisplay, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, myArrow, CurrentTime);
    // Keys then reach the popup although the focus stays where it was; the focus events a grab
    // causes are ignored in handle().
    const int keyboard = XGrabKeyboard(myDisplay, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // A refused grab is only logged: the popup stays, and whichever grab succeeded remains in
    // force.
    if (pointer != GrabSuccess || keyboard != GrabSuccess)
        logf("window: the popup could not take the pointer (%d) or keyboard (%d)", pointer, keyboard);
}

bool X11WindowSystem::focus(WindowId inWindow) {
    auto found = myNatives.find(inWindow);
    if (myLost || found == myNatives.end() || !exists(inWindow))
        return false;
    ErrorTrap trap(*this); // a window that is not viewable yet cannot take the focus
    XSetInputFocus(myDisplay, found->second.window, RevertToParent, CurrentTime);
    if (found->second.ic)
        XSetICFocus(found->second.ic);
    // The server's answer is awaited here, so true means the request raised no error.
    return !trap.failed();
}

WindowPoint X11WindowSystem::originOnScreen(WindowId inWindow) const {
    auto found = myNatives.find(inWindow);
    if (myLost || found == myNatives.end())
        return {};
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;
    // The query changes nothing visible, but a trap alters the error counters and so needs a
    // non-const system.
    X11WindowSystem &self = const_cast<X11WindowSystem &>(*this);
    ErrorTrap trap(self);
    // The server does the translation because the window may sit in any number of nested parents,
    // whose offsets the record does not hold.
    if (!XGetWindowAttributes(myDisplay, found->second.window, &attributes) ||
        !XTranslateCoordinates(myDisplay, found->second.window, attributes.root, 0, 0, &x, &y, &child))
        return {};
    return {x, y};
}

NativeWindow X11WindowSystem::nativeId(WindowId inWindow) const {
    auto found = myNatives.find(inWindow);
    return found == myNatives.end() ? 0 : NativeWindow(found->second.window);
}

bool X11WindowSystem::queryPointer(int &outRootX, int &outRootY, unsigned &outMask) const {
    Window root = 0, child = 0;
    int x = 0, y = 0;
    // Cleared first, because the callers below pass uninitialized variables and ignore the result;
    // on a lost connection they get 0,0 and no buttons.
    outRootX = outRootY = 0;
    outMask = 0;
    if (myLost)
        return false;
    // A round trip for the state at this moment, which can be newer than that of the event being
    // handled.
    return XQueryPointer(myDisplay, DefaultRootWindow(myDisplay), &root, &child, &outRootX, &outRootY, &x, &y,
                         &outMask) != 0;
}

// The middle button is reported here but not in the modifier word: left and middle held give both
// bits here, and only kButtonLeft in modifiers().
uint32_t X11WindowSystem::buttons() const {
    int x, y;
    unsigned mask;
    queryPointer(x, y, mask);
    return ((mask & Button1Mask) ? kButtonLeft : 0u) | ((mask & Button3Mask) ? kButtonRight : 0u) |
           ((mask & Button2Mask) ? kButtonMiddle : 0u);
}

uint32_t X11WindowSystem::modifiers() const {
    int x, y;
    unsigned mask;
    queryPointer(x, y, mask);
    const uint32_t held =
        ((mask & Button1Mask) ? kButtonLeft : 0u) | ((mask & Button3Mask) ? kButtonRight : 0u);
    // Built with the same masks and order as modifiersOf() for events, so polled and delivered
    // words can be compared.
    return modifierWord(mask & ShiftMask, mask & ControlMask, mask & Mod1Mask, held, false);
}

WindowPoint X11WindowSystem::pointerOnScreen() const {
    int x, y;
    unsigned mask;
    queryPointer(x, y, mask);
    return {x, y};
}

// ---- Pixels -------------------------------------------------------------------------------------

bool X11WindowSystem::blit(WindowId inWindow, const SurfacePixels &inSurface, const DeviceRect &inRect) {
    const Record *record = find(inWindow);
    auto found = myNatives.find(inWindow);
    if (myLost || !record || record->nativeGone || found == myNatives.end())
        return false;
    const Native &native = found->second;
    if (!native.packer.isValid()) {
        logf("window: cannot copy pixels to a visual of depth %d", native.depth);
        return false;
    }
    const DeviceRect rect = clipBlitRect(inRect, inSurface, record->rect.width, record->rect.height);
    // A zero width is how the clipping reports that nothing is left to copy.
    if (rect.width == 0)
        return false;
    // Converted and sent a band of rows at a time: the conversion buffer stays small and warm
    // however large the window (a full frame of a scaled editor is tens of megabytes).
    const int32_t bandRows = std::clamp(int32_t(kBlitBandBytes / (size_t(rect.width) * 4)), 1, rect.height);
    // Only describes the layout: there is no data yet, and a line length of 0 lets Xlib work it
    // out, with rows padded to 32 bits.
    XImage *image = XCreateImage(myDisplay, native.visual, unsigned(native.depth), ZPixmap, 0, nullptr,
                                 unsigned(rect.width), unsigned(bandRows), 32, 0);
    if (!image)
        return false;
    image->byte_order = LSBFirst; // our rows hold little-endian pixels; Xlib swaps for the server
    const size_t rowBytes = size_t(image->bytes_per_line);
    // A member, so its memory is reused from blit to blit. The pointer is taken only after the
    // resize, which may move the bytes.
    myImageBytes.resize(rowBytes * size_t(bandRows));
    image->data = reinterpret_cast<char *>(myImageBytes.data());
    // At 1000 pixels wide a band is 524288 / 4000 = 131 rows, so 300 rows go out as 131, 131 and
    // 38. A row wider than the band size would give 0 rows, which the clamp raises to 1.
    for (int32_t top = 0; top < rect.height; top += bandRows) {
        const int32_t rows = std::min(bandRows, rect.height - top);
        // Source rows advance by the surface's stride, target rows by rowBytes, which includes
        // padding: 3 pixels of 16 bits take 6 bytes but occupy 8. With x 10, y 20 and stride 4096,
        // the second band of 131 rows starts at 151 * 4096 + 40 = 618536.
        for (int32_t row = 0; row < rows; ++row)
            native.packer.convertRow(inSurface.pixels + size_t(rect.y + top + row) * size_t(inSurface.stride) +
                                         size_t(rect.x) * 4,
                                     rect.width, myImageBytes.data() + size_t(row) * rowBytes);
        // Xlib has taken the pixels when this returns, so the next band can overwrite the same
        // buffer.
        XPutImage(myDisplay, native.window, native.gc, image, 0, 0, rect.x, rect.y + top, unsigned(rect.width),
                  unsigned(rows));
    }
    image->data = nullptr; // ours, not Xlib's to free
    XDestroyImage(image);
    // Hands the requests to the server without waiting; true means the pixels were sent, not that
    // they are on screen.
    XFlush(myDisplay);
    return true;
}

} // namespace AM_Platform
