// Parameter values shared between threads, over the real editions: what make tsan checks. Each
// test has two threads touch the same stored value or module memory the way hosts do; without
// the atomic stores and the state lock they race.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AudioModulesFrame/AM_AudioObject.h"
#include "AudioModulesFrame/AM_Editions.h"
#include "AudioModulesFrame/AM_ParamInfo.h"
#include "product/ProductRig.h"

namespace parameterraces {

int indexOf(AM_AudioMan &inMan, const char *inModule, const char *inKey) {
    const ParamInfo *info = inMan.findParameter(inModule, inKey);
    return info ? info->id : -1;
}

// Two host threads set one oscillator's wave: the module stores the value while the other thread
// reads the old one.
TEST(ParameterValueRaces, TwoThreadsSetAnOscillatorsWave) {
    auto man = productrig::makeEdition(AM_Edition::kKestrel2);
    const int wave = indexOf(*man, "OSC1", "Wave");
    ASSERT_GE(wave, 0);
    auto setter = [&](int inFirst) {
        for (int k = 0; k < 200; ++k)
            man->setParameter(wave, float((inFirst + k) % 4), false);
    };
    std::thread first(setter, 0), second(setter, 1);
    first.join();
    second.join();
    const float value = man->getParameter(wave, false);
    EXPECT_GE(value, 0.0f);
    EXPECT_LE(value, 3.0f);
}

// A filter's reset (on the audio thread when a voice-mode change restarts the voices) stores its
// resolved key source while a host thread reads the value.
TEST(ParameterValueRaces, AFiltersResetStoresItsKeySourceWhileAnotherThreadReadsIt) {
    auto man = productrig::makeEdition(AM_Edition::kKestrel2);
    const int keySource = indexOf(*man, "VCF1", "KeySrc");
    AM_AudioObject *filter = man->getModuleByName("VCF1");
    ASSERT_GE(keySource, 0);
    ASSERT_NE(filter, nullptr);
    const float before = man->getParameter(keySource, false);
    std::atomic<bool> done{false};
    std::thread resets([&] {
        while (!done.load())
            filter->reset(man->getRenderContext());
    });
    float seen = before;
    for (int k = 0; k < 2000; ++k)
        seen = man->getParameter(keySource, false);
    done.store(true);
    resets.join();
    EXPECT_EQ(seen, man->getParameter(keySource, false));
}

// Stopping audio applies the queued changes (a module's parameterChanged) while another thread
// writes the same module's binary value under the state lock: both belong under that lock.
TEST(ParameterValueRaces, StoppingAudioAppliesQueuedChangesUnderTheStateLock) {
    auto man = productrig::makeEdition(AM_Edition::kKestrel2);
    const int wave = indexOf(*man, "OSC1", "Wave");
    const int table = indexOf(*man, "OSC1", "WaTb");
    ASSERT_GE(wave, 0);
    ASSERT_GE(table, 0);
    void *tableData = man->getParameterValueComplex(table);
    ASSERT_NE(tableData, nullptr);
    const ParamInfo &tableInfo = *man->getParameterInfo(table, false);
    const std::vector<char> bytes(static_cast<const char *>(tableData),
                                  static_cast<const char *>(tableData) + size_t(tableInfo.maxValue));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done.load())
            man->setParameterValueComplex(table, bytes.data(), int(bytes.size()));
    });
    for (int k = 0; k < 40; ++k) {
        std::thread([&] { productrig::render(*man, 64, 64); }).join(); // audio runs: the change below queues
        man->setParameter(wave, float(k % 4), false);
        man->stopProcessing();
    }
    done.store(true);
    writer.join();
    EXPECT_EQ(man->getParameter(wave, false), float(39 % 4));
}

} // namespace parameterraces
