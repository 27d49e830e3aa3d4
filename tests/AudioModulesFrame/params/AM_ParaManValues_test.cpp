/*
 * Follows a parameter value from AM_ParaMan::setParam to the module that uses it: refused,
 * clamped, rounded, ramped, queued or reported. The fixture builds a small rig around one test
 * module, and its tests compare what getParam returns with what the module itself holds. With no
 * audio running a change applies during the call. Once a block has run, a change from another
 * thread waits for the next beginBlock or for stopAudio, so these tests run blocks on short-lived
 * threads to reach that state. Later tests pit two setter threads against an audio thread and call
 * admitValue on its own.
 */
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "support/ParaManRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace paramanvaluestest {

namespace {

// A module with one parameter of each kind that the value path treats differently.
enum Row { kInt, kFloat, kRamped, kCyclic, kTarget, kNotified, kNoAddress, kStructural, kMeter, kBlob };

// Row lists the parameters in the same order as the rows built in SetUp, so a row added to one
// must take the same place in the other.
class ParaManValues : public ::testing::Test {
  protected:
    void SetUp() override {
        module = rig.add(
            new RigModule("TST: Test",
                          {rigRow("Int", k_int, -5, 10, 2), rigRow("Flt", k_float, -1, 1, 0.5f),
                           rigRow("Ramp", k_float, 0, 100, 0, 0x3), rigRow("Cyc", k_float, 0, 360, 0, 0x203),
                           rigRow("Tgt", k_target, -1, 0, -1), rigRow("Note", k_float, 0, 1, 0, 0x80),
                           rigRow("Free", k_float, 0, 1, 0), rigRow("Route", k_int, 0, 3, 0, 0x20),
                           rigRow("Meter", k_meter, 0, 1, 0), rigRow("Blob", k_complex, 0, 4, 0)},
                          0, 0x10, {kNoAddress}));
        // Modules must be added before this call, and indexes are looked up after it, because it
        // builds the global table.
        rig.build();
        base = rig.indexOf("TST", "Int");
        // Drops whatever the build reported, so a test that counts changes sees its own alone.
        module->changes.clear();
    }
    // The module's rows lie next to each other in the global table, so base plus the row gives the
    // global index.
    int at(Row inRow) const { return base + inRow; }
    void set(Row inRow, float inValue, bool inImmediate = false) {
        rig.paraMan->setParam(at(inRow), inValue, 44100.0f, inImmediate);
    }

