// The audio-thread guard of the tests: it counts only what a marked thread does, and names where.

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AM_STD.h"
#include "support/AudioThreadGuard.h"

namespace audiothreadguard {

// The guard itself: each kind is counted on a marked thread only, and names where it happened.
TEST(AudioThreadGuard, CountsWhatAMarkedThreadDoesAndNamesTheCallSite) {
    rtguard::Session session;
    std::mutex mutex;
    std::vector<int> *memory = nullptr;
    {
        rtguard::AudioThreadScope audioThread;
        memory = new std::vector<int>(3);
        std::lock_guard<std::mutex> lock(mutex);
        if (std::FILE *file = std::fopen("/dev/null", "r"))
            std::fclose(file);
        AM_STD::debugLog("from the audio thread");
    }
    delete memory; // unmarked: not counted
    const rtguard::Counts counts = session.take();
    EXPECT_GE(counts.count[rtguard::kAllocation], 2);
    EXPECT_GE(counts.count[rtguard::kBlockingLock], 1);
    EXPECT_GE(counts.count[rtguard::kFileOpen], 1);
    EXPECT_EQ(counts.count[rtguard::kLogWrite], 1);
    // Only a sanitizer build can name the source file; a plain one records the frames by offset.
    const std::string sites = counts.describe();
    if (rtguard::namesSourceLines())
        EXPECT_NE(sites.find("AudioThreadGuard_test.cpp"), std::string::npos) << sites;
    else
        EXPECT_FALSE(sites.empty());
    EXPECT_TRUE(session.take().clean());
}

} // namespace audiothreadguard
