// Drag and drop between windows on X11: the XDND protocol (version 5) on Xlib. A drop target's
// windows carry XdndAware; the dragging side grabs the pointer, finds the deepest XdndAware window
// under it, sends Enter, Position and Drop, owns XdndSelection and serves the data through it;
// the target answers Status (copy, or nothing when the type is not offered), asks for the data
// with XConvertSelection and ends with Finished.

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/X11Connection.h"

namespace AM_Platform {

std::vector<X11WindowSystem *> otherX11Connections(const X11WindowSystem *inSelf);

namespace {
// Written into XdndAware on our drop targets, and the highest version used when dragging to
// others.
constexpr long kXdndVersion = 5;
// Sources and targets that speak an older version are passed over, as if they did not take part.
constexpr long kMinXdndVersion = 3;
} // namespace

// Must run before any other function here, as the atoms are 0 until then. False makes the server
// create a name it does not know yet, so each one can be compared and sent afterwards.
void X11WindowSystem::internDndAtoms() {
    myXdndAware = XInternAtom(myDisplay, "XdndAware", False);
    myXdndEnter = XInternAtom(myDisplay, "XdndEnter", False);
    myXdndPosition = XInternAtom(myDisplay, "XdndPosition", False);
    myXdndStatus = XInternAtom(myDisplay, "XdndStatus", False);
    myXdndLeave = XInternAtom(myDisplay, "XdndLeave", False);
    myXdndDrop = XInternAtom(myDisplay, "XdndDrop", False);
    myXdndFinished = XInternAtom(myDisplay, "XdndFinished", False);
    myXdndSelection = XInternAtom(myDisplay, "XdndSelection", False);
    myXdndActionCopy = XInternAtom(myDisplay, "XdndActionCopy", False);
    myXdndTypeList = XInternAtom(myDisplay, "XdndTypeList", False);
    myTargets = XInternAtom(myDisplay, "TARGETS", False);
    // The property on the target window into which the source is asked to write the dropped data.
    myDropProperty = XInternAtom(myDisplay, "AM_DROP_DATA", False);
}

void X11WindowSystem::nativeAcceptDrops(Record &ioRecord) {
    if (myLost)
        return;
    const Window window = Window(ioRecord.native);
    // XdndAware is what a drag source looks for, so removing it makes the window invisible to
    // drags, and setting it makes the window a target.
    if (ioRecord.dropType.empty()) {
        XDeleteProperty(myDisplay, window, myXdndAware);
    } else {
        // Xlib takes format 32 data as an array of long-sized items, even where a long has 64
        // bits. An Atom has that size; a plain int would not.
        const Atom version = kXdndVersion;
        XChangeProperty(myDisplay, window, myXdndAware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&version), 1);
    }
    XFlush(myDisplay);
}

// Used by both sides. The first value is the sender's own window in every message sent from here,
// and the receiver uses it to tell which drag the message belongs to.
void X11WindowSystem::sendDnd(Window inTo, Atom inType, long inL0, long inL1, long inL2, long inL3,
                              long inL4) {
    if (myLost)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = myDisplay;
    event.xclient.window = inTo;
    event.xclient.message_type = inType;
    event.xclient.format = 32;
    event.xclient.data.l[0] = inL0;
    event.xclient.data.l[1] = inL1;
    event.xclient.data.l[2] = inL2;
    event.xclient.data.l[3] = inL3;
    event.xclient.data.l[4] = inL4;
    ErrorTrap trap(*this); // the other side may be gone
    // With no event mask the server hands the event to the client that created the window,
    // whatever that client has selected.
    XSendEvent(myDisplay, inTo, False, NoEventMask, &event);
}

// ---- The drop side ------------------------------------------------------------------------------

bool X11WindowSystem::handleDndMessage(const XClientMessageEvent &inMessage) {
    // Returns true for messages of the protocol, including those ignored, and false for others,
    // which the caller may then handle.
    const Atom type = inMessage.message_type;
    if (type == myXdndEnter) {
        handleXdndEnter(inMessage);
    } else if (type == myXdndPosition) {
        handleXdndPosition(inMessage);
    } else if (type == myXdndLeave) {
        // Once the drop has begun, a Leave no longer counts: the arrival of the data or the
        // timeout ends it.
        if (myDrop.window && Window(inMessage.data.l[0]) == myDrop.source && !myDrop.dropping)
            endDrop(true);
    } else if (type == myXdndDrop) {
        handleXdndDrop(inMessage);
    } else {
        return type == myXdndStatus || type == myXdndFinished; // a drag's; stale outside one
    }
    return true;
}

