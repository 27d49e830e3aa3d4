// The full edition with voice groups against voice after voice, to the bit (output, shared rows and
// marks), while LP Xcite's still groups and the per-voice LFO's full groups keep their lane state
// parked between calls and things move between calls: voices start, steal and release around parked
// groups, settings, modes, types, copies and the sample rate change, the module is switched off,
// and the cutoff's modulation row steps under groups the circuit hands on unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "foundation/AM_SimdWidth.h"
#include "foundation/KernelWidths.h"
#include "ProductRig.h"
#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterXciteLanes.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/modulators/AM_KestrelLFO.h"

namespace parkedlanerecords {
namespace {

using productrig::Stereo;

// LP Xcite parks its still groups' lanes in its AVX2 copy only: under KESTREL_SIMD=sse2 the cases
// still compare to the bit, but no filter record is parked.
bool filterParks() {
    return processSimdWidth() != SimdWidth::kSse2;
}

// Takes the value in the parameter's own units, such as 70 for a cutoff. A wrong module or key
// fails here with both names, but ASSERT only leaves this helper, so the calling run goes on
// without the setting.
void setP(AM_AudioMan &ioMan, const char *inModule, const char *inKey, float inValue) {
    const ParamInfo *info = ioMan.findParameter(inModule, inKey);
    ASSERT_NE(info, nullptr) << inModule << " " << inKey;
    ioMan.setParameter(info->id, inValue, false);
}

// Matches on the short name alone and sets the first hit in table order, so it suits keys that
// occur once, such as "#LFO1".
void setKey(AM_AudioMan &ioMan, const char *inKey, float inValue) {
    for (int i = 0; i < ioMan.getNumParameters(false); ++i) {
        const ParamInfo *p = ioMan.getParameterInfo(i, false);
        if (p && std::strcmp(p->shortName, inKey) == 0) {
            ioMan.setParameter(p->id, inValue, false);
            return;
        }
    }
    ADD_FAILURE() << "no " << inKey;
}

// Sums over voices and host blocks, not distinct records: one voice parked through ten blocks adds
// ten. The tests only ask whether a sum is above zero.
struct Counts {
    int filterParked = 0, lfoParked = 0;
};

using Step = std::function<void(AM_AudioMan &, int)>;

// Read by play() while it sets up the edition, so it must be set before expectSame(), where both
// runs see the same value. The tests put it back to false so later cases start plain.
bool gLfoToFilter = false;
// The LFO as a square on the cutoff: the rows hold for stretches in which groups settle and park,
// then step with no event or write the circuit sees, so groups it hands on unchanged meet them.
bool gSquareToFilter = false;
// Host blocks per run. The scripted steps go up to block 64, so 80 leaves blocks after the last
// change in which a late difference can show.
int gBlocks = 80;

// Renders one run from the same generator state and settings each time, so that inGroups is the
// only difference between two runs with the same step. It appends one snapshot of rows and marks
// per host block to outRows, and counts parked records only when outCounts is given.
Stereo play(bool inGroups, int inBlock, const Step &inStep, Counts *outCounts,
            std::vector<std::vector<uint32_t>> *outRows) {
    auto man = productrig::fullEditionFromFreshGenerators();
    auto *circuit = dynamic_cast<AM_VoiceCircuitKestrel *>(man->getModuleByName("VCC"));
    EXPECT_NE(circuit, nullptr);
    circuit->setVoiceGroups(inGroups);
    // Parked filter records are counted for type 0 only, so runs start there. With both source
    // selectors at 0, the LFO reaches the cutoff only if one of the switches below puts it there.
    setP(*man, "VCF1", "Typ", 0);
    setP(*man, "VCF1", "Res", 0);
    setP(*man, "VCF1", "FS1", 0);
    setP(*man, "VCF1", "FS2", 0);
    setP(*man, "VCF1", "Cut", 70);
    auto *lfo = dynamic_cast<AM_KestrelLFO *>(man->getModuleByName("LFO1"));
    EXPECT_NE(lfo, nullptr);
    setP(*man, "LFO1", "Wave", 0);
    setP(*man, "LFO1", "Slew", 1);
    setP(*man, "LFO1", "Rate", 60);
    // The LFO's row also drives a send, so its output is in use even in the runs where the cutoff
    // does not read it.
    setP(*man, "VCA1", "Send1", 40);
    setP(*man, "VCA1", "SnSrc1", float(lfo->getFirstModOutput()));
    if (gLfoToFilter || gSquareToFilter) {
        setP(*man, "VCF1", "FS1", float(lfo->getFirstModOutput()));
        setP(*man, "VCF1", "FM1", 24);
    }
    // Comes after the general LFO settings because it overrides them. Slew 0 replaces the 1 set
    // above, so that the edges reach the cutoff as steps.
    if (gSquareToFilter) {
        setP(*man, "LFO1", "Wave", 4);
        setP(*man, "LFO1", "Slew", 0);
        setP(*man, "LFO1", "Rate", 80);
    }
    auto *filter = dynamic_cast<AM_KestrelFilter *>(man->getModuleByName("VCF1"));
    EXPECT_NE(filter, nullptr);
    Stereo out;
    XciteLanes::clearStillPassRan();
    for (int b = 0; b < gBlocks; ++b) {
        // The step runs before block b is rendered: its settings fall between host blocks, while
        // its note events carry an offset into the block about to start.
        inStep(*man, b);
        const Stereo block = productrig::render(*man, inBlock, inBlock);
        out.left.insert(out.left.end(), block.left.begin(), block.left.end());
        out.right.insert(out.right.end(), block.right.begin(), block.right.end());
        // Taken after every block, so a difference in the shared rows is caught in the block where
        // it arises, even if it never becomes audible.
        outRows->push_back(productrig::rowsAndMarks(*man->getRenderContext()));
        if (outCounts && filter && lfo) {
            const size_t at = XciteLanes::parkedBytes().offset;
            for (int v = 0; v < filter->getVoiceCount(); ++v) {
                auto *voice = static_cast<KestrelFilterVoice *>(filter->voiceStateOf(v));
                // The record is overlaid on the voice's algorithm bytes. Its holds flag therefore
                // counts only while the filter's type is 0 and no clear is pending; under another
                // type the same bytes need not be a record.
                auto *record = reinterpret_cast<XciteLanes::GroupRecord *>(voice->algorithm + at);
                if (filter->getCurrentType() == 0 && voice->clearRequest == 0 && record->holds == 1)
                    ++outCounts->filterParked;
                // The LFO voice has its record as a member of its own, so holds can be read
                // without a check on the type.
                auto *lv = static_cast<KestrelLfoVoice *>(lfo->voiceStateOf(v));
                if (lv->record.holds == 1)
                    ++outCounts->lfoParked;
            }
            XciteLanes::clearStillPassRan();
        }
    }
    return out;
}

// Plays the same step voice after voice and then in groups, and compares rows first, samples
// second. The step must depend on nothing but the block number, or the two runs would get
// different input.
void expectSame(const std::string &inName, int inBlock, const Step &inStep, Counts &ioSeen) {
    SCOPED_TRACE(inName + ", block " + std::to_string(inBlock));
    Counts counts;
    std::vector<std::vector<uint32_t>> rowsAlone, rowsGrouped;
    const Stereo alone = play(false, inBlock, inStep, nullptr, &rowsAlone);
    const Stereo grouped = play(true, inBlock, inStep, &counts, &rowsGrouped);
    for (size_t b = 0; b < rowsAlone.size(); ++b)
        ASSERT_TRUE(rowsAlone[b] == rowsGrouped[b]) << "rows differ after host block " << b;
    // Reached only when all rows matched. After a mismatch above, the counts stay out of ioSeen,
    // so a caller's check for parked records may fail as a consequence.
    ioSeen.filterParked += counts.filterParked;
    ioSeen.lfoParked += counts.lfoParked;
    ASSERT_EQ(alone.left.size(), grouped.left.size());
    double level = 0;
    for (size_t i = 0; i < alone.left.size(); ++i) {
        // Exact comparison without a tolerance. The message turns the sample into its host block:
        // sample 200 in blocks of 64 lies in block 3.
        ASSERT_EQ(alone.left[i], grouped.left[i]) << "sample " << i << " (host block " << i / inBlock << ")";
        ASSERT_EQ(alone.right[i], grouped.right[i])
            << "sample " << i << " (host block " << i / inBlock << ")";
        level = std::max(level, double(std::fabs(alone.left[i])));
    }
    // Two silent runs would match as well, so the left channel must peak above 1e-3 for the
    // comparison to mean anything.
    EXPECT_GT(level, 1e-3);
}

// Strikes nine keys, 40 to 64 in steps of three, at the start of a block. Blocks 34 and 44 strike
// the chord again after the resets that the first test makes in blocks 33 and 42. Key 43, which
// later steps release or repeat, is part of it.
void notes(AM_AudioMan &ioMan, int b, int inBlock) {
    if (b == 1 || b == 34 || b == 44)
        for (int v = 0; v < 9; ++v)
            ioMan.receiveEvent(AM_EventType::kNote, 0, float(40 + 3 * v), 100.0f, 0);
}

// One change at a time, with quiet blocks between most of them so that groups can settle and park
// again before the next one.
TEST(ParkedLaneRecords, HeldNotesWithMovesBetweenBlocks) {
    Counts seen;
    for (int block : {16, 64, 256}) {
        const Step step = [block](AM_AudioMan &m, int b) {
            notes(m, b, block);
            switch (b) {
            case 20:
                m.receiveEvent(AM_EventType::kNote, 0, 80.0f, 90.0f, block / 2);
                break; // a new voice
            case 24:
                setP(m, "VCF1", "Drv", 30);
                break;
            case 28:
                // Leaves type 0 for a single block, so what was parked before the change must not
                // leak into the sound after the return.
                setP(m, "VCF1", "Typ", 6);
                break;
            case 29:
                setP(m, "VCF1", "Typ", 0);
                break;
            case 33:
                m.reset();
                break;
            case 36:
                setP(m, "LFO1", "Rate", 120);
                break;
            case 38:
                setP(m, "LFO1", "Phse", 30);
                break;
            case 40:
                setP(m, "LFO1", "Sync", 5);
                break;
            case 42:
                m.setSampleRate(44100.0);
                m.reset();
                break;
            case 46:
                // Velocity 0 is the release. The key comes back two blocks later, and both
                // offsets, 3 and 5, fit the smallest block of 16.
                m.receiveEvent(AM_EventType::kNote, 0, 43.0f, 0.0f, 3);
                break; // a release
            case 48:
                m.receiveEvent(AM_EventType::kNote, 0, 43.0f, 100.0f, 5);
                break; // back
            case 52:
                setP(m, "VCC", "Voices", 4);
                break;
            case 56:
                setP(m, "VCC", "Voices", 16);
                break;
            case 60:
                setP(m, "LFO1", "Slew", 2);
                break;
            case 64:
                setP(m, "VCF1", "Cut", 90);
                break;
            default:
                break;
            }
        };
        gLfoToFilter = false;
        expectSame("moves", block, step, seen);
        gLfoToFilter = true;
        expectSame("moves, lfo to filter", block, step, seen);
        gLfoToFilter = false;
    }
    // Both kinds of record were in use, so the cases reach them.
    if (filterParks())
        EXPECT_GT(seen.filterParked, 0);
    EXPECT_GT(seen.lfoParked, 0);
}

TEST(ParkedLaneRecords, CutoffRowStepsUnderKeptGroups) {
    Counts seen;
    gSquareToFilter = true;
    for (int block : {16, 64, 256}) {
        // Keeps the length near one second at 48 kHz whatever the block size: 3000 blocks of 16,
        // 750 of 64 or 187 of 256. The LFO runs in time, not blocks, and 80 blocks of 16 would
        // last only about 27 ms.
        gBlocks = 48000 / block;
        expectSame(
            "square", block, [block](AM_AudioMan &m, int b) { notes(m, b, block); }, seen);
    }
    gSquareToFilter = false;
    gBlocks = 80;
    if (filterParks())
        EXPECT_GT(seen.filterParked, 0);
}

TEST(ParkedLaneRecords, StealsRegroupsAndModes) {
    Counts seen;
    for (int block : {16, 48, 256}) {
        for (int voices : {0, 1}) {
            const Step step = [block, voices](AM_AudioMan &m, int b) {
                if (b == 0)
                    setP(m, "VCC", "Voices", float(voices));
                // A new note every block from 2 on at a moving offset: with few voices they steal;
                // the released notes free voices in the middle of the order.
                uint32_t x = uint32_t(b) * 2654435761u;
                if (b >= 1 && b < 70) {
                    // Keys run from 36 to 75 and come from a hash of the block number, so both
                    // runs get the same notes. For b = 1, x is 2654435761, which gives key 36 + 9
                    // = 45 and, in blocks of 16, offset 6.
                    const int key = 36 + int((x >> 8) % 40);
                    m.receiveEvent(AM_EventType::kNote, 0, float(key), 100.0f,
                                   int((x >> 3) % uint32_t(block)));
                    // The released key is drawn from other bits of x, so it need not be one that
                    // sounds.
                    if (b % 3 == 0)
                        m.receiveEvent(AM_EventType::kNote, 0, float(36 + int((x >> 16) % 40)), 0.0f,
                                       int((x >> 5) % uint32_t(block)));
                }
                // Mode and type change while new notes keep arriving, since the notes only stop at
                // block 70; each change returns to 0 a few blocks later.
                if (b == 30)
                    setP(m, "VCC", "Mode", 4);
                if (b == 36)
                    setP(m, "VCC", "Mode", 0);
                if (b == 44)
                    setP(m, "VCC", "Mode", 3);
                if (b == 52)
                    setP(m, "VCC", "Mode", 0);
                if (b == 58)
                    setP(m, "VCF1", "Typ", 1);
                if (b == 60)
                    setP(m, "VCF1", "Typ", 0);
            };
            expectSame("steals voices " + std::to_string(voices), block, step, seen);
            gLfoToFilter = true;
            expectSame("steals voices, lfo to filter " + std::to_string(voices), block, step, seen);
            gLfoToFilter = false;
        }
    }
    if (filterParks())
        EXPECT_GT(seen.filterParked, 0);
    EXPECT_GT(seen.lfoParked, 0);
}

TEST(ParkedLaneRecords, SwitchedOffAndOnCopySwitchedAndOddBlocks) {
    KernelWidths::chooseOnce(); // the choice is made at the first edition's load: this test may run first
    // The width is shared by the whole process, so it is remembered here and put back at the end
    // for the tests that follow.
    const SimdWidth before = XciteLanes::gWidths.width();
    Counts seen;
    // 100 is no multiple of the 16-sample chunk: it ends four samples into its seventh chunk.
    for (int block : {16, 100, 256}) {
        const Step step = [block, before](AM_AudioMan &m, int b) {
            notes(m, b, block);
            switch (b) {
            case 20:
                // Blocks 20 to 22 run the SSE2 copy, which parks no filter records, after the
                // chosen copy had time to park some. If SSE2 was the choice already, this changes
                // nothing.
                XciteLanes::gWidths.use(SimdWidth::kSse2);
                break;
            case 23:
                XciteLanes::gWidths.use(before);
                break;
            case 40:
                // The LFO is off for blocks 40 and 41 only, while the chord from block 34 is held.
                setKey(m, "#LFO1", 0);
                break;
            case 42:
                setKey(m, "#LFO1", 1);
                break;
            case 50:
                setP(m, "VCF1", "Typ", 9);
                break;
            case 51:
                setP(m, "VCF1", "Typ", 0);
                break;
            case 60:
                m.receiveEvent(AM_EventType::kNote, 0, 43.0f, 100.0f, 7);
                break; // a held key again
            default:
                break;
            }
        };
        for (bool toFilter : {false, true}) {
            gLfoToFilter = toFilter;
            expectSame(toFilter ? "switches, lfo to filter" : "switches", block, step, seen);
        }
        gLfoToFilter = false;
    }
    XciteLanes::gWidths.use(before);
    if (filterParks())
        EXPECT_GT(seen.filterParked, 0);
    EXPECT_GT(seen.lfoParked, 0);
}

} // namespace
} // namespace parkedlanerecords
