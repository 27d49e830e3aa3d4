// The multimode filter module: its stored table, the choice of algorithm, the patch-version switch,
// the key-source latch and the frame every process function runs in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "KestrelFilterRig.h"
#include "platform/FloatingPointMode.h"

namespace amkestrelfiltertest {

using filtertest::KestrelFilterRig;

namespace {

// --- the stored table ----------------------------------------------------------------------------

struct RowCase {
    // The key is checked against shortName and the name against longName. Code that sets a
    // parameter by text, such as rig.set("Cut", ...), uses the short form.
    const char *key, *name;
    uint32_t type;
    // Limits and defaults are floats for the integer rows too, and the test compares them exactly.
    // That works because whole numbers of this size have exact float values.
    float min, max, def;
    uint32_t flags;
};

// A row's position is its parameter index, the same index getValueNames and getParamValueAddress
// take, so reordering rows changes what callers reach by number.
TEST(KestrelFilterTable, ElevenRowsInTheirStoredOrder) {
    const RowCase rows[] = {
        {"Typ", "Type", k_int, 0, 22, 0, 0x24},           {"Cut", "Cutoff", k_float, 0, 150, 150, 0xf},
        {"Res", "Resonance", k_float, 0, 100, 0, 0xf},    {"Drv", "Drive", k_float, 0, 100, 0, 0xf},
        {"Gain", "Gain", k_float, -24, 24, 0, 0xf},       {"FM1", "ModDepth1", k_float, -150, 150, 0, 0xf},
        {"FS1", "Modsource1", k_int, 0, 0, 0, 0x10},      {"FM2", "ModDepth2", k_float, -150, 150, 0, 0xf},
        {"FS2", "Modsource2", k_int, 0, 0, 0, 0x10},      {"KeySrc", "key source", k_int, 0, 0, 0, 0x20110},
        {"KeyScl", "KeyFollow", k_float, 0, 100, 0, 0xf},
    };
    AM_KestrelFilter filter(nullptr, "VCF1: Filter1", 0);
    EXPECT_EQ(filter.getTypeFlags(), 0x9040010 | AM_Type_AudioObject); // the base's 2 and its own
    EXPECT_EQ(filter.getNumParams(), 11);
    EXPECT_EQ(filter.getNumChannels(), 2);
    for (int i = 0; i < 11; ++i) {
        const ParamInfo *info = filter.getParamInfo(i);
        // This assertion must stop the test, because the lines below dereference the pointer.
        ASSERT_NE(info, nullptr) << i;
        EXPECT_STREQ(info->shortName, rows[i].key) << i;
        EXPECT_STREQ(info->longName, rows[i].name) << i;
        EXPECT_EQ(info->type, rows[i].type) << i;
        EXPECT_EQ(info->minValue, rows[i].min) << i;
        EXPECT_EQ(info->maxValue, rows[i].max) << i;
        EXPECT_EQ(info->defaultValue, rows[i].def) << i;
        EXPECT_EQ(info->flags, rows[i].flags) << i;
    }
    // The valid indices are 0 to 10. The first index past the end and a negative one must both
    // give null rather than a neighbouring record.
    EXPECT_EQ(filter.getParamInfo(11), nullptr);
    EXPECT_EQ(filter.getParamInfo(-1), nullptr);
}

TEST(KestrelFilterTable, TwentyThreeTypeNamesOnlyOnTheTypeRow) {
    const char *names[] = {"LP Xcite",   "LP Allround", "LP MidDrive", "LP OldDrive", "LP Formant",
                           "LP Vintage", "LP 12dB",     "LP 6dB",      "BP RezBand",  "BP QBand",
                           "HP 24dB",    "HP 12dB",     "BR Notch",    "EQ Peaking",  "EQ LoShelf",
                           "EQ HiShelf", "AP Phaser 4", "AP Phaser 8", "LP Vintage2", "SR Decimate",
                           "LP TN6SVF",  "LP MS2035",   "LP MS20SK"};
    AM_KestrelFilter filter(nullptr, "VCF1: Filter1", 0);
    const ValueNameList *first = nullptr;
    // A wrong count has to end the test here, since the loop below reads 23 entries through the
    // returned pointer. The count matches the Type row's range of 0 to 22.
    ASSERT_EQ(filter.getValueNames(0, &first), 23);
    for (int k = 0; k < 23; ++k)
        EXPECT_STREQ(first[k].name, names[k]) << k;
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(filter.getValueNames(i, &first), 0) << i;
}

// Index order and storage order differ for the last two rows. Row 8 sits at byte 32, then row 10
// at 36 and row 9 at 40, so computing an address as 4 * index would swap the key source with its
// amount.
TEST(KestrelFilterTable, KeyFollowAmountIsStoredBeforeItsSource) {
    KestrelFilterRig rig;
    char *base = static_cast<char *>(rig.filter->getData());
    // Subtracting char pointers gives the distance in bytes from the start of the data block,
    // independent of where the block was allocated.
    const auto offset = [&](int i) {
        return static_cast<char *>(rig.filter->getParamValueAddress(i)) - base;
    };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(offset(i), 4 * i) << i;
    EXPECT_EQ(offset(10), 36); // KeyScl
    EXPECT_EQ(offset(9), 40);  // KeySrc
    EXPECT_EQ(rig.filter->getParamValueAddress(11), nullptr);
    EXPECT_EQ(rig.filter->getParamValueAddress(-1), nullptr);
    // A fresh rig already holds the table's default of 150 in the named field, which ties the
    // struct member to row 1.
    EXPECT_EQ(rig.data().Cut, 150.0f);
}

// --- the choice of algorithm -------------------------------------------------------------------------

using A = FilterAlgorithm;
// One row holds the expected algorithm for one type under four combinations of patch version and
// processing mode. The older vector column serves modes 3 and 4, the older scalar column mode 2.
struct ChoiceRow {
    A current;      // at 0x20500 with the four-wide mode
    A currentMode2; // at 0x20500 with mode 2
    A olderVector;
    A olderScalar;
};

TEST(KestrelFilterChooser, FollowsTheTypeTableForEveryVersionAndMode) {
    // The row number is the Type value, so the order must follow the type names. Type 12, for
    // example, gives kBRNotch at 0x20500 in mode 3, but kBRNotchLegacy in mode 2 or at any older
    // version tested.
    const ChoiceRow table[] = {
        {A::kLPXcite, A::kLPXciteScalar, A::kLPXciteLegacy, A::kLPXciteScalar},
        {A::kLPAllround, A::kLPAllround, A::kLPAllroundLegacy, A::kLPAllroundScalar},
        {A::kLPMidDrive, A::kLPMidDrive, A::kLPMidDrive, A::kLPMidDrive},
        {A::kLPOldDrive, A::kLPOldDrive, A::kLPOldDrive, A::kLPOldDrive},
        {A::kLPFormant, A::kLPFormant, A::kLPFormant, A::kLPFormant},
        {A::kLPVintage, A::kLPVintage, A::kLPVintageLegacy, A::kLPVintageLegacy},
        {A::kLP12dB, A::kLP12dB, A::kLP12dBLegacy, A::kLP12dBLegacy},
        {A::kLP6dB, A::kLP6dB, A::kLP6dB, A::kLP6dB},
        {A::kBPRezBand, A::kBPRezBand, A::kBPRezBandLegacy, A::kBPRezBandLegacy},
        {A::kBPQBand, A::kBPQBandLegacy, A::kBPQBandLegacy, A::kBPQBandLegacy},
        {A::kHP24dB, A::kHP24dBLegacy, A::kHP24dBLegacy, A::kHP24dBLegacy},
        {A::kHP12dB, A::kHP12dB, A::kHP12dBLegacy, A::kHP12dBLegacy},
        {A::kBRNotch, A::kBRNotchLegacy, A::kBRNotchLegacy, A::kBRNotchLegacy},
        {A::kEQPeaking, A::kEQPeaking, A::kEQPeaking, A::kEQPeaking},
        {A::kEQLoShelf, A::kEQLoShelf, A::kEQLoShelf, A::kEQLoShelf},
        {A::kEQHiShelf, A::kEQHiShelf, A::kEQHiShelf, A::kEQHiShelf},
        {A::kAPPhaser4, A::kAPPhaser4, A::kAPPhaser4, A::kAPPhaser4},
        {A::kAPPhaser8, A::kAPPhaser8, A::kAPPhaser8, A::kAPPhaser8},
        {A::kLPVintage2, A::kLPVintage2, A::kLPVintage2Legacy, A::kLPVintage2Legacy},
        {A::kSRDecimate, A::kSRDecimate, A::kSRDecimate, A::kSRDecimate},
        {A::kLPTN6SVF, A::kLPTN6SVF, A::kLPTN6SVF, A::kLPTN6SVF},
        {A::kLPMS2035, A::kLPMS2035, A::kLPMS2035, A::kLPMS2035},
        {A::kLPMS20SK, A::kLPMS20SK, A::kLPMS20SK, A::kLPMS20SK},
    };
    // Expected for types outside 0 to 22. It differs from row 0 in the first column alone: type 0
    // gets kLPXcite at a current version in mode 3, while 23, 40 or -1 get kLPXciteLegacy.
    const ChoiceRow other = {A::kLPXciteLegacy, A::kLPXciteScalar, A::kLPXciteLegacy, A::kLPXciteScalar};
    for (int type :
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 40, -1}) {
        const ChoiceRow &row = type >= 0 && type < 23 ? table[type] : other;
        // 0x20500 itself already counts as current, so the boundary is inclusive.
        for (int32_t version : {0x20500, 0x20600, 0x30000}) {
            EXPECT_EQ(chooseFilterAlgorithm(type, version, 3), row.current) << type << " " << version;
            EXPECT_EQ(chooseFilterAlgorithm(type, version, 2), row.currentMode2) << type << " " << version;
        }
        // 0x204FF is the last value below the boundary, and a version of 0 is treated as old.
        for (int32_t version : {0, 0x20400, 0x204FF}) {
            EXPECT_EQ(chooseFilterAlgorithm(type, version, 3), row.olderVector) << type << " " << version;
            EXPECT_EQ(chooseFilterAlgorithm(type, version, 4), row.olderVector) << type << " " << version;
            EXPECT_EQ(chooseFilterAlgorithm(type, version, 2), row.olderScalar) << type << " " << version;
        }
    }
}

TEST(KestrelFilterChooser, TheModuleChoosesByItsTypeVersionAndTheContextsMode) {
    KestrelFilterRig rig;
    AM_RenderContext &context = rig.bench.context();
    rig.set("Typ", 12);
    EXPECT_EQ(rig.filter->getProcessFunction(&context), AM_KestrelFilter::processFunctionOf(A::kBRNotch));
    EXPECT_EQ(rig.filter->getCurrentType(), 12);
    context.processingMode = 2; // BR Notch's current form is four-wide only
    EXPECT_NE(rig.filter->getProcessFunction(&context), AM_KestrelFilter::processFunctionOf(A::kBRNotch));
    // Going back to mode 3 makes the patch version the sole reason for the mismatch expected next.
    context.processingMode = 3;
    rig.filter->receive(&rig.bench, AM_Message_PatchVersion, 0x20400, nullptr);
    EXPECT_NE(rig.filter->getProcessFunction(&context), AM_KestrelFilter::processFunctionOf(A::kBRNotch));
    // Every algorithm has its own function; only a value past the list passes the input through.
    std::set<ModuleProcessFn> functions;
    // The set drops duplicates, so its size equals kCount only if no two algorithms share a
    // process function. Sharing one would let a changed choice go unnoticed by comparisons of
    // function pointers.
    for (int a = 0; a < int(A::kCount); ++a) {
        EXPECT_NE(AM_KestrelFilter::processFunctionOf(A(a)), &AM_KestrelFilter::processPassThrough) << a;
        functions.insert(AM_KestrelFilter::processFunctionOf(A(a)));
    }
    EXPECT_EQ(functions.size(), size_t(A::kCount));
    EXPECT_EQ(AM_KestrelFilter::processFunctionOf(A::kCount), &AM_KestrelFilter::processPassThrough);
}

// --- the patch-version switch -------------------------------------------------------------------------

TEST(KestrelFilterVersion, OnlyACrossingOfVersionTwoPointFiveRefreshesTheRouting) {
    KestrelFilterRig rig;
    EXPECT_EQ(rig.filter->getPatchVersion(), 0x20500);
    // The steps run in order on one filter, and each is judged against the version left by the one
    // before. From 0x20500, going to 0x20400 crosses down and 0x20600 crosses up; 0x20700 and
    // 0x20500 stay on the current side; 0x204FF crosses down again and 0 stays below.
    struct Step {
        int32_t version;
        bool refresh;
    } steps[] = {{0x20400, true},  {0x20600, true}, {0x20700, false},
                 {0x20500, false}, {0x204FF, true}, {0, false}};
    for (const Step &step : steps) {
        // Zeroed before each step so that a mark left by an earlier refresh can't pass for a new
        // one.
        rig.voice().clearRequest = 0;
        rig.bench.notify(0, AM_Message_PatchVersion, step.version, nullptr);
        EXPECT_EQ(rig.filter->getPatchVersion(), step.version);
        // The root circuit asked for a process function again, which marks every voice.
        EXPECT_EQ(rig.voice().clearRequest, step.refresh ? 2 : 0) << std::hex << step.version;
    }
}

// --- the key-source latch ----------------------------------------------------------------------------

TEST(KestrelFilterLatch, TheFirstResetAddsTheLaneAndLaterResetsKeepTheResult) {
    // The resolved value is the key source plus the lane, and a key source of 0 is no exception:
    // with lane 1 it becomes 1.
    struct LatchCase {
        int lane, keySource, resolved;
    } cases[] = {{1, 9, 10}, {1, 0, 1}, {0, 5, 5}, {0, 0, 0}, {1, 1, 2}};
    for (const LatchCase &c : cases) {
        // Each case needs its own filter, because the first reset fixes the result for the resets
        // that follow.
        KestrelFilterRig rig(48000.0f, 9, false, c.lane);
        AM_RenderContext &context = rig.bench.context();
        rig.filter->initData(&context);  // as after memory assignment, before the first reset
        rig.data().KeySrc = c.keySource; // as the table build leaves it
        // Repeating the reset shows that the lane is added once. Adding it each time would turn 9
        // into 10, 11 and 12.
        for (int i = 0; i < 3; ++i) {
            rig.filter->reset(&context);
            EXPECT_EQ(rig.data().KeySrc, c.resolved) << c.lane << " " << c.keySource << " reset " << i;
        }
        rig.data().KeySrc = c.keySource; // whatever is set meanwhile, a reset restores it
        rig.filter->reset(&context);
        EXPECT_EQ(rig.data().KeySrc, c.resolved);
    }
}

// The resolved index is limited when it is read. Starting from the last row, lane 1 resolves to
// kRows, yet the output must match a lane 0 render that resolves to the last row itself.
TEST(KestrelFilterLatch, ASourceMovedPastTheRowsReadsTheLastRow) {
    ScopedFlushDenormals flush;
    const auto render = [](int inKeySource, int inLane, float inLastRowValue) {
        KestrelFilterRig rig(48000.0f, 9, false, inLane);
        rig.filter->initData(&rig.bench.context());
        rig.data().KeySrc = inKeySource;
        rig.filter->reset(&rig.bench.context());
        // Key follow defaults to 0, so it is raised here to let the key source influence the
        // cutoff, which is also moved down from its maximum of 150.
        rig.set("KeyScl", 50.0f);
        rig.set("Cut", 60.0f);
        // The last row and the one after it hold very different values, 0.5 and 1e6, so reading
        // the wrong one would show in the output.
        std::fill(rig.controlRow(filtertest::kRows - 1), rig.controlRow(filtertest::kRows - 1) + 16,
                  inLastRowValue);
        std::fill(rig.controlRow(filtertest::kRows), rig.controlRow(filtertest::kRows) + 16,
                  1e6f); // past the rows
        filterprobe::Signal in(4096), outLeft, outRight;
        for (size_t n = 0; n < in.size(); ++n)
            in[n] = float(0.1 * std::sin(0.05 * double(n)));
        rig.process(in, in, outLeft, outRight);
        return outLeft;
    };
    const auto moved = render(filtertest::kRows - 1, 1, 0.5f); // resolves one past the last row
    const auto last = render(filtertest::kRows - 1, 0, 0.5f);
    // Checked first because the loop indexes both signals by the length of one.
    ASSERT_EQ(moved.size(), last.size());
    // Exact equality is fair here: the two renders share input, settings and row contents, and
    // differ only in how the key source was reached.
    for (size_t n = 0; n < moved.size(); ++n)
        ASSERT_EQ(moved[n], last[n]) << n;
}

// --- the frame -------------------------------------------------------------------------------------

void fillSine(KestrelFilterRig &rig, double inAmplitude, int inBlock) {
    for (int s = 0; s < kBlockSamples; ++s) {
        // Time counts on across blocks, so successive block numbers give a continuous wave. The
        // right channel is a cosine, which keeps the channels distinct and makes its very first
        // sample nonzero in block 0.
        const double t = double(inBlock * kBlockSamples + s);
        rig.in(0)[s] = float(inAmplitude * std::sin(0.07 * t));
        rig.in(1)[s] = float(inAmplitude * std::cos(0.07 * t));
    }
}

TEST(KestrelFilterFrame, ASilentNoteWritesZerosToASeparateOutputAndLeavesASharedOneAlone) {
    ScopedFlushDenormals flush;
    for (bool inPlace : {false, true}) {
        KestrelFilterRig rig(48000.0f, 9, inPlace);
        rig.startVoice();
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent);
        for (int s = 0; s < kBlockSamples; ++s) {
            rig.in(0)[s] = rig.in(1)[s] = (s % 15 == 0) ? 0.0f : 0.3f; // only the tested samples are quiet
            // With shared buffers the output is the input, so writing the marker value 7 would
            // destroy the samples just prepared.
            if (!inPlace)
                rig.out(0)[s] = rig.out(1)[s] = 7.0f;
        }
        rig.call();
        for (int s = 0; s < kBlockSamples; ++s) {
            // A separate output must be overwritten with zeros, replacing the 7s. A shared one
            // keeps even its 0.3 samples, which shows that the silent path doesn't write to it.
            const float want = inPlace ? ((s % 15 == 0) ? 0.0f : 0.3f) : 0.0f;
            ASSERT_EQ(rig.out(0)[s], want) << s;
            ASSERT_EQ(rig.out(1)[s], want) << s;
        }
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent);
        EXPECT_EQ(rig.voice().clearRequest, 1); // still pending
    }
}