bool X11WindowSystem::offersType(const XClientMessageEvent &inEnter, Atom inType) {
    // The lowest bit says whether the source has more than three types. If not, they stand in the
    // message itself, in items 2 to 4.
    if (!(inEnter.data.l[1] & 1)) {
        for (int i = 2; i <= 4; ++i)
            if (Atom(inEnter.data.l[i]) == inType)
                return true;
        return false;
    }
    // More than three types: the list is a property of the source window.
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool found = false;
    ErrorTrap trap(*this);
    // The length counts 32-bit units, so up to 256 types are read. The trap is needed because the
    // source window may vanish before its property is read.
    if (XGetWindowProperty(myDisplay, Window(inEnter.data.l[0]), myXdndTypeList, 0, 256, False, XA_ATOM,
                           &actual, &format, &count, &after, &data) == Success &&
        data && actual == XA_ATOM && format == 32) {
        const Atom *types = reinterpret_cast<const Atom *>(data);
        found = std::find(types, types + count, inType) != types + count;
    }
    // Xlib may return data even when the type or format is not the one wanted, so it is freed on
    // those paths too.
    if (data)
        XFree(data);
    // failed syncs first, so an error still on its way from the server also turns the answer into
    // a no.
    return found && !trap.failed();
}

// Takes window, position and offer from myDrop, so it must run before myDrop is reset. The data
// pointer is lent for the length of the handler call; handleDropData frees the buffer right
// afterwards.
void X11WindowSystem::deliverDrag(EventType inType, const char *inData, size_t inSize) {
    WindowEvent event;
    event.type = inType;
    event.window = myDrop.window;
    event.timeMs = nowMs();
    event.x = myDrop.point.x;
    event.y = myDrop.point.y;
    event.modifiers = modifiers() & (kModShift | kModControl | kModAlt);
    event.offersType = myDrop.offered;
    event.data = inData;
    event.dataSize = inSize;
    deliver(event);
}

void X11WindowSystem::handleXdndEnter(const XClientMessageEvent &inMessage) {
    const WindowId id = idOf(inMessage.window);
    const Record *record = find(id);
    // The version sits in the top byte: 0x05000000 gives 5.
    const long version = (inMessage.data.l[1] >> 24) & 0xFF;
    if (!record || record->dropType.empty() || version < kMinXdndVersion)
        return;
    if (myDrop.window)
        endDrop(true); // a new drag replaces one whose source never ended it
    myDrop = DropState{};
    myDrop.source = Window(inMessage.data.l[0]);
    myDrop.window = id;
    myDrop.offered = offersType(inMessage, XInternAtom(myDisplay, record->dropType.c_str(), False));
    // Selecting input replaces this client's earlier event mask on that window, so doing it to one
    // of our own would cut off its usual events.
    if (!idOf(myDrop.source)) {
        // Another client's window: its destruction ends the drag here (our own go through the table).
        ErrorTrap trap(*this);
        XSelectInput(myDisplay, myDrop.source, StructureNotifyMask);
        // Remembered only when the selection worked, so endDrop does not undo one that never took
        // hold.
        myDrop.watching = !trap.failed();
    }
    // Enter carries no position, so the pointer is asked for; later positions come with the
    // Position messages.
    int rootX = 0, rootY = 0;
    unsigned mask = 0;
    queryPointer(rootX, rootY, mask);
    const WindowPoint origin = originOnScreen(id);
    myDrop.point = {rootX - origin.x, rootY - origin.y};
    deliverDrag(EventType::dragEnter);
}

