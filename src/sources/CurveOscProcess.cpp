// The wavetable oscillator's process functions. Until the voices render, each passes its input
// through, so a grid column with an oscillator in it carries its signal on unchanged.

#include <cstring>

#include "sources/CurveOsc.h"

namespace {
// Copies the chunks from *inStart on, *inCount of them, from the entry's input channel pair to its
// output pair in the audio pool. With start 2 and count 3, chunks 2, 3 and 4 are written, and the
// rest of the output block keeps its contents.
void passThrough(const int *inStart, const int *inCount, const ModuleProcessContext *inEntry,
                 AM_RenderContext *inContext) {
    // With the same channel on both sides the signal is already in place, so there is nothing to
    // copy.
    if (inEntry->inputChannel == inEntry->outputChannel)
        return;
    // Start and count are in chunks, so both are turned into samples here. The offset counts
    // floats for the pointer arithmetic, while the length below counts bytes for memmove.
    const size_t offset = static_cast<size_t>(kChunkSamples) * static_cast<size_t>(*inStart);
    const size_t bytes = static_cast<size_t>(kChunkSamples) * static_cast<size_t>(*inCount) * sizeof(float);
    for (int c = 0; c < 2; ++c) {
        // The pool holds kBlockSamples floats per channel, one channel after another, and the
        // right channel directly follows the left.
        const float *in = inContext->audioPool + (inEntry->inputChannel + c) * kBlockSamples + offset;
        float *out = inContext->audioPool + (inEntry->outputChannel + c) * kBlockSamples + offset;
        std::memmove(out, in, bytes);
    }
}
} // namespace

void CurveOsc::processSingle(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                             AM_RenderContext *inContext) {
    passThrough(inStart, inCount, inEntry, inContext);
}
void CurveOsc::processSingleFree(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    passThrough(inStart, inCount, inEntry, inContext);
}
// The entry's data and voice state are not touched on this path, so null pointers there do no
// harm.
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
