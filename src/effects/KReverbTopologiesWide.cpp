// The AVX2 copy of the FDN reverb's topologies: the eight all-pass lines in one 256-bit register,
// and so are six or eight network lines (four stay in a 128-bit one). Lane by lane the operations
// of the baseline copy in the same order (no fused multiply-add: the build keeps contraction off
// and AVX2 does not bring it), so both give the same bits.

#include "effects/KReverbTopology.h"
#include "foundation/AM_SimdFloat8.h"

ModuleProcessFn AM_KReverb::topologyAvx2(int inMode) {
    using AM_simd::Float8;
    return kTopologiesOf<Float4, Float8, Float8>[inMode];
}
