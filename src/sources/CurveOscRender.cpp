// Rendering of the wavetable oscillator's per-voice table: the decision whether a voice renders,
// the four mode renderers, the effect slots, band limiting by the pitch, normalising and the
// crossfade entries. Runs on the audio thread, once per render interval per voice, on the
// instance's FFT work buffers (one render at a time per instance).

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModuleServices.h"
#include "sources/CurveOsc.h"
#include "sources/CurveOscEffects.h"

namespace {

// An entry is two floats, the value and the difference to the previous value. The copies after the
// end let a read run up to three entries past the last one without wrapping.
constexpr int kGuardEntries = 3;
constexpr float kScale = 1.0f / 4096.0f;

// Tells which work buffer holds the current signal, the samples or the spectrum. renderWavetable
// tracks it so that a transform runs just when the next step needs the other form.
enum class Domain { kWave, kSpectrum };

// Value 4 * chunk + 3 of a control row; a row outside the context's rows reads 0.
float controlValue(const AM_RenderContext *inContext, int32_t inRow, int inChunk) {
    // Without a usable row the modulation is 0, so the static setting alone decides the result.
    if (!inContext->controlValues || inRow < 0 || inRow >= inContext->controlRowCount)
        return 0.0f;
    const int chunk = std::clamp(inChunk, 0, kChunksPerBlock - 1);
    return inContext->controlValues[inRow * kControlValuesPerBlock + 4 * chunk + 3];
}

float effectAmount(float inModulation, float inDepth, float inStatic) {
    // Depth and static part are percentages: modulation 0.5, depth 60 and static 20 give 0.5. NaN
    // is caught by hand because std::clamp would pass it on, and the change test in
    // renderWavetable would then never find the voice still.
    const float a = (inModulation * inDepth + inStatic) * 0.01f;
    return std::isnan(a) ? -1.0f : std::clamp(a, -1.0f, 1.0f);
}

// Chunks between renders: (rate) / 2^(Prec + 3), both truncated, plus 1.
int32_t renderInterval(float inSampleRate, float inPrecision) {
    const float precision = std::isnan(inPrecision) ? 5.0f : std::clamp(inPrecision, 1.0f, 9.0f);
    // The clamp above keeps the divisor between 16 and 4096. Precision 5 gives 2^8 = 256, so a
    // rate of 48000 yields 187 + 1 = 188 chunks.
    const int32_t divisor = std::max(static_cast<int32_t>(std::exp2(precision + 3.0f)), 1);
    const int32_t rate = inSampleRate > 0.0f ? static_cast<int32_t>(std::min(inSampleRate, 1.0e9f)) : 0;
    // The added 1 keeps the result above zero, which the division for fadeStep in renderWavetable
    // relies on.
    return rate / divisor + 1;
}

// x = w - 1 within [0, 14.9999] (the Geo renderers and SpectroMorph).
float morphX(float inPosition) {
    // The negated test below also sends NaN to 0. renderWavetable passes positions from 1.000001
    // to 15.999, so x stays just under 15.
    const float x = inPosition - 1.0f;
    if (!(x >= 0.0f))
        return 0.0f;
    return x > 15.0f ? 14.9999f : x;
}

// The end values, neighbours and shapes of one segment of a mixed curve.
struct Segment {
    // The curve runs from o to t; u is the value before o and m the value after t. The shape out
    // belongs to the start and in to the end.
    float o, t, u, m, out, in;
};

// The segment's Hermite curve at s: its end tangents lean toward the neighbours by the shapes.
constexpr auto segmentValue = [](const Segment &g, float s) {
    // Shape 0 makes the tangent the segment's own slope, and two zeros give a straight line. Shape
    // 1/3 averages that slope with the neighbour's, and 2/3 takes the neighbour's alone. The cubic
    // meets o at s = 0 and t at s = 1 whatever the shapes are.
    const float t0 = (1.0f - 1.5f * g.out) * (g.t - g.o) + 1.5f * g.out * (g.o - g.u);
    const float t1 = (1.0f - 1.5f * g.in) * (g.t - g.o) + 1.5f * g.in * (g.m - g.t);
    return g.o + t0 * s + (3.0f * (g.t - g.o) - 2.0f * t0 - t1) * s * s +
           (2.0f * (g.o - g.t) + t0 + t1) * s * s * s;
};

// Draws the segments of a mixed curve into outCurve, each sample through inSample(segment, s).
template <class SegmentFn, class SampleFn>
void drawSegments(const MixedCurveWave &inWave, float *outCurve, SegmentFn &&inSegment, SampleFn &&inSample) {
    const int n = inWave.pointCount;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        // Clamping to the previous end keeps the segments contiguous and inside the buffer, even
        // if the points are out of order. An empty segment is skipped, so the step never divides
        // by zero.
        const int end = std::clamp(curveSegmentEnd(inWave, i), start, kWavePoints);
        if (end > start) {
            const Segment seg = inSegment(i);
            const float step = 1.0f / static_cast<float>(end - start);
            float s = 0.0f;
            // The end value itself is left to the next segment's first sample: a segment of four
            // samples is read at s = 0, 0.25, 0.5 and 0.75.
            for (int k = start; k < end; ++k, s += step)
                outCurve[k] = inSample(seg, s);
        }
        start = end;
    }
    std::fill(outCurve + start, outCurve + kWavePoints, 0.0f); // never reached: the last end is 2048
}