void X11WindowSystem::handleXdndPosition(const XClientMessageEvent &inMessage) {
    // A message counts only if it comes from the current source, for the current window, and
    // before the drop. Anything else is left over from another drag and gets no answer.
    const Window source = Window(inMessage.data.l[0]);
    if (!myDrop.window || source != myDrop.source || myDrop.dropping ||
        idOf(inMessage.window) != myDrop.window)
        return;
    // Both coordinates share one value, x in the upper 16 bits and y in the lower: 0x012C0064 is
    // 300, 100. With the window's origin at 200, 50 the point inside it is 100, 50.
    const int rootX = int((inMessage.data.l[2] >> 16) & 0xFFFF);
    const int rootY = int(inMessage.data.l[2] & 0xFFFF);
    const WindowPoint origin = originOnScreen(myDrop.window);
    myDrop.point = {rootX - origin.x, rootY - origin.y};
    // The handler hears of moves only for a type it takes, but the source is answered either way,
    // as it holds back its next Position until the Status comes. The flags are 3 for yes (1) plus
    // every move (2), and 2 for no plus every move.
    if (myDrop.offered)
        deliverDrag(EventType::dragOver);
    // Bit 1: send every move (no rectangle to stay quiet in).
    sendDnd(source, myXdndStatus, long(inMessage.window), myDrop.offered ? 3 : 2, 0, 0,
            myDrop.offered ? long(myXdndActionCopy) : 0);
}

void X11WindowSystem::handleXdndDrop(const XClientMessageEvent &inMessage) {
    const Window source = Window(inMessage.data.l[0]);
    if (!myDrop.window || source != myDrop.source || myDrop.dropping)
        return;
    const Record *record = find(myDrop.window);
    // Nothing can be taken, so the source is told at once that the drag is over with no drop,
    // instead of being left to wait for its timeout.
    if (!myDrop.offered || !record) {
        sendDnd(source, myXdndFinished, long(inMessage.window), 0, 0, 0, 0);
        endDrop(false);
        return;
    }
    // From here on further Position, Leave and Drop messages are ignored, and checkDropTimeout
    // watches the clock.
    myDrop.dropping = true;
    myDrop.droppedAt = nowMs();
    // Only asks: the source writes the data into our property and then sends a SelectionNotify,
    // which handleDropData takes up. The flush makes sure the request leaves now.
    XConvertSelection(myDisplay, myXdndSelection, XInternAtom(myDisplay, record->dropType.c_str(), False),
                      myDropProperty, Window(record->native), CurrentTime);
    XFlush(myDisplay);
}

void X11WindowSystem::handleDropData(const XSelectionEvent &inEvent) {
    if (!myDrop.dropping || inEvent.selection != myXdndSelection)
        return;
    const Record *record = find(myDrop.window);
    // The answer must be for the window that asked; a late one for an earlier target is left
    // alone.
    if (!record || inEvent.requestor != Window(record->native))
        return;
    // Copied out before the handler runs, since the handler may destroy the window and with it the
    // record.
    const Window source = myDrop.source;
    const Window target = Window(record->native);
    bool done = false;
    // A property of 0 is the source's way of saying that it could not supply the data; the drop
    // then ends as failed below.
    if (inEvent.property != 0) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // Counted in 4-byte units, with one more than the limit needs so that an excess shows.
        // Were the limit 4096, 1025 units would read up to 4100 bytes: 4097 bytes give a count
        // above the limit, and 5000 leave a rest in after.
        const long words = long(kMaxDropBytes / 4) + 1;
        ErrorTrap trap(*this);
        // True deletes the property once it has been read to its end, so the data does not stay on
        // the window.
        const bool read =
            XGetWindowProperty(myDisplay, target, inEvent.property, 0, words, True, AnyPropertyType, &actual,
                               &format, &count, &after, &data) == Success;
        // Only bytes of the very type asked for are taken. An incremental transfer, which
        // announces itself with the type INCR, is refused here as well.
        if (!read || !data || format != 8 || actual != inEvent.target)
            logf("window: a drop's data came in a form not offered, refused");
        else if (after > 0 || count > kMaxDropBytes)
            logf("window: a drop of more than %zu bytes refused", kMaxDropBytes);
        else {
            // Finished goes out before the handler runs, so the source need not wait for however
            // long that takes. Clearing dropping keeps checkDropTimeout from ending the drop
            // meanwhile.
            sendDnd(source, myXdndFinished, long(target), 1, long(myXdndActionCopy), 0, 0);
            myDrop.dropping = false;
            deliverDrag(EventType::drop, reinterpret_cast<const char *>(data), size_t(count));
            done = true;
        }
        if (data)
            XFree(data);
    }
    // Every failure comes together here: the source hears that nothing was taken, and the handler
    // gets a dragLeave in place of the drop.
    if (!done) {
        sendDnd(source, myXdndFinished, long(target), 0, 0, 0, 0);
        endDrop(true);
        return;
    }
    // No dragLeave, because the drop event has already ended the drag for the handler.
    endDrop(false);
}

