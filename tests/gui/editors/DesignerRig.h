#pragma once
// The GUI designer on the headless rig: a view manager with the rig's stub knob, label and pane, a
// root pane, and helpers that place the designer's fields, colour views and shape lab, count what
// reaches a target (message 87, redraws) and pick menu items. DesignerScript loads a designer
// fixture script through the real reader (the real frame, label and knobs, the property knob of the
// script rig as "Knob").

#include "gui/AM_Colour.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_Shape.h"
#include "gui/controls/RegisterControls.h"
#include "gui/editors/AM_View_ColourView.h"
#include "gui/editors/AM_View_EditMenus.h"
#include "gui/editors/AM_View_ShapeView.h"
#include "gui/editors/RegisterEditors.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/ScriptRig.h"
#include "support/SoftwareContext.h"
#include "support/TempFolder.h"

#include <memory>
#include <string>
#include <vector>

namespace designerrig {

using guirig::FakeViewInterface;
using guirig::HeadlessViewMan;

// A stub knob that counts message 87 and redraw requests.
class Target : public guirig::StubKnob {
  public:
    using StubKnob::StubKnob;
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        if (inMessage == AM_Message_PropertyEdited)
            ++edits;
        StubKnob::receive(inSender, inMessage, inValue, inData);
    }
    void invalidate() override {
        ++redraws;
        StubKnob::invalidate();
    }
    int edits = 0;
    int redraws = 0;
};

// A shape with a chosen number of colour slots and properties that records property steps.
class CountedShape : public AM_Shape {
  public:
    CountedShape(AM_ViewMan *inViewMan, int inColours, int inProperties)
        : AM_Shape(inViewMan, 0), myColourCount(inColours), myPropertyCount(inProperties) {}
    int getColourCount() const override { return myColourCount; }
    int getPropertyCount() override { return myPropertyCount; }
    const char *getPropertyName(int inIndex) override { return inIndex < myPropertyCount ? "p" : "none"; }
    void setPropertyValue(int inIndex, float inDelta) override { steps.push_back({inIndex, inDelta}); }
    void draw(AM_Context *, const AM_Rect &inRect, float inValue, float, float, const AM_Colour *,
              const AM_Colour *) override {
        draws.push_back({inRect, inValue});
    }
    struct Step {
        int index;
        float delta;
    };
    struct Draw {
        AM_Rect rect;
        float value;
    };
    std::vector<Step> steps;
    std::vector<Draw> draws;

  private:
    int myColourCount;
    int myPropertyCount;
};

// A headless editor with a root pane of 800 x 800, the registry and its built-in colours.
struct Bench {
    Bench() {
        guirig::registerStubControls();
        registerEditors();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 800, 800});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    template <class Control> Control *add(const AM_Rect &inBounds, AM_ViewControl *inParent = nullptr) {
        auto *control = new Control(viewMan.get(), inBounds);
        (inParent ? inParent : root)->addChildControl(control, -1, false);
        control->setEditMode(false);
        control->setVisible(true, -1, false);
        return control;
    }
    // A field with a label child (the label shows what the field is bound to).
    AM_View_EditMenus *field(const AM_Rect &inBounds, AM_ViewControl *inParent = nullptr) {
        auto *box = add<AM_View_EditMenus>(inBounds, inParent);
        label = new guirig::StubLabel(viewMan.get(), {inBounds.x, inBounds.y + inBounds.h, 60, 10});
        box->addChildControl(label, -1, false);
        return box;
    }
    AM_Colour *colour(const char *inName, uint32_t inWord) {
        auto *made = new AM_Colour(viewMan.get(), inName, inWord);
        viewMan->getRegistry().addColour(made);
        return made;
    }
    AM_Colour *gradient(const char *inName, uint32_t inWord, const std::vector<uint32_t> &inElements) {
        AM_Colour *made = colour(inName, inWord);
        for (size_t i = 0; i < inElements.size(); ++i) {
            auto *element = new AM_Colour(
                viewMan.get(), (std::string(inName) + "_" + std::to_string(i)).c_str(), inElements[i]);
            element->setElement(true);
            element->setLocation(float(i + 1) / float(inElements.size()));
            made->addChild(element);
        }
        return made;
    }
    // Menus opened since the test began, and whether one held the text.
    bool menuHas(size_t inMenu, const std::string &inText) const {
        if (inMenu >= viewMan->menus.size())
            return false;
        for (const std::string &text : viewMan->menus[inMenu])
            if (text == inText)
                return true;
        return false;
    }

    FakeViewInterface vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    guirig::StubPane *root = nullptr;
    guirig::StubLabel *label = nullptr;
};

