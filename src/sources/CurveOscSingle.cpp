// The wavetable oscillator's single-wave forms: the free form (one reader, output held one sample
// ahead, pan over the whole range) and the sync/PWM form (a second reader, the sync master and
// the three-sample ring). Both convert pitch with the shared cubic 2^x.

#include "sources/CurveOscPlayerLanes.h"

using CurveOscPlayer::basePitch;
using CurveOscPlayer::Call;
using CurveOscPlayer::ChunkPitch;
using CurveOscPlayer::cubicFrequency;
using CurveOscPlayer::kGains;
using CurveOscPlayer::kSingleFreeGains;
using CurveOscPlayer::LaneChunkPitch;
using CurveOscPlayer::LaneControls;
using CurveOscPlayer::laneCubicFrequency;
using CurveOscPlayer::masterIncrement;
using CurveOscPlayer::NoExtras;
using CurveOscPlayer::NoLaneExtras;
using CurveOscPlayer::playForm;
using CurveOscPlayer::readerIncrement;
using CurveOscPlayer::syncOn;
using CurveOscPlayer::syncShift;

namespace {
// One wave pans over the whole range.
constexpr auto noWidth = [](const Call &, float (&outWidth)[1]) { outWidth[0] = 0.0f; };
// Supplies playForm with one chunk's values: the reader's step per sample and the pitch for
// rendering the table. Both come from the same pitch, as no sync shift applies in this form.
void singleFreePitch(const Call &inCall, int j, ChunkPitch<1> &outPitch, NoExtras &) {
    const float pitch = basePitch(inCall, j, true);
    outPitch.increment[0] = readerIncrement(cubicFrequency(pitch), inCall.context->inverseSampleRate);
    outPitch.renderPitch = pitch;
}
// The same calculation for four voices at once, with the detune added here. playFreeLanes takes it
// together with singleFreePitch, so a change to one needs the same change in the other.
void singleFreeLanePitch(const LaneControls &inLanes, int j, LaneChunkPitch<1> &outPitch, NoLaneExtras &) {
    const AM_simd::Float4 pitch = inLanes.pitch(j) + inLanes.detune;
    outPitch.increment[0] = inLanes.readerIncrement(laneCubicFrequency(pitch));
    outPitch.renderPitch = pitch;
}
} // namespace

void CurveOsc::processSingleFree(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    playForm<1, false>(inStart, inCount, inEntry, inContext, kSingleFreeGains, noWidth, &singleFreePitch);
}

void CurveOsc::laneSingleFree(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                              AM_RenderContext *const *inContexts, int inVoices) {
    // Gets the scalar form as well as the lane form, with the same gains and width function as
    // processSingleFree, so that both ways of playing a voice share their settings.
    playFreeLanes<1, NoExtras, NoLaneExtras>(&processSingleFree, inStart, inCount, inEntries, inContexts,
                                             inVoices, kSingleFreeGains, noWidth, &singleFreePitch,
                                             &singleFreeLanePitch);
}

void CurveOsc::processSingle(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                             AM_RenderContext *inContext) {
    playForm<1, true>(inStart, inCount, inEntry, inContext, kGains, noWidth,
                      [](const Call &inCall, int j, ChunkPitch<1> &outPitch, NoExtras &) {
                          const float pitch = basePitch(inCall, j, true);
                          const float rate = inCall.context->inverseSampleRate;
                          if (syncOn(inCall)) {
                              // The master keeps the unshifted pitch while the shift moves the
                              // reader alone, so sync changes the timbre and leaves the repeat
                              // rate at the played note.
                              const float master = cubicFrequency(pitch);
                              const float readerPitch = pitch + syncShift(inCall, j);
                              const float reader = cubicFrequency(readerPitch);
                              outPitch.increment[0] = readerIncrement(reader, rate);
                              outPitch.masterIncrement[0] = masterIncrement(master, rate);
                              // Tells how many reader cycles fit into one master cycle: a reader
                              // at 440 against a master at 220 gives 2. The sample rate cancels
                              // out, so the plain frequencies are enough.
                              outPitch.ratio[0] = reader / master;
                              // The table is read at the shifted pitch, so its rendering must
                              // follow that pitch and not the master's.
                              outPitch.renderPitch = readerPitch;
                          } else {
                              // Without sync the reader runs at the base pitch, and the master
                              // increment and ratio are not written, so code that uses them must
                              // depend on sync being on.
                              outPitch.increment[0] = readerIncrement(cubicFrequency(pitch), rate);
                              outPitch.renderPitch = pitch;
                          }
                      });
}
