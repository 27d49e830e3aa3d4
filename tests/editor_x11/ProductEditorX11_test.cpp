// The product's editors in real X windows (CTest starts Xvfb for this program), on the build's data
// folder beside the library: every edition's editor opened through effEditOpen, and every VST 3
// edition's view attached to a host window, reads back with XGetImage equal to the edition's
// headless golden (tests/fixtures/gui/product_editor_<edition>_1.png, made by the PNG tool's test
// in test_tools) within 2 steps a channel, once both have ticked as long as the tool lets an editor
// settle. Then an XTEST drag on each edition's master volume knob (found by name), which every
// edition binds to a parameter it publishes, changes the engine's value, and the host records it:
// the VST 2.4 host gets audioMasterBeginEdit, audioMasterAutomate and audioMasterEndEdit in that
// order; the VST 3 host gets beginEdit, performEdit and endEdit in that order, and hands the last
// performEdit to the processor in its next block.

#include "AM_VST3/Vst3ControllerRig.h"
#include "EditorX11Rig.h"

#include "support/GoldenImage.h"

#include "AM_Files/AM_DataFolder.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AM_VST3/TkaParameter.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "editor/AM_EditorSetup.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/AM_GuiMessages.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/Vst3PlugFrame.h"
#include "host/VstHost.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"

// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace producteditorx11test {

namespace fs = std::filesystem;
using namespace vst3test;
using namespace editorx11rig;

namespace {

// The master volume knob of every edition's shipped script.
constexpr const char *kMasterVolumeKnob = "MasterVolume";
// Ticks before the picture is read: as many as the PNG tool gives the editor to settle.
constexpr int kSettleTicks = 60;
// Where the host window sits on the screen.
constexpr int kHostX = 40, kHostY = 40;

bool shipsScript(const std::string &inEdition) {
    return fs::exists(fs::path(KESTREL_TEST_DATA_DIR) / "Scripts" / (inEdition + ".txt"));
}

// The host's side of the X server with one window at kHostX, kHostY that takes every edition's editor.
class ProductHost : public XHost {
  public:
    ProductHost() {
        if (display)
            window = openWindow(kHostX, kHostY, 1800, 1100);
    }
    // Pixels of the child window that differ from the golden by more than 2 in a colour channel
    // (-1: no image); the window must be the golden's size.
    int differingPixels(Window inChild, const PngPixels &inGolden, const std::string &inName) {
        Window rootWindow = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(display, inChild, &rootWindow, &x, &y, &width, &height, &border, &depth);
        EXPECT_EQ(int(width), inGolden.width);
        EXPECT_EQ(int(height), inGolden.height);
        return XHost::differingPixels(inChild, inGolden, 2, inName);
    }

    // A press at the window point, moves of inDy in steps, a release; inPump runs the editor
    // between the steps.
    void drag(int inX, int inY, int inDy, const std::function<void()> &inPump) {
        const int x = kHostX + inX, y = kHostY + inY;
        XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
        settle(inPump);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        settle(inPump);
        for (int step = 1; step <= 8; ++step) {
            XTestFakeMotionEvent(display, screen, x, y + inDy * step / 8, CurrentTime);
            settle(inPump);
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        settle(inPump);
    }
    void settle(const std::function<void()> &inPump, int inTicks = 3) {
        for (int i = 0; i < inTicks; ++i) {
            XSync(display, False);
            inPump();
        }
    }

    Window window = 0;
};

PngPixels golden(const std::string &inEdition) {
    PngPixels pixels;
    std::string error;
    const fs::path path = GoldenCheck::defaultGoldenFolder() / ("product_editor_" + inEdition + "_1.png");
    EXPECT_TRUE(readPngRGBA(path, pixels, &error))
        << error << " (the goldens come from test_tools' ProductEditorPng test)";
    return pixels;
}

AM_ViewControl *findNamed(AM_ViewControl *inFrom, const char *inName) {
    return inFrom ? dynamic_cast<AM_ViewControl *>(inFrom->findByName(inName)) : nullptr;
}

// The middle of a control in window pixels.
std::pair<int, int> middleOf(AM_ViewControl &inControl, float inScale) {
    const AM_Rect bounds = inControl.geometry().getBounds();
    return {int(std::lround((bounds.x + bounds.w / 2) * inScale)),
            int(std::lround((bounds.y + bounds.h / 2) * inScale))};
}

// Up for a value in the lower half of its range, else down: the drag always has room.
int dragDistance(AM_ViewControl &inKnob) {
    const float middle = (inKnob.ports().getMinValue(0) + inKnob.ports().getMaxValue(0)) / 2;
    return inKnob.getValue(0) < middle ? -60 : 60;
}

// The edition's library in the build folder: its name gives the edition, its folder the data.
void useLibrary(const std::string &inEdition) {
    AM_Platform::overrideModulePath(std::string(KESTREL_PLUGIN_DIR) + "/" + inEdition + ".so");
    AM_resetDataFolderSearch();
}

void setScaleOne(AM_AudioMan &ioAudioMan) {
    if (const ParamInfo *gScale = ioAudioMan.findParameter("PCore", "GScale"))
        ioAudioMan.setParameter(gScale->id, 0.0f, false);
}

class ProductEditorX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        setGuiTypesOverride(nullptr);
        AM_AGG_Context::resetFontsForTests();
    }
    void TearDown() override {
        AM_VST_base::setAudioManFactory(nullptr);
        AM_VST3_Controller::setViewFactory(nullptr);
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_AGG_Context::resetFontsForTests();
    }
};

