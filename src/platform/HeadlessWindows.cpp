/*
 * Simulates windows in memory: each window is a table record with a pixel store, and host windows
 * sit in a map of their own. Queued events are stamped with the virtual clock; dispatchNext takes
 * them from the front and passes them on with screen coordinates, and turns to the timers once the
 * queue is empty. Showing, resizing and focus changes put their events in the same queue, whereas
 * runDrag delivers its events at once. Drawing arrives through blit in a store that is filled on
 * first use, which framebuffer and dumpPng then read.
 */
#include "platform/HeadlessWindows.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace AM_Platform {

namespace {
// A button without a bit gives 0, so pressing or releasing it leaves the held set unchanged.
uint32_t buttonBit(MouseButton inButton) {
    switch (inButton) {
    case MouseButton::left:
        return kButtonLeft;
    case MouseButton::right:
        return kButtonRight;
    case MouseButton::middle:
        return kButtonMiddle;
    default:
        return 0;
    }
}

// Black, alpha 255, for a window of the rectangle's size.
void fillBlank(std::vector<uint8_t> &outPixels, const WindowRect &inRect) {
    // The sides are widened before multiplying, so the byte count is not computed in 32 bits. A
    // window of 2 by 1 gets 8 bytes, with 255 at indexes 3 and 7.
    outPixels.assign(size_t(inRect.width) * size_t(inRect.height) * 4, 0);
    for (size_t i = 3; i < outPixels.size(); i += 4)
        outPixels[i] = 255;
}
} // namespace

HeadlessWindowSystem::HeadlessWindowSystem(WindowLog inLog) : myLog(std::move(inLog)) {}

HeadlessWindowSystem::~HeadlessWindowSystem() {
    // This has to happen here and not in the base destructor: by then the maps are gone and
    // virtual calls no longer reach this class's overrides.
    destroyAllQuietly();
}

void HeadlessWindowSystem::log(const char *inLine) const {
    if (myLog)
        myLog(inLine);
}

// ---- Windows ------------------------------------------------------------------------------------

NativeWindow HeadlessWindowSystem::addHostWindow(const WindowRect &inScreenRect, NativeWindow inParent,
                                                 const char *inClassName) {
    // The parent may be another host window or the native id of one of our own windows; 0 makes a
    // top-level host.
    if (inParent != 0 && !myHosts.count(inParent) && !findNative(inParent))
        return 0;
    HostWindow host;
    host.rect = inScreenRect;
    host.rect.width = clampWindowSide(host.rect.width);
    host.rect.height = clampWindowSide(host.rect.height);
    host.parent = inParent;
    host.className = inClassName ? inClassName : "";
    // Host windows and our own windows draw from one counter, so a native id names only one of
    // them and lookups can try the host map first.
    const NativeWindow id = myNextNative++;
    myHosts[id] = host;
    return id;
}

bool HeadlessWindowSystem::destroyHostWindow(NativeWindow inWindow) {
    // Erasing first means an unknown id returns false with nothing changed, and the recursion
    // below can no longer find this host.
    if (!myHosts.erase(inWindow))
        return false;
    // The ids are collected before recursing because each nested call erases from the map walked
    // here.
    std::vector<NativeWindow> hostChildren;
    for (const auto &[id, host] : myHosts)
        if (host.parent == inWindow)
            hostChildren.push_back(id);
    for (NativeWindow child : hostChildren)
        destroyHostWindow(child);
    // Only windows directly inside this host are left; those in nested hosts were handled by the
    // recursion. The ids are copied out so that the walk over the records has ended before
    // forgetNative is called.
    std::vector<WindowId> ours;
    for (const auto &record : records())
        if (record.kind == Kind::child && record.parent == inWindow)
            ours.push_back(record.id);
    for (WindowId window : ours)
        forgetNative(window);
    return true;
}

