// The modulation mixer: its stored table and process function.

#include "voices/modulators/AM_ModMixer.h"

#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"

namespace {

using FlagSet::kModulated;
using FlagSet::kSourceSelector;

// The list index is what the row stores and must match the ModMixerType values.
const ValueNameList kTypeNames[] = {{"sum modulations"}, {"scale sum by const"}, {"fade1/2 by 3xC"}};

// The three selector rows share one array field, so Mod1 to Mod3 land in sources[0] to sources[2],
// the order in which process reads them.
constexpr RowField kSources = AM_ARRAY(kData, ModMixerData, sources);
constexpr ModuleRow kModMixerRows[] = {
    moduleRow(0, {.key = "Type", .name = "Mode", .type = k_int, .max = 2},
              AM_FIELD(kData, ModMixerData, type), kTypeNames),
    moduleRow(1, {.key = "Mod1", .name = "Mod1", .type = k_int, .flags = kSourceSelector}, kSources.at(0)),
    moduleRow(2, {.key = "Mod2", .name = "Mod2", .type = k_int, .flags = kSourceSelector}, kSources.at(1)),
    moduleRow(3, {.key = "Mod3", .name = "Mod3", .type = k_int, .flags = kSourceSelector}, kSources.at(2)),
    moduleRow(4, {.key = "Cst", .name = "Constant", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ModMixerData, constant)),
};
static_assert(rowsInOrder(kModMixerRows));
constexpr int kModMixerRowCount = static_cast<int>(std::size(kModMixerRows));
static_assert(kModMixerRowCount == 5);

// The row of a source selector, or null for none (and for a row outside the rows there are).
const float *sourceRow(const AM_RenderContext &inContext, int32_t inSource, int inFirst) {
    if (inSource <= 0 || inSource >= inContext.controlRowCount)
        return nullptr;
    // Rows lie kControlValuesPerBlock floats apart. The pointer already includes the span's
    // offset, so mix indexes its sources and its output from 0 alike.
    return inContext.controlValues + inSource * kControlValuesPerBlock + inFirst;
}

// The type is a template argument, so the choice of formula is made at compile time and not for
// every value.
template <int Type>
void mix(const float *inM1, const float *inM2, const float *inM3, float inConstant, float inStep,
         float *outValues, int inCount) {
    float c = inConstant;
    for (int i = 0; i < inCount; ++i) {
        // Stepping before use makes the last value of the span land on the target: from 0.5 to 1.0
        // over four values the constant runs 0.625, 0.75, 0.875, 1.0.
        c += inStep;
        const float m1 = inM1 ? inM1[i] : 0.0f, m2 = inM2 ? inM2[i] : 0.0f;
        if constexpr (Type == ModMixerType::kSum) {
            outValues[i] = m1 + m2 + (inM3 ? inM3[i] : 0.0f) + c;
        } else if constexpr (Type == ModMixerType::kScaledSum) {
            outValues[i] = (m1 + m2 + (inM3 ? inM3[i] : 0.0f)) * c;
        } else {
            const float m3 = inM3 ? inM3[i] : 1.0f; // no third source: a fade by the constant alone
            // A product c * m3 of 0 gives the first source and 1 the second; with m1 = 0.2, m2 =
            // 0.8, c = 0.5 and no third source the result is 0.5. The product is not limited, so a
            // negative third source moves away from the second.
            outValues[i] = m1 + c * m3 * (m2 - m1);
        }
    }
}

} // namespace

AM_ModMixer::AM_ModMixer(AM_AudioMan *inAudioMan, const char *inName) : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_ModSource, kModMixerRowCount, 0, 1, 1);
}

void AM_ModMixer::initData(AM_RenderContext *inContext) {
    ModMixerData *d = data();
    d->outputRow = myFirstModSlot;
    // The mask's address is fetched once, but process reads the mask itself on every call, so a
    // source coming into use takes effect without another initData.
    const SourceUseBit use = sourceUseBit(inContext, myFirstModOutput);
    d->useMask = use.mask;
    d->useBit = use.bit;
}

ModuleTable AM_ModMixer::moduleTable() {
    return kModMixerRows;
}

ModuleProcessFn AM_ModMixer::getProcessFunction(AM_RenderContext *) {
    return &process;
}

void AM_ModMixer::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    AM_AudioObject::getModOutputName(inOutput, outInfo);
    if (outInfo)
        outInfo->flags = 0xa0001;
}

void AM_ModMixer::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                          AM_RenderContext *inContext) {
    const ModMixerData &data = *static_cast<const ModMixerData *>(inEntry->data);
    // Leaving before any voice state is touched means the ramp stands still while unread. When
    // reading resumes, the constant ramps over one span from where it last stood.
    if (!data.useMask || !(*data.useMask & data.useBit))
        return;
    if (data.outputRow <= 0 || data.outputRow >= inContext->controlRowCount)
        return;
    if (inContext->rowMarks)
        inContext->rowMarks[data.outputRow] = 1;
    ModMixerVoice &voice = *static_cast<ModMixerVoice *>(inEntry->voiceState);
    const int first = 4 * *inStart, values = 4 * *inCount;
    float *out = inContext->controlValues + data.outputRow * kControlValuesPerBlock + first;

    const float target = data.constant * 0.01f;
    // With the flag set the ramp begins at its target, so the step is 0 and a fresh voice does not
    // slide from an old constant.
    if (voice.resetFlag) {
        voice.resetFlag = 0;
        voice.constant = target;
    }
    // The ramp covers exactly this span, whatever its length, so a changed constant is reached at
    // the span's end.
    const float step = (target - voice.constant) / float(values);
    const float *m1 = sourceRow(*inContext, data.sources[0], first);
    const float *m2 = sourceRow(*inContext, data.sources[1], first);
    const float *m3 = sourceRow(*inContext, data.sources[2], first);
    switch (data.type) {
    case ModMixerType::kScaledSum:
        mix<ModMixerType::kScaledSum>(m1, m2, m3, voice.constant, step, out, values);
        break;
    case ModMixerType::kFade:
        mix<ModMixerType::kFade>(m1, m2, m3, voice.constant, step, out, values);
        break;
    // An unknown stored type is treated as a plain sum.
    default:
        mix<ModMixerType::kSum>(m1, m2, m3, voice.constant, step, out, values);
        break;
    }
    // Storing the target itself, not the summed value, keeps rounding errors from building up over
    // spans.
    voice.constant = target;
}
