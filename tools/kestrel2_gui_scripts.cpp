// Writes the editions' GUI scripts from the product's own rows: per edition the audio manager is
// built, its module and parameter rows walked, and the design assembled in a GUI manager without a
// window (the look, the edition's hand-laid main page, one pane per module laid out by the default
// layout, the data editors of the blocks), then written through the manager's script writer.
//
//   kestrel2_gui_scripts SCRIPTS_DIR [--check] [--edition NAME] [--verbose]
//
// SCRIPTS_DIR holds the hand-laid main pages ("<edition>Main.txt") and receives, per edition,
// "<edition>.txt" (the file the editor opens: it includes "default"), "<edition>default.txt" (the
// default file, which includes the generated script) and "<edition>Generated.txt". With --check
// nothing is written: a file that differs from what would be written is reported and the program
// answers 1. --verbose prints the height of every page (the main page's "Pages" must hold the
// tallest).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "editor/AM_Base_View_Interface.h"
#include "editor/AM_GuiRegistration.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/draw/AM_Context.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "platform/NativePath.h"
#include "product/Kestrel_AudioMan.h"

namespace {

// ---- The editions and their pages ------------------------------------------------------------------

struct Page {
    const char *name;
    std::vector<std::string> modules; // short names, in the order their panes are placed
};

struct Edition {
    const char *name;
    const char *code;
    std::vector<Page> pages; // modules listed nowhere go to the last page
    bool storedOnlyLevels = false; // its master's "Ret1", "Ret2" and "Mast" do nothing
};

const std::vector<Edition> &editions() {
    static const std::vector<Edition> kEditions = {
        {"Kestrel2",
         "QXT2",
         {{"Osc 1-2", {"OSC1", "OSC2", "Mix1", "Mix2"}},
          {"Osc 3-4", {"OSC3", "OSC4", "Mix3", "Mix4"}},
          {"Noise/FM", {"Noise1", "Noise2", "FMO1", "FMO2", "FMO3", "FMO4"}},
          {"Filters", {"VCF1", "VCF2", "VCF3", "VCF4", "Comb1", "Comb2", "Shape1", "Shape2"}},
          {"XMF/SB/Grid", {"XMF1", "XMF2", "SB1", "SB2", "Grid"}},
          {"Envelopes", {"ENV1", "ENV2", "ENV3", "ENV4", "MSEG1", "MSEG2", "MSEG3", "MSEG4"}},
          {"LFOs", {"LFOG", "LFOG2", "LFO1", "LFO2", "LFO3", "LFO4"}},
          {"Mappers",
           {"MMap1", "MMap2", "MMap3", "MMap4", "MMix1", "MMix2", "MMix3", "MMix4", "VCA1", "postA1"}},
          {"Voice", {"VCC", "main"}},
          {"Effects",
           {"ModFX1", "ModFX2", "Delay1", "Delay2", "Rev1", "Comp1", "Comp2", "EQ1", "EQ2", "KMas", "Out"}},
          {"Effects 2", {"Shape3", "Shape4", "Mix5", "Mix6", "VCF5", "VCF6", "SB3", "XMF3", "GridFX"}},
          {"XY", {"PCore"}}}},
        {"Pipit",
         "QXT3",
         {{"Pipit", {"OSC1", "MSEG1", "LFOG", "ENV1", "LFO1"}},
          {"Voice/FX", {"VCC", "VMix", "KMas", "Out", "main", "ModFX1", "Delay1", "PCore"}}}},
        {"Kestrelize",
         "QXF2",
         {{"Input", {"EF1", "Pitch", "Midi", "Mixer", "KMas", "Out", "main", "SB1", "SB2"}},
          {"Envelopes", {"ENV1", "ENV2", "ENV3", "ENV4", "MSEG1", "MSEG2", "MSEG3", "MSEG4"}},
          {"LFOs", {"LFO1", "LFO2", "LFO3", "LFO4", "MMap1", "MMap2", "MMix1", "MMix2", "MMix3", "MMix4"}},
          {"Grid", {"Grid", "VCF1", "VCF2", "VCF3", "VCF4", "Shape1", "Shape2", "Mix1", "Mix2", "Ring1"}},
          {"Grid 2", {"Comb1", "Comb2", "FMO1", "FMO2", "XMF1", "XMF2"}},
          {"Grid 3", {"OSC1", "OSC2", "Noise1", "Noise2"}},
          {"Effects", {"ModFX1", "ModFX2", "Delay1", "Delay2", "Rev1", "Comp1", "Comp2", "EQ1", "EQ2"}},
          {"XY", {"PCore"}}},
         true},
        {"KRev", "vrQ0", {{"Reverb", {"Rev1", "main", "PCore"}}}},
        {"KestrelVX", "QXVX", {{"Core", {"main", "PCore"}}}},
    };
    return kEditions;
}

PluginId codeOf(const char *inText) {
    return (uint32_t(uint8_t(inText[0])) << 24) | (uint32_t(uint8_t(inText[1])) << 16) |
           (uint32_t(uint8_t(inText[2])) << 8) | uint32_t(uint8_t(inText[3]));
}

bool theVerbose = false; // --verbose: print each page's height
bool theStoredOnlyLevels = false; // the edition's master levels are stored, not played

// ---- Sizes ---------------------------------------------------------------------------------------

constexpr float kPageWidth = 1232; // the "Pages" pane of the main pages
constexpr float kGap = 8;          // between module panes
constexpr float kTitleHeight = 20; // a module pane's title band; its controls start below
constexpr float kLabelRoom = 24;   // below the last row of knobs, for their labels
// Pane widths: a quarter, a third, a half or the whole of the page.
constexpr float paneSpan(int inPerRow) {
    return (kPageWidth - (inPerRow + 1) * kGap) / inPerRow;
}
constexpr int kColumns = 4; // a page's panes take 1, 2 or 4 of its columns
constexpr float kColumnWidth = paneSpan(kColumns);

// ---- The look: colours and vector shapes -------------------------------------------------------------

struct ColourRow {
    const char *name;
    uint32_t rgba;
};

// "default" + a slot name is what every control's slot starts with.
const ColourRow kColours[] = {
    {"defaultBackground", 0x24282eff},
    {"defaultBorder", 0x4a525eff},
    {"defaultText", 0xd8dee6ff},
    {"defaultBackgroundHilite", 0x3a6ea5ff},
    {"defaultTextHilite", 0xffffffff},
    {"defaultValue", 0xf0a030ff},
    {"defaultValue2", 0x60b0f0ff},
    {"defaultDot", 0xf0a030ff},
    {"defaultLine", 0xd8dee6ff},
    {"defaultSelectDot", 0xffffffff},
    {"defaultMorphCurve", 0x60b0f0a0},
    {"defaultGrid", 0x3a414cff},
    {"defaultSelectLoop", 0x60b0f0ff},
    {"defaultLoopRegion", 0x3a6ea540},
    {"defaultShadeEnv", 0xf0a03040},
    {"defaultLoopPoint", 0x60b0f0ff},
    {"defaultPhaseLine", 0xffffff80},
    {"defaultOffLine", 0x5a6270ff},
    {"defaultMeter", 0x60d080ff},
    {"defaultSelectBorder", 0xf0a030ff},
    {"defaultTweenBorder", 0x60b0f0ff},
    {"defaultModuleback", 0x30363fff},
    {"defaultModuleborder", 0x5a6270ff},
    {"defaultModuleshade", 0x1a1d22ff},
    {"defaultModuleSelect", 0x3a6ea5ff},
    {"defaultTextSelect", 0xffffffff},
    {"defaultTextOff", 0x6a7280ff},
    {"defaultPresetSelectorBackground", 0x1c2025ff},
    {"defaultPresetManagerBackground", 0x1c2025ff},
    {"defaultHiliteBack", 0x3a6ea5ff},
    {"defaultHiliteText", 0xffffffff},
    {"defaultScrollBorder", 0x4a525eff},
    {"defaultScrollBar", 0x5a6270ff},
    {"defaultFavText", 0xf0c060ff},
    {"defaultJunkText", 0x808890ff},
    {"headerBackground", 0x1a1d22ff},
    {"pageBackground", 0x1f2328ff},
    {"knobTrack", 0x3a414cff},
    {"knobPointer", 0xf2f4f7ff},
    {"buttonFace", 0x353c46ff},
    {"buttonOn", 0xf0a030ff},
    {"handleFill", 0xf0a030ff},
    {"handleBorder", 0x1a1d22ff},
    {"sliderFace", 0x8a93a0ff},
};

// A GR_PROPERTY of a shape: name, id, value.
struct ShapeProperty {
    const char *name;
    int id;
    const char *value;
};

struct ShapeRow {
    const char *name;
    const char *type;
    std::vector<ShapeProperty> properties;
};

// An equaliser handle: a filled disc (a handle without a graphic cannot be hit). The view draws
// its handles at the graphic's own size, so the disc is sized for the 221 x 117 view, where the
// gain range spans 96 pixels.
ShapeRow eqHandle(const char *inName, const char *inColour) {
    return {inName,
            "circ",
            {{"width", 0, "10"},
             {"height", 0, "10"},
             {"angles", 0, "0"},
             {"angles", 1, "359"},
             {"angles", 2, "0"},
             {"angles", 3, "359"},
             {"radius", 0, "0"},
             {"radius", 1, "0.45"},
             {"radius", 2, "0"},
             {"radius", 3, "0.45"},
             {"colour", 0, inColour},
             {"colour", 1, inColour},
             {"colour", 2, inColour}}};
}

// A circle shape's rows: angles 0/1 the drawn arc, 2/3 the arc the shape spans; radii inner and
// outer for both; one colour for face, border and arc.
ShapeRow circle(const char *inName, const char *inFrom, const char *inTo, const char *inSpanFrom,
                const char *inSpanTo, const char *inInner, const char *inOuter, const char *inColour) {
    return {inName,
            "circ",
            {{"angles", 0, inFrom},
             {"angles", 1, inTo},
             {"angles", 2, inSpanFrom},
             {"angles", 3, inSpanTo},
             {"radius", 0, inInner},
             {"radius", 1, inOuter},
             {"radius", 2, inInner},
             {"radius", 3, inOuter},
             {"colour", 0, inColour},
             {"colour", 1, inColour},
             {"colour", 2, inColour}}};
}

// A face with a border: its width and corner radius as parts of the height, face and edge colours.
ShapeRow roundedRect(const char *inName, const char *inBorder, const char *inRadius, const char *inFace,
                     const char *inEdge) {
    return {inName,
            "rounded rect",
            {{"border", 0, inBorder}, {"radius", 0, inRadius}, {"colour", 0, inFace}, {"colour", 1, inEdge}}};
}

// Knobs draw graphics only: a track, the value arc over it and a pointer; the other controls'
// shapes are faces and handles. The circle angles run counter-clockwise from the right, so the
// arc from 240 degrees clockwise by 300 is the knob's travel from its lower left to lower right.
const std::vector<ShapeRow> &shapes() {
    static const std::vector<ShapeRow> kShapes = {
        circle("defaultKnobBackground", "-60", "300", "-60", "300", "0.34", "0.46", "knobTrack"),
        circle("defaultKnobForeGround", "240", "0", "-60", "300", "0.34", "0.46", "defaultValue"),
        circle("defaultKnobForePointer", "0", "359", "0", "359", "0", "0.49", "knobPointer"),
        roundedRect("defaultButtonBackground", "0.08", "0.25", "buttonFace", "defaultBorder"),
        roundedRect("defaultButtonONGraphic", "0.08", "0.25", "buttonOn", "defaultBorder"),
        roundedRect("defaultPresetSaverBackground", "0.08", "0.25", "buttonFace", "defaultBorder"),
        roundedRect("defaultSliderHandle", "0.1", "0.3", "sliderFace", "handleBorder"),
    };
    static const std::vector<ShapeRow> kAll = [] {
        std::vector<ShapeRow> all = kShapes;
        for (const char *name : {"defaultEQViewHandle1", "defaultEQViewHandle2",
                                 "defaultEQViewHandle3", "defaultEQViewHandle4"})
            all.push_back(eqHandle(name, "handleFill"));
        all.push_back(eqHandle("defaultEQViewGainHandle", "defaultValue2"));
        return all;
    }();
    return kAll;
}

// The look block as script lines: read like any script, so the writer then writes what a load
// of its lines makes.
std::string lookScript() {
    std::string text;
    char line[256];
    for (const ColourRow &colour : kColours) {
        std::snprintf(line, sizeof line, "COLOUR name='%s' rgba='%08x'\n", colour.name, colour.rgba);
        text += line;
    }
    for (const ShapeRow &shape : shapes()) {
        std::snprintf(line, sizeof line, "GRAPHIC name='%s' path='1' type='%s'\n", shape.name, shape.type);
        text += line;
        for (const ShapeProperty &property : shape.properties) {
            std::snprintf(line, sizeof line, "GR_PROPERTY graphic='%s' name='%s' id='%d' value='%s'\n",
                          shape.name, property.name, property.id, property.value);
            text += line;
        }
    }
    return text;
}

// ---- The editor without a window -----------------------------------------------------------------

class GeneratorViewInterface : public AM_Base_View_Interface {
  public:
    using AM_Base_View_Interface::AM_Base_View_Interface;
    void resizeWindow(int, int) override {}
    void parameterGesture(int, bool) override {}
    void setStateInfo(const char *inData, int inLength, const char *inModuleName) override {
        loadStateInfo(inData, inLength, inModuleName, false);
    }
    void *getWindowHandle() override { return nullptr; }
};

struct Design {
    std::unique_ptr<Kestrel_AudioMan> audioMan;
    std::unique_ptr<GeneratorViewInterface> viewInterface;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;
    AM_ViewControl *root() const { return viewMan->getRootPane(); }
    AM_ViewControl *find(const char *inName) const {
        return root() ? dynamic_cast<AM_ViewControl *>(root()->findByName(inName)) : nullptr;
    }
};

// An edition's manager with the root pane and root view, loading editable (the objects stay
// mutable, so the writer writes them).
bool openDesign(Design &outDesign, const Edition &inEdition, const std::string &inScripts) {
    outDesign.audioMan = std::make_unique<Kestrel_AudioMan>(codeOf(inEdition.code));
    outDesign.audioMan->init();
    outDesign.viewInterface = std::make_unique<GeneratorViewInterface>(outDesign.audioMan.get());
    outDesign.viewMan =
        std::make_unique<AM_AGG_ViewMan>(outDesign.viewInterface.get(), nullptr, nullptr, nullptr, 0);
    AM_ViewMan &vm = *outDesign.viewMan;
    vm.setPluginInfo(*outDesign.audioMan->getPluginInfo());
    vm.getPaths().setPath(AM_EditorPaths::kScriptsPath, (inScripts + "/").c_str());
    vm.getScripts().setLoadEditable(true);
    registerGuiTypes();
    vm.getRegistry().registerControlTypes();
    AM_Rect window{0, 0, kPageWidth, 900};
    AM_ViewControl *editRoot = vm.getRegistry().createControl("Pane", &window);
    if (!editRoot)
        return false;
    editRoot->setName("editRootControl");
    editRoot->setEditState(0);
    editRoot->setColour(nullptr, 0);
    vm.addControl(editRoot, nullptr);
    vm.getScripts().clearGUI();
    return vm.getRootView() != nullptr;
}

// ---- Module panes ----------------------------------------------------------------------------------

std::string keyOf(const ParamInfo &inInfo) {
    return std::string(inInfo.shortName, strnlen(inInfo.shortName, sizeof inInfo.shortName));
}
std::string shortNameOf(const ModuleInfo &inInfo) {
    return std::string(inInfo.shortName, strnlen(inInfo.shortName, sizeof inInfo.shortName));
}

struct ModuleRows {
    int index = -1;
    std::string name, longName;
    std::vector<const ParamInfo *> params;
    const ParamInfo *param(const char *inKey) const {
        for (const ParamInfo *info : params)
            if (keyOf(*info) == inKey)
                return info;
        return nullptr;
    }
    int controlCount() const {
        int count = 0;
        for (const ParamInfo *info : params)
            if (!(info->flags & ParamFlag::kHidden) && paramValueType(*info) <= k_xy)
                ++count;
        return count;
    }
};

std::vector<ModuleRows> moduleRows(AM_View_Interface &inVi) {
    std::vector<ModuleRows> rows(static_cast<size_t>(inVi.getNumModules()));
    for (int m = 0; m < inVi.getNumModules(); ++m) {
        const ModuleInfo *info = inVi.getModuleInfo(m);
        rows[size_t(m)].index = m;
        if (info) {
            rows[size_t(m)].name = shortNameOf(*info);
            rows[size_t(m)].longName =
                std::string(info->longName, strnlen(info->longName, sizeof info->longName));
        }
    }
    for (int i = 0; i < inVi.getNumParameters(); ++i)
        if (const ParamInfo *info = inVi.getParameterInfo(i))
            if (info->moduleIndex >= 0 && info->moduleIndex < int(rows.size()))
                rows[size_t(info->moduleIndex)].params.push_back(info);
    return rows;
}

AM_ViewControl *makeControl(AM_ViewMan &ioVm, const char *inType, const AM_Rect &inBounds,
                            AM_ViewControl *inParent, const std::string &inName) {
    AM_ViewControl *control = ioVm.getRegistry().createControl(inType, &inBounds);
    if (!control)
        return nullptr;
    control->setName(inName.c_str());
    inParent->addChildControl(control, -1, true);
    control->setEditMode(true);
    return control;
}

void bind(AM_ViewControl *inControl, int inPort, const ParamInfo *inInfo) {
    if (inControl && inInfo)
        inControl->setPortParameter(inPort, inInfo);
}

void setLabelText(AM_ViewControl *inControl, const std::string &inText, const std::string &inName) {
    for (AM_ViewControl *child = inControl->firstChildControl(); child; child = child->nextControl())
        if (auto *label = dynamic_cast<AM_View_LabelBase *>(child)) {
            label->setText(inText.c_str());
            child->setName(inName.c_str());
        }
}

// A label of its own (a title or a caption) at a place in the pane.
void addCaption(AM_ViewMan &ioVm, AM_ViewControl *inPane, const AM_Rect &inBounds, const std::string &inText,
                const std::string &inName) {
    AM_ViewControl *made = makeControl(ioVm, "Label", inBounds, inPane, inName);
    if (auto *label = dynamic_cast<AM_View_LabelBase *>(made)) {
        label->setText(inText.c_str());
        label->setTextSize(10.0f);
    }
}

// ---- Cells that fit their texts ------------------------------------------------------------------

constexpr float kCellGap = 8;    // between two controls' cells in a row
constexpr float kTextMargin = 4; // around a text in its box

// Width of a text in the editor's font at a size, in pixels at scale 1.
float textWidth(AM_ViewMan &ioVm, const char *inText, float inSize) {
    AM_Context *context = ioVm.getContext();
    if (!context || !inText)
        return 0;
    context->setFontSize(inSize);
    return std::ceil(context->getTextWidth(inText));
}

void placeAt(AM_ViewControl *ioControl, const AM_Rect &inBounds) {
    const AM_Rect b = ioControl->geometry().getBounds();
    ioControl->geometry().moveBy(inBounds.x - b.x, inBounds.y - b.y, false, false);
    ioControl->geometry().resizeBy(0, 0, inBounds.w - b.w, inBounds.h - b.h, false);
}

AM_View_Label *labelOf(AM_ViewControl *inControl) {
    for (AM_ViewControl *child = inControl->firstChildControl(); child; child = child->nextControl())
        if (auto *label = dynamic_cast<AM_View_Label *>(child))
            return label;
    return nullptr;
}

constexpr float kLabelWidth = 60;   // the widest cell a label may widen a control's to
constexpr size_t kShortestWord = 3; // a shortened word keeps this many letters

// A parameter's long name in words, as a musician reads it: "TuneModSrc" -> "Tune Mod Src",
// "FX1Type" -> "FX1 Type", "MIDIChannel" -> "MIDI Channel"; "dB" and numbers stay whole.
std::string inWords(const std::string &inName) {
    std::string words;
    size_t wordLength = 0;
    for (size_t i = 0; i < inName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(inName[i]);
        const unsigned char before = i > 0 ? static_cast<unsigned char>(inName[i - 1]) : ' ';
        const unsigned char after = i + 1 < inName.size() ? static_cast<unsigned char>(inName[i + 1]) : ' ';
        const bool wordStart = std::isupper(c) && wordLength > 0 &&
                               ((std::islower(before) && wordLength >= 2) || std::isdigit(before) ||
                                (std::isupper(before) && std::islower(after)));
        if (wordStart)
            words += ' ';
        words += c == '_' ? ' ' : char(c);
        wordLength = (c == ' ' || c == '_') ? 0 : (wordStart ? 1 : wordLength + 1);
    }
    return words;
}

// The words shortened until they fit inWidth at inSize: the longest word loses its last small
// letter, down to kShortestWord letters each (a text still wider widens its cell).
std::string fittedWords(AM_ViewMan &ioVm, const std::string &inWords, float inSize, float inWidth) {
    std::vector<std::string> words;
    std::istringstream split(inWords);
    for (std::string word; split >> word;)
        words.push_back(word);
    auto joined = [&words] {
        std::string text;
        for (const std::string &word : words)
            text += (text.empty() ? "" : " ") + word;
        return text;
    };
    for (std::string text = joined();; text = joined()) {
        if (textWidth(ioVm, text.c_str(), inSize) + 2 * kTextMargin <= inWidth)
            return text;
        // Only a word's small letters go, its number stays: "Control1" -> "Contr1"; "FX1", "MIDI"
        // and "dB" stay as they are.
        auto lastSmall = [](const std::string &inWord) {
            size_t end = inWord.size();
            while (end > 0 && std::isdigit(static_cast<unsigned char>(inWord[end - 1])))
                --end;
            const bool cuttable =
                end > kShortestWord && std::islower(static_cast<unsigned char>(inWord[end - 1]));
            return cuttable ? end - 1 : std::string::npos;
        };
        auto longest = words.end();
        for (auto word = words.begin(); word != words.end(); ++word)
            if (lastSmall(*word) != std::string::npos &&
                (longest == words.end() || word->size() > longest->size()))
                longest = word;
        if (longest == words.end())
            return text;
        longest->erase(lastSmall(*longest), 1);
    }
}

// Lays the module's controls out in rows of cells, each as wide as the widest of the control, its
// label's text and (for a display) its longest value text, the label as wide as the cell under the
// control: no label runs into its neighbour's and no text is cut. Answers the last row's bottom.
float fitControls(AM_ViewMan &ioVm, AM_ViewControl *inPane, const std::vector<AM_ViewControl *> &inMade,
                  float inTop) {
    const float right = inPane->geometry().getBounds().w - 12;
    float x = 12, y = inTop, rowHeight = 0;
    for (AM_ViewControl *control : inMade) {
        AM_Rect bounds = control->geometry().getBounds();
        if (auto *display = dynamic_cast<AM_View_Display *>(control)) {
            float widest = 0;
            for (int i = 0; i < display->texts().size(); ++i)
                widest =
                    std::max(widest, textWidth(ioVm, display->texts().entry(i), display->textLayout().size));
            bounds.w = std::max(bounds.w, widest + 2 * kTextMargin);
        }
        AM_View_Label *label = labelOf(control);
        if (const ControlPort *port = control->ports().getPort(0); label && port && port->parameter) {
            const ParamInfo &info = *port->parameter;
            const std::string name(info.longName, strnlen(info.longName, sizeof info.longName));
            label->setText(
                fittedWords(ioVm, inWords(name), label->getTextSize(), std::max(bounds.w, kLabelWidth))
                    .c_str());
        }
        const float labelWidth =
            label ? textWidth(ioVm, label->getText(), label->getTextSize()) + 2 * kTextMargin : 0;
        const float cell = std::max(bounds.w, labelWidth);
        if (x + cell > right && x > 12) {
            x = 12;
            y += rowHeight + kLabelRoom;
            rowHeight = 0;
        }
        const float left = inPane->geometry().getBounds().x + x;
        bounds.x = left + (cell - bounds.w) / 2;
        bounds.y = inPane->geometry().getBounds().y + y;
        placeAt(control, bounds);
        if (label)
            placeAt(label, {left, bounds.y + bounds.h, cell, label->geometry().getBounds().h});
        x += cell + kCellGap;
        rowHeight = std::max(rowHeight, bounds.h);
    }
    return y + rowHeight;
}

// Names by kind, so no two can meet: "<module>:<key>" a parameter's control ("<module>:<key>.l" its
// label), "<module>/<suffix>" a data editor or meter ("<module>/<suffix>.c" its caption),
// "<module>:title" and "pane:<module>". Keys and module names hold neither ':' nor '/'.
std::string editorName(const ModuleRows &inModule, const std::string &inSuffix) {
    return inModule.name + "/" + inSuffix;
}

// The data editors of a module's blocks, placed from (12, ioY) in the pane; ioY ends below them.
struct EditorPlacer {
    AM_ViewMan &vm;
    AM_ViewControl *pane;
    const ModuleRows &module;
    const std::vector<ModuleRows> &all;
    float x = 12, y = 0, rowHeight = 0;