// Common part of the three create calls. It does not show the window: createChild does that
// itself, while createPopup and createDialog leave it to their caller.
WindowId HeadlessWindowSystem::addWindow(Kind inKind, WindowId inOwner, NativeWindow inParent,
                                         const WindowRect &inRect, WindowHandler inHandler,
                                         void *inUserData) {
    Record record;
    record.kind = inKind;
    record.owner = inOwner;
    record.parent = inParent;
    record.native = myNextNative++;
    record.rect = inRect;
    record.rect.width = clampWindowSide(inRect.width);
    record.rect.height = clampWindowSide(inRect.height);
    record.handler = inHandler;
    record.user = inUserData;
    const WindowId id = addRecord(record);
    // blit and framebuffer treat a window without an entry here as having no pixels, so even an
    // undrawn window needs its blank store.
    myPixels[id] = Store{};
    return id;
}

WindowId HeadlessWindowSystem::createChild(NativeWindow inParent, int32_t inWidth, int32_t inHeight,
                                           WindowHandler inHandler, void *inUserData) {
    if (!myHosts.count(inParent) && !findNative(inParent)) {
        char line[96];
        std::snprintf(line, sizeof(line), "window: the parent 0x%llx is not a window",
                      static_cast<unsigned long long>(inParent));
        log(line);
        return 0;
    }
    // A child starts at its parent's top left corner. Its owner is 0 because the parent is given
    // as a native id, not as a WindowId.
    const WindowId id = addWindow(Kind::child, 0, inParent, {0, 0, inWidth, inHeight}, inHandler, inUserData);
    show(id, true);
    return id;
}

WindowId HeadlessWindowSystem::createPopup(WindowId inOwner, const WindowRect &inScreenRect,
                                           WindowHandler inHandler, void *inUserData) {
    if (!exists(inOwner)) {
        log("window: a popup needs an owner window");
        return 0;
    }
    return addWindow(Kind::popup, inOwner, 0, inScreenRect, inHandler, inUserData);
}

WindowId HeadlessWindowSystem::createDialog(WindowId inOwner, const WindowRect &inScreenRect,
                                            const char *inTitle, WindowHandler inHandler, void *inUserData) {
    if (!exists(inOwner)) {
        log("window: a dialog needs an owner window");
        return 0;
    }
    const WindowId id = addWindow(Kind::dialog, inOwner, 0, inScreenRect, inHandler, inUserData);
    // A null title is stored as an empty one, so title() returns null only for an id that has no
    // dialog.
    myTitles[id] = inTitle ? inTitle : "";
    return id;
}

void HeadlessWindowSystem::nativeDestroy(Record &ioRecord) {
    myPixels.erase(ioRecord.id);
    myTitles.erase(ioRecord.id);
    // The focus is cleared directly and not through focus(0), which would queue a focus event for
    // the window that is going away.
    if (myFocus == ioRecord.id)
        myFocus = 0;
}

// Showing asks for a paint of the whole window. Hiding the focused window goes through focus(0),
// so that it is told of the loss.
void HeadlessWindowSystem::nativeShow(Record &ioRecord, bool inVisible) {
    if (inVisible)
        queuePaint(ioRecord.id, {0, 0, ioRecord.rect.width, ioRecord.rect.height});
    else if (myFocus == ioRecord.id)
        focus(0);
}

// Old pixels are not carried over. blit works out its offsets from the record's size, so a store
// not marked blank here would still have the length of the former size.
void HeadlessWindowSystem::nativeResize(Record &ioRecord) {
    myPixels[ioRecord.id].blank = true; // its memory stays for the next fill
    if (ioRecord.visible)
        queuePaint(ioRecord.id, {0, 0, ioRecord.rect.width, ioRecord.rect.height});
}

// Nothing to do: positions are read from the record each time an origin is asked for.
void HeadlessWindowSystem::nativeMove(Record &) {}

// The grab is only noted for grabbingPopup(); no code in this class routes events by it.
void HeadlessWindowSystem::grabInput(const Record *inPopup) {
    myGrab = inPopup ? inPopup->id : 0;
}