TEST(KestrelFilterFrame, ActiveThenTailThenSilentAndBackToActive) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(48000.0f, 9);
    rig.startVoice();
    fillSine(rig, 0.5, 0);
    rig.call();
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kActive);
    // The first block with signal carries out the clear that the voice start requested, then
    // resets the request.
    EXPECT_EQ(rig.voice().clearRequest, 0);

    // One fill of two block lengths from the left channel's start silences the right channel too,
    // as the two lie next to each other.
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    rig.call();
    // Silent input alone doesn't end the voice: the filter's memory still holds signal, so it
    // keeps processing as a tail.
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kTail);
    int block = 0;
    // The block limit keeps a tail that never dies from hanging the test; the state check after
    // the loop then fails instead.
    while (rig.voice().idleState == FilterIdle::kTail && block < 20000) {
        rig.call();
        ++block;
    }
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent);
    for (int s = 0; s < kBlockSamples; ++s)
        ASSERT_EQ(rig.out(0)[s], 0.0f);

    fillSine(rig, 0.5, 1);
    rig.call();
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kActive);
}

TEST(KestrelFilterFrame, ATypeChangeMidNoteZeroesTheMemoryWithoutStoppingTheVoice) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(48000.0f, 9);
    rig.set("Res", 100.0f);
    for (int b = 0; b < 8; ++b) {
        fillSine(rig, 0.5, b);
        rig.call();
    }
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    // Runs just the first 16 samples of the block, so sample 15 is the last one written. It must
    // be nonzero, or the zeros expected after the type change would prove nothing.
    rig.call(0, 1); // the resonance still rings
    EXPECT_NE(rig.out(0)[15], 0.0f);

    rig.set("Typ", 10); // the bench's circuit refreshes; the rig's entry follows
    rig.refresh();
    EXPECT_EQ(rig.voice().clearRequest, 2);
    // Continues with the remaining three groups of 16 samples, from sample 16 on, now using the
    // new type's function.
    rig.call(1, 3);
    for (int s = 16; s < kBlockSamples; ++s)
        ASSERT_EQ(rig.out(0)[s], 0.0f) << s; // zeroed memory and silent input
    // The voice goes on as a tail, not as silent, although its memory was just cleared. Request 2
    // comes from a new process function, whereas a reset or voice start leaves request 1.
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kTail);
    EXPECT_EQ(rig.voice().clearRequest, 0);
}