    ParaManRig rig{1, 1, 1};
    RigModule *module = nullptr;
    int base = -1;
};

// The target row is declared with a maximum of 0, yet the built table holds the last parameter
// index there. A target can therefore name any parameter, and -1 stays below them all.
TEST_F(ParaManValues, DefaultsAreSetWhenTheTableIsBuilt) {
    EXPECT_EQ(module->intAt(kInt), 2);
    EXPECT_EQ(module->floatAt(kFloat), 0.5f);
    EXPECT_EQ(rig.paraMan->getParam(at(kTarget)), -1.0f);
    EXPECT_EQ(rig.paraMan->getGlobalParamInfo(at(kTarget))->maxValue, rig.paraMan->getNumParams() - 1.0f);
}

struct ClampCase {
    int row;
    float value;
    float want;
};
class ParaManClamp : public ParaManValues, public ::testing::WithParamInterface<ClampCase> {};
// The value goes through setParam and is read back twice: as the float the manager reports and,
// for the int and float rows, as the module's own storage.
TEST_P(ParaManClamp, ClampsAndRoundsByValueType) {
    const auto c = GetParam();
    set(static_cast<Row>(c.row), c.value);
    EXPECT_EQ(rig.paraMan->getParam(at(static_cast<Row>(c.row))), c.want);
    if (c.row == kInt) {
        EXPECT_EQ(module->intAt(kInt), static_cast<int32_t>(c.want)); // the module reads an int32
    }
    if (c.row == kFloat) {
        EXPECT_EQ(module->floatAt(kFloat), c.want);
    }
}
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Halves round upwards, not away from zero: 2.5 gives 3 but -1.5 gives -1. An infinity ends at the
// bound on its side. The NaN cases expect the row's default, 2 or 0.5, which holds because each
// case starts with a fresh fixture.
INSTANTIATE_TEST_SUITE_P(Table, ParaManClamp,
                         ::testing::Values(ClampCase{kInt, 2.6f, 3}, ClampCase{kInt, 2.5f, 3},
                                           ClampCase{kInt, -1.5f, -1}, ClampCase{kInt, -0.4f, 0},
                                           ClampCase{kInt, 11, 10}, ClampCase{kInt, -7, -5},
                                           ClampCase{kInt, kInf, 10}, ClampCase{kInt, -kInf, -5},
                                           ClampCase{kInt, kNaN, 2}, // ignored: the default stays
                                           ClampCase{kFloat, 0.25f, 0.25f}, ClampCase{kFloat, 3, 1},
                                           ClampCase{kFloat, -kInf, -1}, ClampCase{kFloat, kNaN, 0.5f},
                                           ClampCase{kTarget, 2.4f, 2}, ClampCase{kTarget, -9, -1}));

TEST_F(ParaManValues, RefusedKindsAndIndexesChangeNothing) {
    // The module writes its own meter, so 0.75 surviving the set of 0.25 shows that the set never
    // reached the storage.
    module->setFloatAt(kMeter, 0.75f);
    set(kMeter, 0.25f);
    EXPECT_EQ(module->floatAt(kMeter), 0.75f);
    EXPECT_EQ(rig.paraMan->getParam(at(kMeter)), 0.75f); // meters read from their address
    set(kBlob, 1);
    rig.paraMan->setParam(-1, 1, 44100, true);
    // The count is the first index past the end, as -1 is the last one before the start; both must
    // be ignored.
    rig.paraMan->setParam(rig.paraMan->getNumParams(), 1, 44100, true);
    EXPECT_EQ(rig.paraMan->getParam(-1), 0.0f);
    EXPECT_TRUE(module->changes.empty());
}

TEST_F(ParaManValues, ModulesHearOfChangesWithoutAddressOrWithNotifyFlag) {
    set(kFloat, 0.1f);
    set(kNotified, 0.2f);
    set(kNoAddress, 0.3f);
    // Three sets but two reports: the plain float row is written without telling the module.
    // Reports keep the order of the sets.
    ASSERT_EQ(module->changes.size(), 2u);
    EXPECT_EQ(module->changes[0].index, kNotified);
    EXPECT_FLOAT_EQ(module->changes[0].value, 0.2f);
    EXPECT_EQ(module->changes[1].index, kNoAddress);
    EXPECT_FLOAT_EQ(rig.paraMan->getParam(at(kNoAddress)), 0.3f);
}

TEST_F(ParaManValues, StructuralChangeAsksCircuitsToRefreshTheModule) {
    // The listener must be attached before the change, since the message is sent while setParam
    // runs.
    RigListener listener(&rig.host);
    set(kStructural, 2);
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0].first, AM_Message_RefreshRouting);
    EXPECT_EQ(listener.messages[0].second, module->getModuleIndex());
}

TEST_F(ParaManValues, RampGlidesOverFiftyBlocksAndReadsAsItsTarget) {
    set(kRamped, 100);
    // getParam answers with the target at once, while the module still holds the start value until
    // a block runs.
    EXPECT_EQ(rig.paraMan->getParam(at(kRamped)), 100.0f);
    EXPECT_EQ(module->floatAt(kRamped), 0.0f);
    for (int block = 1; block <= 50; ++block) {
        rig.runBlock();
        // A glide takes 50 blocks, so 0 to 100 moves by 100 / 50 = 2 per block.
        EXPECT_NEAR(module->floatAt(kRamped), 2.0f * block, 1e-3f) << "block " << block;
    }
    // The end is compared exactly: the last step must land on the target without leftover rounding
    // error.
    EXPECT_EQ(module->floatAt(kRamped), 100.0f);
}

TEST_F(ParaManValues, CyclicRampGoesTheShortWayRound) {
    set(kCyclic, 350, true);
    set(kCyclic, 10);
    rig.runBlock();
    // From 350 up through 360 to 10 is 20 degrees, or 0.4 per block. The long way down would be
    // 340 degrees and give 343.2 here.
    EXPECT_NEAR(module->floatAt(kCyclic), 350.4f, 1e-3f);
    for (int block = 2; block <= 50; ++block)
        rig.runBlock();
    EXPECT_EQ(module->floatAt(kCyclic), 10.0f);
}