// Moving the focus from window 3 to window 5 queues a loss for 3 and then a gain for 5.
// focusedWindow() changes at once, before either event is delivered. Window 0 means no focus, and
// asking for the current window again queues nothing.
bool HeadlessWindowSystem::focus(WindowId inWindow) {
    if (inWindow != 0 && !exists(inWindow))
        return false;
    if (inWindow == myFocus)
        return true;
    if (myFocus != 0)
        queueFocus(myFocus, false);
    myFocus = inWindow;
    if (inWindow != 0)
        queueFocus(inWindow, true);
    return true;
}

// Adds up positions through the chain of parents, taking turns with originOnScreen when one of our
// windows is in the chain. A host at 10, 20 inside a host at 100, 50 gives 110, 70; an unknown id
// gives the default point.
WindowPoint HeadlessWindowSystem::nativeOrigin(NativeWindow inNative) const {
    if (auto host = myHosts.find(inNative); host != myHosts.end()) {
        WindowPoint origin = host->second.parent ? nativeOrigin(host->second.parent) : WindowPoint{};
        return {origin.x + host->second.rect.x, origin.y + host->second.rect.y};
    }
    for (const auto &record : records())
        if (record.native == inNative)
            return originOnScreen(record.id);
    return {};
}

WindowPoint HeadlessWindowSystem::originOnScreen(WindowId inWindow) const {
    const Record *record = find(inWindow);
    if (!record)
        return {};
    // Popups and dialogs are created with screen rectangles, so no parent's origin is added.
    if (record->kind != Kind::child)
        return {record->rect.x, record->rect.y};
    const WindowPoint parent = nativeOrigin(record->parent);
    return {parent.x + record->rect.x, parent.y + record->rect.y};
}

NativeWindow HeadlessWindowSystem::nativeId(WindowId inWindow) const {
    const Record *record = find(inWindow);
    return record ? record->native : 0;
}

NativeWindow HeadlessWindowSystem::nativeParent(NativeWindow inWindow) const {
    if (auto host = myHosts.find(inWindow); host != myHosts.end())
        return host->second.parent;
    const Record *record = findNative(inWindow);
    return record && record->kind == Kind::child ? record->parent : 0;
}

std::string HeadlessWindowSystem::nativeClassName(NativeWindow inWindow) const {
    auto host = myHosts.find(inWindow);
    return host != myHosts.end() ? host->second.className : std::string();
}

// The position is returned as stored: within the parent for children and nested hosts, on the
// screen for the others.
WindowRect HeadlessWindowSystem::nativeGeometry(NativeWindow inWindow) const {
    if (auto host = myHosts.find(inWindow); host != myHosts.end())
        return host->second.rect;
    const Record *record = findNative(inWindow);
    return record ? record->rect : WindowRect{};
}

// For a host only the record changes and no event is queued; our own windows go through setSize.
bool HeadlessWindowSystem::resizeNative(NativeWindow inWindow, int32_t inWidth, int32_t inHeight) {
    if (auto host = myHosts.find(inWindow); host != myHosts.end()) {
        host->second.rect.width = clampWindowSide(inWidth);
        host->second.rect.height = clampWindowSide(inHeight);
        return true;
    }
    const Record *record = findNative(inWindow);
    return record && setSize(record->id, inWidth, inHeight);
}

bool HeadlessWindowSystem::isVisible(WindowId inWindow) const {
    const Record *record = find(inWindow);
    return record && record->visible;
}

const char *HeadlessWindowSystem::title(WindowId inWindow) const {
    auto found = myTitles.find(inWindow);
    return found == myTitles.end() ? nullptr : found->second.c_str();
}

// ---- Pixels -------------------------------------------------------------------------------------

