#pragma once
// A headless editor for the graphic control, the filter views and the lit bodies: the rig's
// manager (software offscreen contexts, recorded menus), a root pane and a pane that paints
// through its offscreen context, a target surface the size of the root, and a filler control that
// paints a rectangle of one colour. The panes are the rig's StubPane; the control tests run the
// same editor on the real pane (any pane type with useOffscreen).

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include "gui/views/AM_View_Filters.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace effectrig {

using namespace guirig;

template <class PaneType> struct BasicEffectEditor {
    explicit BasicEffectEditor(AM_Rect inPane = {0, 0, 120, 80}, AM_Rect inRoot = {0, 0, 200, 150})
        : target(static_cast<int>(inRoot.w), static_cast<int>(inRoot.h)) {
        registerStubControls();
        installViewEffectControls();
        AM_ViewControl::resetClassState();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new PaneType(viewMan.get(), inRoot);
        viewMan->addControl(root, nullptr);
        pane = new PaneType(viewMan.get(), inPane);
        pane->setName("Pane");
        root->addChildControl(pane, -1, false);
        pane->useOffscreen(true);
    }
    // A control made by the registry's factory under the type name, placed in the pane.
    template <class T> T *add(const char *inType, AM_Rect inBounds, AM_ViewControl *inParent = nullptr) {
        auto *control = dynamic_cast<T *>(viewMan->getRegistry().createControl(inType, &inBounds));
        (inParent ? inParent : pane)->addChildControl(control, -1, false);
        return control;
    }
    Filler *fill(AM_Rect inBounds, uint32_t inColour, AM_ViewControl *inParent = nullptr) {
        auto *control = new Filler(viewMan.get(), inBounds, inColour);
        (inParent ? inParent : pane)->addChildControl(control, -1, false);
        return control;
    }
    // Play mode (filters act only there), everything visible, then one paint of the whole root.
    void paint(bool inEditMode = false) {
        root->setVisible(true, -1, false);
        root->setEditMode(inEditMode);
        target.clear();
        target.beginDraw();
        root->paint(&target, root->geometry().getBounds(), true, false, false);
    }
    uint32_t pixel(int inX, int inY) const {
        uint8_t p[4];
        target.getPixel(p, inX, inY);
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    FakeViewInterface vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    PaneType *root = nullptr;
    PaneType *pane = nullptr;
    SoftwareContext target;
};
using EffectEditor = BasicEffectEditor<StubPane>;

// What the writer puts into a stream, as text.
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
// The control's property lines, and its whole script entry, as a GUI script stores them.
inline std::string propertyLines(AM_ViewControl &inControl) {
    return writtenText([&](FILE *inFile) { inControl.writeProperties(inFile); });
}
inline std::string controlLines(AM_ViewControl &inControl) {
    return writtenText([&](FILE *inFile) { inControl.writeControl(inFile); });
}

} // namespace effectrig