MixedCurveWave readCurveAt(const CurveOscData &inData, float inPosition) {
    MixedCurveWave wave;
    readMixedCurve(inData.Curve, waveMixAt(morphX(inPosition)), wave);
    return wave;
}

// Must run after the first entries have their final values, or the copies past the end would still
// hold the old wave.
void fillGuards(float *ioTable) {
    std::memcpy(ioTable + 2 * kWavePoints, ioTable, sizeof(float) * 2 * kGuardEntries);
}

} // namespace

// --- helpers shared with the tests -------------------------------------------------------------

int CurveOsc::bandLimitFor(float inIncrement) {
    const float f = inIncrement * 2048.0f;
    if (!(f > 0.0f))
        return 1023;
    // Harmonic h stays below half the rate while h times the increment is under 0.5: an increment
    // of 1/64 gives f = 32 and a limit of 32. Zero, negative and NaN increments have already
    // returned the full 1023, and the floor of 1 keeps the fundamental at very high pitches.
    const float g = 1024.0f / f;
    if (!(g < 1023.0f))
        return 1023;
    return std::max(static_cast<int>(g), 1);
}

// Lays the harmonics on a logarithmic axis, 204.8 curve points to the octave. Row h - 1 says where
// the band of harmonic h ends: h = 1 gives 204.8, so end 204 and fraction 0.8. The table is built
// on the first call and shared by all instances.
const CurveOsc::SpectroBand *CurveOsc::spectroMorphBands() {
    struct Table {
        SpectroBand rows[kWaveHalf - 1];
        Table() {
            for (int h = 1; h < kWaveHalf; ++h) {
                const double p = 204.8 * std::log2(static_cast<double>(h) + 1.0);
                const int end = static_cast<int>(p);
                rows[h - 1] = {end, static_cast<float>(p - end)};
            }
            // The formula gives 2048 for harmonic 1023, one past the last curve point, so this row
            // takes point 2047 in full instead.
            rows[kWaveHalf - 2] = {kWavePoints - 1, 1.0f}; // the last band ends inside the curve
        }
    };
    static const Table table;
    return table.rows;
}

// --- mode renderers ----------------------------------------------------------------------------

void CurveOsc::renderGeoMorph(float inPosition, const CurveOscData &inData, float *outWave) {
    // Draws one cycle through the points as a closed curve. With four points, segment 3 runs from
    // point 3 back to point 0, with point 2 before it; the value beyond its end is fixed at 0
    // rather than wrapped to point 1.
    const MixedCurveWave wave = readCurveAt(inData, inPosition);
    const int n = wave.pointCount;
    auto segment = [&](int i) {
        const int next = (i + 1) % n;
        return Segment{wave.pointY[i],
                       wave.pointY[next],
                       wave.pointY[(i + n - 1) % n],
                       i == n - 1 ? 0.0f : wave.pointY[(i + 2) % n],
                       wave.curveOut[i],
                       wave.curveIn[next]};
    };
    drawSegments(wave, outWave, segment, segmentValue);
}