// A store is filled black only when its pixels are first wanted: a window that is resized before
// anything is drawn in it (an editor fitting itself to its layout) fills nothing in between.
std::vector<uint8_t> &HeadlessWindowSystem::pixelsOf(Store &ioStore, const Record &inRecord) const {
    if (ioStore.blank) {
        fillBlank(ioStore.pixels, inRecord.rect);
        ioStore.blank = false;
    }
    return ioStore.pixels;
}

bool HeadlessWindowSystem::blit(WindowId inWindow, const SurfacePixels &inSurface, const DeviceRect &inRect) {
    const Record *record = find(inWindow);
    auto store = myPixels.find(inWindow);
    if (!record || store == myPixels.end())
        return false;
    const DeviceRect rect = clipBlitRect(inRect, inSurface, record->rect.width, record->rect.height);
    // Returning here leaves a blank store unfilled. Past this point the loops rely on the
    // rectangle lying inside both the surface and the window.
    if (rect.width == 0)
        return false;
    // A blank store is filled before the copy, so that pixels outside the rectangle are black at
    // the window's present size.
    std::vector<uint8_t> &pixels = pixelsOf(store->second, *record);
    const size_t windowStride = size_t(record->rect.width) * 4;
    // The window shows no transparency: every pixel's fourth byte becomes 255. Whole pixels as
    // words with that byte set, so the copy runs at memory speed (it covers the whole window on a
    // full repaint).
    static constexpr uint8_t kOpaqueBytes[4] = {0, 0, 0, 255};
    // Building the word from bytes puts 255 in the fourth byte in memory on any byte order; on a
    // little-endian machine the word is 0xFF000000.
    uint32_t opaque = 0;
    std::memcpy(&opaque, kOpaqueBytes, 4);
    for (int32_t row = rect.y; row < rect.y + rect.height; ++row) {
        // The same row and column are addressed in both buffers, but each has its own stride. With
        // rect.x at 10, both pointers start 40 bytes into their rows.
        const uint8_t *source =
            inSurface.pixels + size_t(row) * size_t(inSurface.stride) + size_t(rect.x) * 4;
        uint8_t *target = pixels.data() + size_t(row) * windowStride + size_t(rect.x) * 4;
        for (int32_t column = 0; column < rect.width; ++column) {
            uint32_t pixel;
            // memcpy reads the four bytes without requiring the surface to be aligned for 32-bit
            // access.
            std::memcpy(&pixel, source + 4 * column, 4);
            // Only the alpha changes. As the colours are premultiplied, the result looks as if the
            // surface lay over black.
            pixel |= opaque;
            std::memcpy(target + 4 * column, &pixel, 4);
        }
    }
    return true;
}

const std::vector<uint8_t> *HeadlessWindowSystem::framebuffer(WindowId inWindow) const {
    const Record *record = find(inWindow);
    auto store = myPixels.find(inWindow);
    // The pointer leads to the live store: later blits show through it, and it ends with the
    // window. The call itself may fill a blank store, although it is const.
    return !record || store == myPixels.end() ? nullptr : &pixelsOf(store->second, *record);
}

bool HeadlessWindowSystem::dumpPng(WindowId inWindow, const char *inPath) const {
    const Record *record = find(inWindow);
    const std::vector<uint8_t> *pixels = framebuffer(inWindow);
    if (!record || !pixels || !inPath)
        return false;
    // libpng's simplified interface expects a zeroed structure with its version set before the
    // other fields are used.
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(record->rect.width);
    image.height = png_uint_32(record->rect.height);
    image.format = PNG_FORMAT_RGBA;
    // The rows are packed, so the stride is four bytes per pixel. No colour map is passed because
    // RGBA does not use one.
    const int ok =
        png_image_write_to_file(&image, inPath, 0, pixels->data(), record->rect.width * 4, nullptr);
    png_image_free(&image);
    return ok != 0;
}

// ---- Events -------------------------------------------------------------------------------------

uint32_t HeadlessWindowSystem::modifiers() const {
    return modifierWord(myKeys & kModShift, myKeys & kModControl, myKeys & kModAlt, myButtons, mySwapped);
}

