#pragma once
// The gains of the noise source and the FM oscillator: volume and an equal-power pan per source
// from the call's last control values, ramped linearly over the call from the previous call's
// targets, times the zone gain the voice took at its start. A voice start jumps to the targets.

#include <cmath>

#include "sources/KeyVelZones.h"
#include "sources/SourceCall.h"

struct SourceGainSettings {
    float vol;
    int32_t volSource;
    float volDepth;
    float pan;
    int32_t panSource;
    float panDepth;
    float width; // Poly: the two sources sit at pan -/+ width * 0.005
};

struct SourceGains {
    // Left A, right A, left B, right B.
    float target[4] = {};
    float first[4] = {}; // gain of the call's first sample minus one step, zone gain included
    float step[4] = {};
    float zone = 0.0f;
    bool silent = true;

    template <class Voice>
    SourceGains(const SourceCall &inCall, const SourceGainSettings &inSettings, const KeyVelZones &inZones,
                const Voice &inVoice, int inSources) {
        const int j = inCall.lastControl();
        float vol =
            inSettings.vol * 0.01f + inSettings.volDepth * 0.01f * inCall.control(inSettings.volSource, j);
        vol = vol > 2.0f ? 2.0f : (vol >= 0.0f ? vol : 0.0f);
        const float p = 0.5f + inSettings.pan * 0.005f +
                        inSettings.panDepth * 0.02f * inCall.control(inSettings.panSource, j);
        const float w = inSettings.width * 0.005f;
        for (int s = 0; s < inSources; ++s) {
            float position = inSources == 1 ? p : (s == 0 ? p - w : p + w);
            position = position > 0.999f ? 0.999f : (position >= 0.001f ? position : 0.001f);
            target[2 * s] = sqrtf(1.0f - position) * vol;
            target[2 * s + 1] = sqrtf(position) * vol;
        }
        const bool starting = inVoice.resetFlag != 0;
        zone = starting ? zoneGain(&inZones, &inCall.context->voiceKey, &inCall.context->voiceVelocity)
                        : inVoice.zoneGainValue;
        const float stored[4] = {inVoice.gainLeftA, inVoice.gainRightA, inVoice.gainLeftB,
                                 inVoice.gainRightB};
        float sum = 0.0f;
        for (int i = 0; i < 2 * inSources; ++i) {
            const float from = starting ? target[i] : stored[i];
            const float ramp = starting ? 0.0f : (target[i] - stored[i]) / float(inCall.samples);
            first[i] = from * zone;
            step[i] = ramp * zone;
            sum += first[i] + step[i];
        }
        silent = !(sum > 0.0f);
    }

    // Gain i at sample n of the call.
    float at(int n, int i) const { return first[i] + float(n + 1) * step[i]; }

    template <class Voice> void store(Voice &ioVoice) const {
        ioVoice.gainLeftA = target[0];
        ioVoice.gainRightA = target[1];
        ioVoice.gainLeftB = target[2];
        ioVoice.gainRightB = target[3];
        ioVoice.zoneGainValue = zone;
    }
};
