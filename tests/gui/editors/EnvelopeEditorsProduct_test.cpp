// The editors against the engine: an envelope edited here plays, on the module bench, the curve the
// editor draws; and envelope and step rows edited through the product's view interface come back
// byte for byte from a second instance loaded with the first one's state.

#include "gui/editors/EditorRig.h"

#include "platform/FloatingPointMode.h"
#include "product/ProductRig.h"
#include "support/ModuleBench.h"
#include "support/ProductViewInterface.h"
#include "voices/modulators/AM_MultiStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace envelopeeditorsproducttest {

using namespace editorrig;

namespace {

// The envelope module alone in a voice circuit at 44.1 kHz, quarters at 120 BPM (half a second per
// unit); its control row recorded block by block.
struct ModuleRig {
    ScopedFlushDenormals flush;
    bench::VoiceCircuit *voices = new bench::VoiceCircuit(1, 2);
    bench::ModuleBench rig{2, voices};
    AM_MultiStage *mseg = new AM_MultiStage(nullptr, "MSEG1: MSEG1");
    std::vector<float> out;

    ModuleRig() {
        voices->addAudioChild(mseg);
        rig.prepare(44100.0f);
        rig.useAllSources();
    }
    bool setEnv(const MultiStageEnv &inEnv) {
        return rig.setComplex(rig.paramIndex(mseg, "Env"), &inEnv, sizeof inEnv);
    }
    void run(double inUnits) {
        rig.voiceEvent(0, VoiceEvent::kStart, 1.0f);
        const int blocks = int(std::ceil(inUnits * 0.5 * 44100.0 / kBlockSamples)) + 1;
        for (int b = 0; b < blocks; ++b) {
            rig.runBlock();
            const float *values = rig.controlRow(mseg->getFirstModSlot());
            out.insert(out.end(), values, values + kControlValuesPerBlock);
        }
    }
    // Each chunk's last value is the curve at the chunk's end: 16 samples, 2 units a second.
    static double chunkUnits() { return 16.0 / 44100.0 * 2.0; }
    float chunkEnd(size_t inChunk) const { return out.at(4 * inChunk + 3); }
};

// The editor's curve of the segment starting at point i at a time, x(t) inverted by bisection.
double editorCurveAt(const MultiStageEnv &inEnv, int inSegment, double inTime) {
    SegmentCurve c;
    computeSegmentCurve(&inEnv.points[inSegment], &inEnv.points[inSegment + 1], &c);
    auto x = [&c](double t) { return ((c.ax * t + c.bx) * t + c.cx) * t + c.x0; };
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (x(mid) < inTime ? lo : hi) = mid;
    }
    const double t = 0.5 * (lo + hi);
    return ((c.ay * t + c.by) * t + c.cy) * t + c.y0;
}

} // namespace

TEST(EnvelopeEditor, TheEnvelopeDrawnIsTheEnvelopeHeard) {
    Editor e;
    auto *ms = e.add<AM_View_MultiStage>({0, 0, 400, 160});
    ms->setPortParameter(0, e.param("MSEG1", "Env"));
    // Start: five points two units apart, held at the end; then edit it with the mouse.
    MultiStageEnv start = envelopeWith(5, 5, 5, 0);
    const float values[6] = {0.0f, 0.8f, 0.3f, 0.6f, 0.4f, 0.5f};
    for (int k = 0; k < MultiStageEnv::kPoints; ++k)
        start.points[k] = {2.0f * float(std::min(k, 5)), values[std::min(k, 5)], 0.0f, 0.0f};
    e.vi.setParameter(e.id("MSEG1", "Env"), &start);
    auto screen = [ms](int inPoint) {
        const StagePoint &p = ms->envelope(0).points[inPoint];
        return AM_Point{ms->timeToX(p.time), ms->valueToY(p.value)};
    };
    auto curve = [ms](int inSegment, float t) {
        const MultiStageEnv &env = ms->envelope(0);
        const StagePoint a{ms->timeToX(env.points[inSegment].time), ms->valueToY(env.points[inSegment].value),
                           env.points[inSegment].sCurve, env.points[inSegment].curve};
        const StagePoint b{ms->timeToX(env.points[inSegment + 1].time),
                           ms->valueToY(env.points[inSegment + 1].value), 0, 0};
        SegmentCurve c;
        computeSegmentCurve(&a, &b, &c);
        return AM_Point{((c.ax * t + c.bx) * t + c.cx) * t + c.x0, ((c.ay * t + c.by) * t + c.cy) * t + c.y0};
    };
    auto drag = [ms](AM_Point inFrom, float inDx, float inDy) {
        ASSERT_TRUE(ms->mouseDown(inFrom.x, inFrom.y, 0));
        ms->mouseDrag(inFrom.x + inDx, inFrom.y + inDy, 0);
        ms->mouseUp(inFrom.x + inDx, inFrom.y + inDy, 0);
    };
    drag(screen(2), 9, 12);        // move point 2 (mode 0)
    drag(curve(0, 0.5f), 0, -20);  // bend the first segment up
    drag(curve(1, 0.5f), 15, 0);   // an S-bend on the second
    drag(curve(3, 0.5f), -12, 10); // both on the fourth: the larger one decides
    drag(curve(4, 0.5f), 0, 30);   // the last one bends down
    MultiStageEnv played;
    std::memcpy(&played, e.vi.blockOf(e.id("MSEG1", "Env")).data(), sizeof played);
    ASSERT_EQ(std::memcmp(&played, &ms->envelope(0), sizeof played), 0);

    ModuleRig module;
    ASSERT_TRUE(module.setEnv(played));
    module.run(played.points[5].time + 1.0);
    for (int s = 0; s < 5; ++s) {
        const double mid = 0.5 * (played.points[s].time + played.points[s + 1].time);
        const auto chunk = size_t(std::lround(mid / ModuleRig::chunkUnits()) - 1);
        const double time = double(chunk + 1) * ModuleRig::chunkUnits();
        EXPECT_NEAR(module.chunkEnd(chunk), editorCurveAt(played, s, time), 1e-3)
            << "segment " << s << " sCurve " << played.points[s].sCurve << " bend " << played.points[s].curve;
    }
}