// Ends the drag on the drop side. The order matters: dragLeave is built from myDrop, and the
// source window is needed to stop watching it, so the reset comes last.
void X11WindowSystem::endDrop(bool inLeave) {
    if (inLeave && myDrop.window && myDrop.offered)
        deliverDrag(EventType::dragLeave);
    if (myDrop.watching) {
        ErrorTrap trap(*this);
        XSelectInput(myDisplay, myDrop.source, NoEventMask);
    }
    myDrop = DropState{};
}

void X11WindowSystem::checkDropTimeout() {
    // droppedAt has a meaning only while dropping is set. Without this limit a source that never
    // sends its data would keep the drop open.
    if (myDrop.dropping && nowMs() - myDrop.droppedAt > kDragTimeoutMs) {
        logf("window: a drop's data did not come within %llu ms, ended",
             static_cast<unsigned long long>(kDragTimeoutMs));
        endDrop(true);
    }
}

// ---- The drag side ------------------------------------------------------------------------------

struct X11WindowSystem::DragSource {
    // The window that started the drag; it owns the selection and is named as sender in the
    // messages.
    Window window = 0;
    Atom type = 0;
    // Borrowed from the caller of runDrag, not copied. That works because runDrag returns only
    // when the drag is over.
    const unsigned char *data = nullptr;
    size_t size = 0;
    Window target = 0;
    // The lower of the target's version and ours.
    long version = 0;
    // A Position is still unanswered. Until the Status comes, neither another Position nor the
    // Drop is sent to this target.
    bool awaitingStatus = false;
    bool positionPending = false;
    // What the target's latest Status said; a change of target sets it back to false.
    bool accepted = false;
    bool released = false;
    bool dropSent = false;
    int rootX = 0, rootY = 0;
    uint64_t deadline = 0; // 0: none
    bool done = false;
    DragOutcome outcome = DragOutcome::cancelled;
    XEvent release{}; // the button's release, handed back to the window after the drag
    bool haveRelease = false;
};

Window X11WindowSystem::findDropTarget(int inRootX, int inRootY, int &outVersion) {
    const Window root = DefaultRootWindow(myDisplay);
    Window current = root, found = 0;
    ErrorTrap trap(*this); // windows come and go under the pointer
    // Each round translates the root position into the current window and steps into the child
    // that holds it. A later match replaces an earlier one, so the deepest willing window wins.
    // The bound keeps the walk finite while the window tree changes.
    for (int depth = 0; depth < 64; ++depth) {
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(myDisplay, root, current, inRootX, inRootY, &x, &y, &child) || child == 0)
            break;
        current = child;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(myDisplay, current, myXdndAware, 0, 1, False, XA_ATOM, &actual, &format,
                               &count, &after, &data) == Success &&
            data && actual == XA_ATOM && format == 32 && count == 1) {
            // A target with version 4 is spoken to in 4 and one with 6 in our 5; one with 2 is
            // passed over, though windows inside it are still looked at.
            const long version = long(*reinterpret_cast<const Atom *>(data));
            if (version >= kMinXdndVersion) {
                found = current;
                outVersion = int(std::min(version, kXdndVersion));
            }
        }
        if (data)
            XFree(data);
    }
    return found;
}

