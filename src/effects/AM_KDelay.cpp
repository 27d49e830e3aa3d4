#include "effects/AM_KDelay.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "effects/AM_EffectFrame.h"
#include "effects/DelayLines.h"
#include "effects/EffectLanes.h"
#include "effects/KLineTaps.h"
#include "effects/LineHandOff.h"
#include "foundation/AM_AudioCallback.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "foundation/KernelWidths.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kModulatedUnpublished;

const ValueNameList kDelayModeNames[] = {{"stereo 2"}, {"multitap 4"}, {"dubby 2+2"}, {"serial 2"}};
const ValueNameList kSyncNames[] = {{"1 sec"},    {"1/64"},     {"1/32"},    {"1/16"},      {"1/8"},
                                    {"1/4"},      {"1/2"},      {"1/1"},     {"1/32 dot"},  {"1/16 dot"},
                                    {"1/8 dot"},  {"1/4 dot"},  {"1/2 dot"}, {"1/16 trip"}, {"1/8 trip"},
                                    {"1/4 trip"}, {"1/2 trip"}, {"1/1 trip"}};

using DelayData = AM_KDelay::Data;
// Each line's sync, ratio and pan (the ratio keys count from 0, every name from 1).
constexpr std::array<ModuleRow, 3 * AM_KDelay::kLines> lineRows() {
    std::array<ModuleRow, 3 * AM_KDelay::kLines> rows{};
    const char *const ratioNames[] = {"Ratio1", "Ratio2", "Ratio3", "Ratio4"};
    for (int i = 0; i < AM_KDelay::kLines; ++i) {
        rows[i] = numberedRow(
            7 + i, i + 1, {.key = "Sync#", .name = "Sync#", .type = k_int, .min = -1, .max = 16, .def = 4},
            AM_ARRAY(kData, DelayData, sync).at(i), kSyncNames);
        rows[4 + i] = numberedRow(
            11 + i, i,
            {.key = "T#", .name = ratioNames[i], .max = 200, .def = 100, .flags = kModulatedUnpublished},
            AM_ARRAY(kData, DelayData, ratio).at(i));
        rows[8 + i] = numberedRow(15 + i, i + 1,
                                  {.key = "Pan#",
                                   .name = "Pan#",
                                   .min = -100,
                                   .max = 100,
                                   .def = i % 2 == 0 ? -100.0f : 100.0f,
                                   .flags = kModulatedUnpublished},
                                  AM_ARRAY(kData, DelayData, pan).at(i));
    }
    return rows;
}

constexpr auto kDelayRows = joinRows(
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 3, .flags = ParamFlag::kStructural},
              AM_FIELD(kData, DelayData, mode), kDelayModeNames),
    moduleRow(1, {.key = "Mix", .name = "Mix", .max = 100, .flags = kModulated},
              AM_FIELD(kData, DelayData, mix)),
    moduleRow(2, {.key = "FB", .name = "Feedback", .max = 100, .def = 10, .flags = kModulated},
              AM_FIELD(kData, DelayData, feedback)),
    moduleRow(3, {.key = "CB", .name = "X-back", .max = 100, .def = 25, .flags = kModulated},
              AM_FIELD(kData, DelayData, crossFeedback)),
    moduleRow(4, {.key = "LP", .name = "Lowpass", .max = 100, .def = 100, .flags = kModulated},
              AM_FIELD(kData, DelayData, lowpass)),
    moduleRow(5, {.key = "HP", .name = "Hipass", .max = 100, .flags = kModulated},
              AM_FIELD(kData, DelayData, hipass)),
    moduleRow(6, {.key = "Drv", .name = "Drive", .max = 100, .flags = kModulatedUnpublished},
              AM_FIELD(kData, DelayData, drive)),
    lineRows());
static_assert(rowsInOrder(kDelayRows) && kDelayRows.size() == AM_KDelay::kParams);

constexpr int32_t kDelaySilenceHold = 48000; // samples of quiet reads (one second at 48 kHz)

using CallSetup = AM_KDelay::CallSetup;

float lineMilliseconds(const DelayData &inData, int inLine, double inTempo) {
    const int32_t sync = inData.sync[inLine];
    if (sync < 0)
        return 1000.0f;
    const double notesPerBeat = AM_KDelay::kNotesPerBeat[std::min(sync, AM_KDelay::kSyncValues - 1)];
    return float(60000.0 / (notesPerBeat * usableTempo(inTempo)));
}

