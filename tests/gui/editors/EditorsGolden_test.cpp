// The equaliser views and the data graph through the drawing back end at scale 1, compared with
// their goldens: both views in each of the five modes with handle graphics, and the graph's
// curves, oscilloscope and a spectrum trail after ten updates. Faults show as a handle jumping, a
// curve blown up by one bad Q, or a spectrum off by an octave.

#include "gui/editors/EditorsRig.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace editorsgoldentest {

using namespace editorsrig;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Offscreen contexts of the back end, as the editor window's manager makes them.
class AggViewMan : public HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    // Whatever a view draws offscreen thus goes through the same back end as the final picture. A
    // negative size becomes 0.
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        return new AM_AGG_Context(std::max(inWidth, 0), std::max(inHeight, 0));
    }
};

// The base constructor has already built a manager and a root pane. Both are replaced here, and
// root must be reassigned because the old pane was made for the manager that is gone. Control
// types are registered again since the registry belongs to the manager; the stub controls were
// registered by the base.
struct AggEditor : Editor {
    AggEditor() {
        viewMan.reset(); // the rig's manager goes before its replacement takes the interface
        viewMan = std::make_unique<AggViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 800, 800});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
};

void colourEQ(AggEditor &ioEditor, AM_EQViewBase *ioView) {
    ioView->setColour(ioEditor.colour("eqBackground", 0x1C2430FFu), 0);
    ioView->setColour(ioEditor.colour("eqBorder", 0x8090A0FFu), 1);
    ioView->setColour(ioEditor.colour("eqValue", 0xFFD040FFu), 2);
    // Alpha 90 hex is 144 of 255, about 56 percent, so the meter colour lets what lies beneath
    // show through.
    ioView->setColour(ioEditor.colour("eqMeter", 0x40C0FF90u), 3);
    ioEditor.giveHandles(ioView);
}

// The value is passed by address and lives only for this call. It goes straight to the view's
// port, so these views need no binding to rows.
void set(AM_EQViewBase *ioView, int inPort, float inValue) {
    ioView->setParameterValue(inPort, &inValue);
}

TEST(EditorsGolden, BothEqualiserViewsInEveryModeMatchTheirGolden) {
    AggEditor editor;
    AM_AGG_Context context(2 * 221, 5 * 117);
    context.beginDraw();
    for (int mode = 0; mode < 5; ++mode) {
        // Each mode is one row, four bands on the left and six on the right. Mode 4 starts at 468
        // and ends at 585, the height of the context.
        const float top = 117.0f * mode;
        auto *four = editor.make<AM_View_EQView>({0, top, 221, 117});
        auto *six = editor.make<AM_View_EQ6_View>({221, top, 221, 117});
        colourEQ(editor, four);
        colourEQ(editor, six);
        // Order is four frequencies, four gains, four Qs and the output.
        const float fourSettings[13] = {15, 38, 62, 85, 8, -10, 6, -5, 40, 70, 20, 60, 3};
        // Ports 13 to 25 are the meters of settings 0 to 12. Gain meters sit 2 higher, so the
        // meter curve parts from the set curve: port 4 gets 8 and port 17 gets 10.
        for (int i = 0; i < 13; ++i) {
            set(four, i, fourSettings[i]);
            set(four, 13 + i, fourSettings[i] + (i >= 4 && i < 8 ? 2.0f : 0.0f));
        }
        const float sixSettings[19] = {10, 28, 45, 62, 78, 92, 9, -8, 5, -12, 7, -4, 30, 60, 20, 80, 50, 10, -2};
        // Six bands make 19 settings, so meters start at port 19 and the mode port is 38. Meters
        // get 80 percent of the setting: a gain of 9 is metered as 7.2.
        for (int i = 0; i < 19; ++i) {
            set(six, i, sixSettings[i]);
            set(six, 19 + i, sixSettings[i] * 0.8f);
        }
        set(four, 26, float(mode));
        set(six, 38, float(mode));
        four->draw(&context);
        six->draw(&context);
    }
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("eq_views_modes", context, check));
}

