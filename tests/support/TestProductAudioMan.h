#pragma once
// A stand-in of the product audio manager for tests, benchmarks and the demo, until the product's
// own exists: it sets the product's names and the per-edition numbers the parameter manager is built
// with, and builds a small circuit of test modules that make sound.
//
//   "Tone: Tone"   plays the held note (or, with "Drone" on, a steady tone at "Freq"), shifted by
//                  "Octave", as a sine or square wave on channels 0 and 1; it receives the events
//                  and records them.
//   "Noise: Noise" adds white noise at "Level" percent (0 by default).
//
// With Circuit::kEmpty the root circuit holds only the parameter manager and passes its input
// through, which is what the block-cutting tests listen to. Header-only (tests, bench/, tools/).

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"

namespace testproduct {

// One event as the engine saw it: which chunk was about to render when it arrived.
struct SeenEvent {
    AM_MidiEvent event;
    int32_t chunkCounter;
};

class Tone : public AM_AudioObject {
  public:
    enum Param { kLevel, kWave, kDrone, kFreq, kOctave, kTable, kPeak, kCount };
    struct Data {
        float level;
        int32_t wave;
        int32_t drone;
        float freq;
        int32_t octave;
        uint8_t table[16];
        float peak;
        int32_t reserved[2];
    };
    struct Voice {
        double phase;
        float gain;      // the envelope, 0..1
        float target;    // 0 released, velocity while held
        float frequency; // of the held note
        int32_t key;     // held key, -1 none
        int32_t reserved;
    };
    static constexpr int kMaxSeen = 8192;

    explicit Tone(const char *inName = "Tone: Tone") : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule | AM_Type_EventReceiver, kCount, 2, 0, 0);
    }
    int getVoiceStateSize() override { return sizeof(Voice); }
    int getDataSize() override { return sizeof(Data); }
    const ParamInfo *getParamInfo(int inIndex) override {
        static constexpr ParamInfo kRows[kCount] = {
            paramRow(0, {.key = "Level",
                         .name = "Level",
                         .type = k_float,
                         .max = 100,
                         .def = 50,
                         .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable}),
            paramRow(1, {.key = "Wave",
                         .name = "Waveform",
                         .type = k_int,
                         .max = 1,
                         .flags = ParamFlag::kAutomatable}),
            paramRow(
                2,
                {.key = "Drone", .name = "Drone", .type = k_int, .max = 1, .flags = ParamFlag::kAutomatable}),
            paramRow(3, {.key = "Freq",
                         .name = "Drone Frequency",
                         .type = k_float,
                         .min = 20,
                         .max = 2000,
                         .def = 220,
                         .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable}),
            paramRow(4, {.key = "Octave",
                         .name = "Octave",
                         .type = k_int,
                         .min = -2,
                         .max = 4,
                         .flags = ParamFlag::kAutomatable}),
            paramRow(5, {.key = "Table",
                         .name = "Table",
                         .type = paramType(k_complex, k_layoutArray),
                         .max = 16,
                         .flags = ParamFlag::kNotify}),
            paramRow(6, {.key = "Peak", .name = "Peak", .type = k_meter, .max = 1}),
        };
        return inIndex >= 0 && inIndex < kCount ? &kRows[inIndex] : nullptr;
    }
    int getValueNames(int inIndex, const ValueNameList **outFirst) override {
        static const ValueNameList kWaves[2] = {{"Sine"}, {"Square"}};
        if (inIndex != kWave)
            return 0;
        *outFirst = kWaves;
        return 2;
    }
    void *getParamValueAddress(int inIndex) override {
        auto *data = static_cast<Data *>(myData);
        if (!data)
            return nullptr;
        switch (inIndex) {
        case kLevel:
            return &data->level;
        case kWave:
            return &data->wave;
        case kDrone:
            return &data->drone;
        case kFreq:
            return &data->freq;
        case kOctave:
            return &data->octave;
        case kTable:
            return data->table;
        case kPeak:
            return &data->peak;
        default:
            return nullptr;
        }
    }
    void complexParameterChanged(int inIndex, const void *inData, int inSize) override {
        lastComplexSize = inSize;
        ++complexChanges;
    }
    void initData(AM_RenderContext *) override { voice()->key = -1; }
    void reset(AM_RenderContext *) override {
        Voice *v = voice();
        v->phase = 0.0;
        v->gain = v->target = 0.0f;
        v->key = -1;
        resets.fetch_add(1, std::memory_order_relaxed);
    }
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override {
        const int count = seenCount.load(std::memory_order_relaxed);
        if (count < kMaxSeen) {
            seen[count] = {{inType, inData, inValue, inValue2, inOffset},
                           myContext ? myContext->chunkCounter : 0};
            seenCount.store(count + 1, std::memory_order_release);
        }
        Voice *v = voice();
        if (!v)
            return;
        // Notes carry the key in value and the velocity 0..127 in value2.
        const int key = inType == AM_EventType::kNote && std::isfinite(inValue) ? int(inValue) : -1;
        if (inType == AM_EventType::kNote && inValue2 > 0.0f && key >= 0 && key <= 127) {
            v->key = key;
            v->frequency = 440.0f * std::exp2((float(key) - 69.0f) / 12.0f);
            v->target = std::fmin(inValue2 / 127.0f, 1.0f);
        } else if ((inType == AM_EventType::kNote && key == v->key) || inType == AM_EventType::kAllNotesOff) {
            v->target = 0.0f;
        }
    }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        auto *data = static_cast<Data *>(inEntry->data);
        auto *v = static_cast<Voice *>(inEntry->voiceState);
        const bool drone = data->drone != 0;
        const float target = drone ? 1.0f : v->target;
        const float frequency =
            (drone || v->key < 0 ? data->freq : v->frequency) * std::exp2(float(data->octave));
        const double step = double(frequency) * double(inContext->inverseSampleRate);
        const float level = data->level * 0.01f;
        float *left = inContext->audioPool + inEntry->outputChannel * kBlockSamples + 16 * *inStart;
        float *right = left + kBlockSamples;
        float peak = 0.0f;
        for (int s = 0; s < 16 * *inCount; ++s) {
            v->gain += (target - v->gain) * 0.002f; // a soft attack and release
            float wave = float(std::sin(6.283185307179586 * v->phase));
            if (data->wave == 1)
                wave = wave >= 0.0f ? 1.0f : -1.0f;
            const float sample = wave * v->gain * level;
            left[s] += sample;
            right[s] += sample;
            peak = std::fmax(peak, std::fabs(sample));
            v->phase += step;
            v->phase -= std::floor(v->phase);
        }
        // A meter: other threads read it while the audio thread writes it.
        std::atomic_ref<float>(data->peak).store(peak, std::memory_order_relaxed);
    }

    Voice *voice() const { return static_cast<Voice *>(myVoiceState); }

    SeenEvent seen[kMaxSeen] = {};
    std::atomic<int> seenCount{0};
    std::atomic<int> resets{0};
    int lastComplexSize = -1;
    int complexChanges = 0;
};