void CurveOsc::renderSpectroMorph(float inPosition, const CurveOscData &inData, float *outWave,
                                  float *outSpectrum) {
    const MixedCurveWave wave = readCurveAt(inData, inPosition);
    const int n = wave.pointCount;
    auto segment = [&](int i) {
        const int next = (i + 1) % n;
        float m = wave.pointY[(i + 2) % n];
        if (i > 0 && i >= n - 2)
            m = 1.0f;
        else if (i == n - 1)
            m = 0.0f;
        return Segment{-wave.pointY[i],  -wave.pointY[next], i == 0 ? wave.pointY[0] : wave.pointY[i - 1], m,
                       wave.curveOut[i], wave.curveIn[next]};
    };
    // The wave buffer serves as scratch space for the magnitude curve until the inverse transform
    // replaces it with samples.
    float *c = outWave;
    // Point heights are negated and raised by 1, so a point at -1 gives magnitude 2 and a point at
    // 1 gives 0. The floor stops an overshooting curve from flipping a harmonic's sign.
    drawSegments(wave, c, segment,
                 [](const Segment &g, float s) { return std::max(1.0f + segmentValue(g, s), 0.0f); });

    // The imaginary half must start kWaveHalf floats after the real one, because renderWavetable
    // goes on with its own pointers to both halves.
    float *re = outSpectrum, *im = outSpectrum + kWaveHalf;
    const SpectroBand *bands = spectroMorphBands();
    int previous = 0;
    float carried = 1.0f;
    re[0] = im[0] = 0.0f;
    for (int h = 1; h < kWaveHalf; ++h) {
        const SpectroBand band = bands[h - 1];
        // Sums the curve over the harmonic's band, sharing a boundary point between neighbours.
        // Harmonic 1 takes points 0 to 203 and 0.8 of point 204; harmonic 2 begins with the
        // remaining 0.2.
        float sum = carried * c[previous];
        for (int k = previous + 1; k < band.end; ++k)
            sum += c[k];
        sum += band.fraction * c[band.end];
        // High bands can begin and end on the same point, which was then added twice. With earlier
        // fraction 0.2 and this one 0.5, 0.8 + 0.5 - 1 leaves the right share of 0.3.
        if (band.end == previous)
            sum -= c[band.end];
        re[h] = 0.0f;
        im[h] = -4.0f * sum;
        carried = 1.0f - band.fraction;
        previous = band.end;
    }
}

void CurveOsc::renderGeoBlend(float inPosition, const CurveOscData &inData, float *outWave) {
    const WaveMix mix = waveMixAt(morphX(inPosition));
    float position = 0.0f;
    // Each stored value spans 16 samples, joined by straight lines, and the last one leads back to
    // the first through the mask, which needs a power of two. The step is exact in binary, so the
    // running position gathers no rounding error.
    for (int j = 0; j < kWavePoints; ++j, position += 0.0625f) {
        const int k = static_cast<int>(position);
        const float f = position - static_cast<float>(k);
        const float here = readMixedValue(inData.WaTb, mix, k);
        const float next = readMixedValue(inData.WaTb, mix, (k + 1) & (kWaveValues - 1));
        outWave[j] = -((1.0f - f) * here + f * next);
    }
}