TEST(KestrelFilterFrame, AResetAndAVoiceStartRequestAClear) {
    KestrelFilterRig rig;
    rig.voice().clearRequest = 0;
    rig.filter->reset(&rig.bench.context());
    EXPECT_EQ(rig.voice().clearRequest, 1);
    rig.voice().clearRequest = 0;
    // Set to the opposite of what is expected, so that the voice start has to change both fields
    // itself.
    rig.voice().idleState = FilterIdle::kActive;
    rig.startVoice();
    EXPECT_EQ(rig.voice().clearRequest, 1);
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent);
    // Neither a release nor a start for voice index 5 may disturb this voice's silent state.
    rig.filter->voiceEvent(0, VoiceEvent::kRelease, 0.0f, 60.0f, &rig.bench.context());
    rig.filter->voiceEvent(5, VoiceEvent::kStart, 0.0f, 60.0f, &rig.bench.context()); // no such voice
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent);
}

TEST(KestrelFilterFrame, PassThroughCopiesTheInputUnchanged) {
    KestrelFilterRig rig(48000.0f, 2);
    // Installed by hand because no Type value selects it: types outside the table fall back to an
    // LP Xcite form instead.
    rig.entry.process = &AM_KestrelFilter::processPassThrough;
    fillSine(rig, 0.5, 0);
    // Starts at the second group of 16 samples and runs two groups, which is why samples 16 to 47
    // are compared.
    rig.call(1, 2);
    for (int s = 16; s < 48; ++s) {
        ASSERT_EQ(rig.out(0)[s], rig.in(0)[s]);
        ASSERT_EQ(rig.out(1)[s], rig.in(1)[s]);
    }
}

} // namespace

} // namespace amkestrelfiltertest
