// Parameter values shared between threads, over the real editions: what make tsan checks. Each
// test has two threads touch the same stored value or module memory the way hosts do; without
// the atomic stores and the state lock they race.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_ParamValueStore.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"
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

// The master's version switch ("Vers"): the first parameter with that key, or -1.
int versionIndex(AM_AudioMan &inMan) {
    for (int i = 0; i < inMan.getNumParameters(false); ++i)
        if (const ParamInfo *info = inMan.getParameterInfo(i, false);
            info &&
            std::string(info->shortName, strnlen(info->shortName, sizeof info->shortName)) == "Vers" &&
            info->moduleIndex >= 0)
            return i;
    return -1;
}

// A host sets the version switch while audio runs: the change waits for the block, where the
// master stores the patch version it stands for; another host thread reads the switch meanwhile.
TEST(ParameterValueRaces, TheMasterStoresThePatchVersionOnTheAudioThreadWhileAHostReadsIt) {
    auto man = productrig::makeEdition(AM_Edition::kKestrel2);
    const int version = versionIndex(*man);
    ASSERT_GE(version, 0);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        for (; !done.load(); blocks.fetch_add(1))
            productrig::render(*man, 64, 64);
    });
    std::atomic<int> reads{0}, others{0};
    std::thread reader([&] {
        for (; !done.load(); reads.fetch_add(1))
            if (const float seen = man->getParameter(version, false); seen != 0.0f && seen != 1.0f)
                others.fetch_add(1);
    });
    for (int k = 0; k < 60; ++k) {
        man->setParameter(version, float(k % 2), false);
        // Two block starts later the audio thread has applied it.
        for (const int from = blocks.load(); blocks.load() < from + 2;)
            std::this_thread::yield();
    }
    done.store(true);
    audio.join();
    reader.join();
    EXPECT_EQ(man->getParameter(version, false), 1.0f) << "the last change, 59 % 2";
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(others.load(), 0) << "only 0 and 1 were read";
}

// The patch version a state load announces is what the host then reads from the switch, and what
// the plug-in info says; the same when the host sets the switch while audio runs.
TEST(PatchVersionSwitch, TheVersionALoadAnnouncesIsWhatTheHostReads) {
    auto man = productrig::makeEdition(AM_Edition::kKestrel2);
    const int version = versionIndex(*man);
    ASSERT_GE(version, 0);
    struct Case {
        uint32_t announced;
        float wantSwitch;
    };
    for (const Case &c :
         {Case{0x20000, 0.0f}, Case{0x20500, 1.0f}, Case{0x20304, 0.0f}, Case{0x20501, 1.0f}}) {
        man->getParaMan()->setPatchVersion(c.announced, false);
        EXPECT_EQ(man->getParameter(version, false), c.wantSwitch) << std::hex << c.announced;
        EXPECT_EQ(man->getPluginInfo()->newPatchVersion, uint8_t(c.wantSwitch)) << std::hex << c.announced;
    }
    for (float wanted : {0.0f, 1.0f, 0.0f}) {
        productrig::render(*man, 64, 64); // audio runs: the change waits for the next block
        man->setParameter(version, wanted, false);
        productrig::render(*man, 64, 64);
        EXPECT_EQ(man->getParameter(version, false), wanted);
        EXPECT_EQ(man->getPluginInfo()->newPatchVersion, uint8_t(wanted));
    }
}

// Every stored value of an edition's modules, read by another thread the way the parameter manager
// reads it, while the audio thread plays notes, applies host changes (each module's
// parameterChanged), announces patch versions and resets: a module that writes a stored value
// plainly races with the reader.
class StoredValueWrites : public ::testing::TestWithParam<PluginId> {};

TEST_P(StoredValueWrites, ModulesWriteEveryStoredValueTheWayOtherThreadsReadIt) {
    auto man = productrig::makeEdition(GetParam());
    AM_RenderContext &context = *man->getRenderContext();
    struct Stored {
        void *address;
        bool whole;
    };
    std::vector<Stored> stored;
    std::vector<int> settable;
    for (int i = 0; i < man->getNumParameters(false); ++i) {
        const ParamInfo *info = man->getParameterInfo(i, false);
        const uint32_t type = info ? paramValueType(*info) : k_complex;
        if (!info || type == k_complex || info->moduleIndex < 0 || info->moduleIndex >= context.moduleCount)
            continue;
        AM_AudioObject *module = context.moduleTable[info->moduleIndex];
        if (void *address = module ? module->getParamValueAddress(info->indexInModule) : nullptr)
            stored.push_back({address, type == k_int || type == k_target});
        if (type != k_meter)
            settable.push_back(i);
    }
    ASSERT_FALSE(stored.empty());
    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    std::thread reader([&] {
        float sum = 0.0f;
        for (; !done.load(); passes.fetch_add(1))
            for (const Stored &s : stored)
                sum += s.whole ? float(AM_ParamValueStore::loadIntAt(s.address))
                               : AM_ParamValueStore::loadFloatAt(s.address);
        volatile float kept = sum; // the reads stay
        (void)kept;
    });
    std::mt19937 random(11);
    const int version = versionIndex(*man);
    for (int b = 0; b < 48; ++b) {
        man->receiveEvent(AM_EventType::kNote, 0, float(48 + b % 24), b % 3 == 2 ? 0.0f : 100.0f, 0);
        for (int k = 0; k < 40 && !settable.empty(); ++k) {
            const int index = settable[random() % settable.size()];
            const ParamInfo &info = *man->getParameterInfo(index, false);
            man->setParameter(
                index, info.minValue + (info.maxValue - info.minValue) * float(random() % 101) / 100.0f,
                false);
        }
        if (version >= 0)
            man->setParameter(version, float(b % 2), false);
        productrig::render(*man, 128, 64);
        if (b % 16 == 15)
            std::thread([&] { man->reset(); }).join(); // a resume on the host's thread
    }
    while (passes.load() == 0)
        std::this_thread::yield();
    done.store(true);
    reader.join();
    EXPECT_GT(passes.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Editions, StoredValueWrites,
                         ::testing::Values(AM_Edition::kKestrel2, AM_Edition::kPipit, AM_Edition::kKRev,
                                           AM_Edition::kKestrelize, AM_Edition::kKestrelVX));

} // namespace parameterraces