// Each edition's VST 2.4 editor opened through effEditOpen in the host's window: its picture against
// the golden, or (inDrag) a drag on the master volume knob.
void vst2Editors(ProductHost &ioHost, const std::vector<std::string> &inEditions, bool inDrag) {
    for (const std::string &edition : inEditions) {
        SCOPED_TRACE(edition);
        const PngPixels expected = inDrag ? PngPixels{} : golden(edition);
        useLibrary(edition);
        std::string error;
        auto plugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
        ASSERT_NE(plugin, nullptr) << error;
        auto &effect = *static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(plugin->effect()));
        AM_AudioMan &audioMan = *effect.getAudioMan();
        setScaleOne(audioMan);
        ASSERT_TRUE(plugin->openEditor(ioHost.window));
        AM_VST_Editor &editor = *effect.getVSTEditor();
        const auto pump = [&] {
            editor.getWindowSystem()->pointerOnScreen(); // a round trip on the editor's connection
            plugin->idleEditor();
        };
        ioHost.settle(pump, kSettleTicks);
        if (expected.width > 0) {
            EXPECT_EQ(ioHost.differingPixels(Window(editor.getWindowSystem()->nativeId(editor.getWindow())),
                                             expected, "x11_vst2_" + edition),
                      0)
                << "pixels of the X window that differ from the golden";
        }

        if (inDrag) {
            AM_ViewControl *knob = findNamed(editor.getViewMan()->getRootPane(), kMasterVolumeKnob);
            ASSERT_NE(knob, nullptr) << "no control " << kMasterVolumeKnob << " in the editor";
            const ParamInfo *info = knob->getParamInfo(0);
            ASSERT_NE(info, nullptr) << kMasterVolumeKnob << " is bound to no parameter";
            ASSERT_TRUE(paramHasFlags(*info, ParamFlag::kAutomatable) && info->publishedId >= 0)
                << kMasterVolumeKnob << " is bound to " << info->shortName << ", which hosts cannot automate";
            const float before = audioMan.getParameter(info->id, false);
            const auto [x, y] = middleOf(*knob, 1.0f);
            plugin->clearHostCalls();
            ioHost.drag(x, y, dragDistance(*knob), pump);
            const float after = audioMan.getParameter(info->id, false);
            EXPECT_NE(after, before) << "the drag reached the engine";
            EXPECT_NEAR(after, knob->getValue(0), 1e-3f * (info->maxValue - info->minValue));
            // Begin, automate (one or more), end, in that order and once each, all for the master
            // volume's published index; no edit call for any other parameter.
            std::vector<int32_t> opcodes;
            int automated = 0, others = 0;
            for (const auto &call : plugin->hostCalls()) {
                const bool edit = call.opcode == vst2::HostOp::kBeginEdit ||
                                  call.opcode == vst2::HostOp::kEndEdit ||
                                  call.opcode == vst2::HostOp::kAutomate;
                if (!edit)
                    continue;
                if (call.index != info->publishedId) {
                    ++others;
                    continue;
                }
                automated += call.opcode == vst2::HostOp::kAutomate ? 1 : 0;
                if (call.opcode != vst2::HostOp::kAutomate || opcodes.empty() ||
                    opcodes.back() != call.opcode)
                    opcodes.push_back(call.opcode);
            }
            EXPECT_EQ(opcodes, (std::vector<int32_t>{vst2::HostOp::kBeginEdit, vst2::HostOp::kAutomate,
                                                     vst2::HostOp::kEndEdit}));
            EXPECT_GT(automated, 0);
            EXPECT_EQ(others, 0) << "edit calls for parameters the drag did not touch";
        }
        plugin->closeEditor();
        plugin.reset();
    }
}

