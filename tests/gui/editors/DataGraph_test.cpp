// The data graph on the rig. Spectra are made in the test by a direct DFT of a sine, so the
// logarithmic axis and the level scale are held against formulas outside the code. Blobs are
// outside input: the fault table runs under ASan and UBSan. Faults look like a spectrum off by an
// octave, a level scale in the wrong unit, or a read past a short blob.

#include "gui/editors/EditorsRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace datagraphtest {

using namespace editorsrig;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The spectrum blob: N, the rate, 1024 real and 1024 imaginary parts of the DFT of a sine of the
// amplitude at the frequency (N samples), scaled as the module publishes it.
std::vector<uint8_t> spectrumBlob(int32_t inN, float inRate, double inFrequency, double inAmplitude) {
    std::vector<uint8_t> blob(AM_View_DataGraph::kSpectrumBytes, 0);
    std::memcpy(blob.data(), &inN, 4);
    std::memcpy(blob.data() + 4, &inRate, 4);
    std::vector<double> x(size_t(std::max(inN, 0)));
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = inAmplitude * std::sin(2 * kPi * inFrequency * double(n) / inRate);
    std::vector<double> cosines(x.size()), sines(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        cosines[n] = std::cos(2 * kPi * double(n) / inN);
        sines[n] = std::sin(2 * kPi * double(n) / inN);
    }
    for (int k = 0; k < 1024 && k <= inN / 2; ++k) {
        double re = 0, im = 0;
        for (size_t n = 0; n < x.size(); ++n) {
            const size_t turn = (size_t(k) * n) % x.size();
            re += x[n] * cosines[turn];
            im -= x[n] * sines[turn];
        }
        const float r = float(re), i = float(im);
        std::memcpy(blob.data() + 8 + 4 * k, &r, 4);
        std::memcpy(blob.data() + 8 + 4096 + 4 * k, &i, 4);
    }
    return blob;
}

std::vector<uint8_t> curveBlob(int32_t inCurves, int32_t inPoints, const std::vector<float> &inValues, size_t inSize) {
    std::vector<uint8_t> blob(inSize, 0);
    std::memcpy(blob.data(), &inCurves, 4);
    std::memcpy(blob.data() + 4, &inPoints, 4);
    std::memcpy(blob.data() + 8, inValues.data(), std::min(inValues.size() * 4, inSize - 8));
    return blob;
}

struct Graph {
    Editor editor;
    AM_View_DataGraph *graph;
    explicit Graph(AM_Rect inBounds = {0, 0, 256, 128}) { graph = editor.make<AM_View_DataGraph>(inBounds); }
    void bind(int inPort, const char *inKey) { graph->setPortParameter(inPort, editor.info("Graph", inKey)); }
    void publish(const char *inKey, const std::vector<uint8_t> &inBlob) {
        editor.vi.setParameter(editor.id("Graph", inKey), inBlob.data());
    }
    int peakColumn() const {
        const float *levels = graph->getColumnValues();
        const int columns = graph->getPointCount();
        return int(std::max_element(levels, levels + columns) - levels);
    }
};

TEST(DataGraph, LevelsAreDecibelsByTheFastLog2) {
    EXPECT_NEAR(AM_View_DataGraph::levelOf(1.0f), 0.0f, 1e-6);
    EXPECT_NEAR(AM_View_DataGraph::levelOf(0.5f), -6.0377364f, 1e-6);
    EXPECT_NEAR(AM_View_DataGraph::levelOf(0.25f), -2 * 6.0377364f, 1e-5);
    EXPECT_EQ(AM_View_DataGraph::levelOf(0.99e-5f), -120.0f);
    EXPECT_EQ(AM_View_DataGraph::levelOf(0.0f), -120.0f);
    EXPECT_EQ(AM_View_DataGraph::levelOf(NAN), -120.0f);
    // Between powers of two the approximation stays within a hundredth of an octave of log2.
    for (float a = 1e-4f; a < 4.0f; a *= 1.37f)
        EXPECT_NEAR(AM_View_DataGraph::fastLog2(a), std::log2(a), 0.01) << a;
}

