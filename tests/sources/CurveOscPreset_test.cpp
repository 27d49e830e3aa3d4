// The oscillator's parameters and blobs through an audio manager's preset text: written by one
// instance, read by another, written again.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sources/CurveOsc.h"
#include "support/TestProductAudioMan.h"

namespace {

// The stand-in product with one oscillator in its circuit.
struct OscProduct : testproduct::TestProductAudioMan {
    // The member initializer has already set osc to nullptr when this body runs, so a pointer
    // stored by buildCircuit() during the body is kept. Virtual calls made from here also reach
    // this struct's override, which calls from the base constructor would not.
    OscProduct() {
        init();
        setSampleRate(44100.0);
    }
    void buildCircuit() override {
        osc = new CurveOsc(this, "OSC1: Oscillator1", 0);
        addModule(osc);
    }
    int index(const char *inKey) { return indexOf("OSC1", inKey); }
    CurveOsc *osc = nullptr;
};

std::string stateOf(OscProduct &inProduct) {
    int size = 0;
    // The text is copied by its reported size; a null or empty result becomes an empty string,
    // which the test rejects before parsing.
    const char *text = inProduct.getState(&size, nullptr);
    return text && size > 0 ? std::string(text, size_t(size)) : std::string();
}

} // namespace

TEST(CurveOscPreset, WaveSetZonesAndUnnamedPolyWaveRoundTrip) {
    OscProduct first;
    ASSERT_NE(first.osc, nullptr);
    ASSERT_GE(first.index("WaTb"), 0);

    auto samples = std::make_unique<CurveOscSampleSet>();
    // Values run from -1.00 to 0.99 and differ between waves, so a shifted or swapped wave shows:
    // w = 1, k = 10 gives 201 % 200 - 100 = -99, stored as about -0.99.
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int k = 0; k < kWaveValues; ++k)
            samples->Wavevalues[w][k] = float((w * 131 + k * 7) % 200 - 100) * 0.01f;
    first.setParameterValueComplex(first.index("WaTb"), samples.get(), sizeof *samples);
    // The four numbers in each word differ, so exchanged fields cannot pass unnoticed.
    const KeyVelZones zones = {packZoneWord(10, 40, 80, 120), packZoneWord(0, 64, 127, 30),
                               packZoneWord(1, 2, 3, 4), packZoneWord(127, 100, 50, 0)};
    first.setParameterValueComplex(first.index("KVsc"), &zones, sizeof zones);
    first.setParameter(first.index("Poly"), 3.0f, false);
    // -7.25 is exact in binary, which allows the equality check after loading.
    first.setParameter(first.index("Tune"), -7.25f, false);
    first.setParameter(first.index("Wave"), 3.0f, false);

    const std::string written = stateOf(first);
    ASSERT_FALSE(written.empty());
    // The leading newline ties the match to the start of a line, excluding longer keys that end in
    // Poly.
    EXPECT_NE(written.find("\nPoly=3"), std::string::npos) << "PolyWave 3 has no name: written as a number";
    EXPECT_NE(written.find("\nWave=3"), std::string::npos);

    OscProduct second;
    second.setState(written.data(), int(written.size()), 1);
    const CurveOscData &d = *second.osc->oscData();
    // The default curves (every wave a ramp) come back byte for byte, as do the edited blobs.
    CurveOscCurveSet ramps;
    writeDefaultCurveSet(ramps);
    EXPECT_EQ(std::memcmp(&d.Curve, &ramps, sizeof ramps), 0);
    EXPECT_EQ(std::memcmp(&d.WaTb, samples.get(), sizeof d.WaTb), 0);
    EXPECT_EQ(std::memcmp(&d.KVsc, &zones, sizeof zones), 0);
    EXPECT_EQ(d.Poly, 3);
    EXPECT_EQ(d.Wave, 3);
    EXPECT_EQ(d.Tune, -7.25f);
    EXPECT_EQ(second.osc->getProcessFunction(nullptr), &CurveOsc::processPoly3Free);
    // Comparing the whole text also covers parameters not checked one by one above.
    EXPECT_EQ(stateOf(second), written);
}
