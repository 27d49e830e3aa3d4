#include "effects/AM_KReverb.h"

#include <cstddef>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "effects/ReverbMemory.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/KernelWidths.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kNotify;
using FlagSet::kStructural;

const ValueNameList kReverbModeNames[8] = {{"FDN4 - AP"}, {"AP - FDN4"}, {"FDN6 - AP"},  {"AP - FDN6"},
                                           {"FDN8 - AP"}, {"AP - FDN8"}, {"8Ring - AP"}, {"8Par - AP"}};

constexpr RowField kTime = AM_ARRAY(kData, KReverbData, time);
constexpr RowField kAllpassTime = AM_ARRAY(kData, KReverbData, apTime);
constexpr RowField kRoom = AM_ARRAY(kData, KReverbData, room);
constexpr RowField kDescribed = AM_ARRAY(kData, KReverbData, described);

constexpr ModuleRow kReverbRows[AM_KReverb::kDescribedParams] = {
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 7, .flags = kStructural},
              AM_FIELD(kData, KReverbData, mode), kReverbModeNames),
    moduleRow(1, {.key = "Dry", .name = "Dry", .max = 100, .def = 82, .flags = kModulated},
              AM_FIELD(kData, KReverbData, dry)),
    moduleRow(2, {.key = "Wet", .name = "Wet", .max = 100, .def = 52, .flags = kModulated},
              AM_FIELD(kData, KReverbData, wet)),
    moduleRow(3, {.key = "FB", .name = "Diffusion", .max = 100, .def = 43, .flags = kModulated},
              AM_FIELD(kData, KReverbData, diffusion)),
    moduleRow(4, {.key = "Damp", .name = "Damp", .max = 100, .def = 4, .flags = kModulated},
              AM_FIELD(kData, KReverbData, damp)),
    moduleRow(5, {.key = "Size", .name = "Size", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, KReverbData, size)),
    moduleRow(6, {.key = "T0", .name = "T0", .max = 100, .def = 19.95f, .flags = kModulated}, kTime.at(0)),
    moduleRow(7, {.key = "T1", .name = "T1", .max = 100, .def = 72.81f, .flags = kModulated}, kTime.at(1)),
    moduleRow(8, {.key = "T2", .name = "T2", .max = 100, .def = 47.36f, .flags = kModulated}, kTime.at(2)),
    moduleRow(9, {.key = "T3", .name = "T3", .max = 100, .def = 39.32f, .flags = kModulated}, kTime.at(3)),
    moduleRow(10, {.key = "T4", .name = "T4", .max = 100, .def = 53.6f, .flags = kModulated}, kTime.at(4)),
    moduleRow(11, {.key = "T5", .name = "T5", .max = 100, .def = 6.25f, .flags = kModulated}, kTime.at(5)),
    moduleRow(12, {.key = "T6", .name = "T6", .max = 100, .def = 20.94f, .flags = kModulated}, kTime.at(6)),
    moduleRow(13, {.key = "T7", .name = "T7", .max = 100, .def = 7.32f, .flags = kModulated}, kTime.at(7)),
    moduleRow(14, {.key = "Spd", .name = "Speed", .max = 100, .def = 14, .flags = kModulated},
              AM_FIELD(kData, KReverbData, speed)),
    moduleRow(15, {.key = "Dpt", .name = "Depth", .max = 100, .def = 2, .flags = kModulated},
              AM_FIELD(kData, KReverbData, depth)),
    moduleRow(16, {.key = "AP0", .name = "AP0", .max = 100, .def = 52.5f, .flags = kModulated},
              kAllpassTime.at(0)),
    moduleRow(17, {.key = "AP1", .name = "AP1", .max = 100, .def = 21, .flags = kModulated},
              kAllpassTime.at(1)),
    moduleRow(18, {.key = "AP2", .name = "AP2", .max = 100, .def = 58.5f, .flags = kModulated},
              kAllpassTime.at(2)),
    moduleRow(19, {.key = "AP3", .name = "AP3", .max = 100, .def = 40, .flags = kModulated},
              kAllpassTime.at(3)),
    moduleRow(20, {.key = "AP4", .name = "AP4", .max = 100, .def = 52.5f, .flags = kModulated},
              kAllpassTime.at(4)),
    moduleRow(21, {.key = "AP5", .name = "AP5", .max = 100, .def = 21, .flags = kModulated},
              kAllpassTime.at(5)),
    moduleRow(22, {.key = "AP6", .name = "AP6", .max = 100, .def = 58.5f, .flags = kModulated},
              kAllpassTime.at(6)),
    moduleRow(23, {.key = "AP7", .name = "AP7", .max = 100, .def = 40, .flags = kModulated},
              kAllpassTime.at(7)),
    moduleRow(24, {.key = "APFB", .name = "AP Size", .max = 100, .def = 75, .flags = kModulated},
              AM_FIELD(kData, KReverbData, apSize)),
    moduleRow(25, {.key = "APSpd", .name = "AP Speed", .max = 100, .def = 25, .flags = kModulated},
              AM_FIELD(kData, KReverbData, apSpeed)),
    moduleRow(26, {.key = "APDpt", .name = "AP Depth", .max = 100, .def = 30, .flags = kModulated},
              AM_FIELD(kData, KReverbData, apDepth)),
    moduleRow(27, {.key = "EMix", .name = "Emt Mix", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, KReverbData, emtMix)),
    moduleRow(28, {.key = "FB1", .name = "Feedback1", .max = 100, .def = 70, .flags = kModulated},
              AM_FIELD(kData, KReverbData, feedback1)),
    moduleRow(29, {.key = "FB2", .name = "Feedback2", .max = 100, .def = 35, .flags = kModulated},
              AM_FIELD(kData, KReverbData, feedback2)),
    moduleRow(30, {.key = "RX", .name = "RX", .min = 5, .max = 100, .def = 10, .flags = kNotify},
              kRoom.at(0)),
    moduleRow(31, {.key = "RY", .name = "RY", .min = 5, .max = 100, .def = 10, .flags = kNotify},
              kRoom.at(1)),
    moduleRow(32, {.key = "RZ", .name = "RZ", .min = 2, .max = 20, .def = 10, .flags = kNotify}, kRoom.at(2)),
    moduleRow(33, {.key = "SX", .name = "SX", .max = 50, .def = 25, .flags = kNotify}, kRoom.at(3)),
    moduleRow(34, {.key = "SY", .name = "SY", .max = 50, .def = 25, .flags = kNotify}, kRoom.at(4)),
    moduleRow(35, {.key = "TX", .name = "TX", .min = -50, .max = 50, .def = 25, .flags = kNotify},
              kRoom.at(5)),
    moduleRow(36, {.key = "TY", .name = "TY", .max = 50, .def = 25, .flags = kNotify}, kRoom.at(6)),
    moduleRow(37, {.key = "ER", .name = "ER", .max = 100, .def = 0, .flags = kModulated},
              AM_FIELD(kData, KReverbData, er)),
    moduleRow(38, {.key = "ERf", .name = "ER_Filter", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, KReverbData, erFilter)),
    moduleRow(39, {.key = "RefW", .name = "RefW", .max = 100, .def = 30, .flags = kNotify}, kDescribed.at(0)),
    moduleRow(40, {.key = "RefF", .name = "RefF", .max = 100, .def = 30, .flags = kNotify}, kDescribed.at(1)),
    moduleRow(41, {.key = "RefC", .name = "RefC", .max = 100, .def = 30, .flags = kNotify}, kDescribed.at(2)),
    moduleRow(42, {.key = "DmpW", .name = "DmpW", .min = -100, .max = 100, .def = 30}, kDescribed.at(3)),
    moduleRow(43, {.key = "DmpF", .name = "DmpF", .min = -100, .max = 100, .def = 30}, kDescribed.at(4)),
    moduleRow(44, {.key = "DmpC", .name = "DmpC", .min = -100, .max = 100, .def = 30}, kDescribed.at(5)),
    moduleRow(45, {.key = "ER2W", .name = "ER2W", .min = -100, .max = 100, .def = 0}, kDescribed.at(6)),
    moduleRow(46, {.key = "ER2D", .name = "ER2D", .min = -100, .max = 100, .def = 0}, kDescribed.at(7)),
};
static_assert(rowsInOrder(kReverbRows));