    AM_ViewControl *place(const char *inType, float inW, float inH, const std::string &inSuffix,
                          const std::string &inCaption) {
        const float width = pane->geometry().getBounds().w;
        if (x + inW > width - 12) {
            x = 12;
            y += rowHeight + 8;
            rowHeight = 0;
        }
        const float top = inCaption.empty() ? y : y + 12;
        if (!inCaption.empty())
            addCaption(vm, pane, {x, y, inW, 12}, inCaption, editorName(module, inSuffix) + ".c");
        AM_ViewControl *made =
            makeControl(vm, inType, {x, top, inW, inH}, pane, editorName(module, inSuffix));
        x += inW + 12;
        rowHeight = std::max(rowHeight, top - y + inH);
        return made;
    }
    float bottom() const { return rowHeight > 0 ? y + rowHeight : y; }
};

void addDataEditors(EditorPlacer &ioPlacer) {
    const ModuleRows &m = ioPlacer.module;
    // The envelope editor shows the four envelopes of an edition on its four layers; it sits with
    // the first one.
    if (m.name == "MSEG1" && m.param("Env")) {
        AM_ViewControl *editor = ioPlacer.place("MultiStage", 420, 150, "Env", "Envelopes");
        for (int n = 1; n <= 4; ++n)
            for (const ModuleRows &other : ioPlacer.all)
                if (other.name == "MSEG" + std::to_string(n)) {
                    bind(editor, n - 1, other.param("Env"));
                    bind(editor, 3 + n, other.param("Phs"));
                }
    }
    const ParamInfo *curve = m.param("Curve");
    const ParamInfo *table = m.param("WaTb");
    if (curve || table) {
        // The wave editor with its order strip under it, the zones beside them.
        const float top = ioPlacer.y;
        addCaption(ioPlacer.vm, ioPlacer.pane, {12, top, 300, 12}, "Wave", editorName(m, "Wave") + ".c");
        AM_ViewControl *editor = makeControl(ioPlacer.vm, "MultiPoint", {12, top + 12, 300, 100},
                                             ioPlacer.pane, editorName(m, "Wave"));
        AM_ViewControl *strip = makeControl(ioPlacer.vm, "MultiOrder", {12, top + 116, 300, 20},
                                            ioPlacer.pane, editorName(m, "Order"));
        ioPlacer.x = 324;
        ioPlacer.rowHeight = 136;
        bind(editor, 0, curve);
        bind(editor, 1, table);
        bind(strip, 0, curve);
        if (strip && editor)
            strip->readProperty("clientmultipoint", 0, editor->getName());
    }
    if (const ParamInfo *zones = m.param("KVsc"))
        bind(ioPlacer.place("Scale4", 132, 68, "Zones", "Key/Vel"), 0, zones);
    if (const ParamInfo *steps = m.param("Stps")) {
        // The row holds more steps than the module plays: the count ("Nstp" of the LFOs, the
        // mapper's "Num" list) decides how many the editor shows, "Run" lights the one playing.
        // The editor gives each step whole pixels: a 256-pixel plot holds the mapper's 128 steps at
        // two pixels each and every power-of-two count across its whole width.
        AM_ViewControl *editor = ioPlacer.place("GenericStep", 266, 68, "Steps", "Steps");
        bind(editor, 0, steps);
        bind(editor, 1, m.param("Run"));
        bind(editor, 2, m.param("Nstp") ? m.param("Nstp") : m.param("Num"));
    }
    if (m.param("fc1") && m.param("gain1")) {
        AM_ViewControl *view = ioPlacer.place("EQView", 221, 117, "Curve", "");
        for (int band = 0; band < 4; ++band) {
            const std::string n = std::to_string(band + 1);
            bind(view, band, m.param(("fc" + n).c_str()));
            bind(view, 4 + band, m.param(("gain" + n).c_str()));
            bind(view, 8 + band, m.param(("res" + n).c_str()));
        }
    }
    // The parameter core's XY axes as pads, each pad a pair.
    for (int pad = 1; pad <= 4; ++pad) {
        const std::string n = std::to_string(pad);
        const ParamInfo *x = m.param(("X_" + n).c_str()), *y = m.param(("Y_" + n).c_str());
        if (!x || !y || paramValueType(*x) != k_xy)
            continue;
        AM_ViewControl *xy = ioPlacer.place("XY", 120, 120, "XY" + n, "XY " + n);
        bind(xy, 0, x);
        bind(xy, 1, y);
    }
    if (const ParamInfo *grid = m.param("Grid"); grid && paramValueType(*grid) == k_complex) {
        const bool voice = m.name == "Grid";
        bind(ioPlacer.place("Grid", voice ? 560 : 420, voice ? 300 : 150, "View", ""), 0, grid);
    }
}

// The meters a data editor of the module shows: the envelope editor lights each multi-stage
// envelope's phase, the step editor the running step.
bool shownByEditor(const ModuleRows &inModule, const ParamInfo &inMeter) {
    const std::string key = keyOf(inMeter);
    return (key == "Phs" && inModule.param("Env")) || (key == "Run" && inModule.param("Stps"));
}

// A meter's caption: its long name in words, as wide as its bar (a caption's text is 10 points).
std::string meterCaption(AM_ViewMan &ioVm, const ParamInfo &inMeter, float inWidth) {
    const std::string name(inMeter.longName, strnlen(inMeter.longName, sizeof inMeter.longName));
    return fittedWords(ioVm, inWords(name), 10.0f, inWidth);
}

// The module's other meters as bars under their names, from the meter's own range.
void addMeters(EditorPlacer &ioPlacer) {
    for (const ParamInfo *info : ioPlacer.module.params)
        if (paramValueType(*info) == k_meter && !shownByEditor(ioPlacer.module, *info)) {
            // A bar under its name, as wide as the name when it cannot be shortened to 60 pixels.
            const std::string caption = meterCaption(ioPlacer.vm, *info, 60);
            const float width =
                std::max(60.0f, textWidth(ioPlacer.vm, caption.c_str(), 10.0f) + 2 * kTextMargin);
            bind(ioPlacer.place("Meter", width, 8, keyOf(*info), caption), 0, info);
        }
}

int meterCount(const ModuleRows &inModule) {
    int count = 0;
    for (const ParamInfo *info : inModule.params)
        count += paramValueType(*info) == k_meter && !shownByEditor(inModule, *info) ? 1 : 0;
    return count;
}

// The columns a module's pane spans: its data editors and its number of controls decide.
int paneColumns(const ModuleRows &inModule) {
    if (inModule.controlCount() > 60)
        return 4;
    if (inModule.name == "MSEG1" || inModule.param("Curve") || inModule.param("Grid") ||
        inModule.controlCount() > 36)
        return 2;
    return 1;
}
float paneWidth(const ModuleRows &inModule) {
    const int span = paneColumns(inModule);
    return span * kColumnWidth + (span - 1) * kGap;
}

// What the parameter core keeps for the editor and the host (the GUI size, the patch's revision,
// the activity lamp, the page shown and whether the patch chooses it): the host still sets them,
// the header's size switch shows the size, but none is a knob on a page.
// The effect edition's master only stores its return and master levels (it has no effect buses
// and its output level is the header's): no knob for them either.
bool isHousekeeping(const ModuleRows &inModule, const ParamInfo &inInfo) {
    static const std::set<std::string> kKeys = {"GScale", "Rev", "LED", "PAGE", "PagesOn"};
    static const std::set<std::string> kStoredOnly = {"Ret1", "Ret2", "Mast"};
    return (inModule.name == "PCore" && kKeys.count(keyOf(inInfo)) > 0) ||
           (theStoredOnlyLevels && inModule.name == "KMas" && kStoredOnly.count(keyOf(inInfo)) > 0);
}

// Every control below inFirst and its following siblings.
void collectControls(AM_ViewControl *inFirst, std::vector<AM_ViewControl *> &ioAll) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        ioAll.push_back(control);
        collectControls(control->firstChildControl(), ioAll);
    }
}