// Columns cover 40 Hz to 20 kHz logarithmically: a sine at f peaks at width ln(f/40)/ln(500).
TEST(DataGraph, ASinePeaksAtItsColumnOnTheLogarithmicAxis) {
    const int32_t N = 2048;
    const float rate = 48000;
    for (const double wanted : {100.0, 1000.0, 10000.0}) {
        const double f = std::round(wanted * N / rate) * rate / N; // on a bin
        SCOPED_TRACE(f);
        Graph g;
        g.bind(AM_View_DataGraph::kSpectrumPort, "Bins");
        g.publish("Bins", spectrumBlob(N, rate, f, 1.0));
        g.graph->renderTrace();
        ASSERT_EQ(g.graph->getMode(), 1);
        ASSERT_EQ(g.graph->getPointCount(), 256);
        const double expected = 256 * std::log(f / 40) / std::log(500.0);
        EXPECT_NEAR(g.peakColumn(), expected, 1.0);
        // Amplitude 1 is 0 dB at the top edge of the trace.
        EXPECT_NEAR(g.graph->getColumnValues()[g.peakColumn()], 0.0f, 0.2f);
        const AM_Point &top = g.graph->getPoints()[g.peakColumn()];
        EXPECT_EQ(top.x, float(g.peakColumn()));
        EXPECT_NEAR(top.y, 0.0f, 0.6f);
    }
    // Half the amplitude is 6.04 dB down, 0.02 x height x 6.04 pixels lower.
    Graph g;
    g.bind(AM_View_DataGraph::kSpectrumPort, "Bins");
    g.publish("Bins", spectrumBlob(N, rate, 43.0 * rate / N, 0.5)); // on bin 43
    g.graph->renderTrace();
    EXPECT_NEAR(g.graph->getColumnValues()[g.peakColumn()], -6.0377f, 0.2f);
}

TEST(DataGraph, WhatIsBoundDecidesWhatShows) {
    // Spectrum bound, oscilloscope not: the spectrum shows through the trace context.
    Graph g;
    g.bind(AM_View_DataGraph::kSpectrumPort, "Bins");
    g.publish("Bins", spectrumBlob(2048, 48000, 1000, 1));
    g.graph->renderTrace();
    EXPECT_EQ(g.graph->getMode(), 1);
    ASSERT_NE(g.graph->getTraceContext(), nullptr);

    // Neither bound: background, border and curves only.
    Graph bare;
    bare.graph->setColour(bare.editor.colour("bg", 0x102030FF), 0);
    bare.graph->setColour(bare.editor.colour("border", 0xFFFFFFFF), 1);
    bare.graph->setColour(bare.editor.colour("value", 0x00FF00FF), 2);
    bare.graph->renderTrace();
    EXPECT_EQ(bare.graph->getMode(), 0);
    EXPECT_EQ(bare.graph->getTraceContext(), nullptr);
    RecordingContext context(256, 128);
    context.beginDraw();
    bare.graph->draw(&context);
    EXPECT_EQ(context.log.back(), "strokeRect 0.5 0.5 255 127");
    for (const std::string &line : context.log)
        EXPECT_EQ(line.find("drawLine"), std::string::npos) << line;
}

TEST(DataGraph, CurvesDrawPerColourSlotAndOnePointDrawsNothing) {
    Graph g({10, 20, 104, 54});
    g.bind(AM_View_DataGraph::kCurvesPort, "Curves");
    g.graph->setColour(g.editor.colour("value", 0x00FF00FF), 2);
    g.publish("Curves", curveBlob(2, 3, {0, 1, 0.5f, 1, 1, 1}, 128));
    RecordingContext context(200, 100);
    context.beginDraw();
    g.graph->draw(&context);
    // Inset by 2: x 12..112, y 22..72; the second curve has no colour.
    EXPECT_EQ(context.log, (std::vector<std::string>{"colour 0 1 0 1", "drawLine 12 72 62 22 1",
                                                     "drawLine 62 22 112 47 1"}));

    g.publish("Curves", curveBlob(1, 1, {0.5f}, 128));
    context.log.clear();
    g.graph->draw(&context);
    EXPECT_TRUE(context.log.empty());
}

