#pragma once
// What both window back ends share: the window records, ownership and the order of destruction,
// user data, the popups' hold on the pointer and keyboard, and the modal loop. A back end adds
// the native side through the hooks below. Internal to the platform layer.

#include <string>
#include <vector>

#include "platform/WindowSystem.h"

namespace AM_Platform {

class WindowTable : public WindowSystem {
  public:
    bool destroy(WindowId inWindow) override;
    bool exists(WindowId inWindow) const override;
    bool setSize(WindowId inWindow, int32_t inWidth, int32_t inHeight) override;
    bool move(WindowId inWindow, int32_t inX, int32_t inY) override;
    bool show(WindowId inWindow, bool inVisible) override;
    WindowRect geometry(WindowId inWindow) const override;
    bool setTimer(WindowId inWindow, uint32_t inIntervalMs) override;
    bool setUserData(WindowId inWindow, void *inUserData) override;
    void *userData(WindowId inWindow) const override;
    ModalResult runModal(WindowId inWindow) override;
    bool acceptDrops(WindowId inWindow, const char *inType) override;

  protected:
    enum class Kind : uint8_t { child, popup, dialog };
    struct Record {
        WindowId id = 0;
        Kind kind = Kind::child;
        WindowId owner = 0;      // popups and dialogs
        NativeWindow parent = 0; // children
        NativeWindow native = 0;
        WindowRect rect; // within the parent for a child, on the screen otherwise
        bool visible = false;
        bool nativeGone = false; // destroyed from outside (the host destroyed the parent)
        bool dying = false;      // its destroy event is being handled
        WindowHandler handler = nullptr;
        void *user = nullptr;
        uint32_t timerInterval = 0; // ms; 0: no timer
        uint64_t timerDue = 0;      // on the clock of nowMs
        std::string dropType;       // the type it takes drops of (empty: no drop target)
    };

    // Adds a record (its id is assigned here) and returns the id.
    WindowId addRecord(Record inRecord);
    Record *find(WindowId inWindow);
    const Record *find(WindowId inWindow) const;
    const Record *findNative(NativeWindow inNative) const;
    const std::vector<Record> &records() const { return myRecords; }

    // Hands an event to its window's handler; events for windows that are gone are dropped.
    // Pointer events carry their screen position too: while popups hold the pointer, an event goes
    // to the newest popup under it, or to the newest popup at all; a press outside every popup
    // closes them all and goes nowhere. While popups hold the keyboard, keys go to the newest.
    void deliver(const WindowEvent &inEvent);
    void deliverPointer(WindowEvent inEvent, int32_t inScreenX, int32_t inScreenY);
    bool popupsOpen() const { return !myPopups.empty(); }
    // Hands out a timer record to every window whose timer is due (and sets its next time);
    // returns how many. msUntilTimer: the wait until the next one is due (-1: no timer).
    int deliverDueTimers();
    int msUntilTimer() const;
    // The window was destroyed from outside: its destroy event, then the usual destruction
    // without touching the native window.
    void forgetNative(WindowId inWindow);
    // Every window was destroyed from outside (the connection is gone): the same for all of them,
    // owners first, so each takes its dependents along newest first.
    void forgetAllNatives();
    // Destroys every window without events (the system is closing).
    void destroyAllQuietly();

    // The native side. nativeDestroy also comes for a window destroyed from outside (nativeGone),
    // to free what belongs to it.
    virtual void nativeDestroy(Record &ioRecord) = 0;
    virtual void nativeShow(Record &ioRecord, bool inVisible) = 0;
    virtual void nativeResize(Record &ioRecord) = 0;
    virtual void nativeMove(Record &ioRecord) = 0;
    // The window's drop type changed (the record holds the new one).
    virtual void nativeAcceptDrops(Record &ioRecord) {}
    // Gives the pointer and keyboard to this popup; null releases them.
    virtual void grabInput(const Record *inPopup) = 0;
    // Drops the events still queued for a window that is gone.
    virtual void dropQueued(WindowId inWindow) = 0;
    // Waits for the next event and hands it on; false when none will come.
    virtual bool dispatchNext() = 0;

  private:
    void destroyTree(WindowId inWindow, bool inSendEvents);
    void closeAllPopups();
    void regrab();

    std::vector<Record> myRecords;  // in creation order
    std::vector<WindowId> myPopups; // shown popups, oldest first
    WindowId myNextId = 1;
};

} // namespace AM_Platform
