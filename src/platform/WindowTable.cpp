/*
 * Keeps the records of open windows and carries out what does not depend on the window system:
 * lookup, timers, popup order, routing of input, destruction and the modal loop. Callers hold ids,
 * and each operation looks its record up anew, because handlers may add or destroy windows and so
 * move or erase records. State changes go into the record first and then to the native hooks,
 * which are skipped once the native window is gone. Events reach handlers through deliver, except
 * the destroy event, which destroyTree sends itself. The list of shown popups decides who holds
 * the pointer and keyboard.
 */
#include "platform/WindowTable.h"

#include <algorithm>
#include <cstdint>

namespace AM_Platform {

namespace {
// The right and bottom edges are outside: x 10 with width 5 covers 10 to 14. The sums are made in
// 64 bits, so a rectangle near the top of the int32_t range does not overflow.
bool contains(const WindowRect &inRect, int32_t inX, int32_t inY) {
    return inX >= inRect.x && inY >= inRect.y && int64_t(inX) < int64_t(inRect.x) + inRect.width &&
           int64_t(inY) < int64_t(inRect.y) + inRect.height;
}

bool isPointerEvent(EventType inType) {
    return inType == EventType::mouseMove || inType == EventType::buttonDown ||
           inType == EventType::buttonUp || inType == EventType::wheel;
}
} // namespace

// Ids start at 1 and rise, which leaves 0 free for "no window" and makes the highest id the newest
// window; destroyTree relies on both.
WindowId WindowTable::addRecord(Record inRecord) {
    inRecord.id = myNextId++;
    myRecords.push_back(inRecord);
    return inRecord.id;
}

// The pointer leads into the vector, so adding or erasing a record invalidates it. Look the id up
// again after anything that may run a handler.
WindowTable::Record *WindowTable::find(WindowId inWindow) {
    for (auto &record : myRecords)
        if (record.id == inWindow)
            return &record;
    return nullptr;
}

const WindowTable::Record *WindowTable::find(WindowId inWindow) const {
    return const_cast<WindowTable *>(this)->find(inWindow);
}

// A record whose native window is gone no longer matches, even though it still holds the old
// native id.
const WindowTable::Record *WindowTable::findNative(NativeWindow inNative) const {
    for (const auto &record : myRecords)
        if (record.native == inNative && !record.nativeGone)
            return &record;
    return nullptr;
}

bool WindowTable::exists(WindowId inWindow) const {
    return find(inWindow) != nullptr;
}

WindowRect WindowTable::geometry(WindowId inWindow) const {
    const Record *record = find(inWindow);
    return record ? record->rect : WindowRect{};
}

bool WindowTable::setUserData(WindowId inWindow, void *inUserData) {
    Record *record = find(inWindow);
    if (!record)
        return false;
    record->user = inUserData;
    return true;
}

bool WindowTable::setTimer(WindowId inWindow, uint32_t inIntervalMs) {
    Record *record = find(inWindow);
    if (!record)
        return false;
    record->timerInterval = inIntervalMs;
    // The first tick comes one full interval from now, also when a running timer is set again. An
    // interval of 0 switches the timer off, since the timer loops skip such records.
    record->timerDue = nowMs() + inIntervalMs;
    return true;
}

int WindowTable::deliverDueTimers() {
    const uint64_t now = nowMs();
    std::vector<WindowId> due;
    for (auto &record : myRecords)
        if (record.timerInterval > 0 && !record.dying && record.timerDue <= now) {
            // Counted from now and not from the missed time, so late ticks are not made up for:
            // with interval 100, due at 1000 and served at 1350, one event goes out and the next
            // is due at 1450.
            record.timerDue = now + record.timerInterval;
            due.push_back(record.id);
        }
    // A handler may destroy windows: each one is looked up again.
    for (WindowId window : due) {
        WindowEvent event;
        event.type = EventType::timer;
        event.window = window;
        event.timeMs = now;
        deliver(event);
    }
    return int(due.size());
}

int WindowTable::msUntilTimer() const {
    const uint64_t now = nowMs();
    int64_t wait = -1;
    for (const auto &record : myRecords)
        if (record.timerInterval > 0 && !record.dying) {
            // An overdue timer counts as 0, which keeps -1 free to mean that no timer runs. At
            // 1000, timers due at 900 and 1200 give 0 and 200, so the result is 0.
            const int64_t left = record.timerDue > now ? int64_t(record.timerDue - now) : 0;
            wait = wait < 0 ? left : std::min(wait, left);
        }
    return int(std::min<int64_t>(wait, INT32_MAX));
}

void *WindowTable::userData(WindowId inWindow) const {
    const Record *record = find(inWindow);
    return record ? record->user : nullptr;
}

bool WindowTable::setSize(WindowId inWindow, int32_t inWidth, int32_t inHeight) {
    Record *record = find(inWindow);
    if (!record)
        return false;
    // The clamped sides are stored, so geometry may report another size than the caller asked for.
    record->rect.width = clampWindowSide(inWidth);
    record->rect.height = clampWindowSide(inHeight);
    if (!record->nativeGone)
        nativeResize(*record);
    return true;
}

bool WindowTable::move(WindowId inWindow, int32_t inX, int32_t inY) {
    Record *record = find(inWindow);
    if (!record)
        return false;
    record->rect.x = inX;
    record->rect.y = inY;
    if (!record->nativeGone)
        nativeMove(*record);
    return true;
}

bool WindowTable::show(WindowId inWindow, bool inVisible) {
    Record *record = find(inWindow);
    if (!record)
        return false;
    // Showing a popup that is already shown ends here, so it neither moves up in the popup order
    // nor grabs again.
    if (record->visible == inVisible)
        return true;
    record->visible = inVisible;
    if (!record->nativeGone)
        nativeShow(*record, inVisible);
    if (record->kind == Kind::popup) {
        // Erasing first keeps each popup in the list at most once; a newly shown one goes to the
        // end, as the newest. Hiding one hands the grab to the newest popup left, or releases it.
        std::erase(myPopups, inWindow);
        if (inVisible)
            myPopups.push_back(inWindow);
        regrab();
    }
    return true;
}

void WindowTable::regrab() {
    const Record *newest = myPopups.empty() ? nullptr : find(myPopups.back());
    grabInput(newest);
}

bool WindowTable::destroy(WindowId inWindow) {
    Record *record = find(inWindow);
    if (!record)
        return false;
    // A window already being destroyed still yields true, so a handler may call destroy on its own
    // window during the destroy event without starting a second round.
    if (!record->dying)
        destroyTree(inWindow, true);
    return true;
}

void WindowTable::forgetNative(WindowId inWindow) {
    if (Record *record = find(inWindow)) {
        record->nativeGone = true;
        destroy(inWindow);
    }
}

void WindowTable::forgetAllNatives() {
    // The ids are copied because destroy erases records, and all records are marked before the
    // first handler runs, so no native call is made for a window that has already gone.
    std::vector<WindowId> all;
    for (auto &record : myRecords) {
        record.nativeGone = true;
        all.push_back(record.id);
    }
    for (WindowId window : all)
        destroy(window); // false for one its owner took along
}

void WindowTable::destroyAllQuietly() {
    while (!myRecords.empty())
        destroyTree(myRecords.back().id, false);
}

// Destroys dependents first, then the window: popup list, destroy event, native side, record,
// queued events. With dialogs 2 and 5 owned by window 1, the order is 5, 2, 1.
void WindowTable::destroyTree(WindowId inWindow, bool inSendEvents) {
    Record *record = find(inWindow);
    if (!record || record->dying)
        return;
    // Set before anything else: it ends recursion into this window and stops its timers and
    // ordinary events while handlers run.
    record->dying = true;
    const NativeWindow native = record->nativeGone ? 0 : record->native;
    // Owned windows and our own children go first, newest first, so that no dialog outlives the
    // window whose handler its buttons call.
    for (;;) {
        // The search starts over after each dependent, since the recursion erases records and its
        // handlers may have created or destroyed others.
        WindowId dependent = 0;
        for (const auto &other : myRecords)
            if (!other.dying && (other.owner == inWindow || (native != 0 && other.parent == native)))
                dependent = std::max(dependent, other.id);
        if (dependent == 0)
            break;
        destroyTree(dependent, inSendEvents);
    }
    // Done before the destroy event, so the grab has already passed to the next popup, or been
    // released, when the handler runs.
    if (std::erase(myPopups, inWindow) > 0)
        regrab();
    if (inSendEvents) {
        record = find(inWindow);
        WindowEvent event;
        event.type = EventType::destroy;
        event.window = inWindow;
        event.timeMs = nowMs();
        // Called directly because deliver refuses windows marked as dying.
        if (record->handler)
            record->handler(event, record->user);
    }
    record = find(inWindow); // the handler may have added windows
    nativeDestroy(*record);
    std::erase_if(myRecords, [inWindow](const Record &r) { return r.id == inWindow; });
    dropQueued(inWindow);
}

void WindowTable::closeAllPopups() {
    while (!myPopups.empty())
        destroy(myPopups.back());
}

void WindowTable::deliver(const WindowEvent &inEvent) {
    const Record *record = find(inEvent.window);
    if (!record || record->dying || !record->handler)
        return;
    record->handler(inEvent, record->user);
}

void WindowTable::deliverPointer(WindowEvent inEvent, int32_t inScreenX, int32_t inScreenY) {
    // Comes before the check of the addressed window: with a popup open, a key press reaches the
    // popup whatever window it was reported for.
    if (inEvent.type == EventType::keyDown && !myPopups.empty()) {
        inEvent.window = myPopups.back(); // the keyboard is the newest popup's
        deliver(inEvent);
        return;
    }
    if (!find(inEvent.window))
        return;
    if (!isPointerEvent(inEvent.type) || myPopups.empty()) {
        deliver(inEvent);
        return;
    }
    const Record *target = nullptr;
    // From newest to oldest, so where popups overlap the one opened last gets the event.
    for (auto it = myPopups.rbegin(); it != myPopups.rend() && !target; ++it)
        if (const Record *popup = find(*it); popup && contains(popup->rect, inScreenX, inScreenY))
            target = popup;
    if (!target) {
        if (inEvent.type == EventType::buttonDown) {
            closeAllPopups();
            return;
        }
        // Moves, releases and wheel turns outside all popups still go to the newest one, with
        // coordinates that may be negative or beyond its size.
        target = find(myPopups.back());
    }
    if (!target)
        return;
    inEvent.window = target->id;
    // From screen to popup coordinates: a pointer at x 130 over a popup at x 100 becomes 30.
    inEvent.x = inScreenX - target->rect.x;
    inEvent.y = inScreenY - target->rect.y;
    deliver(inEvent);
}

bool WindowTable::acceptDrops(WindowId inWindow, const char *inType) {
    Record *record = find(inWindow);
    if (!record)
        return false;
    // A null or empty type ends the window's time as a drop target.
    record->dropType = inType ? inType : "";
    if (!record->nativeGone)
        nativeAcceptDrops(*record);
    return true;
}

ModalResult WindowTable::runModal(WindowId inWindow) {
    if (!exists(inWindow))
        return ModalResult::failed;
    // Runs until some handler destroys the window. If no more events can come, the window is
    // destroyed here, so it is gone whichever way the loop ends.
    while (exists(inWindow)) {
        if (!dispatchNext()) {
            destroy(inWindow);
            return ModalResult::cancelled;
        }
    }
    return ModalResult::closed;
}

} // namespace AM_Platform
