#pragma once
// The host side of a VST 3 editor view on Linux: the frame the view asks to resize (each request
// recorded, then answered with onSize, as hosts do) and, in the same object, the run loop that
// watches the view's descriptors and runs its timers. The loop runs on a virtual clock for
// headless tests (advance) or on the real clock with poll for a view on an X server (runFor).
// Counted like the host's other objects; the GUI thread only.

#include "AM_VST3/abi/Vst3Object.h"

#include <cstdint>
#include <vector>

namespace vsthost {

class Vst3PlugFrame : public vst3::RefCounted<vst3::IPlugFrame, vst3::IRunLoop> {
  public:
    // Without a run loop the frame answers IPlugFrame only (a host that offers none).
    explicit Vst3PlugFrame(bool inWithRunLoop = true) : myWithRunLoop(inWithRunLoop) {}

    vst3::tresult queryInterface(const vst3::TUID inIid, void **outObject) override;
    // IPlugFrame: recorded, then the view's onSize with the same rectangle.
    vst3::tresult resizeView(vst3::IPlugView *inView, vst3::ViewRect *inNewSize) override;
    // IRunLoop: a handler or timer registered twice is refused.
    vst3::tresult registerEventHandler(vst3::IEventHandler *inHandler, int inDescriptor) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler *inHandler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler *inHandler, uint64_t inIntervalMs) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler *inHandler) override;

    // The virtual clock moves on by inMs, firing each timer whenever one of its periods ends and
    // each registered handler once per timer round; the number of timer calls.
    int advance(uint64_t inMs);
    // The real clock: polls the descriptors and runs the due timers for inMs; the timer calls.
    int runFor(uint64_t inMs);

    const std::vector<vst3::ViewRect> &resizes() const { return myResizes; }
    size_t timerCount() const { return myTimers.size(); }
    size_t eventHandlerCount() const { return myHandlers.size(); }
    uint64_t timerInterval(size_t inIndex) const { return myTimers.at(inIndex).intervalMs; }
    int descriptor(size_t inIndex) const { return myHandlers.at(inIndex).descriptor; }

  private:
    struct Timer {
        vst3::ITimerHandler *handler;
        uint64_t intervalMs;
        uint64_t dueMs;
    };
    struct Handler {
        vst3::IEventHandler *handler;
        int descriptor;
    };
    int fireDue(uint64_t inNowMs);
    bool hasTimer(vst3::ITimerHandler *inHandler) const;
    bool hasHandler(vst3::IEventHandler *inHandler) const;

    bool myWithRunLoop;
    uint64_t myClockMs = 0;
    std::vector<Timer> myTimers;
    std::vector<Handler> myHandlers;
    std::vector<vst3::ViewRect> myResizes;
};

} // namespace vsthost
