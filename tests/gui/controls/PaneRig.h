#pragma once
// Helpers of the frame tests (panes, surfaces, the root view, the GUI switch, the hot spot): a
// headless editor whose registry makes the real controls of this folder, a root pane of the given
// size, spy controls that count their draws and note the context they were painted into, and the
// script text a control writes.

#include "gui/AM_Colour.h"
#include "gui/controls/AM_RootView.h"
#include "gui/controls/AM_View_GSwitch.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/RegisterControls.h"
#include "gui/draw/AM_Context.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace panerig {

using namespace guirig;

// Puts the rig's doubles back for the other tests of the program (the hooks are process-wide).
inline void restoreStubFactories() {
    AM_ControlRegistry::clearInstalledGraphicFactories();
    for (const char *type : {"CollPane", "RoundedPane", "Surface", "GSwitch", "Hotspot"})
        AM_ControlRegistry::installControlFactory(type, nullptr, 0);
    registerStubControls();
}

// Fills its bounds with a colour word, counting its draws and noting the contexts.
class Spy : public AM_ViewControl {
  public:
    Spy(AM_ViewMan *inViewMan, const AM_Rect &inBounds, uint32_t inColour, int32_t inFlags = 0)
        : AM_ViewControl(inViewMan, inBounds), colour(inColour) {
        setup(inFlags, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void draw(AM_Context *inContext) override {
        ++draws;
        contexts.push_back(inContext);
        if (colour) {
            inContext->setColourPacked(colour);
            inContext->fillRectBlended(myGeometry.getBounds());
        }
    }
    const char *getTypeName() const override { return "Knob"; }
    uint32_t colour;
    int draws = 0;
    std::vector<AM_Context *> contexts;
};

struct PaneEditor {
    explicit PaneEditor(AM_Rect inRoot = {0, 0, 400, 300}, AM_View_Interface *inVi = nullptr) {
        registerStubControls();
        registerControls();
        // The rig's knob, display and label stay, whatever registerControls installs under their names.
        AM_ControlRegistry::installControlFactory("Knob", &StubKnob::make, sizeof(StubKnob));
        AM_ControlRegistry::installControlFactory("Display", &StubDisplay::make, sizeof(StubDisplay));
        AM_ControlRegistry::installControlFactory("Label", &StubLabel::make, sizeof(StubLabel));
        AM_ViewControl::resetClassState();
        viewMan = std::make_unique<HeadlessViewMan>(inVi ? inVi : &vi);
        viewMan->getRegistry().registerControlTypes();
        root = new AM_View_Pane(viewMan.get(), inRoot);
        root->setName("rootPane");
        viewMan->addControl(root, nullptr);
    }
    ~PaneEditor() {
        viewMan.reset();
        restoreStubFactories();
    }
    template <class T = AM_ViewControl> T *add(const char *inType, AM_Rect inBounds, AM_ViewControl *inParent = nullptr) {
        auto *control = dynamic_cast<T *>(viewMan->getRegistry().createControl(inType, &inBounds));
        (inParent ? inParent : root)->addChildControl(control, -1, false);
        return control;
    }
    Spy *spy(AM_Rect inBounds, AM_ViewControl *inParent, uint32_t inColour = 0, int32_t inFlags = 0) {
        auto *control = new Spy(viewMan.get(), inBounds, inColour, inFlags);
        inParent->addChildControl(control, -1, false);
        return control;
    }
    AM_Colour *colour(const char *inName, uint32_t inWord) {
        auto *made = new AM_Colour(viewMan.get(), inName, inWord);
        viewMan->getRegistry().addColour(made);
        return made;
    }
    // Play mode, everything visible, one paint of the whole root into the target.
    void paint(AM_Context &ioTarget, bool inEditMode = false) {
        root->setVisible(true, -1, false);
        root->setEditMode(inEditMode);
        ioTarget.beginDraw();
        root->paint(&ioTarget, root->geometry().getBounds(), true, false, false);
    }

    FakeViewInterface vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    AM_View_Pane *root = nullptr;
};

template <class Writer> std::string writtenText(Writer inWrite) {
    char *text = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&text, &size);
    inWrite(file);
    std::fclose(file);
    std::string result(text, size);
    std::free(text);
    return result;
}
inline std::string scriptLines(AM_ViewControl &inControl) {
    return writtenText([&](FILE *inFile) {
        inControl.writeControl(inFile);
        inControl.writeProperties(inFile);
    });
}

// The pixel word of a surface (R in the low byte).
inline uint32_t pixelAt(const AM_Context &inContext, int inX, int inY) {
    uint8_t p[4];
    inContext.getPixel(p, inX, inY);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace panerig
