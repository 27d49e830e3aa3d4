/*
 * Keeps the descriptors and timers a plug-in view registers, calls them back, and records each
 * resize the view asks for. Timer deadlines are absolute times on myClockMs, which advance moves
 * by hand and runFor takes from the steady clock; both fire timers through fireDue. Callbacks may
 * register or unregister while a loop runs, so the loops walk copies and look each entry up again
 * before calling it. Handlers are held as plain pointers with no reference added, so they must be
 * unregistered before they are destroyed.
 */
#include "host/Vst3PlugFrame.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace vsthost {

using namespace vst3;

namespace {

uint64_t steadyMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

tresult Vst3PlugFrame::queryInterface(const TUID inIid, void **outObject) {
    if (!myWithRunLoop && inIid && IRunLoop::kIid.matches(inIid)) {
        if (outObject)
            *outObject = nullptr;
        return Result::kNoInterface;
    }
    return RefCounted::queryInterface(inIid, outObject);
}

tresult Vst3PlugFrame::resizeView(IPlugView *inView, ViewRect *inNewSize) {
    if (!inView || !inNewSize)
        return Result::kInvalidArgument;
    // Recorded before the view is asked, so the request stays in the list even when onSize refuses
    // it.
    myResizes.push_back(*inNewSize);
    return inView->onSize(inNewSize);
}

tresult Vst3PlugFrame::registerEventHandler(IEventHandler *inHandler, int inDescriptor) {
    if (!inHandler || inDescriptor < 0)
        return Result::kInvalidArgument;
    // The handler alone is the key, so one handler can't watch two descriptors at once.
    for (const Handler &handler : myHandlers)
        if (handler.handler == inHandler)
            return Result::kFalse;
    myHandlers.push_back({inHandler, inDescriptor});
    return Result::kOk;
}

tresult Vst3PlugFrame::unregisterEventHandler(IEventHandler *inHandler) {
    const auto gone = std::remove_if(myHandlers.begin(), myHandlers.end(),
                                     [&](const Handler &inEntry) { return inEntry.handler == inHandler; });
    if (gone == myHandlers.end())
        return Result::kFalse;
    myHandlers.erase(gone, myHandlers.end());
    return Result::kOk;
}

tresult Vst3PlugFrame::registerTimer(ITimerHandler *inHandler, uint64_t inIntervalMs) {
    // An interval of 0 would leave dueMs unchanged after each firing, and advance would never
    // reach a round without a timer call.
    if (!inHandler || inIntervalMs == 0)
        return Result::kInvalidArgument;
    if (hasTimer(inHandler))
        return Result::kFalse;
    myTimers.push_back({inHandler, inIntervalMs, myClockMs + inIntervalMs});
    return Result::kOk;
}

tresult Vst3PlugFrame::unregisterTimer(ITimerHandler *inHandler) {
    const auto gone = std::remove_if(myTimers.begin(), myTimers.end(),
                                     [&](const Timer &inEntry) { return inEntry.handler == inHandler; });
    if (gone == myTimers.end())
        return Result::kFalse;
    myTimers.erase(gone, myTimers.end());
    return Result::kOk;
}

bool Vst3PlugFrame::hasTimer(ITimerHandler *inHandler) const {
    return std::any_of(myTimers.begin(), myTimers.end(),
                       [&](const Timer &inEntry) { return inEntry.handler == inHandler; });
}

bool Vst3PlugFrame::hasHandler(IEventHandler *inHandler) const {
    return std::any_of(myHandlers.begin(), myHandlers.end(),
                       [&](const Handler &inEntry) { return inEntry.handler == inHandler; });
}

// Each due timer once (a handler may unregister itself or others while it runs).
int Vst3PlugFrame::fireDue(uint64_t inNowMs) {
    int fired = 0;
    const std::vector<Timer> due = myTimers;
    for (const Timer &timer : due) {
        if (timer.dueMs > inNowMs || !hasTimer(timer.handler))
            continue;
        // The deadline moves before the call, since onTimer may change myTimers. It moves one
        // period from the old deadline, not from now, so a late timer catches up one call per
        // round.
        for (Timer &kept : myTimers)
            if (kept.handler == timer.handler)
                kept.dueMs += kept.intervalMs;
        timer.handler->onTimer();
        ++fired;
    }
    return fired;
}

int Vst3PlugFrame::advance(uint64_t inMs) {
    const uint64_t end = myClockMs + inMs;
    int fired = 0;
    // A 10 ms timer registered at 0 and advance(25) stop the clock at 10, 20 and 25, with two
    // timer calls. Only a round that fires nothing at the end breaks the loop, so overdue periods
    // are made up first.
    while (true) {
        uint64_t next = end;
        for (const Timer &timer : myTimers)
            next = std::min(next, timer.dueMs);
        myClockMs = std::max(myClockMs, next);
        const std::vector<Handler> handlers = myHandlers;
        for (const Handler &handler : handlers)
            if (hasHandler(handler.handler))
                handler.handler->onFDIsSet(handler.descriptor);
        const int round = fireDue(myClockMs);
        fired += round;
        if (round == 0 && myClockMs >= end)
            break;
    }
    return fired;
}

int Vst3PlugFrame::runFor(uint64_t inMs) {
    // Timers registered on the virtual clock move to the real one.
    const uint64_t start = steadyMs();
    // Each timer keeps its remaining time: with the clock at 30, a deadline of 40 and a start of
    // 1000, the offset is 970 and the deadline 1010. The min gives 0 instead of a wrapped
    // difference when myClockMs is ahead of start.
    const uint64_t offset = start - std::min(start, myClockMs);
    myClockMs = start;
    for (Timer &timer : myTimers)
        timer.dueMs += offset;
    const uint64_t end = start + inMs;
    int fired = 0;
    while (true) {
        const uint64_t now = steadyMs();
        myClockMs = now;
        fired += fireDue(now);
        if (now >= end)
            break;
        uint64_t next = end;
        for (const Timer &timer : myTimers)
            next = std::min(next, timer.dueMs);
        std::vector<pollfd> fds;
        for (const Handler &handler : myHandlers)
            fds.push_back({handler.descriptor, POLLIN, 0});
        const int wait = int(next > now ? next - now : 0);
        if (poll(fds.data(), fds.size(), wait) > 0) {
            // No callback runs between filling fds and this copy, so index i means the same
            // handler in both.
            const std::vector<Handler> handlers = myHandlers;
            for (size_t i = 0; i < fds.size() && i < handlers.size(); ++i)
                if ((fds[i].revents & POLLIN) && hasHandler(handlers[i].handler))
                    handlers[i].handler->onFDIsSet(handlers[i].descriptor);
        }
    }
    myClockMs = steadyMs();
    return fired;
}

} // namespace vsthost
