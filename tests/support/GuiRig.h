#pragma once
// Headless editor rig: a view manager without a window, stub controls registered under the
// registry's type names, and doubles of the label, pane and root view the GUI core calls.
// Time is the number of ticks a test runs; menus and text entry are recorded.

#include "foundation/AM_STD.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_Pane.h"
#include "support/SoftwareContext.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace guirig {

// A view manager with no window: no context, menus recorded, preset questions answered by the test.
class HeadlessViewMan : public AM_ViewMan {
  public:
    explicit HeadlessViewMan(AM_View_Interface *inViewInterface)
        : AM_ViewMan(inViewInterface, nullptr, nullptr) {}

    // Software surfaces of the size, the whole surface their clip (as a back end's offscreen
    // surface draws everywhere); the caller owns them.
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        offscreenSizes.push_back({inWidth, inHeight});
        auto *context = new SoftwareContext(inWidth, inHeight);
        context->beginDraw();
        return context;
    }
    std::vector<std::pair<int, int>> offscreenSizes;
    // The window's context when a test gives one (painting is skipped without).
    AM_Context *getContext() override { return context; }
    void loadScript(int32_t inSetup) override { loadedScripts.push_back(inSetup); }
    AM_Context *context = nullptr;
    std::vector<int32_t> loadedScripts;
    int askPresetExists(const char *inName) override { return presetExistsAnswer; }
    // Records the menu's texts and answers the next scripted choice: "#n" is item n, anything else
    // a label path through the submenus ("Colours/Background/none"). No choice, or one that names
    // no item, closes the menu without a command.
    bool runPopupMenu(int inOpenAt) override {
        menus.emplace_back();
        for (int i = 1; i <= getMenus().getItemCount(); ++i)
            menus.back().push_back(getMenus().getItem(i).text ? getMenus().getItem(i).text : "");
        if (choices.empty())
            return false;
        const std::string choice = choices.front();
        choices.erase(choices.begin());
        const int item = choice.rfind('#', 0) == 0 ? std::atoi(choice.c_str() + 1) : findMenuPath(choice);
        if (item < 1 || item > getMenus().getItemCount() || !getMenus().getOwner())
            return false;
        float point[2];
        getMenus().getPoint(point);
        chosen.push_back(item);
        getMenus().getOwner()->handleMenuCommand(point, getMenus().getItem(0).id, item,
                                                 &getMenus().getItem(item));
        return true;
    }
    int findMenuPath(const std::string &inPath) {
        int subMenu = 0;
        size_t start = 0;
        while (true) {
            const size_t slash = inPath.find('/', start);
            const std::string label =
                inPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            const bool last = slash == std::string::npos;
            int found = 0;
            for (int i = 1; i <= getMenus().getItemCount() && !found; ++i) {
                const AM_PopupMenuItem &entry = getMenus().getItem(i);
                if ((entry.flags & 0xFF) == subMenu && ((entry.flags & 0x10000) != 0) == !last &&
                    entry.text && label == entry.text)
                    found = i;
            }
            if (!found || last)
                return found;
            subMenu = getMenus().getItem(found).id;
            start = slash + 1;
        }
    }
    // Text fields: recorded when opened; completeTextField types the text and closes the field.
    void openTextEditor(AM_ViewControl *inControl, int32_t inCode, const char *inText, char *ioBuffer,
                        int inCapacity, bool inMultiLine) override {
        textFields.push_back({inControl, inCode, inText ? inText : "", inCapacity, inMultiLine});
        AM_ViewMan::openTextEditor(inControl, inCode, inText, ioBuffer, inCapacity, inMultiLine);
    }
    void completeTextField(const char *inTyped) {
        if (myTextEditorBuffer && myTextEditorCapacity > 0) {
            std::strncpy(myTextEditorBuffer, inTyped, static_cast<size_t>(myTextEditorCapacity) - 1);
            myTextEditorBuffer[myTextEditorCapacity - 1] = 0;
        }
        closeTextEditor();
    }
    // Drags out of the editor: recorded, none started (the base's answer).
    bool startDrag(AM_ViewControl *inControl, int32_t inKind, int32_t inSize, const void *inData) override {
        drags.push_back({inControl, inKind, inSize,
                         inData && inSize > 0
                             ? std::string(static_cast<const char *>(inData), static_cast<size_t>(inSize))
                             : std::string()});
        return false;
    }
    struct Drag {
        AM_ViewControl *control;
        int32_t kind;
        int32_t size;
        std::string data;
    };
    std::vector<Drag> drags;
    // Save dialogs: the module each was opened for ("" for the patch).
    void openSavePresetDialog(const char *inModuleName) override {
        saveDialogs.push_back(inModuleName ? inModuleName : "");
        AM_ViewMan::openSavePresetDialog(inModuleName);
    }
    struct TextField {
        AM_ViewControl *control;
        int32_t code;
        std::string text;
        int capacity;
        bool multiLine;
    };
    int presetExistsAnswer = 0;
    std::vector<std::vector<std::string>> menus;
    std::vector<std::string> choices;
    std::vector<int> chosen;
    std::vector<TextField> textFields;
    std::vector<std::string> saveDialogs;
};