// A repeat loses the same amount per second whatever the delay: (f^3)^t, or 10 f 0.001^t below 0.1.
float feedbackGain(float inFeedback, float inSeconds) {
    const float sign = inFeedback >= 0.0f ? 1.0f : -1.0f;
    const float f = std::fabs(inFeedback * 0.01f);
    if (f >= 0.1f)
        return sign * powf(f * f * f, inSeconds);
    return sign * 10.0f * f * powf(0.001f, inSeconds);
}

// Every line's feedback gain, each taken again only when its time or the feedback moved.
void keptGains(DelayLane &ioLane, float inFeedback) {
    const bool feedbackMoved =
        !ioLane.coefficientsKept || !AM_math::sameBits(inFeedback, ioLane.gainFeedback);
    ioLane.gainFeedback = inFeedback;
    for (int k = 0; k < AM_KDelay::kLines; ++k) {
        const float t = ioLane.lines[k].period;
        if (feedbackMoved || !AM_math::sameBits(t, ioLane.gainPeriod[k])) {
            ioLane.gainPeriod[k] = t;
            ioLane.gain[k] = feedbackGain(inFeedback, t);
        }
    }
}

// The feed low-pass pole, taken again only when the low-pass or the rate moved. Base 110 x
// 2^(11/12), about 207.67 Hz; the filter opens fully towards Lowpass 100.
float keptPole(DelayLane &ioLane, float inLowpass, float inRate) {
    if (ioLane.coefficientsKept && AM_math::sameBits(inLowpass, ioLane.poleLowpass) &&
        AM_math::sameBits(inRate, ioLane.poleRate))
        return ioLane.pole;
    const float base = 110.0f * AM_math::fastExp2((80.0f - 69.0f) / 12.0f);
    const float open = inLowpass * 0.01f;
    const float w = std::min(2.0f * 3.14159274f * base * 10.0f * (open + 0.35f) / inRate, 3.14159274f);
    const float c = 2.0f - cosf(w);
    float pole = c - sqrtf(c * c - 1.0f);
    if (open > 0.75f)
        pole *= (1.0f - open) * 4.0f;
    ioLane.poleLowpass = inLowpass;
    ioLane.poleRate = inRate;
    ioLane.pole = pole;
    return pole;
}

void prepareCall(CallSetup &outSetup, DelayLane &ioLane, const DelayData &inData, Mode inMode,
                 const AM_RenderContext &inContext) {
    const float sr = inContext.sampleRate;
    const int lines = AM_KDelay::linesOf(inMode);
    for (int k = 0; k < lines; ++k) {
        const float ms = lineMilliseconds(inData, k, inContext.tempo);
        AM_DelayLine::setDelayMs(&ioLane.lines[k], &outSetup.taps[k], &ms, inData.ratio[k] * 0.01f, sr,
                                 ioLane.resetFlag);
    }
    const bool feedsBack[AM_KDelay::kLines] = {inMode != AM_KDelay::kDubby,
                                               inMode == AM_KDelay::kStereo || inMode == AM_KDelay::kMultitap,
                                               inMode == AM_KDelay::kMultitap || inMode == AM_KDelay::kDubby,
                                               inMode == AM_KDelay::kMultitap || inMode == AM_KDelay::kDubby};
    keptGains(ioLane, inData.feedback);
    for (int k = 0; k < AM_KDelay::kLines; ++k)
        outSetup.gain[k] = feedsBack[k] ? ioLane.gain[k] : 0.0f;
    outSetup.pole = keptPole(ioLane, inData.lowpass, sr);
    ioLane.coefficientsKept = 1;
    outSetup.blocker = 1.0f - (inData.hipass * inData.hipass + 1.0f) / sr;
    for (int k = 0; k < AM_KDelay::kLines; ++k) {
        const float p = std::clamp(inData.pan[k] * 0.005f + 0.5f, 0.000001f, 0.999999f);
        outSetup.pan[k] = p;
        outSetup.left[k] = sqrtf(1.0f - p);
        outSetup.right[k] = sqrtf(p);
    }
    outSetup.cross = inData.crossFeedback * 0.01f;
    outSetup.mix = inData.mix * 0.01f;
}