// The host's component handler: every edit call in order.
class EditLog : public HostObject<IComponentHandler> {
  public:
    tresult beginEdit(ParamID inId) override {
        calls.push_back({"begin", inId, 0});
        return Result::kOk;
    }
    tresult performEdit(ParamID inId, ParamValue inValue) override {
        calls.push_back({"perform", inId, inValue});
        return Result::kOk;
    }
    tresult endEdit(ParamID inId) override {
        calls.push_back({"end", inId, 0});
        return Result::kOk;
    }
    tresult restartComponent(int32_t) override { return Result::kOk; }
    struct Call {
        std::string kind;
        ParamID id;
        ParamValue value;
    };
    std::vector<Call> calls;
};

AM_VST3_Processor *makeProcessor(PluginId inEdition) {
    FUnknown *made = nullptr;
    switch (inEdition) {
    case AM_Edition::kPipit:
        made = AM_VST3_Processor_QXT3::create();
        break;
    case AM_Edition::kKRev:
        made = AM_VST3_Processor_vrQ0::create();
        break;
    case AM_Edition::kKestrelize:
        made = AM_VST3_Processor_QXF2::create();
        break;
    default:
        made = AM_VST3_Processor_QXT2::create();
        break;
    }
    return static_cast<AM_VST3_Processor *>(static_cast<IAudioProcessor *>(made));
}

// One block through the processor with the host's parameter changes.
void runBlock(AM_VST3_Processor &ioProcessor, IParameterChanges *inChanges) {
    std::vector<float> left(256, 0.0f), right(256, 0.0f), outLeft(256, 0.0f), outRight(256, 0.0f);
    float *ins[2] = {left.data(), right.data()};
    float *outs[2] = {outLeft.data(), outRight.data()};
    AudioBusBuffers in{2, 0, {ins}};
    AudioBusBuffers out{2, 0, {outs}};
    ProcessData data{};
    data.symbolicSampleSize = SampleSize::k32;
    data.numSamples = 256;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = inChanges;
    ioProcessor.process(data);
}

// Each VST 3 edition's view attached to the host's window, beside its processor as a host joins
// them: its picture against the golden, or (inDrag) a drag on the master volume knob.
void vst3Views(ProductHost &ioHost, const std::vector<std::pair<std::string, PluginId>> &inEditions, bool inDrag) {
    AM_VST3_ViewInterface::install();
    for (const auto &[edition, code] : inEditions) {
        SCOPED_TRACE(edition);
        const PngPixels expected = inDrag ? PngPixels{} : golden(edition);
        // The bundle's module sits beside its data folder as the build's library does.
        useLibrary("Kestrel2");
        Ref<MessageMaker> context(new MessageMaker);
        EditLog handler;
        AM_VST3_Controller::setAudioManFactory(nullptr);
        AM_VST3_Controller *controller = makeController(code);
        ASSERT_EQ(controller->initialize(context.get()), Result::kOk);
        controller->setComponentHandler(&handler);
        AM_VST3_Processor::setAudioManFactory(nullptr);
        AM_VST3_Processor *processor = makeProcessor(code);
        ASSERT_EQ(processor->initialize(context.get()), Result::kOk);
        processor->connect(controller);
        controller->connect(processor);
        ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, 256, 48000.0};
        processor->setupProcessing(setup);
        processor->setActive(1); // the controller now shares the processor's audio manager
        AM_AudioMan &audioMan = *processor->getAudioMan();
        setScaleOne(audioMan);

        IPlugView *made = controller->createView("editor");
        ASSERT_NE(made, nullptr);
        auto *view = static_cast<AM_VST3_ViewInterface *>(static_cast<AM_VST3_EditorView *>(made));
        Ref<vsthost::Vst3PlugFrame> frame(new vsthost::Vst3PlugFrame);
        view->setFrame(frame.get());
        ASSERT_EQ(view->attached(reinterpret_cast<void *>(uintptr_t(ioHost.window)), "X11EmbedWindowID"),
                  Result::kOk);
        // The run loop's events, then its timer's call, as a host's loop makes them.
        const auto pump = [&] {
            view->getWindowSystem()->pointerOnScreen(); // a round trip on the view's connection
            frame->runFor(5);
            view->onTimer();
        };
        ioHost.settle(pump, kSettleTicks);
        if (expected.width > 0) {
            EXPECT_EQ(ioHost.differingPixels(Window(view->getWindowSystem()->nativeId(view->getWindow())),
                                             expected, "x11_vst3_" + edition),
                      0)
                << "pixels of the X window that differ from the golden";
        }

        if (inDrag) {
            AM_ViewControl *knob = findNamed(view->getGuiManager()->getRootPane(), kMasterVolumeKnob);
            ASSERT_NE(knob, nullptr) << "no control " << kMasterVolumeKnob << " in the editor";
            const ParamInfo *info = knob->getParamInfo(0);
            ASSERT_NE(info, nullptr) << kMasterVolumeKnob << " is bound to no parameter";
            ASSERT_TRUE(paramHasFlags(*info, ParamFlag::kAutomatable) && info->publishedId >= 0)
                << kMasterVolumeKnob << " is bound to " << info->shortName << ", which hosts cannot automate";
            const ParamID hostId = TkaParameter::hostIdOf(*info);
            EXPECT_EQ(hostId, ParamID(info->publishedId));
            const float before = audioMan.getParameter(info->id, false);
            const auto [x, y] = middleOf(*knob, 1.0f);
            handler.calls.clear();
            ioHost.drag(x, y, dragDistance(*knob), pump);
            // The edits go to the host, not to the engine; the host brings the last one to the
            // processor in its next block, as a host plays back what it records.
            // The host sees begin, perform (one or more), end, in that order and once each.
            Changes changes;
            int performed = 0;
            std::vector<std::string> kinds;
            for (const auto &call : handler.calls) {
                EXPECT_EQ(call.id, hostId) << call.kind << " for a parameter the drag did not touch";
                if (call.id != hostId)
                    continue;
                if (call.kind != "perform" || kinds.empty() || kinds.back() != call.kind)
                    kinds.push_back(call.kind);
                if (call.kind == "perform") {
                    ++performed;
                    changes.queues.clear();
                    changes.add(hostId, {{0, call.value}});
                }
            }
            EXPECT_EQ(kinds, (std::vector<std::string>{"begin", "perform", "end"}));
            EXPECT_GT(performed, 0) << "the host recorded the knob's edits";
            EXPECT_EQ(audioMan.getParameter(info->id, false), before) << "no edit bypassed the host";
            runBlock(*processor, &changes);
            const float after = audioMan.getParameter(info->id, false);
            EXPECT_NE(after, before) << "the drag reached the engine through the host";
            EXPECT_NEAR(after, knob->getValue(0), 1e-3f * (info->maxValue - info->minValue));
        }
        EXPECT_EQ(view->removed(), Result::kOk);
        view->release();
        processor->setActive(0);
        processor->disconnect(controller);
        controller->disconnect(processor);
        processor->terminate();
        static_cast<IAudioProcessor *>(processor)->release();
        controller->terminate();
        static_cast<IEditController *>(controller)->release();
    }
}

