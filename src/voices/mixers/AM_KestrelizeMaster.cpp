// The effect-mode master: its stored table, the version switch and the lane copy.

#include "voices/mixers/AM_KestrelizeMaster.h"

#include <array>

#include "AudioModulesFrame/modules/AM_ParamValueStore.h"

namespace {

// Fans one stereo pair of the audio pool out into four. Levels and channel modes sit in the
// module's data block, where the static process reads them on its next call; the version switch
// sits in the text block and travels as a patch version message, in through receive and out
// through parameterChanged. Each voice's state carries the four gains from call to call, so a
// changed level ramps over one span.
constexpr int kFirstInputRow = 34;
constexpr int kFirstChannelRow = 38;
constexpr int kKestrelizeVersionRow = 42;

// The positions are the mode values process switches on, so the order must match its cases.
const ValueNameList kKestrelizeChannelNames[] = {{"stereo"}, {"left"}, {"right"}, {"mono"}};

// Rows 0-33 are the full master's; its return and master levels are plain stored values here.
// Then the four inputs' levels and channel modes, and the version switch.
constexpr auto kKestrelizeMasterRows = [] {
    using Data = KestrelizeMasterData;
    std::array<ModuleRow, 43> rows{};
    const auto shared = kestrelMasterRows<Data>(0);
    for (size_t i = 0; i < shared.size(); ++i)
        rows[i] = shared[i];
    for (int k = 0; k < 4; ++k) {
        // The array index k counts from 0 and the number from 1: row 36 is input[2] with number 3.
        // Only the first input defaults to 100, which process turns into a gain of 2; the others
        // start at 0.
        rows[size_t(kFirstInputRow + k)] = numberedRow(
            kFirstInputRow + k, k + 1,
            {.key = "In#", .name = "Input#", .type = k_float, .max = 100, .def = k == 0 ? 100.0f : 0.0f},
            AM_ARRAY(kData, Data, input).at(k));
        rows[size_t(kFirstChannelRow + k)] = numberedRow(
            kFirstChannelRow + k, k + 1, {.key = "Ch#", .name = "Channel#", .type = k_int, .max = 3},
            AM_ARRAY(kData, Data, mode).at(k), kKestrelizeChannelNames);
    }
    rows[kKestrelizeVersionRow] = masterVersionRow<MasterTextBlock>(kKestrelizeVersionRow);
    return rows;
}();
static_assert(rowsInOrder(kKestrelizeMasterRows));

} // namespace

AM_KestrelizeMaster::AM_KestrelizeMaster(AM_AudioMan *inAudioMan, const char *inName, int inOutputBase)
    : AM_AudioObject(inAudioMan, inName), myOutputBase(inOutputBase) {
    setup(AM_Type_AudioModule, static_cast<int>(kKestrelizeMasterRows.size()), kChannels, 0, 0);
    initMasterTextBlock(myTexts);
}

// Reduces a patch version to the switch's 0 or 1, the reverse of what parameterChanged sends. The
// base class still gets every message, this one included.
void AM_KestrelizeMaster::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_PatchVersion)
        AM_ParamValueStore::storeIntAt(&myTexts.version,
                                       inValue >= kMasterVersion25 ? 1 : 0); // a stored value
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

void AM_KestrelizeMaster::initData(AM_RenderContext *) {
    if (myVoiceState)
        static_cast<KestrelizeMasterState *>(myVoiceState)->firstBlock = 1;
    // process is static and sees only the data block, so the instance's output base is copied
    // there.
    static_cast<KestrelizeMasterData *>(myData)->outputBase = myOutputBase;
}

ModuleTable AM_KestrelizeMaster::moduleTable() {
    return {kKestrelizeMasterRows, &myTexts};
}

void AM_KestrelizeMaster::parameterChanged(int inIndex, float &, float) {
    if (inIndex != kKestrelizeVersionRow)
        return;
    // This master only broadcasts; the audio manager's sign convention is the full master's to set.
    notify(0, AM_Message_PatchVersion, masterPatchVersion(myTexts.version), nullptr);
}

ModuleProcessFn AM_KestrelizeMaster::getProcessFunction(AM_RenderContext *) {
    return &process;
}

void AM_KestrelizeMaster::reset(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v)
        static_cast<KestrelizeMasterState *>(voiceStateOf(v))->firstBlock = 1;
}

// The gains ramp up from 0 again, as in a new instance.
void AM_KestrelizeMaster::forgetSound(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v) {
        auto &state = *static_cast<KestrelizeMasterState *>(voiceStateOf(v));
        state = {};
        state.firstBlock = 1;
    }
}

void AM_KestrelizeMaster::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                  AM_RenderContext *inContext) {
    const KestrelizeMasterData &data = *static_cast<const KestrelizeMasterData *>(inEntry->data);
    KestrelizeMasterState &state = *static_cast<KestrelizeMasterState *>(inEntry->voiceState);
    const int first = *inStart * kChunkSamples, n = *inCount * kChunkSamples;
    const float inverse = 1.0f / static_cast<float>(n);
    state.firstBlock = 0;

    float *base = inContext->audioPool + data.outputBase * kBlockSamples + first;
    const float *hostL = base, *hostR = base + kBlockSamples;
    bool monoFilled = false;
    // Input 1 last: its lane is the host input pair itself.
    for (int k = 3; k >= 0; --k) {
        float t = data.input[k] * 0.02f;
        const float from = state.gain[k];
        // With gain and target both 0 the lane's samples are left as they are, not zeroed. Input 1
        // is exempt: its lane already holds the host input, which would otherwise stay there at
        // full level.
        if (k > 0 && from + t == 0.0f)
            continue;
        const float *left = hostL, *right = hostR;
        switch (data.mode[k]) {
        case 1:
            right = hostL;
            break;
        case 2:
            left = hostR;
            break;
        case 3:
            if (!monoFilled) {
                for (int s = 0; s < n; ++s)
                    state.mono[first + s] = hostL[s] + hostR[s];
                monoFilled = true;
            }
            left = right = state.mono + first;
            // Makes the sum an average: a level of 50 gives 1 * 0.5, so equal left and right keep
            // their level.
            t *= 0.5f;
            break;
        default:
            break;
        }
        float *laneL = base + 2 * k * kBlockSamples, *laneR = laneL + kBlockSamples;
        // The gain steps before each sample, so the last one lands on the target: from 0 to 2 over
        // 64 samples the step is 0.03125, the first gain 0.03125 and the last 2.
        const float step = (t - from) * inverse;
        float g = from;
        for (int s = 0; s < n; ++s) {
            g += step;
            const float l = left[s], r = right[s]; // both read before the lane (maybe the input) is written
            laneL[s] = g * l;
            laneR[s] = g * r;
        }
        // Keeps the gain actually reached, not the target, so the next span joins without a jump
        // and its step takes up any rounding left over.
        state.gain[k] = g;
    }
}