// Takes the housekeeping controls out of what the default layout made. The layout clones each
// control (with its label) from the one before of its type: a clone of a dropped control or label
// takes the prototype the dropped one had.
void dropHousekeeping(AM_ViewControl *inPane, const ModuleRows &inModule,
                      std::vector<AM_ViewControl *> &ioMade) {
    std::vector<AM_ViewControl *> kept, dropped;
    std::map<AM_ViewControl *, AM_ViewControl *> prototypeOf; // of every dropped control and child
    for (AM_ViewControl *control : ioMade) {
        const ControlPort *port = control->ports().getPort(0);
        if (!port || !port->parameter || !isHousekeeping(inModule, *port->parameter)) {
            kept.push_back(control);
            continue;
        }
        dropped.push_back(control);
        prototypeOf[control] = control->getPrototype();
        std::vector<AM_ViewControl *> children;
        collectControls(control->firstChildControl(), children);
        for (AM_ViewControl *child : children)
            prototypeOf[child] = child->getPrototype();
    }
    std::vector<AM_ViewControl *> all;
    collectControls(inPane->firstChildControl(), all);
    for (AM_ViewControl *control : all) {
        AM_ViewControl *prototype = control->getPrototype();
        while (prototypeOf.count(prototype))
            prototype = prototypeOf[prototype];
        control->setPrototype(prototype);
    }
    for (AM_ViewControl *control : dropped) {
        control->unlink(); // deleted alone, not with the siblings after it
        delete control;
    }
    ioMade = kept;
}