struct CountingGraph : AM_View_DataGraph {
    using AM_View_DataGraph::AM_View_DataGraph;
    void invalidate() override {
        ++redraws;
        AM_View_DataGraph::invalidate();
    }
    int redraws = 0;
};

TEST(DataGraph, RedrawsEveryThirdTickAndRendersWhileDoUpdateIsSet) {
    Editor editor;
    auto *graph = editor.make<CountingGraph>({0, 0, 128, 128});
    std::vector<int> redrawn;
    for (int tick = 1; tick <= 9; ++tick) {
        graph->redraws = 0;
        graph->timerTick();
        if (graph->redraws)
            redrawn.push_back(tick);
    }
    EXPECT_EQ(redrawn, (std::vector<int>{2, 5, 8}));

    graph->setPortParameter(AM_View_DataGraph::kUpdatePort, editor.info("Graph", "Update"));
    graph->setPortParameter(AM_View_DataGraph::kSpectrumPort, editor.info("Graph", "Bins"));
    const std::vector<uint8_t> blob = spectrumBlob(2048, 48000, 440, 1);
    editor.vi.setParameter(editor.id("Graph", "Bins"), blob.data());
    graph->timerTick();
    EXPECT_EQ(graph->getTraceContext(), nullptr); // "DoUpdate" 0: nothing new
    editor.vi.engineSet(editor.id("Graph", "Update"), 1);
    graph->redraws = 0;
    graph->timerTick();
    ASSERT_NE(graph->getTraceContext(), nullptr);
    EXPECT_EQ(graph->getPointCount(), 128);
    EXPECT_GE(graph->redraws, 1);
}