void X11WindowSystem::dragMoveTo(DragSource &ioDrag, int inRootX, int inRootY) {
    ioDrag.rootX = inRootX;
    ioDrag.rootY = inRootY;
    int version = 0;
    const Window target = findDropTarget(inRootX, inRootY, version);
    // The old target gets its Leave before the new one gets its Enter. The previous answer is
    // forgotten, so a yes from one window never permits a drop on another.
    if (target != ioDrag.target) {
        if (ioDrag.target)
            sendDnd(ioDrag.target, myXdndLeave, long(ioDrag.window), 0, 0, 0, 0);
        ioDrag.target = target;
        ioDrag.version = version;
        ioDrag.accepted = false;
        ioDrag.awaitingStatus = false;
        // The version goes into the top byte, and the lowest bit stays 0 because the single type
        // fits into the message. offersType reads the same layout on the other side.
        if (target)
            sendDnd(target, myXdndEnter, long(ioDrag.window), version << 24, long(ioDrag.type), 0, 0);
    }
    if (!ioDrag.target)
        return;
    if (ioDrag.awaitingStatus) {
        ioDrag.positionPending = true; // one at a time: the newest goes when the answer comes
        return;
    }
    // Packs the position as handleXdndPosition unpacks it: 300, 100 becomes 0x012C0064.
    sendDnd(ioDrag.target, myXdndPosition, long(ioDrag.window), 0,
            (long(inRootX & 0xFFFF) << 16) | long(inRootY & 0xFFFF), CurrentTime, long(myXdndActionCopy));
    ioDrag.awaitingStatus = true;
    ioDrag.positionPending = false;
    // The target has to answer by then, or runDrag gives up.
    ioDrag.deadline = nowMs() + kDragTimeoutMs;
}

// The button came up: drop where the target said yes, else end without a drop. An answer still
// on its way is waited for.
void X11WindowSystem::dragRelease(DragSource &ioDrag) {
    ioDrag.released = true;
    // When the Status is still missing, only the release is noted; dragHandle calls this again as
    // soon as the answer is there.
    if (ioDrag.awaitingStatus || ioDrag.dropSent)
        return;
    if (ioDrag.target && ioDrag.accepted) {
        sendDnd(ioDrag.target, myXdndDrop, long(ioDrag.window), 0, CurrentTime, 0, 0);
        // The drag is not over yet: the target now fetches the data through serveSelection and
        // then sends Finished, for which a new deadline runs.
        ioDrag.dropSent = true;
        ioDrag.deadline = nowMs() + kDragTimeoutMs;
        return;
    }
    if (ioDrag.target)
        sendDnd(ioDrag.target, myXdndLeave, long(ioDrag.window), 0, 0, 0, 0);
    // Reached when there is no target or when it said no.
    ioDrag.outcome = DragOutcome::refused;
    ioDrag.done = true;
}

void X11WindowSystem::serveSelection(const DragSource &inDrag, const XSelectionRequestEvent &inRequest) {
    XEvent answer{};
    answer.xselection.type = SelectionNotify;
    answer.xselection.display = myDisplay;
    answer.xselection.requestor = inRequest.requestor;
    answer.xselection.selection = inRequest.selection;
    answer.xselection.target = inRequest.target;
    answer.xselection.time = inRequest.time;
    // Stays 0 unless one of the cases below supplies data, which tells the requestor no. An answer
    // is sent in every case, so nobody waits in vain.
    answer.xselection.property = 0;
    // Old clients may leave the property empty; by convention the target's name then serves as the
    // property.
    const Atom property = inRequest.property ? inRequest.property : inRequest.target;
    ErrorTrap trap(*this);
    if (inRequest.selection == myXdndSelection && inRequest.target == inDrag.type) {
        XChangeProperty(myDisplay, inRequest.requestor, property, inDrag.type, 8, PropModeReplace,
                        inDrag.data, int(inDrag.size));
        answer.xselection.property = property;
    } else if (inRequest.selection == myXdndSelection && inRequest.target == myTargets) {
        // A request for TARGETS asks which forms are available: this list itself and the one type
        // of the drag.
        const Atom targets[2] = {myTargets, inDrag.type};
        XChangeProperty(myDisplay, inRequest.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(targets), 2);
        answer.xselection.property = property;
    }
    // Sent after the property is written, because the requestor reads it as soon as this event
    // arrives.
    XSendEvent(myDisplay, inRequest.requestor, False, NoEventMask, &answer);
}

