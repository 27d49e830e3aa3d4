/*
 * Describes the grid reverb's parameters, divides each lane's memory block into delay lines and
 * picks the process function for the chosen network. No audio is processed here: requests are left
 * in the lane state, above all resetFlag, which the next process call answers by clearing the
 * lines. Fetching the process function goes through reset, so it also asks for silent lines.
 * Settings reach the processing through the KRevData fields that the rows point at.
 */
#include "effects/AM_KRev.h"

#include <cstddef>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "effects/ReverbMemory.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kModulatedUnpublished;
using FlagSet::kStructural;

// "Diff Mod" sets how fast the diffuser delays move and "Diff Speed" how far, the other way round
// from the comb pair; presets store these keys, so the names stay.
const ValueNameList kRevModeNames[2] = {{"Reverb"}, {"MetalVerb"}};

// Stored keys and shown names differ in places: Size is shown as Range. The longest pre-delay, 250
// ms, is 12000 samples at 48 kHz, inside the 32765 that makeLine allows that line.
constexpr ModuleRow kRevRows[AM_KRev::kParams] = {
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 1, .flags = kStructural},
              AM_FIELD(kData, KRevData, mode), kRevModeNames),
    moduleRow(1, {.key = "Dry", .name = "Dry", .max = 100, .def = 82, .flags = kModulated},
              AM_FIELD(kData, KRevData, dry)),
    moduleRow(2, {.key = "Wet", .name = "Wet", .max = 100, .def = 52, .flags = kModulated},
              AM_FIELD(kData, KRevData, wet)),
    moduleRow(3, {.key = "FB", .name = "Feedback", .max = 100, .def = 43, .flags = kModulated},
              AM_FIELD(kData, KRevData, feedback)),
    moduleRow(4, {.key = "Damp", .name = "Damp", .max = 100, .def = 4, .flags = kModulated},
              AM_FIELD(kData, KRevData, damp)),
    moduleRow(5, {.key = "Size", .name = "Range", .max = 100, .def = 75, .flags = kModulated},
              AM_FIELD(kData, KRevData, size)),
    moduleRow(6, {.key = "Spd", .name = "Speed", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, KRevData, speed)),
    moduleRow(7, {.key = "Dpt", .name = "Modulation", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, KRevData, depth)),
    moduleRow(8, {.key = "DFB", .name = "Diff Feedback", .max = 100, .def = 70, .flags = kModulated},
              AM_FIELD(kData, KRevData, diffFeedback)),
    moduleRow(9, {.key = "DSize", .name = "Diff Range", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, KRevData, diffSize)),
    moduleRow(10, {.key = "EMix", .name = "Diff Mix", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, KRevData, diffMix)),
    moduleRow(11, {.key = "DMod", .name = "Diff Mod", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, KRevData, diffMod)),
    moduleRow(12, {.key = "DSpd", .name = "Diff Speed", .max = 100, .def = 55, .flags = kModulated},
              AM_FIELD(kData, KRevData, diffSpeed)),
    moduleRow(13, {.key = "Pre", .name = "PreDelay", .max = 250, .def = 0, .flags = kModulatedUnpublished},
              AM_FIELD(kData, KRevData, preDelay)),
};
static_assert(rowsInOrder(kRevRows));

constexpr int kRevSilenceHold = 200;

// inSize must be a power of two, because size minus one serves as the wrap mask: 32768 gives the
// mask 32767 and a longest delay of 32765 samples.
AM_DelayLine makeLine(float *inBuffer, uint32_t inSize) {
    AM_DelayLine line{};
    line.buffer = inBuffer;
    line.mask = inSize - 1;
    line.maxDelay = float(inSize - 3);
    // A read must stay at least one sample behind the write: below 2.5 samples (a 0 ms pre-delay
    // under 25 kHz) the tap landed on the write position and read the whole line back, 1.5 s late.
    line.minDelay = 2.5f;
    return line;
}

void setUpRevLines(KRevVoiceState *ioLane, float *inBlock) {
    ioLane->delayMemory = inBlock;
    for (int q = 0; q < 4; ++q) {
        ioLane->quads[q] = KRevLineQuad{};
        ioLane->quads[q].buffer = inBlock + std::size_t(q) * kKRevQuadFloats; // one after another
    }
    ioLane->writeIndex = 0;
    for (float &state : ioLane->dampState)
        state = 0.0f;
    // The four quads fill the first 4 * 32768 = 131072 floats, which is 16 segments, so the
    // pre-delay line starts right behind them.
    ioLane->preDelayLine = makeLine(inBlock + std::size_t(16) * kKRevSegment, kKRevPreDelayFloats);
    // The samples in the block are not touched here; the raised flag has the next call clear them.
    ioLane->resetFlag = 1;
    ioLane->noMemoryLogged = 0;
}

} // namespace

AM_KRev::AM_KRev(AM_AudioMan *inAudioMan, const char *inName)
    : ReverbModule(inAudioMan, inName, kKRevMemoryFloats, setUpRevLines) {
    setup(AM_Type_AudioModule, kParams, 2, 0, 0);
}

void AM_KRev::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_StateLoad)
        reset(myContext);
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

void AM_KRev::initData(AM_RenderContext *) {
    // silenceHold lies behind the fourteen parameter fields and has no row in the table, so it is
    // set by hand.
    static_cast<KRevData *>(myData)->silenceHold = kRevSilenceHold;
    restartBlocks();
    // The flags go down before the memory step, so that a flag setUpRevLines raises for a lane is
    // not wiped again.
    for (int v = 0; v < myVoiceCount; ++v)
        lane(v)->resetFlag = 0;
    giveMemoryToLanes();
}

void AM_KRev::reset(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v) {
        // The count of quiet calls starts over together with the lines.
        lane(v)->silenceCount = 0;
        lane(v)->resetFlag = 1;
    }
}

ModuleTable AM_KRev::moduleTable() {
    return kRevRows;
}

ModuleProcessFn AM_KRev::getProcessFunction(AM_RenderContext *inContext) {
    reset(inContext);
    const auto *data = static_cast<const KRevData *>(myData);
    // Mode 1 selects MetalVerb; any other value, or no data yet, falls back to Reverb.
    return data && data->mode == 1 ? &processMetalVerb : &processReverb;
}