// ---- The product's own view interface ----------------------------------------------------------

namespace {
struct ProductEditor {
    std::unique_ptr<Kestrel_AudioMan> audioMan = productrig::makeEdition(productrig::code("QXT2"), 44100.0);
    guirig::ProductViewInterface vi{*audioMan};
    std::unique_ptr<HeadlessViewMan> viewMan;
    guirig::StubPane *root = nullptr;

    ProductEditor() {
        guirig::registerStubControls();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 800, 600});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    template <class Control> Control *add(const AM_Rect &inBounds) {
        auto *control = new Control(viewMan.get(), inBounds);
        root->addChildControl(control, -1, false);
        control->setEditMode(false);
        control->setVisible(true, -1, false);
        return control;
    }
    std::vector<char> bytes(const char *inModule, const char *inKey) {
        const ParamInfo *info = vi.findParameter(inModule, inKey);
        if (!info)
            return {};
        const auto *data = static_cast<const char *>(vi.getParameterValue(info->id));
        return data ? std::vector<char>(data, data + int(info->maxValue)) : std::vector<char>{};
    }
};
} // namespace

TEST(EnvelopeEditors, EditsThroughTheViewInterfaceComeBackFromASecondInstance) {
    ProductEditor first;
    auto *ms = first.add<AM_View_MultiStage>({0, 0, 300, 140});
    auto *lfo = first.add<AM_View_GenericStep>({0, 200, 132, 68});
    auto *mapper = first.add<AM_View_GenericStep>({200, 200, 132, 68});
    ms->setPortParameter(0, first.vi.findParameter("MSEG1", "Env"));
    lfo->setPortParameter(AM_View_GenericStep::kSteps, first.vi.findParameter("LFO1", "Stps"));
    lfo->setPortParameter(AM_View_GenericStep::kNumSteps, first.vi.findParameter("LFO1", "Nstp"));
    mapper->setPortParameter(AM_View_GenericStep::kSteps, first.vi.findParameter("MMap1", "Stps"));
    mapper->setPortParameter(AM_View_GenericStep::kNumSteps, first.vi.findParameter("MMap1", "Num"));
    ASSERT_TRUE(first.vi.findParameter("MSEG1", "Env") && first.vi.findParameter("LFO1", "Stps") &&
                first.vi.findParameter("MMap1", "Stps"));
    ASSERT_EQ(mapper->activeSteps(), 128);

    // The envelope: a point inserted, one moved, a bend, the loop end moved by its menu.
    const AM_Rect plot = ms->plotRect();
    ms->mouseDown(ms->timeToX(1.5f), ms->valueToY(0.9f), 8);
    const StagePoint &p1 = ms->envelope(0).points[1];
    const float x1 = ms->timeToX(p1.time), y1 = ms->valueToY(p1.value);
    ASSERT_TRUE(ms->mouseDown(x1, y1, 0));
    ms->mouseDrag(x1 + 6, y1 + 20, 0);
    ms->mouseUp(x1 + 6, y1 + 20, 0);
    first.viewMan->choices = {"upside down"};
    ms->mouseDown(plot.x + plot.w - 4, plot.y + 2, 2);
    // The steps: a stroke on the LFO, a stroke and "soften" on the mapper.
    const AM_Rect lfoPlot = lfo->plotRect(), mapPlot = mapper->plotRect();
    ASSERT_TRUE(lfo->mouseDown(lfoPlot.x + 20, lfoPlot.y + 5, 0));
    lfo->mouseDrag(lfoPlot.x + 90, lfoPlot.y + 50, 0);
    lfo->mouseUp(lfoPlot.x + 90, lfoPlot.y + 50, 0);
    ASSERT_TRUE(mapper->mouseDown(mapPlot.x + 3, mapPlot.y + 50, 0));
    mapper->mouseDrag(mapPlot.x + 110, mapPlot.y + 3, 0);
    mapper->mouseUp(mapPlot.x + 110, mapPlot.y + 3, 0);
    first.viewMan->choices = {"soften"};
    mapper->mouseDown(mapPlot.x + 10, mapPlot.y + 10, 2);

    // What the editors hold is what the engine holds.
    const std::vector<char> env = first.bytes("MSEG1", "Env"), steps = first.bytes("LFO1", "Stps"),
                            map = first.bytes("MMap1", "Stps");
    ASSERT_EQ(env.size(), 560u);
    EXPECT_EQ(std::memcmp(env.data(), &ms->envelope(0), 560), 0);
    EXPECT_EQ(std::memcmp(steps.data(), lfo->values(), 128), 0);
    EXPECT_EQ(std::memcmp(map.data(), mapper->values(), 512), 0);

    const std::string state = productrig::stateOf(*first.audioMan);
    ASSERT_FALSE(state.empty());
    ProductEditor second;
    second.audioMan->setState(state.c_str(), int(state.size()) + 1, 0);
    EXPECT_EQ(second.bytes("MSEG1", "Env"), env);
    EXPECT_EQ(second.bytes("LFO1", "Stps"), steps);
    EXPECT_EQ(second.bytes("MMap1", "Stps"), map);
}

} // namespace envelopeeditorsproducttest
