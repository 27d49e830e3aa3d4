// The full edition's wavetable oscillator in voice groups its circuit marks as kept
// (ModuleEntryFlag::kGroupKept) against voice after voice, to the bit, while what the mark does not
// cover moves between the kept calls: OSC1's volume, pan or phase reads LFO1's row, which moves
// every call, over host blocks of one, three and sixteen chunks, and a wave is set anew without a
// parameter write (as a script may set one beside the audio thread).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"
#include "sources/CurveOsc.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/modulators/AM_KestrelLFO.h"

namespace oscillatorkeptgroups {
namespace {

using productrig::Stereo;

void setP(AM_AudioMan &ioMan, const char *inModule, const char *inKey, float inValue) {
    const ParamInfo *info = ioMan.findParameter(inModule, inKey);
    ASSERT_NE(info, nullptr) << inModule << " " << inKey;
    ioMan.setParameter(info->id, inValue, false);
}

struct Seen {
    int64_t kept = 0; // groups the circuit marked as kept
};

// What moves between host blocks b (after the chord's notes in block 1).
using Step = std::function<void(AM_AudioMan &, CurveOsc &, int)>;

struct Case {
    const char *name;
    const char *source, *depth; // the selector set to LFO1's row and its depth
    float depthValue;
    Step step;
};

Stereo play(bool inGroups, int inBlock, const Case &inCase, Seen *outSeen) {
    auto man = productrig::fullEditionFromFreshGenerators();
    auto *circuit = dynamic_cast<AM_VoiceCircuitKestrel *>(man->getModuleByName("VCC"));
    auto *lfo = dynamic_cast<AM_KestrelLFO *>(man->getModuleByName("LFO1"));
    auto *osc = dynamic_cast<CurveOsc *>(man->getModuleByName("OSC1"));
    EXPECT_TRUE(circuit && lfo && osc);
    if (!circuit || !lfo || !osc)
        return {};
    circuit->setVoiceGroups(inGroups);
    setP(*man, "LFO1", "Wave", 0);
    setP(*man, "LFO1", "Rate", 110);
    setP(*man, "OSC1", inCase.source, float(lfo->getFirstModOutput()));
    setP(*man, "OSC1", inCase.depth, inCase.depthValue);
    Stereo out;
    const int64_t keptBefore = circuit->voiceGroupsKept();
    for (int b = 0; b < 60; ++b) {
        if (b == 1)
            for (int v = 0; v < 8; ++v)
                man->receiveEvent(AM_EventType::kNote, 0, float(45 + 4 * v), 100.0f, 0);
        if (inCase.step)
            inCase.step(*man, *osc, b);
        const Stereo block = productrig::render(*man, inBlock, inBlock);
        out.left.insert(out.left.end(), block.left.begin(), block.left.end());
        out.right.insert(out.right.end(), block.right.begin(), block.right.end());
    }
    if (outSeen)
        outSeen->kept += circuit->voiceGroupsKept() - keptBefore;
    return out;
}

void expectSame(const Case &inCase, int inBlock) {
    SCOPED_TRACE(std::string(inCase.name) + ", host blocks of " + std::to_string(inBlock));
    Seen seen;
    const Stereo alone = play(false, inBlock, inCase, nullptr);
    const Stereo grouped = play(true, inBlock, inCase, &seen);
    ASSERT_EQ(alone.left.size(), grouped.left.size());
    double level = 0;
    for (size_t i = 0; i < alone.left.size(); ++i) {
        ASSERT_EQ(alone.left[i], grouped.left[i]) << "sample " << i << " (host block " << i / inBlock << ")";
        ASSERT_EQ(alone.right[i], grouped.right[i])
            << "sample " << i << " (host block " << i / inBlock << ")";
        level = std::max(level, double(std::fabs(alone.left[i])));
    }
    EXPECT_GT(level, 1e-3);
    // The circuit marked groups as kept.
    EXPECT_GT(seen.kept, 0);
}

TEST(OscillatorKeptGroups, MovesTheMarkDoesNotCoverMatchVoiceAfterVoice) {
    const Case kCases[] = {
        {"volume from the LFO", "VolSc", "VolDt", 60, nullptr},
        {"pan from the LFO", "PanSc", "PanDt", 80, nullptr},
        {"phase from the LFO", "PhsMSrc", "PhsMDpt", 40, nullptr},
        {"volume from the LFO, a wave set anew", "VolSc", "VolDt", 60,
         [](AM_AudioMan &, CurveOsc &ioOsc, int inBlock) {
             if (inBlock % 9 != 5)
                 return;
             float values[kWaveValues];
             for (int i = 0; i < kWaveValues; ++i)
                 values[i] = float(std::sin(0.05 * i * (inBlock + 1)));
             ioOsc.setWave(1 + inBlock % 3, values, kWaveValues);
         }},
    };
    for (const Case &c : kCases)
        for (int block : {16, 48, 256})
            expectSame(c, block);
}

} // namespace
} // namespace oscillatorkeptgroups
