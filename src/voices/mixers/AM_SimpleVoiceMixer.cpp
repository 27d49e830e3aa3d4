// The cut-down synthesizer's voice amplifier: its stored table and the mono and stereo forms.

#include "voices/mixers/AM_SimpleVoiceMixer.h"

#include <algorithm>
#include <cmath>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/modules/AM_ParamValueStore.h"

namespace {

using FlagSet::kHidden;
using FlagSet::kModulated;
using FlagSet::kRestricted;
using FlagSet::kRestrictedDefault;
using FlagSet::kSourceSelector;
using FlagSet::sourceKind;

// The numbers 2, 3 and 4 of the Gate, VCA and ModSrc rows are also the indices parameterChanged
// tests, so renumbering a row here means changing it there too.
constexpr ModuleRow kSimpleMixerRows[] = {
    moduleRow(0, {.key = "Pan", .name = "Pan", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, SimpleVoiceMixerData, pan)),
    moduleRow(1, {.key = "Vol", .name = "Volume", .max = 100, .def = 30, .flags = kModulated},
              AM_FIELD(kData, SimpleVoiceMixerData, volume)),
    moduleRow(
        2, {.key = "Gate", .name = "Gate", .type = k_int, .flags = kSourceSelector | kHidden | sourceKind(1)},
        AM_FIELD(kData, SimpleVoiceMixerData, gate)),
    moduleRow(3,
              {.key = "VCA",
               .name = "VCA",
               .type = k_int,
               .flags = kSourceSelector | kRestrictedDefault | kRestricted},
              AM_FIELD(kData, SimpleVoiceMixerData, vca)),
    moduleRow(4, {.key = "ModSrc", .name = "Modulation", .type = k_int, .flags = kSourceSelector},
              AM_FIELD(kData, SimpleVoiceMixerData, modSource)),
    moduleRow(5, {.key = "ModDpt", .name = "ModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, SimpleVoiceMixerData, modDepth)),
    moduleRow(6, {.key = "PanSrc", .name = "PanModulation", .type = k_int, .flags = kSourceSelector},
              AM_FIELD(kData, SimpleVoiceMixerData, panSource)),
    moduleRow(7, {.key = "PanDpt", .name = "PanModDepth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, SimpleVoiceMixerData, panDepth)),
    moduleRow(8, {.key = "AttS", .name = "AttackSmooth", .type = k_int, .max = 1, .def = 1},
              AM_FIELD(kData, SimpleVoiceMixerData, attackSmooth)),
};
static_assert(rowsInOrder(kSimpleMixerRows));
// Taken from the table itself, so the count handed to setup follows when a row is added or
// removed.
constexpr int kSimpleMixerRowCount = static_cast<int>(std::size(kSimpleMixerRows));
constexpr float kFadeStep = 0.032258064f; // a steal fades over 31 units of 16 samples

// Row 0 means no source. It and any row past the context's count yield a shared block of zeros, so
// callers can index the result without a null check, and an unset modulation source simply adds
// nothing.
const float *simpleMixerControlRow(const AM_RenderContext &inContext, int inRow) {
    static const float kZeros[kControlValuesPerBlock] = {};
    if (inRow <= 0 || inRow >= inContext.controlRowCount)
        return kZeros;
    return inContext.controlValues + inRow * kControlValuesPerBlock;
}

// Channels lie end to end in the pool, kBlockSamples apart. Only the channel number is checked;
// the caller must keep inFirstSample inside the block.
float *checkedChannelAt(AM_RenderContext *inContext, int inChannel, int inFirstSample) {
    if (inChannel < 0 || inChannel >= inContext->audioChannelCount)
        return nullptr;
    return inContext->audioPool + inChannel * kBlockSamples + inFirstSample;
}

// The steps both forms share up to the gains: steal fade, silence and amplifier targets. Returns
// the VCA row (or 0 without one).
int stealFadeAndSilence(const SimpleVoiceMixerData &inData, SimpleVoiceMixerVoice &ioVoice,
                        ModuleProcessContext *inEntry, AM_RenderContext *inContext, int inStart,
                        int inCount) {
    int row = restrictedSourceRow(*inContext, inData.vca);
    // Folding an out-of-range row to 0 lets the plain tests of row below stand in for a bounds
    // check before the row is written.
    if (row <= 0 || row >= inContext->controlRowCount)
        row = 0;
    if (ioVoice.fadeCounter != 0) {
        ioVoice.fadeCounter -= inCount;
        // The counter starts at 32 but the gain loses 1/31 per unit, so the gain reaches zero
        // after 31 units and the voice is reported silent one unit later, when its output has
        // already faded.
        if (ioVoice.fadeCounter <= 0)
            inEntry->flags |= ModuleEntryFlag::kVoiceSilent;
        const float before = ioVoice.fadeGain;
        ioVoice.fadeGain = std::max(0.0f, before - float(inCount) * kFadeStep);
        // The fade is multiplied into the control row itself, which render reads afterwards;
        // whatever else reads that row later in the block sees the faded values too.
        if (row) {
            float *values = inContext->controlValues + row * kControlValuesPerBlock + 4 * inStart;
            const int count = 4 * inCount;
            // Each unit has four control values, and the ramp is spread over all of them. With one
            // unit from gain 1, the step is about -0.00806 and the last value is scaled by 0.9677,
            // where the next span picks up.
            const float step = (ioVoice.fadeGain - before) / float(count);
            for (int j = 0; j < count; ++j)
                values[j] *= before + float(j + 1) * step;
        }
    }
    // A voice without a VCA row, or whose row carries no mark, is reported silent. The caller
    // still renders the span, so the amplifier glides to its last targets instead of being cut
    // off.
    const bool live = row && inContext->rowMarks && inContext->rowMarks[row] != 0;
    if (!live)
        inEntry->flags |= ModuleEntryFlag::kVoiceSilent;
    return row;
}

// Pan and volume already multiplied together, so render needs just one factor per side.
struct Gains {
    float left, right;
};

// Equal-power pan: the squares of both gains add up to the squared volume for pans from -100 to
// 100. Pan 0 with volume 30 gives G = 0.5 and 0.7071 * 0.3, about 0.212, on each side. The max
// calls keep the square roots off negative numbers when the pan lies outside that range.
Gains panGains(float inPan, float inVolume) {
    const float G = inPan * 0.005f + 0.5f;
    return {std::sqrt(std::max(0.0f, 1.0f - G)) * inVolume * 0.01f,
            std::sqrt(std::max(0.0f, G)) * inVolume * 0.01f};
}

// Steps 3 to 5 over one span: amplifier per four samples, gains per sample, summed into the pair.
void render(const SimpleVoiceMixerData &inData, SimpleVoiceMixerVoice &ioVoice,
            const AM_RenderContext &inContext, int inRow, Gains inTarget, int inStart, int inCount,
            float *ioLeftIn, float *ioRightIn, float *outLeft, float *outRight) {
    const float *vca = simpleMixerControlRow(inContext, inRow) + 4 * inStart;
    const float *mod = simpleMixerControlRow(inContext, inData.modSource) + 4 * inStart;
    const float depth = inData.modDepth * 0.01f;
    const int n = inCount * kChunkSamples;
    // The gains move linearly over the whole span and arrive at the target on its last sample, so
    // a pan or volume change makes no step in the signal.
    const float stepL = (inTarget.left - ioVoice.left) / float(n),
                stepR = (inTarget.right - ioVoice.right) / float(n);
    float left = ioVoice.left, right = ioVoice.right, amplifier = ioVoice.amplifier;
    for (int j = 0; j < 4 * inCount; ++j) {
        // Without a modulation source mod[j] is 0 and the target is the plain VCA value. With
        // depth 50 and a source value of 1 it is 1.5 times that.
        const float target = (1.0f + depth * mod[j]) * vca[j];
        // A quarter of the distance per sample: from 0 to a target of 1 the four samples use 0.25,
        // 0.5, 0.75 and 1.
        const float ampStep = (target - amplifier) * 0.25f;
        for (int k = 0; k < 4; ++k) {
            const int s = 4 * j + k;
            amplifier += ampStep;
            left += stepL;
            right += stepR;
            outLeft[s] += amplifier * ioLeftIn[s] * left;
            outRight[s] += amplifier * ioRightIn[s] * right;
            // Cleared only after both outputs have read the sample, because the mono form passes
            // the same buffer for both inputs.
            ioLeftIn[s] = 0.0f;
            ioRightIn[s] = 0.0f;
        }
    }
    // The values reached are kept, so the next span's ramps start where this one ended.
    ioVoice.left = left;
    ioVoice.right = right;
    ioVoice.amplifier = amplifier;
}

} // namespace

AM_SimpleVoiceMixer::AM_SimpleVoiceMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels,
                                         int inOutputBase)
    : AM_AudioObject(inAudioMan, inName), myChannels(inChannels), myOutputBase(inOutputBase) {
    setup(AM_Type_PerVoice | AM_Type_AudioModule, kSimpleMixerRowCount, inChannels, 0, 0);
}

void AM_SimpleVoiceMixer::initData(AM_RenderContext *) {
    if (myVoiceState)
        static_cast<SimpleVoiceMixerVoice *>(myVoiceState)->started = 1;
    SimpleVoiceMixerData *d = data();
    // The process functions are static and work from the entry's data block, so the output channel
    // has to be stored there; the right output is the channel after it.
    d->outputBase = myOutputBase;
    d->channels = myChannels;
}

ModuleTable AM_SimpleVoiceMixer::moduleTable() {
    return kSimpleMixerRows;
}

void AM_SimpleVoiceMixer::parameterChanged(int inIndex, float &ioValue, float) {
    SimpleVoiceMixerData *d = data();
    // Checked before rounding, because lround has no defined result for NaN or infinity.
    if (!d || !std::isfinite(ioValue))
        return;
    const int32_t value = int32_t(std::lround(ioValue));
    // Stored values, which host threads read meanwhile.
    if (inIndex == 2)
        AM_ParamValueStore::storeIntAt(&d->gate, value);
    else if (inIndex == 3)
        AM_ParamValueStore::storeIntAt(&d->vca, value);
    else if (inIndex == 4)
        AM_ParamValueStore::storeIntAt(&d->modSource, value);
}

void AM_SimpleVoiceMixer::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (!myVoiceState || inVoice < 0 || inVoice >= myVoiceCount)
        return;
    auto &voice = *static_cast<SimpleVoiceMixerVoice *>(voiceStateOf(inVoice));
    if (inEvent == VoiceEvent::kStart) {
        voice.started = 1;
        // A new start cancels a fade left over from a steal; otherwise the new note would go on
        // fading out.
        voice.fadeCounter = 0;
    } else if (inEvent == VoiceEvent::kSteal) {
        // One unit more than the 31 the gain needs to reach zero, so the silent report comes after
        // the fade.
        voice.fadeCounter = 32;
        voice.fadeGain = 1.0f;
    }
}

ModuleProcessFn AM_SimpleVoiceMixer::getProcessFunction(AM_RenderContext *) {
    // Any channel count other than 2 gets the mono form.
    return myChannels == 2 ? &processStereo : &process;
}

void AM_SimpleVoiceMixer::reset(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    // Gains and amplifier need no clearing here: the started mark makes each voice's next span
    // zero them.
    for (int v = 0; v < myVoiceCount; ++v) {
        auto &voice = *static_cast<SimpleVoiceMixerVoice *>(voiceStateOf(v));
        voice.started = 1;
        voice.fadeCounter = 0;
    }
}

void AM_SimpleVoiceMixer::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                  AM_RenderContext *inContext) {
    const SimpleVoiceMixerData &data = *static_cast<const SimpleVoiceMixerData *>(inEntry->data);
    auto &voice = *static_cast<SimpleVoiceMixerVoice *>(inEntry->voiceState);
    const int start = *inStart, count = *inCount;
    float *input = checkedChannelAt(inContext, inEntry->inputChannel, start * kChunkSamples);
    float *outLeft = checkedChannelAt(inContext, data.outputBase, start * kChunkSamples);
    float *outRight = checkedChannelAt(inContext, data.outputBase + 1, start * kChunkSamples);
    // Returns before the voice state is touched, so a pending start stays pending until a span is
    // really rendered.
    if (count <= 0 || !input || !outLeft || !outRight)
        return;

    // The pan source is read once, at the span's first control value, and the gain ramp smooths
    // the change between spans. Pan -50 with depth 100 and a source value of 0.8 gives 30, hence G
    // = 0.65. The clamp holds the sum to the range panGains expects.
    const float p =
        std::clamp(simpleMixerControlRow(*inContext, data.panSource)[4 * start] * data.panDepth + data.pan,
                   -100.0f, 100.0f);
    const Gains target = panGains(p, data.volume);
    if (voice.started) {
        voice.started = 0;
        // Cleared before stealFadeAndSilence runs, which may set it again for this same span.
        inEntry->flags &= ~ModuleEntryFlag::kVoiceSilent;
        voice.left = voice.right = voice.amplifier = 0.0f;
        // Without attack smoothing the gains begin at their targets instead of rising over the
        // first span. The amplifier starts from 0 either way, so a ramp of four samples remains.
        if (data.attackSmooth == 0)
            voice.left = target.left, voice.right = target.right;
    }
    // Must come before render, which reads the VCA row this call may have scaled.
    const int row = stealFadeAndSilence(data, voice, inEntry, inContext, start, count);
    render(data, voice, *inContext, row, target, start, count, input, input, outLeft, outRight);
}

void AM_SimpleVoiceMixer::processStereo(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    const SimpleVoiceMixerData &data = *static_cast<const SimpleVoiceMixerData *>(inEntry->data);
    auto &voice = *static_cast<SimpleVoiceMixerVoice *>(inEntry->voiceState);
    const int start = *inStart, count = *inCount;
    float *inLeft = checkedChannelAt(inContext, inEntry->inputChannel, start * kChunkSamples);
    float *inRight = checkedChannelAt(inContext, inEntry->inputChannel + 1, start * kChunkSamples);
    float *outLeft = checkedChannelAt(inContext, data.outputBase, start * kChunkSamples);
    float *outRight = checkedChannelAt(inContext, data.outputBase + 1, start * kChunkSamples);
    if (count <= 0 || !inLeft || !inRight || !outLeft || !outRight)
        return;
    // Here the gains rise from zero over the first span whatever attackSmooth says.
    if (voice.started) {
        voice.started = 0;
        voice.left = voice.right = voice.amplifier = 0.0f;
    }
    const int row = stealFadeAndSilence(data, voice, inEntry, inContext, start, count);
    // Pan acts as a balance between the two inputs: at pan 0 each side is scaled by 0.7071 times
    // the volume, and neither side is mixed into the other.
    render(data, voice, *inContext, row, panGains(data.pan, data.volume), start, count, inLeft, inRight,
           outLeft, outRight);
}