// The clock is read when the event is queued, so advancing it later does not alter events that are
// already waiting.
void HeadlessWindowSystem::queue(WindowEvent inEvent) {
    inEvent.timeMs = myClock;
    myQueue.push_back(inEvent);
}

void HeadlessWindowSystem::queuePointer(EventType inType, WindowId inWindow, MouseButton inButton,
                                        int32_t inX, int32_t inY) {
    // The pointer moves now and not at delivery, so pointerOnScreen() can be ahead of what the
    // handler has seen. A point 5, 6 in a window at 100, 50 puts it at 105, 56.
    const WindowPoint origin = originOnScreen(inWindow);
    myPointer = {origin.x + inX, origin.y + inY};
    if (inType == EventType::buttonDown)
        myButtons |= buttonBit(inButton);
    else if (inType == EventType::buttonUp)
        myButtons &= ~buttonBit(inButton);
    WindowEvent event;
    event.type = inType;
    event.window = inWindow;
    event.x = inX;
    event.y = inY;
    event.button = inButton;
    // Read after the button change above, so a press is described with its own button already held
    // and a release with it gone.
    event.modifiers = modifiers();
    queue(event);
}

void HeadlessWindowSystem::queueMouseMove(WindowId inWindow, int32_t inX, int32_t inY) {
    queuePointer(EventType::mouseMove, inWindow, MouseButton::none, inX, inY);
}

void HeadlessWindowSystem::queueButtonDown(WindowId inWindow, MouseButton inButton, int32_t inX,
                                           int32_t inY) {
    queuePointer(EventType::buttonDown, inWindow, inButton, inX, inY);
}

void HeadlessWindowSystem::queueButtonUp(WindowId inWindow, MouseButton inButton, int32_t inX, int32_t inY) {
    queuePointer(EventType::buttonUp, inWindow, inButton, inX, inY);
}

void HeadlessWindowSystem::queueWheel(WindowId inWindow, int32_t inX, int32_t inY, int32_t inSteps) {
    // One record per notch, as a wheel delivers them.
    for (int32_t step = 0; step < std::abs(inSteps); ++step) {
        queuePointer(EventType::wheel, inWindow, MouseButton::none, inX, inY);
        // queuePointer has just appended its event, so back() is that one. Steps of -3 give three
        // events with wheel -1 each.
        myQueue.back().wheel = inSteps > 0 ? 1 : -1;
    }
}

void HeadlessWindowSystem::queueKey(WindowId inWindow, int32_t inVirtualKey, const char *inText,
                                    int inTextLength) {
    WindowEvent event;
    event.type = EventType::keyDown;
    event.window = inWindow;
    event.virtualKey = inVirtualKey;
    // The modifiers are those held at queueing, even for window 0, whose target is chosen only at
    // dispatch.
    event.modifiers = modifiers();
    // A negative length means that the text runs to its terminating null.
    if (inText)
        setEventText(event, inText, inTextLength < 0 ? int(std::strlen(inText)) : inTextLength);
    queue(event);
}

// Requests are not merged: two calls for one window give two paint events.
void HeadlessWindowSystem::queuePaint(WindowId inWindow, const WindowRect &inRect) {
    WindowEvent event;
    event.type = EventType::paint;
    event.window = inWindow;
    event.x = inRect.x;
    event.y = inRect.y;
    event.width = inRect.width;
    event.height = inRect.height;
    queue(event);
}

void HeadlessWindowSystem::queueFocus(WindowId inWindow, bool inFocused) {
    WindowEvent event;
    event.type = EventType::focus;
    event.window = inWindow;
    event.focused = inFocused;
    queue(event);
}

void HeadlessWindowSystem::queueCloseRequest(WindowId inWindow) {
    WindowEvent event;
    event.type = EventType::closeRequest;
    event.window = inWindow;
    queue(event);
}

