// The wavetable oscillator's unison forms: pitch of every form against the note formula, sums of
// equal waves, the detune and pan spread, the value-3 gain and groups, spans, the float phase of
// the value-3 extras and a voice without a table.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/AM_AudioThreadLog.h"
#include "sources/CurveOscPlayRig.h"
#include "sources/CurveOscPlayer.h"
#include "support/LogCapture.h"

using namespace playtest;

namespace {

struct Form {
    ModuleProcessFn fn;
    bool synced; // a sync/PWM form
    int waves;
    const char *name;
};
const Form kUnisonForms[] = {{&CurveOsc::processDualFree, false, 2, "dual free"},
                             {&CurveOsc::processQuadFree, false, 4, "quad free"},
                             {&CurveOsc::processPoly3Free, false, 11, "value 3 free"},
                             {&CurveOsc::processDual, true, 2, "dual"},
                             {&CurveOsc::processQuad, true, 4, "quad"},
                             {&CurveOsc::processPoly3, true, 11, "value 3"}};

// Sync/PWM forms sound as a plain wave with PWM at half a cycle.
void prepare(PlayRig &ioRig, const Form &inForm) {
    if (inForm.synced) {
        ioRig.data().PwmOn = 1;
        ioRig.data().Phse = 50.0f;
    }
}

// Every wave at the same pitch, phase and pan.
void unison(PlayRig &ioRig) {
    ioRig.data().RePhs = 1;
    ioRig.data().Dtun = 0.0f;
    ioRig.data().PolW = 0.0f;
}

} // namespace

TEST(CurveOscUnison, PitchFollowsTheNoteFormula) {
    struct Case {
        float key, tune;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.5f, 0.0f}, {0.0f, 12.0f}, {0.25f, -12.0f}};
    for (const Form &form : kUnisonForms)
        for (const Case &c : cases) {
            PlayRig rig;
            rig.useSine();
            unison(rig);
            prepare(rig, form);
            rig.setKey(c.key);
            rig.data().Tune = c.tune;
            const Output out = rig.play(form.fn, rig.blocksFor(10.0));
            const double pitch = 76.0 + c.tune + 64.0 * c.key;
            const double measured = crossingFrequency(out.left, rig.rate(), 4800);
            EXPECT_LT(std::fabs(cents(measured, noteFrequency(pitch))), form.synced ? 0.4 : 0.15)
                << form.name << " pitch " << pitch << " measured " << measured;
        }
}

TEST(CurveOscUnison, EqualWavesSumToMultiplesOfTheSingleForm) {
    for (const Form &form : kUnisonForms) {
        if (form.waves == 11)
            continue;
        Output single, multi;
        for (int pass = 0; pass < 2; ++pass) {
            PlayRig rig;
            rig.useSine();
            unison(rig);
            prepare(rig, form);
            const ModuleProcessFn fn =
                pass == 1 ? form.fn : (form.synced ? &CurveOsc::processSingle : &CurveOsc::processSingleFree);
            (pass == 1 ? multi : single) = rig.play(fn, 16);
        }
        // The sync/PWM forms share the single form's converter; the free ones use the table
        // converter, so their phases drift apart by its error.
        const float tolerance = form.synced ? 1e-5f : 5e-3f;
        for (size_t n = 0; n < single.left.size(); ++n) {
            ASSERT_NEAR(multi.left[n], form.waves * single.left[n], tolerance * form.waves) << form.name << n;
            ASSERT_NEAR(multi.right[n], form.waves * single.right[n], tolerance * form.waves)
                << form.name << n;
        }
    }
}

// Detune 50 (D = 0.5 semitone): peaks at P + 0.5, P - 0.5, P - 0.1515, P + 0.1455; Poly Width 100
// puts wave 1 at the left edge, wave 2 at the right, waves 3 and 4 at pans 0.2 and 0.8.
TEST(CurveOscUnison, DetuneAndWidthSpreadTheWaves) {
    const double offsets[4] = {0.5, -0.5, -0.1515, 0.1455};
    const double pans[4] = {0.001, 0.999, 0.2, 0.8};
    for (const Form &form : kUnisonForms) {
        if (form.waves == 11)
            continue;
        PlayRig rig;
        rig.useSine();
        prepare(rig, form);
        rig.data().Dtun = 50.0f;
        rig.data().PolW = 100.0f;
        rig.setKey(0.5f); // P = 108
        const Output out = rig.play(form.fn, rig.blocksFor(2.2));
        const size_t first = 4800, count = 96000;
        for (int w = 0; w < form.waves; ++w) {
            const double expected = noteFrequency(108.0 + offsets[w]);
            const double peak = peakFrequency(out.left, first, count, expected, 1.5, rig.rate()) * 0.5 +
                                peakFrequency(out.right, first, count, expected, 1.5, rig.rate()) * 0.5;
            EXPECT_LT(std::fabs(cents(peak, expected)), form.synced ? 0.4 : 0.15)
                << form.name << " wave " << w;
            const double left = amplitudeAt(out.left, first, count, peak, rig.rate());
            const double right = amplitudeAt(out.right, first, count, peak, rig.rate());
            const double ratio = std::sqrt(pans[w] / (1.0 - pans[w]));
            EXPECT_NEAR(right / left, ratio, 0.02 * ratio) << form.name << " wave " << w;
        }
    }
}

