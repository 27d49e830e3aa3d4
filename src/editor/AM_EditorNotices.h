#pragma once
// What the engine changed while an editor is open, kept until the editor's next tick. Any thread
// writes (host automation, MIDI learn, a host calling its controller from elsewhere), lock-free:
// per parameter the latest value and a changed flag, and a word of notice bits. The editor's tick
// takes them on its own thread and hands them to the view interface. Both plug-in formats' editors
// keep one.

#include <atomic>
#include <cstdint>
#include <memory>

class AM_View_Interface;

class AM_EditorNotices {
  public:
    // inCount parameters (negative as 0); indexes outside them are dropped.
    explicit AM_EditorNotices(int inCount);

    int count() const { return myCount; }
    // Any thread: the latest value wins.
    void noticeParameter(int32_t inIndex, float inValue);
    // Any thread: sets notice bits (the format names them).
    void notice(uint32_t inBits);

    // The editor's thread: every changed parameter to the view interface's parameterChanged (the
    // value copied); the number handed over.
    int drainParameters(AM_View_Interface &ioView);
    // The editor's thread: the notice bits set since the last call.
    uint32_t takeNotices();

  private:
    struct Slot {
        std::atomic<float> value{0.0f};
        std::atomic<bool> changed{false};
    };

    int myCount = 0;
    std::unique_ptr<Slot[]> mySlots;
    std::atomic<bool> myAnyParameter{false};
    std::atomic<uint32_t> myNotices{0};
};