TEST_F(ProductEditorX11, EveryEditionsVst2EditorShowsItsGolden) {
    if (const char *reason = skipReason())
        GTEST_SKIP() << reason;
    ProductHost host;
    ASSERT_NE(host.display, nullptr);
    vst2Editors(host, {"Kestrel2", "Pipit", "Kestrelize", "KRev", "KestrelVX"}, false);
}

TEST_F(ProductEditorX11, EveryVst3EditionsViewShowsItsGolden) {
    if (const char *reason = skipReason())
        GTEST_SKIP() << reason;
    ProductHost host;
    ASSERT_NE(host.display, nullptr);
    vst3Views(host,
              {{"Kestrel2", AM_Edition::kKestrel2},
               {"Pipit", AM_Edition::kPipit},
               {"Kestrelize", AM_Edition::kKestrelize},
               {"KRev", AM_Edition::kKRev}},
              false);
}

// Each edition's master volume knob in its shipped design.
TEST_F(ProductEditorX11, ADragOnTheMasterVolumeKnobReachesTheEngineAndTheVst2Host) {
    if (const char *reason = skipReason())
        GTEST_SKIP() << reason;
    std::vector<std::string> editions;
    for (const char *edition : {"Kestrel2", "Pipit", "Kestrelize", "KRev", "KestrelVX"})
        if (shipsScript(edition))
            editions.emplace_back(edition);
    if (editions.empty())
        GTEST_SKIP() << "no shipped script";
    ProductHost host;
    ASSERT_NE(host.display, nullptr);
    vst2Editors(host, editions, true);
}

TEST_F(ProductEditorX11, ADragOnTheMasterVolumeKnobReachesTheVst3HostAndThroughItTheEngine) {
    if (const char *reason = skipReason())
        GTEST_SKIP() << reason;
    std::vector<std::pair<std::string, PluginId>> editions;
    for (const auto &[edition, code] :
         {std::pair{"Kestrel2", AM_Edition::kKestrel2}, std::pair{"Pipit", AM_Edition::kPipit},
          std::pair{"Kestrelize", AM_Edition::kKestrelize}, std::pair{"KRev", AM_Edition::kKRev}})
        if (shipsScript(edition))
            editions.emplace_back(edition, code);
    if (editions.empty())
        GTEST_SKIP() << "no shipped script";
    ProductHost host;
    ASSERT_NE(host.display, nullptr);
    vst3Views(host, editions, true);
}

} // namespace

} // namespace producteditorx11test
