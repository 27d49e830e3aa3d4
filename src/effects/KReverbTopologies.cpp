// The FDN reverb's topologies compiled for the baseline processor, four lines to a register, and
// the choice between them and the AVX2 copy (KReverbTopologiesWide.cpp).

#include "effects/KReverbTopology.h"
#include "foundation/LaneCopyChoice.h"

namespace {
LaneCopyChoice gTopologyChoice("FDN reverb: the topologies run the AVX2 copy",
                               "FDN reverb: the topologies run the SSE2 copy");
} // namespace

ModuleProcessFn AM_KReverb::topology(int inMode) {
    return kTopologiesOf<Float4, Float4, Float4>[inMode];
}

void KReverbCopies::chooseOnce() {
    gTopologyChoice.chooseOnce();
}

void KReverbCopies::use(Copy inCopy) {
    gTopologyChoice.use(inCopy);
}

KReverbCopies::Copy KReverbCopies::chosen() {
    return gTopologyChoice.chosen();
}