constexpr int kRoomFirst = 30, kRoomLast = 36;

void setUpReverbLines(KReverbVoiceState *ioVoice, float *inBlock) {
    ioVoice->delayMemory = inBlock;
    for (int j = 0; j < kKReverbLines; ++j) {
        AM_DelayLine &line = ioVoice->lines[j];
        line = {};
        line.maxDelay = 8189.0f;
        line.minDelay = 2.0f;
        line.mask = kKReverbLineSize - 1;
        line.buffer = inBlock + std::size_t(j) * kKReverbLineSize;
    }
    for (float &d : ioVoice->damp)
        d = 0.0f;
    ioVoice->resetFlag = 1;
    ioVoice->noMemoryLogged = 0;
}

} // namespace

AM_KReverb::AM_KReverb(AM_AudioMan *inAudioMan, const char *inName)
    : ReverbModule(inAudioMan, inName, kKReverbMemoryFloats, setUpReverbLines) {
    setup(AM_Type_AudioModule | AM_Type_PerVoice, kRegisteredParams, 1, 0, 0);
}

void AM_KReverb::initData(AM_RenderContext *inContext) {
    restartBlocks();
    for (int v = 0; v < myVoiceCount; ++v)
        voice(v)->resetFlag = 1;
    myLastRate = inContext ? inContext->sampleRate : 0.0f;
    giveMemoryToLanes();
}

void AM_KReverb::reset(AM_RenderContext *inContext) {
    const float rate = inContext ? inContext->sampleRate : 0.0f;
    if (myLastRate != 0.0f && myLastRate == rate)
        return;
    myLastRate = rate != 0.0f ? rate : 48000.0f;
    AM_AudioThreadLog::post("revSampleRate %f", double(myLastRate));
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v)
        voice(v)->resetFlag = 1;
}

void AM_KReverb::forgetSound(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v) {
        voice(v)->resetFlag = 1;
        voice(v)->phaseF = voice(v)->phaseA = 0.0f;
    }
}

ModuleTable AM_KReverb::moduleTable() {
    return kReverbRows;
}

void AM_KReverb::parameterChanged(int inIndex, float &, float) {
    if (inIndex >= kRoomFirst && inIndex <= kRoomLast)
        setRoomGeometry();
}

void AM_KReverb::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        voice(inVoice)->resetFlag = 1;
}

ModuleProcessFn AM_KReverb::getProcessFunction(AM_RenderContext *inContext) {
    reset(inContext);
    const auto *data = static_cast<const KReverbData *>(myData);
    const int mode = data ? data->mode : 0;
    const int chosen = mode >= 0 && mode < 8 ? mode : 0;
    return KReverbCopies::gWidths.wide() ? topologyAvx2(chosen) : topology(chosen);
}