// The sets here don't ask to be immediate; the load makes them so. That effect outlasts
// endStateLoad and ends with the next block.
TEST_F(ParaManValues, ChangesDuringALoadAndInTheBlockAfterItAreImmediate) {
    rig.paraMan->beginStateLoad();
    set(kRamped, 60);
    EXPECT_EQ(module->floatAt(kRamped), 60.0f);
    rig.paraMan->endStateLoad();
    set(kRamped, 30);
    EXPECT_EQ(module->floatAt(kRamped), 30.0f);
    rig.runBlock();
    set(kRamped, 40);
    EXPECT_EQ(module->floatAt(kRamped), 30.0f); // glides again
    rig.runBlock();
    // Ten units over 50 blocks make 0.2 for the first one.
    EXPECT_NEAR(module->floatAt(kRamped), 30.2f, 1e-3f);
}

// Published ids run from 0 without gaps in table order, and the published map leads back from an
// id to its global index. Parameters that can't be automated carry -1.
TEST_F(ParaManValues, PublishedIdsNumberTheAutomatableParameters) {
    int published = 0;
    for (int i = 0; i < rig.paraMan->getNumParams(); ++i) {
        const ParamInfo *info = rig.paraMan->getGlobalParamInfo(i);
        if (info->flags & ParamFlag::kAutomatable) {
            EXPECT_EQ(info->publishedId, published);
            EXPECT_EQ(rig.paraMan->getPublishedMap()[published], i);
            ++published;
        } else {
            EXPECT_EQ(info->publishedId, -1);
        }
    }
    EXPECT_EQ(published, rig.paraMan->getNumPublished());
    // The axis is automatable: it is published first.
    set(kFloat, -0.5f);
    rig.paraMan->setParam(rig.indexOf("PCore", "X_1"), 42, 44100, true);
    // With true as second argument the index is a published id. The id one past the last reads as
    // 0.
    EXPECT_EQ(rig.paraMan->getParam(0, true), 42.0f);
    EXPECT_EQ(rig.paraMan->getParam(published, true), 0.0f);
}

TEST_F(ParaManValues, GlobalTableKeysAreCleanAndIndexesFilled) {
    for (int i = 0; i < rig.paraMan->getNumParams(); ++i) {
        const ParamInfo *info = rig.paraMan->getGlobalParamInfo(i);
        EXPECT_EQ(info->id, i);
        // A name that fills the whole array has no terminator, hence strnlen. Bytes behind a
        // shorter name must all be zero.
        const size_t length = strnlen(info->shortName, sizeof info->shortName);
        for (size_t k = length; k < sizeof info->shortName; ++k)
            EXPECT_EQ(info->shortName[k], 0) << "row " << i;
    }
    const ParamInfo *info = rig.paraMan->getGlobalParamInfo(at(kCyclic));
    EXPECT_EQ(info->moduleIndex, module->getModuleIndex());
    EXPECT_EQ(info->indexInModule, kCyclic);
    EXPECT_EQ(module->getParamBase(), base);
}

// A change from another thread while audio runs waits for the next block; the audio thread's own
// changes and changes while nothing runs apply at once.
TEST_F(ParaManValues, ThreadOtherThanAudioWaitsForTheNextBlock) {
    // Joining the thread leaves audio marked as running with no block in progress, so the sets
    // below are queued and the checks don't race.
    std::thread([this] { rig.runBlock(); }).join(); // audio has started on its own thread
    EXPECT_TRUE(rig.paraMan->isAudioRunning());
    set(kFloat, 0.25f);
    EXPECT_EQ(module->floatAt(kFloat), 0.5f);
    EXPECT_EQ(rig.paraMan->getParam(at(kFloat)), 0.25f); // reads what was set last
    set(kInt, 7.6f);
    set(kInt, 6.2f);
    std::thread([this] {
        ASSERT_TRUE(rig.paraMan->beginBlock());
        EXPECT_EQ(module->floatAt(kFloat), 0.25f);
        // Both queued sets have been applied by beginBlock and the later one wins: 7.6 would have
        // given 8, 6.2 gives 6.
        EXPECT_EQ(module->intAt(kInt), 6);
        set(kFloat, -0.25f); // on the audio thread: at once
        EXPECT_EQ(module->floatAt(kFloat), -0.25f);
        rig.paraMan->endBlock();
    }).join();
    rig.paraMan->stopAudio();
    EXPECT_FALSE(rig.paraMan->isAudioRunning());
    set(kFloat, 0.75f);
    EXPECT_EQ(module->floatAt(kFloat), 0.75f);
}

