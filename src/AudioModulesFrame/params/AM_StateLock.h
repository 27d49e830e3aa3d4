#pragma once
// The state lock of an instance (recursive): state loads and saves, program changes, resets and
// binary writes hold it. It also knows whether the calling thread holds it, so that work which must
// never run under it (a settings save, which takes the process-wide settings lock that comes first
// in the lock order) can wait for a thread that does not. The holder is marked in the lock, not
// counted in a thread-local variable, which the audio thread's try at its first block would
// allocate in the plug-in library (foundation/AM_ThreadMark.h).

#include <mutex>

#include "foundation/AM_ThreadMark.h"

class AM_StateLock {
  public:
    void lock() {
        myMutex.lock();
        countHolder();
    }
    bool try_lock() {
        if (!myMutex.try_lock())
            return false;
        countHolder();
        return true;
    }
    void unlock() {
        if (--myDepth == 0)
            myHolder.give();
        myMutex.unlock();
    }
    // Whether this thread holds the lock.
    bool heldByThisThread() const { return myHolder.heldHere(); }

  private:
    void countHolder() {
        if (myDepth++ == 0)
            myHolder.take();
    }

    std::recursive_mutex myMutex;
    AM_ThreadMark myHolder;
    int myDepth = 0; // under the lock: the holder's alone
};
