// The FDN reverb's topologies compiled for the baseline processor, four lines to a register, and
// the choice between them and the AVX2 copy (KReverbTopologiesWide.cpp).

#include "effects/KReverbTopology.h"
#include "foundation/KernelWidths.h"

KernelWidths KReverbCopies::gWidths("FDN reverb: the topologies (SSE2 four lines a register, AVX2 eight)",
                                    SimdWidth::kAvx2);

ModuleProcessFn AM_KReverb::topology(int inMode) {
    return kTopologiesOf<Float4, Float4, Float4>[inMode];
}