AM_ViewControl *buildModulePane(AM_ViewMan &ioVm, AM_ViewControl *inPages, int32_t inLayerMask,
                                const ModuleRows &inModule, const std::vector<ModuleRows> &inAll, float inX,
                                float inY) {
    const float width = paneWidth(inModule);
    AM_ViewControl *pane =
        makeControl(ioVm, "Pane", {inX, inY, width, 400}, inPages, "pane:" + inModule.name);
    if (!pane)
        return nullptr;
    pane->setLayerMask(inLayerMask);
    addCaption(ioVm, pane, {8, 3, width - 16, 14}, inModule.name + "  " + inModule.longName,
               inModule.name + ":title");
    std::vector<AM_ViewControl *> made;
    float bottom = ioVm.getRegistry().layoutModuleControls(pane, inModule.index, kTitleHeight, &made);
    dropHousekeeping(pane, inModule, made);
    for (AM_ViewControl *control : made) {
        const ControlPort *port = control->ports().getPort(0);
        if (!port || !port->parameter)
            continue;
        const std::string key = keyOf(*port->parameter);
        control->setName((inModule.name + ":" + key).c_str());
        setLabelText(control, key, inModule.name + ":" + key + ".l");
    }
    if (!made.empty())
        bottom = fitControls(ioVm, pane, made, kTitleHeight);
    if (!made.empty())
        bottom += kLabelRoom;
    EditorPlacer placer{ioVm, pane, inModule, inAll};
    placer.y = bottom;
    addDataEditors(placer);
    addMeters(placer);
    bottom = placer.bottom() + 8;
    const AM_Rect bounds = pane->geometry().getBounds();
    pane->geometry().resizeBy(0, 0, 0, bottom - bounds.h, false);
    return pane;
}