class Noise : public AM_AudioObject {
  public:
    struct Data {
        float level;
        int32_t reserved[3];
    };
    struct Voice {
        uint32_t state;
        int32_t reserved[3];
    };
    explicit Noise(const char *inName = "Noise: Noise") : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule, 1, 2, 0, 0);
    }
    int getVoiceStateSize() override { return sizeof(Voice); }
    int getDataSize() override { return sizeof(Data); }
    const ParamInfo *getParamInfo(int inIndex) override {
        static constexpr ParamInfo kRow =
            paramRow(0, {.key = "Level",
                         .name = "Noise Level",
                         .type = k_float,
                         .max = 100,
                         .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable});
        return inIndex == 0 ? &kRow : nullptr;
    }
    void *getParamValueAddress(int inIndex) override { return inIndex == 0 ? myData : nullptr; }
    void reset(AM_RenderContext *) override { static_cast<Voice *>(myVoiceState)->state = 22222u; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        const float level = static_cast<Data *>(inEntry->data)->level * 0.01f;
        auto *v = static_cast<Voice *>(inEntry->voiceState);
        float *left = inContext->audioPool + inEntry->outputChannel * kBlockSamples + 16 * *inStart;
        float *right = left + kBlockSamples;
        for (int s = 0; s < 16 * *inCount; ++s) {
            v->state = v->state * 1664525u + 1013904223u;
            const float sample = (float(v->state >> 8) * (2.0f / 16777216.0f) - 1.0f) * level;
            left[s] += sample;
            right[s] += sample;
        }
    }
};

class TestProductAudioMan : public AM_AudioMan {
  public:
    enum class Circuit { kSound, kEmpty };

    // Builds with no host of its own, 14 channels and no matrix slots, like the product, then sets
    // the edition's numbers and (for tests that need none) no file system.
    explicit TestProductAudioMan(PluginId inId = makePluginId("QXT2"), Circuit inCircuit = Circuit::kSound)
        : AM_AudioMan(nullptr, 14, 0), myCircuit(inCircuit) {
        setPluginId(inId);
        copyToField(myPluginInfo.displayName, sizeof myPluginInfo.displayName, "Kestrel2 Test");
        copyToField(myPluginInfo.productName, sizeof myPluginInfo.productName, editionName(inId));
        copyToField(myPluginInfo.componentName, sizeof myPluginInfo.componentName, "Kestrel2");
        if (hasMatrix(inId)) {
            setXYLayout(8, 8);
            myNumMatrixSlots = 12;
        }
    }

    // The numbers the product gives each edition: the full, effect and VX editions have
    // 8 XY axes of 8 targets and 12 matrix slots; the cut-down synth and the reverb none.
    static bool hasMatrix(PluginId inId) {
        return inId == makePluginId("QXT2") || inId == makePluginId("QXF2") || inId == makePluginId("QXVX");
    }
    static const char *editionName(PluginId inId) {
        const AM_EditionRecord *edition = findEdition(inId);
        return edition ? edition->name : "AM_Plugin";
    }

    void buildCircuit() override {
        if (myCircuit == Circuit::kEmpty)
            return;
        tone = new Tone();
        addModule(tone);
        noise = new Noise();
        addModule(noise);
    }

    // The global index of a module's parameter by short names, or -1.
    int indexOf(const char *inModule, const char *inParameter) {
        const ParamInfo *info = findParameter(inModule, inParameter);
        return info ? info->id : -1;
    }

    Tone *tone = nullptr;
    Noise *noise = nullptr;

  private:
    Circuit myCircuit;
};

} // namespace testproduct