// Accepted parameter types of the stubs' ports.
inline const int32_t kValueTypes[] = {0, 1, 2};
inline const int32_t kMeterTypes[] = {3};
inline const int32_t kAnyTypes[] = {0, 1, 2, 3, 4, 0x104, 5};

// A knob-like control: one port "Value" (kinds 0-2), one listener "Follow", colour slots
// "Background" and "Pointer", graphic slots A, B, C. Records what reached it.
class StubKnob : public AM_ViewControl {
  public:
    static inline const PortDescriptor kPorts[] = {{0, "Value", 3, kValueTypes},
                                                   {1, "Meter", 1, kMeterTypes}};
    static inline const PortDescriptor kListeners[] = {{0, "Follow", 3, kValueTypes}};
    static inline const char kColourSlots[2][32] = {"Background", "Pointer"};
    static inline const char kGraphicSlots[3][32] = {"A", "B", "C"};

    StubKnob(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
        setFactory(&StubKnob::make);
        setup(0, 2, kPorts, 1, kListeners, 2, kColourSlots[0], 3, kGraphicSlots[0], false);
    }
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new StubKnob(inViewMan, *inBounds);
    }
    const char *getTypeName() const override { return "Knob"; }
    void setParameterValue(int inPort, const void *inValue) override {
        ++valuesShown;
        AM_ViewControl::setParameterValue(inPort, inValue);
    }
    void listenedValueChanged(int inSlot, const void *inValue) override {
        followed.push_back(inValue ? *static_cast<const float *>(inValue) : 0.0f);
    }
    int valuesShown = 0;
    std::vector<float> followed;
};

// A ticking control (timer flag) with no ports.
class StubTicker : public AM_ViewControl {
  public:
    StubTicker(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, true);
    }
    void timerTick() override { ++ticks; }
    int ticks = 0;
};

// A display of the info lines (display chain) that records message 46.
class StubDisplay : public AM_ViewControl {
  public:
    StubDisplay(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
        setup(AM_GuiType::kDisplayChain, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new StubDisplay(inViewMan, *inBounds);
    }
    const char *getTypeName() const override { return "Display"; }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        if (inMessage == AM_Message_InfoLineChanged && inData) {
            const auto *line = static_cast<const AM_ParamInfoLine *>(inData);
            infoLines.push_back({inValue, line->control, std::string(line->title), std::string(line->text)});
        }
        AM_ViewControl::receive(inSender, inMessage, inValue, inData);
    }
    struct Seen {
        int line;
        AM_ViewControl *writer;
        std::string title, text;
    };
    std::vector<Seen> infoLines;
};

// Doubles of the label, pane and root view.
class StubLabel : public AM_View_LabelBase {
  public:
    StubLabel(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_View_LabelBase(inViewMan, inBounds) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new StubLabel(inViewMan, *inBounds);
    }
    const char *getTypeName() const override { return "Label"; }
    void setText(const char *inText) override { text = inText ? inText : ""; }
    const char *getText() const override { return text.c_str(); }
    void setTextSize(float inSize) override { textSize = inSize; }
    std::string text;
    float textSize = 0;
};