// Places the panes of each page in rows across the page; answers the tallest page's height.
float buildPages(Design &ioDesign, const Edition &inEdition, AM_ViewControl *inPages) {
    AM_ViewMan &vm = *ioDesign.viewMan;
    const std::vector<ModuleRows> rows = moduleRows(*ioDesign.viewInterface);
    std::vector<std::vector<const ModuleRows *>> pages(inEdition.pages.size());
    for (const ModuleRows &module : rows) {
        if (module.controlCount() == 0 && !module.param("Grid") && meterCount(module) == 0)
            continue; // nothing to show
        size_t page = inEdition.pages.size() - 1;
        for (size_t p = 0; p < inEdition.pages.size(); ++p)
            if (std::find(inEdition.pages[p].modules.begin(), inEdition.pages[p].modules.end(),
                          module.name) != inEdition.pages[p].modules.end())
                page = p;
        pages[page].push_back(&module);
    }
    float tallest = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        // The page's listed order.
        std::vector<const ModuleRows *> &list = pages[p];
        const std::vector<std::string> &order = inEdition.pages[p].modules;
        std::stable_sort(list.begin(), list.end(), [&](const ModuleRows *a, const ModuleRows *b) {
            return std::find(order.begin(), order.end(), a->name) <
                   std::find(order.begin(), order.end(), b->name);
        });
        // Each pane goes where the columns it spans are lowest, leftmost first.
        float columns[kColumns] = {};
        for (const ModuleRows *module : list) {
            const int span = paneColumns(*module);
            int best = 0;
            float bestTop = 1e9f;
            for (int c = 0; c + span <= kColumns; c += span) {
                const float top = *std::max_element(columns + c, columns + c + span);
                if (top < bestTop) {
                    best = c;
                    bestTop = top;
                }
            }
            const float x = kGap + best * (kColumnWidth + kGap), y = kGap + bestTop;
            AM_ViewControl *pane = buildModulePane(vm, inPages, int32_t(1u << p), *module, rows, x, y);
            if (!pane)
                continue;
            std::fill(columns + best, columns + best + span, bestTop + pane->geometry().getBounds().h + kGap);
        }
        const float height = kGap + *std::max_element(columns, columns + kColumns);
        if (theVerbose)
            std::printf("%s page %s: %.0f pixels\n", inEdition.name, inEdition.pages[p].name, height);
        tallest = std::max(tallest, height);
    }
    return tallest;
}

