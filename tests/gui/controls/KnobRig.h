#pragma once
// A headless editor for the label, knob and recording knob: the real controls registered, a view
// manager that records MIDI learn, page choices and menus, a view interface with list parameters
// whose value texts the test chooses, spy graphics that record where they were drawn.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_UndoObject.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_Rec_Knob.h"
#include "gui/controls/RegisterControls.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace knobrig {

constexpr uint32_t kShift = 1, kContext = 2, kControlKey = 4, kAlt = 8;

// Records what the controls ask of the manager besides menus.
class KnobViewMan : public guirig::HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    bool isKeyControlEnabled() const override { return keyControl; }
    void midiLearn(int32_t inId) override { learned.push_back(inId); }
    void midiUnLearn(int32_t inId) override { unlearned.push_back(inId); }
    void selectPage(const char *inName) override {
        pages.push_back(inName ? inName : "");
        AM_ViewMan::selectPage(inName);
    }
    bool runPopupMenu(int inOpenAt) override {
        openedAt.push_back(inOpenAt);
        return HeadlessViewMan::runPopupMenu(inOpenAt);
    }
    bool keyControl = false;
    std::vector<int32_t> learned, unlearned;
    std::vector<std::string> pages;
    std::vector<int> openedAt;
};

// The fake's rows plus lists whose value texts a test sets ("Src": 0..4; "Long": 0..209), a float
// row of 0..20 and a row of step parameters with the recording flag.
class KnobViewInterface : public guirig::FakeViewInterface {
  public:
    KnobViewInterface() : FakeViewInterface(rows()) {}
    static std::vector<Row> rows() {
        std::vector<Row> all = defaultRows();
        all.push_back({"Mod1", "Menu", "Mod1 Source", k_int, 0, 4, 0, 0x10});
        all.push_back({"Mod1", "Long", "Mod1 Long", k_int, 0, 209, 0, 0x10});
        all.push_back({"Mod1", "Wide", "Mod1 Wide", k_float, 0, 100, 0, 0x4});
        all.push_back({"Mod1", "Cut", "Cutoff", k_float, 0, 100, 50, 0x4});
        all.push_back({"Mod1", "Twenty", "Mod1 Twenty", k_float, 0, 20, 0, 0x4});
        all.push_back({"Mod1", "Fine", "Mod1 Fine", k_float, 0, 10, 0, 0x4 | 0x1});
        all.push_back({"Mod1", "Coarse", "Mod1 Coarse", k_float, 0, 10, 0, 0x4});
        all.push_back({"Mod1", "Step", "Mod1 Step", k_meter, 0, 7, 0, 0});
        all.push_back({"Mod1", "Text", "Mod1 Text", paramType(k_complex, k_layoutText), 0, 64, 0, 0});
        all.push_back({"Mod1", "Short", "Mod1 Short", paramType(k_complex, k_layoutText), 0, 16, 0, 0});
        return all;
    }
    // Texts by parameter id; the rest as the fake formats them.
    void getParameterText(int inIndex, const void *inValue, char *outText) override {
        const auto found = texts.find(inIndex);
        const float value = inValue ? *static_cast<const float *>(inValue) : 0.0f;
        if (found != texts.end() && value >= 0 && value < static_cast<float>(found->second.size())) {
            AM_STD::copyCut(outText, kParameterTextSize, found->second[static_cast<size_t>(value)].c_str());
            return;
        }
        FakeViewInterface::getParameterText(inIndex, inValue, outText);
    }
    std::map<int, std::vector<std::string>> texts;
};

// Records the rectangle of every draw besides value, angle and alpha.
class SpyGraphic : public StubGraphic {
  public:
    using StubGraphic::StubGraphic;
    void draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle, float inAlpha,
              const AM_Colour *inColour1, const AM_Colour *inColour2) override {
        rects.push_back(inRect);
        modes.push_back(inContext ? inContext->getBlendMode() : -1);
        StubGraphic::draw(inContext, inRect, inValue, inAngle, inAlpha, inColour1, inColour2);
    }
    std::vector<AM_Rect> rects;
    std::vector<int> modes;
};

// A root pane and root view in a headless manager with the real controls registered. The stubs
// come back afterwards, as the other tests of the program expect them.
struct KnobEditor {
    explicit KnobEditor(AM_View_Interface *inVi) : vi(inVi) {
        AM_ViewControl::resetClassState();
        guirig::restartInstanceNumbers({&kKnobType, &kLabelType, &kRecKnobType});
        registerControls();
        viewMan = std::make_unique<KnobViewMan>(vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        rootView = new guirig::StubRootView(viewMan.get(), AM_Rect{0, 0, 600, 400});
        root->addChildControl(rootView, -1, false);
        viewMan->setRootView(rootView);
    }
    ~KnobEditor() {
        viewMan.reset();
        AM_ControlRegistry::clearInstalledFactories();
        AM_ControlRegistry::clearInstalledGraphicFactories();
        guirig::registerStubControls();
    }
    template <class T> T *add(AM_Rect inBounds, AM_ViewControl *inParent = nullptr) {
        auto *control = new T(viewMan.get(), inBounds);
        (inParent ? inParent : rootView)->addChildControl(control, -1, false);
        return control;
    }
    // A label child as the GUI editor places it.
    AM_View_Label *labelOn(AM_ViewControl *inControl) {
        inControl->addLabel(0x1700);
        return dynamic_cast<AM_View_Label *>(inControl->firstChildControl());
    }
    const ParamInfo *param(const char *inModule, const char *inKey) {
        return vi->findParameter(inModule, inKey);
    }
    void play() { root->setEditMode(false); }
    int undoSteps() const {
        int count = 0;
        for (AM_UndoObject *g = viewMan->getUndo().getList(); g; g = g->nextRecord())
            ++count;
        return count;
    }
    // Presses, drags by the offsets (upwards positive) and releases through the manager.
    void drag(float inX, float inY, const std::vector<float> &inUp, uint32_t inModifiers = 0) {
        viewMan->handleMouseDown(inX, inY, inModifiers);
        for (const float up : inUp)
            viewMan->getInput().handleMouseMove(inX, inY - up, inModifiers, 0);
        viewMan->getInput().handleMouseUp(inX, inY - (inUp.empty() ? 0 : inUp.back()), inModifiers, 0);
    }

    AM_View_Interface *vi;
    std::unique_ptr<KnobViewMan> viewMan;
    guirig::StubPane *root = nullptr;
    guirig::StubRootView *rootView = nullptr;
};

} // namespace knobrig
