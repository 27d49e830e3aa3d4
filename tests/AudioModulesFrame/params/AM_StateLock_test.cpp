// The state lock knows whether the calling thread holds it: from the first lock (or successful
// try) to the outermost unlock, and never on another thread.

#include <gtest/gtest.h>

#include <thread>

#include "AudioModulesFrame/params/AM_StateLock.h"

namespace statelocktest {
namespace {

bool heldOnAnotherThread(const AM_StateLock &inLock) {
    bool held = true;
    std::thread([&] { held = inLock.heldByThisThread(); }).join();
    return held;
}

TEST(StateLock, HeldByItsHolderUntilTheOutermostUnlock) {
    AM_StateLock lock;
    EXPECT_FALSE(lock.heldByThisThread());
    lock.lock();
    EXPECT_TRUE(lock.heldByThisThread());
    EXPECT_FALSE(heldOnAnotherThread(lock));
    ASSERT_TRUE(lock.try_lock()); // recursive
    lock.unlock();
    EXPECT_TRUE(lock.heldByThisThread());
    lock.unlock();
    EXPECT_FALSE(lock.heldByThisThread());
}

TEST(StateLock, ATryThatTakesItCountsAndOneThatFailsDoesNot) {
    AM_StateLock lock;
    ASSERT_TRUE(lock.try_lock());
    EXPECT_TRUE(lock.heldByThisThread());
    bool taken = true;
    bool heldThere = true;
    std::thread([&] {
        taken = lock.try_lock();
        heldThere = lock.heldByThisThread();
    }).join();
    EXPECT_FALSE(taken);
    EXPECT_FALSE(heldThere);
    EXPECT_TRUE(lock.heldByThisThread());
    lock.unlock();
    EXPECT_FALSE(lock.heldByThisThread());
}

} // namespace
} // namespace statelocktest