// The designer's fixture: a target knob with a colour, the inspector's rows (a colour field with its
// label and colour view, the name row, a property row), the colour editor pane (a main editor and
// the template channel field) and the shape lab with its first colour view. Editable.
inline const char kDesignerFixture[] =
    "COLOUR name='Face' rgba='304050ff'\n"
    "COLOUR name='Edge' rgba='c0d0e0ff'\n"
    "CONTROL type='Knob' name='Target' bounds='10 10 28 28' parent='root'\n"
    "PROPERTY control='Target' name='colours' id='0' value='Face'\n"
    "CONTROL type='Pane' name='*i*CtrlColours' bounds='400 0 200 40' parent='root'\n"
    "CONTROL type='EditMenus' name='*i*CtrlColour0' bounds='0 0 100 12' parent='*i*CtrlColours'\n"
    "CONTROL type='ColourView' name='*i*Ctrl_Co1' bounds='110 0 12 12' parent='*i*CtrlColours'\n"
    "CONTROL type='Pane' name='*i*CtrlProps' bounds='400 60 200 60' parent='root'\n"
    "CONTROL type='EditMenus' name='*i*CtrlName' bounds='0 0 100 12' parent='*i*CtrlProps'\n"
    "CONTROL type='EditMenus' name='*i*CtrlProperty0' bounds='0 20 100 12' parent='*i*CtrlProps'\n"
    "PROPERTY control='*i*CtrlProperty0' name='iterate' id='1' value='yes'\n"
    "CONTROL type='Pane' name='ColourEditor' bounds='0 200 300 200' parent='root'\n"
    "CONTROL type='ColourView' name='MainColour' bounds='12 36 40 40' parent='ColourEditor'\n"
    "PROPERTY control='MainColour' name='MainEditor' id='0' value='YES'\n"
    "CONTROL type='EditMenus' name='*i*ColSlider_1_1' bounds='64 36 120 12' parent='ColourEditor'\n"
    "CONTROL type='ColourView' name='Browser' bounds='200 36 40 40' parent='ColourEditor'\n"
    "PROPERTY control='Browser' name='editColour' id='0' value='Edge'\n"
    "CONTROL type='ShapeEditView' name='Lab' bounds='0 420 300 100' parent='root'\n"
    "CONTROL type='ColourView' name='*i*Col_Co1' bounds='310 420 12 12' parent='root'\n";

// An editor loading scripts for real, with the frame, the labels, the editors and the script rig's
// property knob as "Knob" (a float "gain" of step 0.001 among its properties).
struct DesignerScript {
    explicit DesignerScript(const TempFolder &inFolder) : editor(inFolder) {
        registerControls();
        registerEditors();
        AM_ControlRegistry::installControlFactory("Knob", &scriptrig::PropertyKnob::make,
                                                  sizeof(scriptrig::PropertyKnob));
    }
    ~DesignerScript() { guirig::registerStubControls(); }
    void load(const std::string &inName) {
        editor.viewMan->getScripts().setLoadEditable(true);
        editor.viewMan->getScripts().addScript(inName.c_str(), inName.c_str(), 0, 0);
        for (int i = 0; i < editor.viewMan->getScripts().getScriptCount(); ++i)
            if (inName == editor.viewMan->getScripts().getScript(i)->path)
                editor.viewMan->loadScript(i);
    }
    template <class T = AM_ViewControl> T *find(const char *inName) const { return editor.find<T>(inName); }
    scriptrig::ScriptEditor editor;
};

} // namespace designerrig