// A queued change isn't lost when no further block comes: stopAudio applies it and notifies the
// module, once.
TEST_F(ParaManValues, StoppingAudioAppliesWhatWasQueued) {
    std::thread([this] { rig.runBlock(); }).join();
    set(kNotified, 0.5f);
    EXPECT_TRUE(module->changes.empty());
    rig.paraMan->stopAudio();
    ASSERT_EQ(module->changes.size(), 1u);
    EXPECT_EQ(module->floatAt(kNotified), 0.5f);
}

} // namespace

namespace {

// Two threads set parameters (an editor and a host) while a third processes blocks; afterwards
// every parameter holds the last value its thread set. Run under ThreadSanitizer by make tsan.
TEST(ParaManConcurrency, TwoSettersAndAnAudioThread) {
    // Each setter owns one ramp row and one int row, so their final values are known. Both also
    // write row 4, where the order between the threads is open.
    ParaManRig rig(1, 1, 1);
    RigModule *module = rig.add(new RigModule(
        "TST: Test", {rigRow("RampA", k_float, 0, 100, 0, 0x3), rigRow("IntA", k_int, 0, 1000, 0),
                      rigRow("RampB", k_float, 0, 100, 0, 0x3), rigRow("IntB", k_int, 0, 1000, 0),
                      rigRow("Note", k_float, 0, 1000, 0, 0x80)}));
    rig.build();
    const int base = rig.indexOf("TST", "RampA");
    constexpr int kSets = 2000;

    std::atomic<bool> settersDone{false}, go{false};
    std::atomic<int> blocks{0};
    // Written by the audio thread alone and read after its join, so it needs no atomic.
    float seen = 0.0f;
    std::thread audio([&] {
        while (!go.load()) {
        }
        int after = 0;
        // A ramp needs 50 blocks; 60 passes after the last set leave some to spare.
        while (after < 60) { // let the last ramps arrive
            // When beginBlock returns false, the pass must neither process nor call endBlock.
            if (rig.paraMan->beginBlock()) {
                rig.paraMan->processBlock();
                seen +=
                    module->floatAt(0) + static_cast<float>(module->intAt(1)); // the module reads its values
                rig.paraMan->endBlock();
            }
            blocks.fetch_add(1);
            if (settersDone.load())
                ++after;
        }
    });
    auto setter = [&](int inFirstRow) {
        while (!go.load() || blocks.load() == 0) { // audio has begun: the sets overlap its blocks
        }
        for (int k = 1; k <= kSets; ++k) {
            rig.paraMan->setParam(base + inFirstRow, static_cast<float>(k % 100), 44100, false);
            rig.paraMan->setParam(base + inFirstRow + 1, static_cast<float>(k % 1000), 44100, false);
            rig.paraMan->setParam(base + 4, static_cast<float>(k % 1000), 44100, false);
            (void)rig.paraMan->getParam(base + inFirstRow);
        }
        // The offset tells the setters apart: first row 0 ends at 42 and 500, first row 2 at 44
        // and 502.
        rig.paraMan->setParam(base + inFirstRow, 42.0f + static_cast<float>(inFirstRow), 44100, false);
        rig.paraMan->setParam(base + inFirstRow + 1, 500.0f + static_cast<float>(inFirstRow), 44100, false);
    };
    std::thread editor(setter, 0), host(setter, 2);
    go.store(true);
    editor.join();
    host.join();
    // Set after both joins, so the audio thread starts counting its closing passes when no more
    // changes can come.
    settersDone.store(true);
    audio.join();
    rig.paraMan->stopAudio();

    EXPECT_GT(blocks.load(), 60);
    EXPECT_EQ(rig.paraMan->getParam(base + 0), 42.0f);
    EXPECT_EQ(rig.paraMan->getParam(base + 1), 500.0f);
    EXPECT_EQ(rig.paraMan->getParam(base + 2), 44.0f);
    EXPECT_EQ(rig.paraMan->getParam(base + 3), 502.0f);
    EXPECT_EQ(module->floatAt(0), 42.0f);
    EXPECT_EQ(module->intAt(1), 500);
    EXPECT_EQ(module->floatAt(2), 44.0f);
    EXPECT_EQ(module->intAt(3), 502);
    // Both setters finish this row with 2000 % 1000 = 0, so the result is the same whichever
    // thread came last.
    EXPECT_EQ(rig.paraMan->getParam(base + 4), static_cast<float>(kSets % 1000));
    ASSERT_FALSE(module->changes.empty());
    EXPECT_EQ(module->changes.back().value, static_cast<float>(kSets % 1000));
    EXPECT_GE(seen, 0.0f);
}

} // namespace