// Whether every control under inPane has a name no other one has (a script addresses by name).
bool uniquelyNamed(AM_ViewControl *inPane) {
    std::set<std::string> names;
    bool unique = true;
    std::function<void(AM_ViewControl *)> visit = [&](AM_ViewControl *inFirst) {
        for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
            if (!names.insert(control->getName()).second) {
                std::fprintf(stderr, "kestrel2_gui_scripts: %s twice\n", control->getName());
                unique = false;
            }
            visit(control->firstChildControl());
        }
    };
    visit(inPane->firstChildControl());
    return unique;
}

// ---- Writing -------------------------------------------------------------------------------------

// What the manager's writer puts into a FILE*, kept in memory.
class TextOutput {
  public:
    TextOutput() : myFile(open_memstream(&myBuffer, &mySize)) {}
    ~TextOutput() {
        if (myFile)
            std::fclose(myFile);
        std::free(myBuffer);
    }
    FILE *file() const { return myFile; }
    std::string take() {
        std::fflush(myFile);
        return std::string(myBuffer, mySize);
    }

  private:
    char *myBuffer = nullptr;
    size_t mySize = 0;
    FILE *myFile;
};

std::string generatedScript(Design &ioDesign, const Edition &inEdition, AM_ViewControl *inFirstPane) {
    TextOutput output;
    FILE *file = output.file();
    std::fprintf(file,
                 "// %s's editor: generated by tools/kestrel2_gui_scripts.cpp from the product's module and\n"
                 "// parameter rows. Do not edit: change the generator or %sMain.txt and run it again.",
                 inEdition.name, inEdition.name);
    AM_ViewMan &vm = *ioDesign.viewMan;
    std::fputs(scriptBanner(AM_ScriptBanner::kColours).c_str(), file);
    vm.notify(AM_GuiType::kColour, AM_Message_WriteControls, 0, file);
    std::fputs(scriptBanner(AM_ScriptBanner::kGraphics).c_str(), file);
    vm.notify(AM_GuiType::kGraphic, AM_Message_WriteControls, 0, file);
    std::fprintf(file, "\n\nINCLUDE filename='%sMain.txt'", inEdition.name);
    if (inFirstPane) {
        std::fputs(scriptBanner(AM_ScriptBanner::kControls).c_str(), file);
        AM_writeControls(inFirstPane, file);
        std::fputs(scriptBanner(AM_ScriptBanner::kProperties).c_str(), file);
        AM_writeAllProperties(inFirstPane, file);
    }
    std::fputs("\n", file);
    return output.take();
}