// The lines have read nothing loud for longer than the hold and than the longest line's delay, so
// nothing they hold can still be heard. The count is in samples, so the hold lasts as long at
// every call size; a hold shorter than a line would cut that line's first echo.
bool gateMayShut(const DelayLane &inLane, int32_t inHold) {
    if (inLane.silenceCount <= inHold)
        return false;
    for (const AM_DelayLine &line : inLane.lines)
        if (!(float(inLane.silenceCount) > line.delaySamples + 1.0f))
            return false;
    return true;
}

// The lane starts on lines that hold nothing yet, as a restart does: a fresh lane record over them.
void adoptLines(DelayLane &ioLane, float *inLines) {
    LineHandOff::Slot *slot = ioLane.slot;
    ioLane = DelayLane{};
    ioLane.slot = slot;
    ioLane.delayMemory = inLines;
    ioLane.linesClear = 1; // the hand-off gives cleared lines
    ioLane.resetFlag = 1;
    for (int k = 0; k < AM_KDelay::kLines; ++k)
        setUpLine(&ioLane.lines[k], inLines + k * AM_KDelay::kLineSamples, AM_KDelay::kLineSamples);
}

// A lane still without lines: while they are on their way it gives what it gives over silent
// lines (its reads are zero, so the output is x + m (0 - x), the same operations as the full
// call); when none could be made it passes its input on, as it always did.
bool laneWithoutLines(DelayLane &ioLane, const DelayData &inData, const EffectFrame::StereoSpan &inSpan) {
    if (ioLane.slot)
        if (float *lines = LineHandOff::Lines::take(*ioLane.slot)) {
            adoptLines(ioLane, lines);
            return false;
        }
    if (!ioLane.slot || ioLane.slot->failed.load(std::memory_order_acquire) != 0) {
        EffectFrame::logOnce(ioLane.loggedNoMemory, "myData->WaveTables is NULL");
        EffectFrame::passThrough(inSpan);
        return true;
    }
    LineHandOff::Lines::ask(*ioLane.slot);
    const float m = inData.mix * 0.01f;
    for (int i = 0; i < inSpan.samples; ++i) {
        const float xL = inSpan.inL[i], xR = inSpan.inR[i];
        inSpan.outL[i] = xL + m * (0.0f - xL);
        inSpan.outR[i] = xR + m * (0.0f - xR);
    }
    return true;
}

template <Mode M>
void processMode(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    DelayLane &lane = *static_cast<DelayLane *>(inEntry->voiceState);
    const DelayData &data = *static_cast<const DelayData *>(inEntry->data);
    const EffectFrame::StereoSpan span = EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext);
    if (!lane.delayMemory && laneWithoutLines(lane, data, span))
        return;
    if (gateMayShut(lane, data.silenceHold)) {
        if (!EffectFrame::isQuiet(span)) {
            lane.silenceCount = 0;
        } else {
            EffectFrame::writeSilence(span);
            return;
        }
    }
    CallSetup setup;
    prepareCall(setup, lane, data, M, *inContext);
    if (lane.resetFlag != 0) {
        // A state load or restart: no echo of the old sound may come back. Lines never written
        // are left untouched (their pages stay unmapped until the delay is heard).
        if (lane.linesClear == 0)
            std::fill(lane.delayMemory, lane.delayMemory + AM_KDelay::kLines * AM_KDelay::kLineSamples, 0.0f);
        std::fill(lane.feed, lane.feed + 8, 0.0f);
        lane.resetFlag = 0;
    }
    lane.linesClear = 0;
    const AM_KDelay::LinesRun run =
        DelayCopies::gWidths.wide() ? AM_KDelay::linesAvx2(M) : AM_KDelay::lines(M);
    const float reads = run(setup, lane, span);
    constexpr int32_t kCountCap = 1 << 30; // far past any hold; the sum never overflows
    lane.silenceCount =
        reads >= EffectFrame::kQuietSum ? 0 : std::min(lane.silenceCount, kCountCap) + span.samples;
    EffectFrame::clean(lane.feed, 8);
}

} // namespace

KernelWidths DelayCopies::gWidths("Delay: the lines (SSE2 or AVX2)", SimdWidth::kAvx2);

AM_KDelay::LinesRun AM_KDelay::lines(Mode inMode) {
    return delayRunOf(inMode);
}

const double AM_KDelay::kNotesPerBeat[kSyncValues] = {16.0, 8.0,      4.0,     2.0,     1.0,     0.5,
                                                      0.25, 16.0 / 3, 8.0 / 3, 4.0 / 3, 2.0 / 3, 1.0 / 3,
                                                      6.0,  3.0,      1.5,     0.75,    0.375};