void CurveOsc::renderSpectroBlend(float inPosition, const CurveOscData &inData, float *outSpectrum,
                                  int *ioTaperLimit) {
    const float x = inPosition - 1.0f;
    const WaveMix mix = waveMixAt(x >= 0.0f ? x : 0.0f);
    float *re = outSpectrum, *im = outSpectrum + kWaveHalf;
    std::fill(re, re + kWaveHalf, 0.0f);
    std::fill(im, im + kWaveHalf, 0.0f);
    // Stored value k drives harmonic k + 1, divided by its number: a value of 1 at k = 3 gives
    // 2048 / 4 = 512. Equal values thus fall off as 1/h. The taper limit is lowered to the last
    // harmonic filled, so the fade-out ends there.
    for (int k = 0; k < kWaveValues; ++k)
        im[k + 1] = readMixedValue(inData.WaTb, mix, k) * 2048.0f / static_cast<float>(k + 1);
    *ioTaperLimit = std::min(*ioTaperLimit, kWaveValues);
}

// --- the render --------------------------------------------------------------------------------

void CurveOsc::renderWavetable(int *inChunk, float *inPitch, int *inIncrementBits,
                               ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    auto *data = static_cast<const CurveOscData *>(inEntry->data);
    auto *voice = static_cast<CurveOscVoice *>(inEntry->voiceState);
    if (!data || !voice)
        return;
    const int chunk = *inChunk;
    const float pitch = *inPitch;

    // 1. The harmonics below half the sample rate at this increment.
    const uint32_t bits = 0x3F800000u | (static_cast<uint32_t>(*inIncrementBits) & 0x7FFFFFu);
    // The low 23 bits are a fraction: under the exponent of 1.0 they make a float from 1 up to 2,
    // and subtracting 1 leaves the increment. Bits 0x400000 give 0.5.
    const int g = bandLimitFor(std::bit_cast<float>(bits) - 1.0f);
    int taper = g;

    // 2.-5. Wave position, effect amounts, render interval, change threshold.
    float w = controlValue(inContext, data->WPSrc, chunk) * data->WPDpt + data->WNum;
    w = std::isnan(w) ? 1.000001f : std::clamp(w, 1.000001f, 15.999f);
    const float a1 = effectAmount(controlValue(inContext, data->FX1Sc, chunk), data->FX1Dt, data->SFX1);
    const float a2 = effectAmount(controlValue(inContext, data->FX2Sc, chunk), data->FX2Dt, data->SFX2);
    // Set before the early return, so a voice that skips its render also waits a full interval.
    voice->renderCountdown = renderInterval(inContext->sampleRate, data->Prec);
    const SpectralEffect &fx1 = spectralEffect(data->FX1Tp);
    const SpectralEffect &fx2 = spectralEffect(data->FX2Tp);
    // The most sensitive of the two effects can tighten the limit. The last values are stored
    // after a real render, so slow drift adds up: steps of 0.02 against 0.05 trigger on the third
    // check.
    const float threshold = std::min({0.05f, fx1.threshold, fx2.threshold});

    float *table = voice->WaveTables;
    float *x = nullptr, *spectrum = nullptr, *imaginary = nullptr;
    AM_ModuleServices *services = inEntry->object ? inEntry->object->getServices() : nullptr;
    if (services)
        services->getFFTBuffers(&x, &spectrum, &imaginary);

    // 6. Render at once at a voice start, not at all while nothing moved, else crossfade.
    const bool still = std::fabs(pitch - voice->lastPitch) < 0.5f &&
                       std::fabs(w - voice->lastWarp) <= threshold &&
                       std::fabs(a1 - voice->lastFx1Amount) <= threshold &&
                       std::fabs(a2 - voice->lastFx2Amount) <= threshold;
    if (voice->renderRequest || still || !table || !x || !spectrum || !imaginary) {
        voice->fadePosition = 0.0f;
        voice->fadeStep = 0.0f;
    } else {
        // An entry holds the new value and old minus new, so value plus 1 times the difference
        // starts at the old wave and position 0 is the new one.
        voice->fadePosition = 1.0f;
        voice->fadeStep = -0.0624f / static_cast<float>(voice->renderCountdown);
    }
    if (!table || !x || !spectrum || !imaginary || (still && !voice->renderRequest)) {
        if (table)
            fillGuards(table);
        return;
    }

    // 8.-9. The mode's drawing and its scales.
    const int mode = std::clamp(data->Wave, 0, 3);
    // E scales the final samples and D is the scale of x told to the effects. Directly drawn waves
    // start at D = 1, samples from an inverse transform need kScale.
    const float E = mode == 3 ? kScale : -kScale;
    float D = mode == 1 || mode == 3 ? kScale : 1.0f;
    Domain domain = Domain::kWave;
    switch (mode) {
    case 0:
        renderGeoMorph(w, *data, x);
        break;
    case 1:
        renderSpectroMorph(w, *data, x, spectrum);
        domain = Domain::kSpectrum;
        break;
    case 2:
        renderGeoBlend(w, *data, x);
        break;
    default:
        renderSpectroBlend(w, *data, spectrum, &taper);
        domain = Domain::kSpectrum;
        break;
    }
    voice->lastWarp = w;

    // 10.-11. The effect slots, each in its own domain.
    auto applySlot = [&](const SpectralEffect &inEffect, float inAmount, CurveOscFxState *inState) {
        if (!inEffect.function)
            return;
        const Domain wanted = inEffect.domain == EffectDomain::kWave ? Domain::kWave : Domain::kSpectrum;
        // Converts when the effect wants the other form. Two effects in the same domain share one
        // transform, and an empty slot costs none.
        if (wanted != domain) {
            services->runFFT(domain == Domain::kSpectrum);
            if (domain == Domain::kWave)
                D = kScale;
            domain = wanted;
        }
        inEffect.function(imaginary, spectrum, g, inAmount, x, D, inState);
    };
    // Slot 2 works on the output of slot 1, and each slot has its own state, so the same effect
    // may sit in both.
    applySlot(fx1, a1, &voice->fxState1);
    applySlot(fx2, a2, &voice->fxState2);
    voice->lastFx1Amount = a1;
    voice->lastFx2Amount = a2;

    // 12.-16. Into the spectrum, no DC or half-length term, taper, band limit, back.
    if (domain == Domain::kWave)
        services->runFFT(false);
    voice->lastPitch = pitch;
    spectrum[0] = imaginary[0] = 0.0f;
    if (data->Rend == 0 && taper > 1) {
        // Fades the upper half of the kept harmonics by a squared ramp. A limit of 7 gives J = 5
        // and step 0.2, so harmonics 5, 6 and 7 are scaled by 0.64, 0.36 and 0.16.
        const int J = (taper + 1) / 2 + 1;
        const float step = 1.0f / static_cast<float>(J);
        float k = 1.0f;
        for (int h = J; h <= taper; ++h) {
            k -= step;
            spectrum[h] *= k * k;
            imaginary[h] *= k * k;
        }
    }
    // Also removes harmonics that the effects put above the limit.
    for (int h = taper + 1; h < kWaveHalf; ++h)
        spectrum[h] = imaginary[h] = 0.0f;
    services->runFFT(true);

    // 17.-18. The table: new value and the previous value minus it, then the guard entries. A
    // sample an extreme wave set drove past the float range plays as silence.
    const float c = data->Norm * 0.01f;
    float K = E;
    if (c > 0.0f) {
        float sum = 0.0f;
        for (int n = 0; n < kWavePoints; ++n) {
            const float v = std::isfinite(x[n]) ? E * x[n] : 0.0f;
            sum += v * v;
        }
        const float r = std::sqrt(sum / 2047.0f);
        // Moves the RMS level toward 1 by the share c: r = 0.25 and c = 0.5 give a gain of 2.5, c
        // = 1 gives 4. A silent wave gets gain 0 instead of a division by zero.
        K = r > 0.0f ? ((1.0f / r - 1.0f) * c + 1.0f) * E : 0.0f;
    }
    for (int n = 0; n < kWavePoints; ++n) {
        const float value = std::isfinite(x[n]) ? K * x[n] : 0.0f;
        const float sample = std::isfinite(value) ? value : 0.0f;
        // The difference needs the old value, so it is written before the value is replaced: old
        // 0.2 and new 0.5 store -0.3. A non-finite sample here would also spoil the next render's
        // difference.
        table[2 * n + 1] = table[2 * n] - sample;
        table[2 * n] = sample;
    }
    fillGuards(table);
}
