#pragma once
// One module in a module bench, run through its own routing entry as a circuit runs it: input on
// channels 0 and 1, output on 2 and 3 (or in place), control rows the test fills. A test rig for
// one module derives from it and adds the module's own records.

#include <algorithm>
#include <cmath>

#include "support/FilterProbe.h"
#include "support/ModuleBench.h"

template <class Module> class ModuleEntryRig {
  public:
    // The module is owned by the bench's root circuit. The rig derived from this one sets what the
    // process function depends on and then calls refresh().
    // inChannels: the bench's audio channels (more than 4 leave room for a side chain).
    ModuleEntryRig(Module *inModule, float inRate, int inRows, bool inInPlace, int inChannels = 4)
        : bench(inChannels), module(inModule) {
        bench.add(module);
        bench.prepare(inRate, 0, inRows);
        entry.voiceState = module->getVoiceState();
        entry.data = module->getData();
        entry.object = module;
        entry.inputChannel = 0;
        entry.outputChannel = inInPlace ? 0 : 2;
        entry.flags = ModuleEntryFlag::kOn | ModuleEntryFlag::kSetUp;
    }

    void set(const char *inKey, float inValue) { bench.set(module, inKey, inValue); }
    // Asks for the process function again, as a circuit does after a mode or version change.
    void refresh() { entry.process = module->getProcessFunction(&bench.context()); }
    void startVoice() { module->voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f, &bench.context()); }

    float *in(int inChannel) { return bench.channel(inChannel); }
    float *out(int inChannel) { return bench.channel(entry.outputChannel + inChannel); }
    float *controlRow(int inRow) { return bench.controlRow(inRow); }

    // One call over chunks start .. start + count - 1 of the present block.
    void call(int inStart = 0, int inCount = kChunksPerBlock) {
        int start = inStart, count = inCount;
        entry.process(&start, &count, &entry, &bench.context());
    }

    // Runs a whole signal through in 64-sample blocks of inChunksPerCall-chunk calls.
    void process(const filterprobe::Signal &inLeft, const filterprobe::Signal &inRight,
                 filterprobe::Signal &outLeft, filterprobe::Signal &outRight,
                 int inChunksPerCall = kChunksPerBlock) {
        outLeft.assign(inLeft.size(), 0.0f);
        outRight.assign(inLeft.size(), 0.0f);
        for (size_t first = 0; first < inLeft.size(); first += kBlockSamples) {
            const size_t n = std::min<size_t>(kBlockSamples, inLeft.size() - first);
            std::fill(in(0), in(0) + 2 * kBlockSamples, 0.0f);
            std::copy_n(inLeft.data() + first, n, in(0));
            std::copy_n(inRight.data() + first, n, in(1));
            for (int start = 0; start < kChunksPerBlock; start += inChunksPerCall)
                call(start, std::min(inChunksPerCall, kChunksPerBlock - start));
            std::copy_n(out(0), n, outLeft.data() + first);
            std::copy_n(out(1), n, outRight.data() + first);
        }
    }

    // A stress run: inSignal on both inputs, block by block (the last block's tail keeps what the
    // inputs held), while control row 1 sweeps its range at one control value per 4 samples.
    void processSwept(const filterprobe::Signal &inSignal, float inRate, filterprobe::Signal &outLeft,
                      filterprobe::Signal &outRight) {
        const size_t samples = inSignal.size();
        outLeft.assign(samples, 0.0f);
        outRight.assign(samples, 0.0f);
        for (size_t first = 0; first < samples; first += kBlockSamples) {
            for (int j = 0; j < 16; ++j)
                controlRow(1)[j] = float(0.5 + 0.5 * std::sin(double(first + 4 * j) * 20.0 / inRate));
            const size_t n = std::min<size_t>(kBlockSamples, samples - first);
            std::copy_n(inSignal.data() + first, n, in(0));
            std::copy_n(inSignal.data() + first, n, in(1));
            call();
            std::copy_n(out(0), n, outLeft.data() + first);
            std::copy_n(out(1), n, outRight.data() + first);
        }
    }
    filterprobe::Signal processSwept(const filterprobe::Signal &inSignal, float inRate) {
        filterprobe::Signal left, right;
        processSwept(inSignal, inRate, left, right);
        return left;
    }

    // A block of NaN on both inputs, then two blocks of inSignal's start: true when the output pair
    // of the last call is finite (a NaN costs at most the call it arrives in and the next).
    bool recoversFromNaN(const filterprobe::Signal &inSignal) {
        std::fill(in(0), in(0) + 2 * kBlockSamples, std::nanf(""));
        call();
        for (int again = 0; again < 2; ++again) {
            std::copy_n(inSignal.data(), kBlockSamples, in(0));
            std::copy_n(inSignal.data(), kBlockSamples, in(1));
            call();
        }
        return filterprobe::measureBounds(filterprobe::Signal(out(0), out(0) + 2 * kBlockSamples)).finite;
    }

    bench::ModuleBench bench;
    Module *module;
    ModuleProcessContext entry{};
};
