#pragma once
// One multimode filter in a module bench, run through its own routing entry: input on channels 0
// and 1, output on 2 and 3 (or in place), control rows the test fills. Refreshing asks the module
// for its process function as a circuit does after a type or version change.

#include <algorithm>
#include <cstring>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterFrame.h"
#include "support/FilterProbe.h"
#include "support/ModuleBench.h"

namespace filtertest {

constexpr int kRows = 12; // control rows, row 0 included

class KestrelFilterRig {
  public:
    explicit KestrelFilterRig(float inRate = 48000.0f, int inType = 9, bool inInPlace = false, int inLane = 0)
        : filter(new AM_KestrelFilter(nullptr, "VCF1: Filter1", inLane)) {
        bench.add(filter);
        bench.prepare(inRate, 0, kRows);
        set("Typ", float(inType));
        entry.voiceState = filter->getVoiceState();
        entry.data = filter->getData();
        entry.object = filter;
        entry.inputChannel = 0;
        entry.outputChannel = inInPlace ? 0 : 2;
        entry.flags = ModuleEntryFlag::kOn | ModuleEntryFlag::kSetUp;
        refresh();
    }

    void set(const char *inKey, float inValue) { bench.set(filter, inKey, inValue); }
    // Asks for the process function again (every voice gets a clear request).
    void refresh() { entry.process = filter->getProcessFunction(&bench.context()); }
    void startVoice() { filter->voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f, &bench.context()); }

    KestrelFilterVoice &voice() { return *static_cast<KestrelFilterVoice *>(filter->getVoiceState()); }
    KestrelFilterData &data() { return *static_cast<KestrelFilterData *>(filter->getData()); }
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
    filterprobe::StereoProcess processor() {
        return [this](const filterprobe::Signal &l, const filterprobe::Signal &r, filterprobe::Signal &ol,
                      filterprobe::Signal &or_) { process(l, r, ol, or_); };
    }

    bench::ModuleBench bench{4};
    AM_KestrelFilter *filter; // owned by the bench's root circuit
    ModuleProcessContext entry{};
};

// The cutoff in Hz of a note number with the +12 of the biquads: 110 * 2^((Cut + 12 - 69) / 12).
inline double cutoffHz(double inCut) {
    return 110.0 * std::pow(2.0, (inCut + 12.0 - 69.0) / 12.0);
}

} // namespace filtertest