// Blob headers, sizes, transform sizes and rates come from modules and hosts: each row is either
// clamped to what the blob holds or skipped, never read outside it (run under ASan and UBSan).
TEST(DataGraph, UnusableBlobsAreClampedOrSkipped) {
    struct Case {
        const char *name;
        int port;
        const char *key;
        std::vector<uint8_t> blob;
        float width;
        int points;      // trace points after a render (-1: not a trace)
        int lines;       // lines drawn by draw
    };
    std::vector<float> ten(50, 0.5f);
    const std::vector<uint8_t> sine = spectrumBlob(2048, 48000, 1000, 1);
    auto spectrum = [&](int32_t inN, float inRate) {
        std::vector<uint8_t> blob = sine;
        std::memcpy(blob.data(), &inN, 4);
        std::memcpy(blob.data() + 4, &inRate, 4);
        return blob;
    };
    std::vector<uint8_t> scope(512);
    for (size_t i = 0; i < scope.size(); ++i)
        scope[i] = uint8_t(i);
    const Case cases[] = {
        {"n 5 draws two curves", 0, "Curves", curveBlob(5, 10, ten, 128), 128, -1, 18},
        {"m 1 draws nothing", 0, "Curves", curveBlob(2, 1, ten, 128), 128, -1, 0},
        {"m -4 draws nothing", 0, "Curves", curveBlob(2, -4, ten, 128), 128, -1, 0},
        {"a short blob draws nothing", 0, "Curves", curveBlob(2, 20, ten, 128), 128, -1, 0},
        {"a huge m draws nothing", 0, "Curves", curveBlob(2, 0x40000000, ten, 128), 128, -1, 0},
        {"a 100-byte oscilloscope draws nothing", 1, "Short", std::vector<uint8_t>(100, 200), 128, 0, 0},
        {"a 512-byte oscilloscope draws 511 lines", 1, "Scope", scope, 128, 2, 511},
        {"width 1100 stretches 1024 columns", 3, "Bins", spectrum(2048, 48000), 1100, 1024, 0},
        {"N 0 renders nothing", 3, "Bins", spectrum(0, 48000), 128, 0, 0},
        {"N -8 renders nothing", 3, "Bins", spectrum(-8, 48000), 128, 0, 0},
        {"rate 0 renders nothing", 3, "Bins", spectrum(2048, 0), 128, 0, 0},
        {"rate NaN renders nothing", 3, "Bins", spectrum(2048, NAN), 128, 0, 0},
        {"N/rate 0.1 clamps the bins", 3, "Bins", spectrum(2048, 20480), 128, 128, 0},
        {"N/rate 1e-9 stays in bin 0", 3, "Bins", spectrum(48, 48e9f), 128, 128, 0},
        {"a huge N clamps to the last bin", 3, "Bins", spectrum(0x7fffffff, 48000), 128, 128, 0},
        {"a 64-byte spectrum renders nothing", 3, "SmallSp", std::vector<uint8_t>(64, 0x7f), 128, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Graph g({0, 0, c.width, 100});
        g.graph->setColour(g.editor.colour("value", 0x00FF00FF), 2);
        g.graph->setColour(g.editor.colour("value2", 0xFF0000FF), 3);
        g.bind(c.port, c.key);
        std::vector<uint8_t> blob = c.blob;
        blob.resize(size_t(g.editor.info("Graph", c.key)->maxValue), 0);
        g.publish(c.key, blob);
        if (c.points >= 0) {
            g.graph->renderTrace();
            EXPECT_EQ(g.graph->getPointCount(), c.points); // a ramp merges into one segment
            for (int i = 0; i < g.graph->getPointCount(); ++i) {
                ASSERT_TRUE(std::isfinite(g.graph->getPoints()[i].x));
                ASSERT_TRUE(std::isfinite(g.graph->getPoints()[i].y));
            }
            if (c.width > 1024) {
                EXPECT_NEAR(g.graph->getPoints()[1023].x, 1023 * 1100.0f / 1024, 1e-3);
            }
        }
        RecordingContext context(int(c.width), 100);
        context.beginDraw();
        g.graph->draw(&context);
        const auto lines = std::count_if(context.log.begin(), context.log.end(),
                                         [](const std::string &l) { return l.rfind("drawLine", 0) == 0; });
        EXPECT_EQ(lines, c.lines);
    }
}

// The blurred background is kept until its graphic, size or radius changes.
TEST(DataGraph, TheBlurredBackgroundIsComposedOnlyWhenItChanges) {
    Graph g({0, 0, 64, 48});
    g.graph->setGraphic(g.editor.graphic("bg", 32, 24, 0x8040C0FF), 0);
    g.bind(AM_View_DataGraph::kBlurPort, "Blur");
    g.bind(AM_View_DataGraph::kSpectrumPort, "Bins");
    g.publish("Bins", spectrumBlob(2048, 48000, 1000, 1));
    g.graph->renderTrace();
    SoftwareContext context(64, 48);
    context.beginDraw();
    g.editor.vi.engineSet(g.editor.id("Graph", "Blur"), 30);
    g.graph->draw(&context);
    g.graph->draw(&context);
    EXPECT_EQ(g.graph->getBlurRenders(), 1);
    std::vector<uint8_t> first(g.graph->getBackgroundContext()->getBuffer(),
                               g.graph->getBackgroundContext()->getBuffer() + 64 * 48 * 4);
    g.editor.vi.engineSet(g.editor.id("Graph", "Blur"), 50);
    g.graph->draw(&context);
    EXPECT_EQ(g.graph->getBlurRenders(), 2);
    g.editor.vi.engineSet(g.editor.id("Graph", "Blur"), 30);
    g.graph->draw(&context);
    EXPECT_EQ(g.graph->getBlurRenders(), 3);
    const uint8_t *again = g.graph->getBackgroundContext()->getBuffer();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), again));
    g.graph->geometry().resizeBy(0, 0, 10, 0, false);
    g.graph->draw(&context);
    EXPECT_EQ(g.graph->getBlurRenders(), 4);
}

} // namespace

} // namespace datagraphtest