class StubPane : public AM_View_PaneBase {
  public:
    StubPane(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_View_PaneBase(inViewMan, inBounds) {
        myRootControl = 1;
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new StubPane(inViewMan, *inBounds);
    }
    const char *getTypeName() const override { return "Pane"; }
    void setLayers(int inCount) { myNumLayers = static_cast<uint8_t>(inCount); }

    // Painting through an offscreen context, as the pane does once it has one: the context covers
    // the pane (origin minus its position) and is cleared; its lights and primitives are cleared,
    // the target's lights and then the children's "ViewLight"s and "ViewPrimitive"s registered;
    // the pane and then each child paint into it in sibling order (so a filter child reworks what
    // came before it); the result is composited into the target in the target's blend mode.
    void useOffscreen(bool inOn) { myOffscreen = inOn ? std::make_unique<SoftwareContext>() : nullptr; }
    AM_Context *getOffScreenContext() override { return myOffscreen.get(); }
    void paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations,
               bool inWithSiblings) override {
        if (!myOffscreen) {
            AM_ViewControl::paint(inContext, inClip, inDrawContent, inDrawDecorations, inWithSiblings);
            return;
        }
        if (isVisible(true))
            paintOffscreen(inContext, inClip, inDrawContent, inDrawDecorations);
        if (AM_ViewControl *next = inWithSiblings ? nextControl() : nullptr)
            next->paint(inContext, inClip, inDrawContent, inDrawDecorations, true);
    }

  private:
    void paintOffscreen(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent,
                        bool inDrawDecorations) {
        AM_Context &off = *myOffscreen;
        off.setSize(static_cast<int>(myGeometry.getBounds().w), static_cast<int>(myGeometry.getBounds().h));
        off.setOrigin(-myGeometry.getBounds().x, -myGeometry.getBounds().y);
        off.beginDraw();
        off.clear();
        off.clearLights();
        off.clearPrimitives();
        for (int i = 0; inContext && i < inContext->getLightCount(); ++i)
            off.addLight(inContext->getLight(i));
        for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl()) {
            if (std::strcmp(child->getTypeName(), "ViewLight") == 0) {
                AM_STD::debugLog("%s adds Light %s", getName(), child->getName());
                off.addLight(dynamic_cast<AM_ContextLight *>(child));
            } else if (std::strcmp(child->getTypeName(), "ViewPrimitive") == 0) {
                AM_STD::debugLog("%s adds Primitive %s", getName(), child->getName());
                off.addPrimitive(dynamic_cast<AM_ContextPrimitive *>(child));
            }
        }
        if (inDrawContent)
            draw(&off);
        for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl())
            child->paint(&off, inClip, inDrawContent, inDrawDecorations, false);
        if (inContext)
            off.drawContext(inContext, myGeometry.getBounds(), 0);
    }
    std::unique_ptr<AM_Context> myOffscreen;
};

class StubRootView : public AM_RootViewBase {
  public:
    StubRootView(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_RootViewBase(inViewMan, inBounds) {
        myRootControl = 1;
        setName("root");
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    // A 20-unit grid, rounding to the nearest line.
    void snapToGrid(float &ioX, float &ioY) override {
        ioX = 20.0f * static_cast<float>(static_cast<int>(ioX / 20.0f + 0.5f));
        ioY = 20.0f * static_cast<float>(static_cast<int>(ioY / 20.0f + 0.5f));
    }
};

// Installs the stubs under "Knob", "Display", "Label" and "Pane": the real types' rows (names,
// default sizes, label options) with the stubs' factories.
inline void registerStubControls() {
    auto install = [](AM_ControlTypeRow inRow, AM_ControlFactory inFactory, int32_t inObjectSize) {
        inRow.factory = inFactory;
        inRow.objectSize = inObjectSize;
        AM_ControlRegistry::installControlType(inRow);
    };
    install(kKnobType, &StubKnob::make, sizeof(StubKnob));
    install(kDisplayType, &StubDisplay::make, sizeof(StubDisplay));
    install(kLabelType, &StubLabel::make, sizeof(StubLabel));
    install(kPaneType, &StubPane::make, sizeof(StubPane));
}

// Restarts the types' instance counters: the next control of each is numbered 0 again.
inline void restartInstanceNumbers(std::initializer_list<const AM_ControlTypeRow *> inRows) {
    for (const AM_ControlTypeRow *row : inRows)
        AM_ControlRegistry::resetInstanceNumbers(*row);
}

// Fills its bounds with a colour word (0xRRGGBBAA), blended over what is there.
class Filler : public AM_ViewControl {
  public:
    Filler(AM_ViewMan *inViewMan, const AM_Rect &inBounds, uint32_t inColour)
        : AM_ViewControl(inViewMan, inBounds), colour(inColour) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void draw(AM_Context *inContext) override {
        inContext->setColourPacked(colour);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    uint32_t colour;
};

} // namespace guirig