TEST(EditorsGolden, GraphCurvesOscilloscopeAndSpectrumTrailMatchTheirGolden) {
    AggEditor editor;
    auto *curves = editor.make<AM_View_DataGraph>({0, 0, 256, 128});
    auto *scope = editor.make<AM_View_DataGraph>({0, 128, 256, 128});
    auto *spectrum = editor.make<AM_View_DataGraph>({0, 256, 256, 128});
    for (AM_View_DataGraph *graph : {curves, scope, spectrum}) {
        graph->setColour(editor.colour("gBackground", 0x101820FFu), 0);
        graph->setColour(editor.colour("gBorder", 0x8090A0FFu), 1);
        graph->setColour(editor.colour("gValue", 0x60FF80FFu), 2);
        graph->setColour(editor.colour("gValue2", 0xFF6060FFu), 3);
    }
    // The port is bound before the blob is written, so the write can reach the graph.
    curves->setPortParameter(AM_View_DataGraph::kCurvesPort, editor.info("Graph", "Curves"));
    std::vector<uint8_t> blob(128, 0);
    // Two counts take 8 bytes, then come 15 magnitudes from byte 8 and 15 phases from byte 68. 8 +
    // 2 * 15 * 4 is 128, so the blob is exactly full; a larger m would write past it.
    const int32_t n = 2, m = 15;
    std::memcpy(blob.data(), &n, 4);
    std::memcpy(blob.data() + 4, &m, 4);
    for (int j = 0; j < m; ++j) {
        // Magnitudes stay between 0.1 and 0.9, and the phase climbs evenly from 0 to 1.
        const float magnitude = 0.5f + 0.4f * float(std::sin(j * 0.45)), phase = float(j) / (m - 1);
        std::memcpy(blob.data() + 8 + 4 * j, &magnitude, 4);
        std::memcpy(blob.data() + 8 + 4 * (m + j), &phase, 4);
    }
    editor.vi.setParameter(editor.id("Graph", "Curves"), blob.data());

    scope->setPortParameter(AM_View_DataGraph::kScopePort, editor.info("Graph", "Scope"));
    // Three decaying cycles around 127.5. The swing is at most 110, so samples stay between 17.5
    // and 237.5 and the cast to a byte cannot overflow.
    std::vector<uint8_t> wave(512);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = uint8_t(127.5 + 110 * std::sin(2 * kPi * 3 * double(i) / 512) * std::exp(-double(i) / 600));
    editor.vi.setParameter(editor.id("Graph", "Scope"), wave.data());

    // Ten updates of a sine gliding from 200 Hz to 2 kHz leave a fading trail.
    spectrum->setPortParameter(AM_View_DataGraph::kUpdatePort, editor.info("Graph", "Update"));
    spectrum->setPortParameter(AM_View_DataGraph::kSpectrumPort, editor.info("Graph", "Bins"));
    editor.vi.engineSet(editor.id("Graph", "Update"), 1);
    const int32_t N = 2048;
    const float rate = 48000;
    // One turn of cosine and sine in N steps, shared by all ten transforms in place of millions of
    // library calls.
    std::vector<double> cosines(N), sines(N);
    for (int s = 0; s < N; ++s) {
        cosines[size_t(s)] = std::cos(2 * kPi * s / N);
        sines[size_t(s)] = std::sin(2 * kPi * s / N);
    }
    for (int update = 0; update < 10; ++update) {
        // Equal ratios, not equal steps: each update multiplies the frequency by about 1.29.
        const double f = 200 * std::pow(10.0, update / 9.0);
        // Layout: N at byte 0, the rate at 4, 1024 real parts from 8 and 1024 imaginary parts from
        // 4104, ending at 8200.
        std::vector<uint8_t> bins(AM_View_DataGraph::kSpectrumBytes, 0);
        std::memcpy(bins.data(), &N, 4);
        std::memcpy(bins.data() + 4, &rate, 4);
        // A Hann window fades both ends of the block. It is needed because the sine seldom fits a
        // whole number of cycles: 200 Hz makes 8.53 in 2048 samples, and the jump at the ends
        // would smear the peak.
        std::vector<double> x(static_cast<size_t>(N));
        for (int s = 0; s < N; ++s)
            x[size_t(s)] = 0.8 * (0.5 - 0.5 * cosines[size_t(s)]) * std::sin(2 * kPi * f * s / rate);
        // Bins are 48000 / 2048, about 23.4 Hz, apart, so the peak moves from near bin 8.5 to near
        // bin 85. Bins from half the rate upward are left out.
        for (int k = 0; k < 1024; ++k) {
            double re = 0, im = 0;
            for (int s = 0; s < N; ++s) {
                // The angle repeats every N steps, so the product is wrapped into the table: k = 3
                // and s = 1000 give 3000, which reads entry 952.
                const size_t turn = size_t(k) * size_t(s) % size_t(N);
                re += x[size_t(s)] * cosines[turn];
                im -= x[size_t(s)] * sines[turn];
            }
            const float r = float(re), i = float(im);
            std::memcpy(bins.data() + 8 + 4 * k, &r, 4);
            std::memcpy(bins.data() + 8 + 4096 + 4 * k, &i, 4);
        }
        editor.vi.setParameter(editor.id("Graph", "Bins"), bins.data());
        // One tick follows each blob. The graph is drawn only once, after the loop, so the trail
        // has to build up here.
        spectrum->timerTick();
    }

    AM_AGG_Context context(256, 3 * 128);
    context.beginDraw();
    curves->draw(&context);
    scope->draw(&context);
    spectrum->draw(&context);
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("data_graph", context, check));
}

} // namespace

} // namespace editorsgoldentest
