// The wavetable oscillator's unison forms (PolyWave dual, quad and value 3). Until they play, each
// passes its input through.

#include "sources/CurveOscPlayer.h"

using namespace CurveOscPlayer;

namespace {
void passThrough(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    if (*inCount > 0)
        Call(inStart, inCount, inEntry, inContext).passInput();
}
} // namespace

void CurveOsc::processDual(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext) {
    passThrough(inStart, inCount, inEntry, inContext);
}
void CurveOsc::processDualFree(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    passThrough(inStart, inCount, inEntry, inContext);
}
void CurveOsc::processQuad(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext) {
    passThrough(inStart, inCount, inEntry, inContext);
}
void CurveOsc::processQuadFree(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    passThrough(inStart, inCount, inEntry, inContext);
}
void CurveOsc::processPoly3(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    passThrough(inStart, inCount, inEntry, inContext);
}
void CurveOsc::processPoly3Free(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    passThrough(inStart, inCount, inEntry, inContext);
}