void HeadlessWindowSystem::dropQueued(WindowId inWindow) {
    // Keys queued for window 0 stay, since they belong to no window until they are dispatched.
    std::erase_if(myQueue, [inWindow](const WindowEvent &e) { return e.window == inWindow; });
}

bool HeadlessWindowSystem::dispatchNext() {
    // Timers get a turn only when no event waits; false then means that nothing was delivered at
    // all.
    if (myQueue.empty())
        return deliverDueTimers() > 0;
    // The event is copied and removed before delivery, because a handler may queue or drop events,
    // or dispatch further ones, while it runs.
    WindowEvent event = myQueue.front();
    myQueue.pop_front();
    if (event.window == 0 && event.type == EventType::keyDown)
        event.window = myFocus; // typed without a window: where the keyboard focus is now
    // Computed after the focus is filled in, so that the origin is that of the window which really
    // receives the key.
    const WindowPoint origin = originOnScreen(event.window);
    deliverPointer(event, origin.x + event.x, origin.y + event.y);
    return true;
}

// Events that handlers queue while this runs are delivered in the same call. Timers come last, so
// what their handlers queue waits for the next pump. The result counts both.
int HeadlessWindowSystem::pump() {
    int count = 0;
    while (!myQueue.empty()) {
        dispatchNext();
        ++count;
    }
    return count + deliverDueTimers();
}

// ---- Drag and drop ------------------------------------------------------------------------------

const char *HeadlessWindowSystem::dropType(WindowId inWindow) const {
    // Null means that there is no such window; an empty string means that it accepts no drops.
    const Record *record = find(inWindow);
    return record ? record->dropType.c_str() : nullptr;
}

DragOutcome HeadlessWindowSystem::runDrag(WindowId inSource, const char *inType, const void *inData,
                                          size_t inSize) {
    // Bad arguments return before the drag is counted; a null pointer is accepted only with size
    // 0.
    if (!exists(inSource) || !inType || (!inData && inSize > 0))
        return DragOutcome::failed;
    // The drag is recorded before a plan is looked for, so a cancelled or refused one can still be
    // inspected.
    ++myDragsRun;
    myLastDragType = inType;
    myLastDragData.assign(static_cast<const char *>(inData), inSize);
    if (myDropPlans.empty())
        return DragOutcome::cancelled;
    // The plan is used up even if its window turns out to be gone or to take no drops.
    const DropPlan plan = myDropPlans.front();
    myDropPlans.pop_front();
    const Record *target = find(plan.window);
    if (!target || target->dropType.empty())
        return DragOutcome::refused; // a plain window: nothing is sent to it
    // Kept in a flag because target must not be used after the first deliver: the handler may
    // destroy the window.
    const bool offered = target->dropType == inType;
    WindowEvent event;
    event.window = plan.window;
    event.timeMs = myClock;
    event.x = plan.point.x;
    event.y = plan.point.y;
    event.modifiers = plan.keys & (kModShift | kModControl | kModAlt);
    event.type = EventType::dragEnter;
    event.offersType = offered;
    deliver(event);
    // With the wrong type the window gets the enter event alone, with neither an over nor a leave
    // after it.
    if (!offered)
        return DragOutcome::refused;
    event.type = EventType::dragOver;
    deliver(event);
    switch (plan.end) {
    case DropEnd::drop:
        event.type = EventType::drop;
        // Only the drop event carries the bytes. They stay the caller's, so a handler that wants
        // them beyond this call has to copy them.
        event.data = static_cast<const char *>(inData);
        event.dataSize = inSize;
        deliver(event);
        return DragOutcome::dropped;
    case DropEnd::leave:
        event.type = EventType::dragLeave;
        deliver(event);
        return DragOutcome::refused;
    case DropEnd::cancel:
    default:
        // The window sees the same leave event as for a planned leave; only the outcome returned
        // to the source differs.
        event.type = EventType::dragLeave;
        deliver(event);
        return DragOutcome::cancelled;
    }
}

} // namespace AM_Platform
