#pragma once
// One multimode filter in a module bench, run through its own routing entry: input on channels 0
// and 1, output on 2 and 3 (or in place), control rows the test fills. Refreshing asks the module
// for its process function as a circuit does after a type or version change.

#include <algorithm>
#include <cstring>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "support/FilterProbe.h"
#include "support/ModuleBench.h"
#include "support/ModuleEntryRig.h"

namespace filtertest {

constexpr int kRows = 12; // control rows, row 0 included

class KestrelFilterRig : public ModuleEntryRig<AM_KestrelFilter> {
  public:
    explicit KestrelFilterRig(float inRate = 48000.0f, int inType = 9, bool inInPlace = false, int inLane = 0)
        : ModuleEntryRig(new AM_KestrelFilter(nullptr, "VCF1: Filter1", inLane), inRate, kRows, inInPlace),
          filter(module) {
        set("Typ", float(inType));
        refresh();
    }

    // Plays as a patch older than 2.5 in the four-wide (or, inScalar, the scalar) processing mode.
    KestrelFilterRig &older(bool inScalar = false) {
        filter->receive(&bench, AM_Message_PatchVersion, 0x20400, nullptr);
        bench.context().processingMode = inScalar ? 2 : 3;
        refresh();
        return *this;
    }

    KestrelFilterVoice &voice() { return *static_cast<KestrelFilterVoice *>(filter->getVoiceState()); }
    KestrelFilterData &data() { return *static_cast<KestrelFilterData *>(filter->getData()); }
    filterprobe::StereoProcess processor() {
        return [this](const filterprobe::Signal &l, const filterprobe::Signal &r, filterprobe::Signal &ol,
                      filterprobe::Signal &or_) { process(l, r, ol, or_); };
    }

    AM_KestrelFilter *filter; // the module, owned by the bench's root circuit
};

// The cutoff in Hz of a note number with the +12 of the biquads: 110 * 2^((Cut + 12 - 69) / 12).
inline double cutoffHz(double inCut) {
    return 110.0 * std::pow(2.0, (inCut + 12.0 - 69.0) / 12.0);
}

} // namespace filtertest
