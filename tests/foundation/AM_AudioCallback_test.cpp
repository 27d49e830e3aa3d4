// The audio callback scope: inside on the thread that opened it, to its outermost end, and on no
// other thread, however many threads are inside callbacks at once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/AM_AudioCallback.h"

namespace audiocallbacktest {
namespace {

TEST(AudioCallbackScope, InsideOnItsThreadUntilTheOutermostScopeEnds) {
    EXPECT_FALSE(AM_AudioCallback::inside());
    {
        AM_AudioCallback::Scope outer;
        EXPECT_TRUE(AM_AudioCallback::inside());
        {
            AM_AudioCallback::Scope inner;
            EXPECT_TRUE(AM_AudioCallback::inside());
        }
        EXPECT_TRUE(AM_AudioCallback::inside());
        bool elsewhere = true;
        std::thread([&] { elsewhere = AM_AudioCallback::inside(); }).join();
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_FALSE(AM_AudioCallback::inside());
}

TEST(AudioCallbackScope, ThreadsInsideAtOnceEachSeeTheirOwn) {
    constexpr int kThreads = 16;
    std::atomic<int> entered{0};
    std::atomic<int> insideAll{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            {
                AM_AudioCallback::Scope scope;
                entered.fetch_add(1);
                while (entered.load() < kThreads) // all inside together
                    std::this_thread::yield();
                insideAll.fetch_add(AM_AudioCallback::inside() ? 1 : 0);
            }
            EXPECT_FALSE(AM_AudioCallback::inside());
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(insideAll.load(), kThreads);
    EXPECT_FALSE(AM_AudioCallback::inside());
}

} // namespace
} // namespace audiocallbacktest