namespace {

// A value on its way in is checked once, by the row it is for.
struct AdmitCase {
    std::uint32_t type;
    float value;
    bool admitted;
    float want;
};
class ParaManAdmit : public ::testing::TestWithParam<AdmitCase> {};
// admitValue corrects its argument in place. A refused value stays as it came: the meter's 20
// isn't cut to the maximum of 10.
TEST_P(ParaManAdmit, ClampsRoundsOrRefuses) {
    const AdmitCase c = GetParam();
    ParamInfo info{};
    info.type = c.type;
    info.minValue = -5;
    info.maxValue = 10;
    float value = c.value;
    EXPECT_EQ(AM_ParaMan::admitValue(info, value), c.admitted);
    EXPECT_EQ(value, c.want);
}
constexpr float kInfinity = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Table, ParaManAdmit,
    ::testing::Values(AdmitCase{k_int, 2.5f, true, 3}, AdmitCase{k_int, -1.5f, true, -1},
                      AdmitCase{k_int, 11.7f, true, 10}, AdmitCase{k_target, -7.2f, true, -5},
                      AdmitCase{k_float, 2.25f, true, 2.25f}, AdmitCase{k_float, kInfinity, true, 10},
                      AdmitCase{k_xy, -kInfinity, true, -5}, AdmitCase{k_complex, 3, false, 3},
                      AdmitCase{k_meter, 20, false, 20}));

// Comparisons with NaN are false, so a range check alone wouldn't catch it; it has to be refused
// outright.
TEST(ParaManAdmitNaN, NotANumberIsNoValue) {
    ParamInfo info{};
    info.type = k_float;
    info.maxValue = 1;
    float value = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(AM_ParaMan::admitValue(info, value));
}

// Another thread that finds audio running only queues its change: it takes no lock, so it
// finishes even while a thread that applies directly holds the manager's mutex.
TEST_F(ParaManValues, QueuingThreadTakesNoLock) {
    // Audio must count as running first, otherwise the set below would apply directly and need the
    // mutex.
    std::thread([this] { rig.runBlock(); }).join();
    std::unique_lock<std::mutex> held(rig.paraMan->applyMutexForTesting());
    // std::launch::async forces a real second thread; a deferred call would not start until get.
    auto done = std::async(std::launch::async, [this] { set(kFloat, 0.25f); });
    // A hang guard, not a measure.
    const bool finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Released before get, so a setter that did block can finish and the test fails instead of
    // hanging.
    held.unlock();
    done.get();
    EXPECT_TRUE(finished);
    EXPECT_EQ(rig.paraMan->getParam(at(kFloat)), 0.25f);
    std::thread([this] { rig.runBlock(); }).join();
    EXPECT_EQ(module->floatAt(kFloat), 0.25f);
}

// An XY amount is checked against the range it has when it is set; a target change queued before
// it narrows that range before the amount applies, so the apply clamps it again.
TEST_F(ParaManValues, QueuedXYAmountMeetsTheRangeOfItsNewTarget) {
    const int target = rig.indexOf("PCore", "MT11");
    const int up = rig.indexOf("PCore", "ML11");
    ASSERT_GE(target, 0);
    ASSERT_GE(up, 0);
    std::thread([this] { rig.runBlock(); }).join();
    // The order matters: the target is queued before the amount, so the new range is in place when
    // the amount applies.
    rig.paraMan->setParam(target, static_cast<float>(at(kFloat)), 44100.0f, true);
    rig.paraMan->setParam(up, 80.0f, 44100.0f, true); // within the amount's range of +-100 now
    // Still the queued value: the target change hasn't been applied, so the old range holds.
    EXPECT_EQ(rig.paraMan->getParam(up), 80.0f);
    std::thread([this] { rig.runBlock(); }).join();
    // The float row spans 1 - (-1) = 2, so applying the queued 80 clamps it to 2.
    EXPECT_EQ(rig.paraMan->getParam(up), 2.0f); // the span of a row from -1 to 1
}

} // namespace

} // namespace paramanvaluestest