bool readFile(const std::string &inPath, std::string &outText) {
    std::ifstream in(inPath, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    outText = text.str();
    return true;
}

// Writes or checks one file; false on a difference (check) or a failed write.
bool deliver(const std::string &inPath, const std::string &inText, bool inCheck) {
    if (inCheck) {
        std::string existing;
        if (!readFile(inPath, existing) || existing != inText) {
            std::fprintf(stderr, "kestrel2_gui_scripts: %s differs from what the generator writes\n",
                         inPath.c_str());
            return false;
        }
        return true;
    }
    std::ofstream out(inPath, std::ios::binary | std::ios::trunc);
    out << inText;
    if (!out) {
        std::fprintf(stderr, "kestrel2_gui_scripts: could not write %s\n", inPath.c_str());
        return false;
    }
    return true;
}

bool generate(const Edition &inEdition, const std::string &inScripts, bool inCheck) {
    theStoredOnlyLevels = inEdition.storedOnlyLevels;
    Design design;
    if (!openDesign(design, inEdition, inScripts)) {
        std::fprintf(stderr, "kestrel2_gui_scripts: no editor for %s\n", inEdition.name);
        return false;
    }
    AM_ViewMan &vm = *design.viewMan;
    const std::string look = lookScript();
    vm.getScripts().parseScript(look.c_str(), look.size(), 1);
    const std::string main = std::string(inEdition.name) + "Main.txt";
    std::string mainText;
    if (!readFile(inScripts + "/" + main, mainText)) {
        std::fprintf(stderr, "kestrel2_gui_scripts: no main page %s/%s\n", inScripts.c_str(), main.c_str());
        return false;
    }
    vm.getScripts().loadSetup(main.c_str());
    AM_ViewControl *pages = design.find("Pages");
    if (!pages) {
        std::fprintf(stderr, "kestrel2_gui_scripts: %s has no pane named Pages\n", main.c_str());
        return false;
    }
    AM_ViewControl *last = pages->firstChildControl();
    while (last && last->nextControl())
        last = last->nextControl();
    // The font the editor draws its texts with (the manager sets its own on a window size), so
    // the layout measures them as they are drawn.
    AM_AGG_Context::setFontFolder((AM_Platform::fromNativeSeparators(KESTREL_FONT_FOLDER) + "\\").c_str());
    if (textWidth(vm, "M", 9) <= 0) {
        std::fprintf(stderr, "kestrel2_gui_scripts: no font in %s to measure texts with\n",
                     KESTREL_FONT_FOLDER);
        return false;
    }
    // The main page is laid out around "Pages": the tallest page must fit it.
    const float tallest = buildPages(design, inEdition, pages);
    if (tallest > pages->geometry().getBounds().h) {
        std::fprintf(stderr,
                     "kestrel2_gui_scripts: %s's tallest page needs %.0f pixels, Pages in %s holds %.0f\n",
                     inEdition.name, tallest, main.c_str(), pages->geometry().getBounds().h);
        return false;
    }
    AM_ViewControl *first = last ? last->nextControl() : pages->firstChildControl();
    if (!uniquelyNamed(pages)) {
        std::fprintf(stderr, "kestrel2_gui_scripts: %s has two controls of one name\n", inEdition.name);
        return false;
    }
    const std::string name = inEdition.name;
    bool ok = deliver(inScripts + "/" + name + ".txt", "INCLUDE filename='default'\n", inCheck);
    ok = deliver(inScripts + "/" + name + "default.txt", "INCLUDE filename='" + name + "Generated.txt'\n",
                 inCheck) &&
         ok;
    ok = deliver(inScripts + "/" + name + "Generated.txt", generatedScript(design, inEdition, first),
                 inCheck) &&
         ok;
    return ok;
}

int usage() {
    std::fprintf(stderr, "usage: kestrel2_gui_scripts SCRIPTS_DIR [--check] [--edition NAME] [--verbose]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    const std::string scripts = argv[1];
    bool check = false;
    std::string only;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else if (std::strcmp(argv[i], "--verbose") == 0)
            theVerbose = true;
        else if (std::strcmp(argv[i], "--edition") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            return usage();
    }
    bool ok = true;
    for (const Edition &edition : editions())
        if (only.empty() || only == edition.name)
            ok = generate(edition, scripts, check) && ok;
    return ok ? 0 : 1;
}