AM_KDelay::AM_KDelay(AM_AudioMan *inAudioMan, const char *inName) : LaneModule(inAudioMan, inName) {
    setup(AM_Type_Switchable | AM_Type_AudioModule, kParams, 1, 0, 0);
}

void AM_KDelay::initData(AM_RenderContext *) {
    if (auto *data = static_cast<DelayData *>(myData))
        data->silenceHold = kDelaySilenceHold;
    if (!myVoiceState)
        return;
    // Fresh lane records; lines a lane already runs on are kept (and cleared at its next restart).
    myLines.resize(myVoiceCount);
    bool running = false;
    for (int v = 0; v < myVoiceCount; ++v) {
        DelayLane &lane = *static_cast<DelayLane *>(voiceStateOf(v));
        lane = DelayLane{};
        lane.slot = myLines.slot(v);
        if (float *kept = lane.slot ? lane.slot->inUse.load(std::memory_order_acquire) : nullptr) {
            lane.delayMemory = kept;
            running = true;
            for (int k = 0; k < kLines; ++k)
                setUpLine(&lane.lines[k], kept + k * kLineSamples, kLineSamples);
        }
    }
    // The parent's routing does not exist yet at the first set-up (it says at resetAll and at every
    // switch); a voice change gives the lanes it added to a delay that runs their lines now.
    if (running && !AM_AudioCallback::inside())
        followRouting(true);
}

void AM_KDelay::resetAll(AM_RenderContext *inContext) {
    if (!AM_AudioCallback::inside())
        followRouting(isLive());
    LaneModule::resetAll(inContext);
}

void AM_KDelay::liveChanged(bool inLive) {
    if (!myVoiceState)
        return;
    if (!AM_AudioCallback::inside()) {
        followRouting(inLive);
        return;
    }
    // On the audio thread: ask the worker, or hand the lines to it.
    myLines.setLive(inLive);
    for (int v = 0; v < myVoiceCount; ++v) {
        DelayLane &lane = *static_cast<DelayLane *>(voiceStateOf(v));
        if (!lane.slot)
            continue;
        if (inLive) {
            lane.slot->failed.store(0, std::memory_order_release);
            if (!lane.delayMemory)
                LineHandOff::Lines::ask(*lane.slot);
        } else {
            myLines.retire(*lane.slot);
            lane.delayMemory = nullptr;
        }
    }
}

bool AM_KDelay::isLive() {
    AM_AudioObject *parent = parentObject();
    return !parent || parent->isActive(getModuleIndex());
}

void AM_KDelay::followRouting(bool inLive) {
    if (!myVoiceState)
        return;
    myLines.setLive(inLive);
    for (int v = 0; v < myVoiceCount; ++v) {
        DelayLane &lane = *static_cast<DelayLane *>(voiceStateOf(v));
        if (!lane.slot)
            continue;
        if (!inLive) {
            myLines.release(*lane.slot);
            lane.delayMemory = nullptr;
        } else if (!lane.delayMemory) {
            if (float *lines = myLines.make(*lane.slot))
                adoptLines(lane, lines);
        }
    }
}

void AM_KDelay::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_StateLoad)
        reset(getRenderContext());
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

ModuleTable AM_KDelay::moduleTable() {
    return kDelayRows;
}

ModuleProcessFn AM_KDelay::getProcessFunction(AM_RenderContext *inContext) {
    reset(inContext);
    const auto *data = static_cast<const DelayData *>(myData);
    static constexpr ModuleProcessFn kForms[] = {&processStereo, &processMultitap, &processDubby,
                                                 &processSerial};
    const int32_t mode = data ? data->mode : kStereo;
    return kForms[mode >= 0 && mode <= kSerial ? mode : 0];
}

void AM_KDelay::processStereo(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    processMode<kStereo>(inStart, inCount, inEntry, inContext);
}

void AM_KDelay::processMultitap(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    processMode<kMultitap>(inStart, inCount, inEntry, inContext);
}

void AM_KDelay::processDubby(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                             AM_RenderContext *inContext) {
    processMode<kDubby>(inStart, inCount, inEntry, inContext);
}

void AM_KDelay::processSerial(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    processMode<kSerial>(inStart, inCount, inEntry, inContext);
}
