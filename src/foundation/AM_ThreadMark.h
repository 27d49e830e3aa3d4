#pragma once
// Which thread holds something of one object right now (its values, a host input it reads, a
// lock), kept in the object instead of a thread-local variable. The plug-in is a library the host
// loads, and a thread's first touch of a loaded library's thread-local variables allocates that
// thread's copy of them: the first to touch them would be the host's audio thread, at its first
// block.

#include <atomic>
#include <thread>

class AM_ThreadMark {
  public:
    // Whether the calling thread holds the mark. Only the holder finds its own id here, so a
    // relaxed read answers every thread right.
    bool heldHere() const { return heldBy(std::this_thread::get_id()); }
    bool heldBy(std::thread::id inThread) const {
        return myThread.load(std::memory_order_relaxed) == inThread;
    }
    // The calling thread takes the mark and gets back whoever held it (for a scope to restore).
    std::thread::id take() {
        return myThread.exchange(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    // The calling thread takes the mark when nobody holds it.
    bool takeIfFree() {
        std::thread::id nobody;
        return myThread.compare_exchange_strong(nobody, std::this_thread::get_id(),
                                                std::memory_order_relaxed);
    }
    // Hands the mark back to inPrevious (nobody by default).
    void give(std::thread::id inPrevious = {}) { myThread.store(inPrevious, std::memory_order_relaxed); }

  private:
    std::atomic<std::thread::id> myThread{};
};