// The value 3 counts Volume at 0.006 per unit: with sync on and PWM off its extra waves are silent
// and it is the quad form at 0.6 of the gain.
TEST(CurveOscUnison, ValueThreeWithSyncIsTheQuadFormAtSixTenths) {
    Output quad, poly3;
    for (int pass = 0; pass < 2; ++pass) {
        PlayRig rig;
        rig.data().SncOn = 1;
        rig.data().Sync = 5.0f;
        rig.data().Dtun = 30.0f;
        (pass == 0 ? quad : poly3) =
            rig.play(pass == 0 ? &CurveOsc::processQuad : &CurveOsc::processPoly3, 100);
    }
    for (size_t n = 0; n < quad.left.size(); ++n) {
        ASSERT_NEAR(poly3.left[n], 0.6f * quad.left[n], 2e-6f) << n;
        ASSERT_NEAR(poly3.right[n], 0.6f * quad.right[n], 2e-6f) << n;
    }
}

// A table held at 1 makes each wave's value 1: the free value 3 then sums 3, 2.5, 2.5 and 3 waves
// (e4 counted half in groups 2 and 3) at 0.6 of the gain; the quad form sums 4.
TEST(CurveOscUnison, ValueThreeGroupsAndGain) {
    for (ModuleProcessFn fn : {&CurveOsc::processQuadFree, &CurveOsc::processPoly3Free}) {
        PlayRig rig;
        rig.data().PolW = 0.0f;
        rig.play(fn, 1);
        rig.writeTable([](int) { return 1.0f; });
        rig.play(fn, 1);
        const Output out = rig.play(fn, 2);
        const float expected =
            fn == &CurveOsc::processQuadFree ? std::sqrt(0.5f) * 4.0f : std::sqrt(0.5f) * 0.6f * 11.0f;
        for (size_t n = 0; n < out.left.size(); ++n) {
            ASSERT_NEAR(out.left[n], expected, 1e-5f);
            ASSERT_NEAR(out.right[n], expected, 1e-5f);
        }
    }
}

// The extra readers of the value 3 that follow the sync shift step in float: a sum at 2^31 or above
// continues from -2^31, so the reader wraps like an integer one.
TEST(CurveOscUnison, FloatExtraPhasesWrapAtTwoToThe31) {
    PlayRig rig;
    rig.data().PwmOn = 1;
    rig.data().Phse = 30.0f;
    rig.play(&CurveOsc::processPoly3, 1);
    rig.voice().extraPhase[0] = 0x7FFFFFF0u;
    rig.play(&CurveOsc::processPoly3, 1);
    const uint32_t after = rig.voice().extraPhase[0];
    // Wrapped once, then 63 float steps from -2^31.
    EXPECT_GE(after, 0x80000000u);
    EXPECT_LT(after, 0x80000000u + 64u * (1u << 20));
    EXPECT_GT(after, 0x80000000u);
}

// What the renderer compares with its last pitch: wave 1's reader pitch (P + D, plus the sync
// shift) in the sync/PWM forms, P in the free quad and value-3 forms, and wave 1's frequency in Hz
// in the free dual form.
TEST(CurveOscUnison, RendererPitchPerForm) {
    const double p = 80.0, d = 0.4, shift = 5.0;
    for (const Form &form : kUnisonForms) {
        PlayRig rig;
        rig.setPitch(p);
        rig.data().Dtun = 40.0f;
        rig.data().SncOn = form.synced;
        rig.data().Sync = 5.0f;
        rig.play(form.fn, 1);
        double expected = form.synced ? p + d + shift : p;
        if (form.fn == &CurveOsc::processDualFree)
            expected = noteFrequency(p + d);
        EXPECT_NEAR(rig.voice().lastPitch, expected, 1e-3 * expected) << form.name;
    }
}

TEST(CurveOscUnison, SpansOfOneTwoAndFourChunksAreBitIdentical) {
    for (const Form &form : kUnisonForms) {
        Output outputs[3];
        int i = 0;
        for (int span : {1, 2, 4}) {
            PlayRig rig;
            rig.data().SncOn = form.synced;
            rig.data().PwmOn = form.synced;
            rig.data().Sync = 5.0f;
            rig.data().Phse = 20.0f;
            rig.data().Dtun = 40.0f;
            rig.data().Prec = 9.0f;
            rig.data().FX1Tp = 4; // re-renders every interval
            rig.data().SFX1 = 30.0f;
            rig.setPitch(70.0);
            outputs[i++] = rig.play(form.fn, 200, span);
        }
        EXPECT_EQ(outputs[0].left, outputs[1].left) << form.name;
        EXPECT_EQ(outputs[0].left, outputs[2].left) << form.name;
        EXPECT_EQ(outputs[0].right, outputs[2].right) << form.name;
    }
}

TEST(CurveOscUnison, MissingTablePassesTheInputAndSaysSoOnce) {
    for (const Form &form : kUnisonForms) {
        AM_AudioThreadLog::flush();
        LogCapture log;
        PlayRig rig;
        rig.voice().WaveTables = nullptr;
        rig.setInput(0.5f, -0.25f);
        const Output out = rig.play(form.fn, 250, 1);
        for (size_t n = 0; n < out.left.size(); ++n) {
            ASSERT_EQ(out.left[n], 0.5f) << form.name;
            ASSERT_EQ(out.right[n], -0.25f) << form.name;
        }
        EXPECT_EQ(rig.voice().renderRequest, 1) << form.name;
        AM_AudioThreadLog::flush();
        int lines = 0;
        for (const std::string &entry : log.entries())
            lines += entry.find("myData->WaveTables is NULL") != std::string::npos;
        EXPECT_EQ(lines, 1) << form.name;
    }
}
