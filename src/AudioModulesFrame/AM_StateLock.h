#pragma once
// The state lock of an instance (recursive): state loads and saves, program changes, resets and
// binary writes hold it. It also knows whether the calling thread holds any instance's state lock,
// so that work which must never run under it (a settings save, which takes the process-wide
// settings lock that comes first in the lock order) can wait for a thread that holds none.

#include <mutex>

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
        --*myHolderCount;
        myMutex.unlock();
    }
    // Whether this thread holds the state lock of some instance.
    static bool heldByThisThread() { return tHeld > 0; }

  private:
    // Under the lock: the holder's count, kept so unlock needs no second thread-local look-up (a
    // library call in a plug-in). Only the holding thread reaches it until the last unlock.
    void countHolder() {
        myHolderCount = &tHeld;
        ++*myHolderCount;
    }

    std::recursive_mutex myMutex;
    int *myHolderCount = nullptr;
    static inline thread_local int tHeld = 0;
};