// One event of the drag's loop; false when it was not the drag's (the caller handles it).
bool X11WindowSystem::dragHandle(DragSource &ioDrag, XEvent &ioEvent) {
    switch (ioEvent.type) {
    case MotionNotify:
        // After the release the target is settled, so further motion is swallowed.
        if (!ioDrag.released)
            dragMoveTo(ioDrag, ioEvent.xmotion.x_root, ioEvent.xmotion.y_root);
        return true;
    case ButtonPress:
        return true;
    case ButtonRelease:
        // Buttons above 3, such as the wheel's 4 and 5, do not end the drag, and only the first
        // release counts.
        if (ioEvent.xbutton.button >= Button1 && ioEvent.xbutton.button <= Button3 && !ioDrag.released) {
            ioDrag.release = ioEvent;
            ioDrag.haveRelease = true;
            // The pointer may have moved since the last motion event, so the target is brought up
            // to date before the drop is decided.
            dragMoveTo(ioDrag, ioEvent.xbutton.x_root, ioEvent.xbutton.y_root);
            dragRelease(ioDrag);
        }
        return true;
    case KeyPress:
        // Escape no longer works once the Drop is sent, since the target may already be fetching
        // the data.
        if (XLookupKeysym(&ioEvent.xkey, 0) == XK_Escape && !ioDrag.dropSent) {
            if (ioDrag.target)
                sendDnd(ioDrag.target, myXdndLeave, long(ioDrag.window), 0, 0, 0, 0);
            ioDrag.outcome = DragOutcome::cancelled;
            ioDrag.done = true;
        }
        return true;
    case KeyRelease:
        return true;
    case SelectionRequest:
        // A request for another window's selection goes back to the usual event handling.
        if (ioEvent.xselectionrequest.owner != ioDrag.window)
            return false;
        serveSelection(ioDrag, ioEvent.xselectionrequest);
        return true;
    case ClientMessage: {
        const XClientMessageEvent &message = ioEvent.xclient;
        // Answers name the target as their sender, so a late one from a window the pointer has
        // already left is not mistaken for the current target's.
        if (message.window != ioDrag.window || Window(message.data.l[0]) != ioDrag.target || !ioDrag.target)
            return false;
        if (message.message_type == myXdndStatus && ioDrag.awaitingStatus) {
            // The answer lifts the block on sending and stops the clock. Then either the waiting
            // release is carried out or the newest position held back is sent.
            ioDrag.awaitingStatus = false;
            ioDrag.accepted = (message.data.l[1] & 1) != 0;
            ioDrag.deadline = 0;
            if (ioDrag.released)
                dragRelease(ioDrag);
            else if (ioDrag.positionPending)
                dragMoveTo(ioDrag, ioDrag.rootX, ioDrag.rootY);
            return true;
        }
        // Finished counts only after our Drop, and it ends the loop in runDrag.
        if (message.message_type == myXdndFinished && ioDrag.dropSent) {
            // Version 5 says whether the target took it; earlier ones finish only after a drop.
            const bool taken = ioDrag.version < 5 || (message.data.l[1] & 1) != 0;
            ioDrag.outcome = taken ? DragOutcome::dropped : DragOutcome::refused;
            ioDrag.done = true;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Waits until this connection or another of the process has something, or the time is up.
bool X11WindowSystem::waitForEvents(int inTimeoutMs) {
    const std::vector<X11WindowSystem *> others = otherX11Connections(this);
    // The drag's loop has taken the place of the normal one, so without this a target on another
    // connection of the process would not get to answer.
    for (X11WindowSystem *other : others)
        other->pump(); // a drop target in another editor of this process answers
    // Checked before poll, because events that Xlib has already read into its queue no longer show
    // on the descriptor and would be slept over.
    if (myLost || XPending(myDisplay) > 0)
        return !myLost;
    // The other connections are polled too, so a message for one of them ends the wait as well.
    std::vector<pollfd> descriptors{{ConnectionNumber(myDisplay), POLLIN, 0}};
    for (X11WindowSystem *other : others)
        if (other->descriptor() >= 0)
            descriptors.push_back({other->descriptor(), POLLIN, 0});
    poll(descriptors.data(), nfds_t(descriptors.size()), inTimeoutMs);
    for (X11WindowSystem *other : otherX11Connections(this))
        other->pump();
    return !myLost && XPending(myDisplay) > 0;
}

DragOutcome X11WindowSystem::runDrag(WindowId inSource, const char *inType, const void *inData,
                                     size_t inSize) {
    const Record *record = find(inSource);
    // Handlers run inside the loop below, so a second drag could be started from one of them;
    // myDragging turns it down. Null data is accepted only with size 0.
    if (myLost || !record || record->nativeGone || !inType || !*inType || (!inData && inSize > 0) ||
        myDragging)
        return DragOutcome::failed;
    // Gives 0 when the server has no extended requests; the ordinary limit then applies. Both are
    // counted in units of 4 bytes.
    long maxRequest = XExtendedMaxRequestSize(myDisplay);
    if (maxRequest == 0)
        maxRequest = XMaxRequestSize(myDisplay);
    // serveSelection writes the data in a single request, so it must fit into one, with 64 bytes
    // kept back for the request itself. A limit of 65535 units allows 262076 bytes.
    if (inSize > size_t(maxRequest) * 4 - 64 || inSize > kMaxDropBytes) {
        logf("window: a drag of %zu bytes is more than one transfer holds, not started", inSize);
        return DragOutcome::failed;
    }
    DragSource drag;
    drag.window = Window(record->native);
    drag.type = XInternAtom(myDisplay, inType, False);
    drag.data = static_cast<const unsigned char *>(inData);
    drag.size = inSize;
    XSetSelectionOwner(myDisplay, myXdndSelection, drag.window, CurrentTime);
    // Setting the owner brings no reply, so asking back is how a failure is noticed. Without the
    // selection no target could fetch the data.
    if (XGetSelectionOwner(myDisplay, myXdndSelection) != drag.window) {
        logf("window: the drag could not own the selection");
        return DragOutcome::failed;
    }
    myDragging = true;
    // The grabs bring motion, the release and Escape to this connection even when the pointer is
    // over another client's windows.
    const int pointer =
        XGrabPointer(myDisplay, drag.window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, myArrow, CurrentTime);
    const int keyboard =
        XGrabKeyboard(myDisplay, drag.window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (pointer != GrabSuccess || keyboard != GrabSuccess)
        logf("window: the drag could not take the pointer (%d) or keyboard (%d)", pointer, keyboard);

    int rootX = 0, rootY = 0;
    unsigned mask = 0;
    queryPointer(rootX, rootY, mask);
    // Tells the window already under the pointer about the drag without waiting for the first
    // motion.
    dragMoveTo(drag, rootX, rootY);
    while (!drag.done && !myLost) {
        // The deadline is looked at only when no event is queued, so an answer that has already
        // arrived is handled before the drag is called too late.
        if (XPending(myDisplay) == 0) {
            const uint64_t now = nowMs();
            if (drag.deadline && now >= drag.deadline) {
                if (drag.target && !drag.dropSent)
                    sendDnd(drag.target, myXdndLeave, long(drag.window), 0, 0, 0, 0);
                logf("window: the drop target did not answer within %llu ms, the drag ended",
                     static_cast<unsigned long long>(kDragTimeoutMs));
                drag.outcome = DragOutcome::timedOut;
                break;
            }
            // Sleeps at most 100 ms at a time, so that window timers and the drop timeout go on
            // during the drag: 30 ms before the deadline it waits 30, and 5000 ms before it waits
            // 100.
            const int wait = drag.deadline ? int(drag.deadline - now) : 100;
            waitForEvents(std::min(wait, 100));
            deliverDueTimers();
            checkDropTimeout();
            continue;
        }
        XEvent event;
        XNextEvent(myDisplay, &event);
        if (!dragHandle(drag, event))
            handle(event); // paint, our own drop side, the rest as usual
    }
    myDragging = false;
    // The connection is gone, so the ungrabbing and the selection calls below must not be made.
    if (myLost)
        return DragOutcome::cancelled; // the next pump reports the windows gone
    XUngrabPointer(myDisplay, CurrentTime);
    XUngrabKeyboard(myDisplay, CurrentTime);
    // The window that started the drag still sees its button come up (its press ends).
    if (drag.haveRelease)
        XPutBackEvent(myDisplay, &drag.release);
    // Given up only if it is still ours; another client may have taken the selection for a drag of
    // its own.
    if (XGetSelectionOwner(myDisplay, myXdndSelection) == drag.window)
        XSetSelectionOwner(myDisplay, myXdndSelection, 0, CurrentTime);
    XFlush(myDisplay);
    return drag.outcome;
}

} // namespace AM_Platform
