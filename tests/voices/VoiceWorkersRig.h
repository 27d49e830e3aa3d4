/*
 * Gives the worker tests and the benchmark a voice circuit whose sound can be worked out from the
 * notes alone, with multi-core processing on or off. WorkerRig builds a 16-voice circuit with a
 * VoicePartial as child, sets it up and runs one block, after which notes go in and output is read
 * per channel. A start event fills a voice's state, each process call advances it and adds a sine
 * into the circuit's channels, and a release or steal makes it fade until the voice flags itself
 * silent. Since calls for different voices touch separate state but add into the same channels,
 * the circuit has to keep those adds from colliding.
 */
#pragma once
// What the voice worker tests and benchmark share: a per-voice test module that shares nothing
// between voices (its own phase and level per voice, scratch used within the call, one add into
// the circuit's channels), and the minimal voice circuit on a module bench with 16 of its voices.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "support/ModuleBench.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"

namespace voicetest {

// A per-voice module that does nothing: what is measured is the circuit around it.
class EmptyVoiceModule : public AM_AudioObject {
  public:
    explicit EmptyVoiceModule(const char *inName) : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 0, 1, 0, 0);
    }
    // State and data are asked for although process uses neither, so the circuit still has storage
    // to manage for this child.
    int getVoiceStateSize() override { return 64; }
    int getDataSize() override { return 16; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &nullProcess; }
};

class VoicePartial : public AM_AudioObject {
  public:
    // gain must stay the first member, because getParamValueAddress returns the start of the data
    // block as the address of "Gain".
    struct Data {
        float gain;
        int32_t burnNanoseconds; // busy time per call, for the benchmark
    };
    // phase and increment count turns, not radians; level is multiplied by decay once per sample.
    struct Voice {
        double phase, increment;
        float level, decay;
    };
    explicit VoicePartial(const char *inName = "Part: Partial") : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 1, 2, 0, 0);
    }
    int getVoiceStateSize() override { return sizeof(Voice); }
    int getDataSize() override { return sizeof(Data); }
    const ParamInfo *getParamInfo(int inIndex) override {
        static constexpr ParamInfo kRows[] = {
            paramRow(0, {.key = "Gain",
                         .name = "Gain",
                         .max = 2,
                         .def = 1,
                         .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable | ParamFlag::kModTarget}),
        };
        return inIndex == 0 ? &kRows[0] : nullptr;
    }
    void *getParamValueAddress(int inIndex) override { return inIndex == 0 ? myData : nullptr; }
    Data &data() const { return *static_cast<Data *>(myData); }
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch, AM_RenderContext *) override {
        auto &v = *static_cast<Voice *>(voiceStateOf(inVoice));
        if (inEvent == VoiceEvent::kStart) {
            v.phase = 0.0;
            // Turns per sample for equal temperament at a fixed 48000 Hz, the rate WorkerRig
            // prepares: pitch 69 gives 440 / 48000 = 0.00917 and pitch 81 twice that. At another
            // rate the notes would be out of tune.
            v.increment = 440.0 * std::exp2((double(inPitch) - 69.0) / 12.0) / 48000.0;
            v.level = 0.05f + inVelocity * 0.2f;
            v.decay = 1.0f;
        } else if (inEvent == VoiceEvent::kRelease || inEvent == VoiceEvent::kSteal) {
            // Release and steal fade alike. From a level of 0.25 the factor 0.995 takes about 2020
            // samples, some 42 ms, to pass the silence limit; a held note keeps decay 1 and does
            // not fade.
            v.decay = 0.995f;
        }
    }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        const auto &d = *static_cast<const Data *>(inEntry->data);
        auto &v = *static_cast<Voice *>(inEntry->voiceState);
        // A chunk is 16 samples, so start 2 and count 1 cover samples 32 to 47 of the block.
        const int from = 16 * *inStart, samples = 16 * *inCount;
        float *scratch = inContext->scratch + from;
        // Taken from the context and not from the voice's state, so a context left at another
        // voice's values would change the loudness: velocity 127 gives a factor of 1.5, velocity 0
        // gives 0.5.
        const float velocity = float(inContext->voiceVelocity) / 127.0f;
        for (int i = 0; i < samples; ++i) {
            scratch[i] = float(std::sin(6.283185307179586 * v.phase)) * v.level * d.gain * (0.5f + velocity);
            v.phase += v.increment;
            // Keeps the phase from 0 up to 1, so precision does not drift away on long notes.
            v.phase -= std::floor(v.phase);
            v.level *= v.decay;
        }
        float *left = inContext->audioPool + inEntry->outputChannel * kBlockSamples + from;
        float *right = left + kBlockSamples;
        for (int i = 0; i < samples; ++i) {
            // Adding keeps what other voices have already put there. The right channel gets the
            // negated signal, so swapped or mixed-up channels show in the output.
            left[i] += scratch[i];
            right[i] += -scratch[i];
        }
        // Checked once per call after the samples are added, so the last faint samples are still
        // heard.
        if (v.level < 1e-5f)
            inEntry->flags |= ModuleEntryFlag::kVoiceSilent;
        if (d.burnNanoseconds > 0) {
            // Spins instead of sleeping, since a sleeping thread would give up its core and not
            // stand for real work.
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(d.burnNanoseconds);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    }
};

struct WorkerRig {
    bench::ModuleBench bench{4};
    AM_VoiceCircuitMin *circuit;
    VoicePartial *partial;

    // The extra child comes after the partial, and both are added before prepare.
    explicit WorkerRig(bool inMultiCore, int inMatrixSlots = 0, AM_AudioObject *inExtraChild = nullptr) {
        circuit = new AM_VoiceCircuitMin(nullptr, "VCC: VoiceCircuit", 16, 1, 2, 2);
        bench.add(circuit);
        partial = new VoicePartial();
        circuit->addAudioChild(partial);
        if (inExtraChild)
            circuit->addAudioChild(inExtraChild);
        bench.prepare(48000.0f, inMatrixSlots);
        bench.useAllSources();
        set("Voices", 2); // all 16 voices
        set("Drft", 0);
        set("MuCore", inMultiCore ? 1.0f : 0.0f);
        bench.runBlock();
    }
    void set(const char *inKey, float inValue) { bench.set(circuit, inKey, inValue); }
    void note(int inKey, int inVelocity, int inOffset = 0) {
        bench.sendEvent(0, 0, float(inKey), float(inVelocity), inOffset);
    }
    // The circuit's outputs are read from bench channels 2 and 3, for inChannel 0 and 1.
    const float *output(int inChannel) { return bench.channel(2 + inChannel); }
};

} // namespace voicetest
