// Arbitrary bytes as a GUI script: loading them on the headless editor (stub control types, the
// real label, knob and recording knob, sliders, fader boxes, meters and pads, the root view, panes,
// surfaces, the GUI switch and the hot spot, buttons, radio groups, value and info displays and
// the keyboard, the layer selector, rack, module grid and wires, the
// graphic control, filter views, lit bodies and lights, the seven vector shapes, the equaliser
// views and the data graph, the envelope and step editors, the designer's fields, colour views and
// shape lab with their "iterate", "editColour" and "MainEditor" lines, a temporary scripts folder)
// never crashes, never reads outside the scripts folder and never loops; what was built is painted
// once outside edit mode through the root pane's offscreen context (so script values reach the
// filters' loops), every shape is drawn at three values, and the whole is saved and read back by a
// second editor, whose save is the same text (a save is a fixed point). The second editor's grids
// then take the bytes as layout blobs and its target jacks as routing texts, and it paints again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempFolder.h"

#include "AudioModulesFrame/AM_ParamInfo.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "gui/controls/AM_Shape.h"
#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_Wire.h"
#include "gui/controls/RegisterControls.h"
#include "gui/editors/RegisterEditors.h"
#include "gui/views/AM_CompositeView.h"
#include "gui/views/AM_CoreControls.h"
#include "gui/views/AM_View_Filters.h"
#include "support/ScriptRig.h"
#include "support/SoftwareContext.h"

namespace {

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

void silentConsole(std::string_view, void *) {}

// The scripts folder with a few files that INCLUDE and THEME lines may reach; written anew for
// every input, since a save goes to the file last loaded.
const TempFolder &folder() {
    static TempFolder theFolder;
    std::filesystem::remove_all(theFolder.path() / "Scripts"); // what the last input saved goes
    theFolder.write("Scripts/Self.txt",
                    "CONTROL type='Knob' name='S' parent='root'\nINCLUDE filename='Self.txt'");
    theFolder.write("Scripts/A.txt", "INCLUDE filename='B.txt'\nCONTROL type='Pane' name='A' parent='root'");
    theFolder.write("Scripts/B.txt", "INCLUDE filename='A.txt'\nTHEME name='Alt'");
    theFolder.write("Scripts/Alt.txt", "CONTROL type='Label' name='L' parent='root'\nTHEME name='Alt'");
    theFolder.write("Scripts/Empty.txt", "");
    // The editor's frame: layers, a collapsing pane, surfaces, the GUI switch and a hot spot.
    theFolder.write("Scripts/Frame.txt",
                    "CONTROL type='Pane' name='F' bounds='0 0 300 200' parent='root'\n"
                    "PROPERTY control='F' name='useOffscreen' id='0' value='YES'\n"
                    "PROPERTY control='F' name='layer' id='1' value='#page2'\n"
                    "CONTROL type='CollPane' name='C' bounds='0 150 300 50' parent='F'\n"
                    "PROPERTY control='C' name='layer' id='0' value='-'\n"
                    "CONTROL type='Surface' name='S' parent='F'\n"
                    "PROPERTY control='S' name='compositing' id='0' value='offscreen buffer'\n"
                    "PROPERTY control='S' name='BlendMode' id='0' value='multiply'\n"
                    "CONTROL type='GSwitch' name='G' parent='F'\nCONTROL type='Hotspot' name='H' parent='F'\n"
                    "CONTROL type='RoundedPane' name='R' bounds='10 10 50 50' parent='F'");
    // Sliders, meters and pads with the properties they write.
    theFolder.write("Scripts/Meters.txt",
                    "CONTROL type='Slider' name='Sl' parent='root'\n"
                    "PROPERTY control='Sl' name='direction' id='0' value='horizontal'\n"
                    "PROPERTY control='Sl' name='order' id='0' value='upsideDown'\n"
                    "CONTROL type='FaderBox16' name='FB' parent='root'\n"
                    "CONTROL type='Meter' name='M' parent='root'\n"
                    "PROPERTY control='M' name='RunningLight' id='0' value='No'\n"
                    "PROPERTY control='M' name='runningStep' id='0' value='nan'\n"
                    "PROPERTY control='M' name='runningRange' id='0' value='0'\n"
                    "CONTROL type='XY' name='P' bounds='0 0 5 5' parent='root'\n"
                    "CONTROL type='MetaXY' name='MX' parent='root'");
    // The modular editor: tabs over a pane, a rack with units, a grid attached to it and wires.
    theFolder.write("Scripts/Modular.txt",
                    "CONTROL type='Pane' name='T' bounds='0 0 200 100' parent='root'\n"
                    "PROPERTY control='T' name='layer' id='1' value='Two'\n"
                    "CONTROL type='LayerSelector' name='LS' parent='root'\n"
                    "PROPERTY control='LS' name='clientpane' id='1' value='T'\n"
                    "PROPERTY control='LS' name='skipselected' id='1' value='yes'\n"
                    "CONTROL type='Rack' name='RK' parent='root'\n"
                    "PROPERTY control='RK' name='layer' id='0' value='Osc1'\n"
                    "CONTROL type='Pane' name='RM' bounds='0 0 100 50' parent='RK'\n"
                    "CONTROL type='Grid' name='GR' parent='root'\n"
                    "PROPERTY control='GR' name='clientRack' id='1' value='RK'\n"
                    "CONTROL type='Wire Out' name='Wire@LFO1' parent='root'\n"
                    "CONTROL type='Wire In' name='WI' bounds='100 100 24 24' parent='root'");
    // The preset browser views with the lines they write.
    theFolder.write("Scripts/Presets.txt",
                    "CONTROL type='Pane' name='PB' bounds='0 0 300 200' parent='root'\n"
                    "CONTROL type='PresetSelector' name='_ModulePresets' parent='PB'\n"
                    "PROPERTY control='_ModulePresets' name='labeltext' id='0' value='List'\n"
                    "PROPERTY control='_ModulePresets' name='labelTextSize' id='0' value='nan'\n"
                    "PROPERTY control='_ModulePresets' name='Columns' id='1' value='99'\n"
                    "CONTROL type='PresetManager' name='_PresetFolders' parent='PB'\n"
                    "PROPERTY control='_PresetFolders' name='labelTextVOffset' id='0' value='-2.00'\n"
                    "CONTROL type='PresetSaver' name='PS' parent='root'\n"
                    "PROPERTY control='PS' name='clientpane' id='1' value='PB'");
    // Switches, displays and the keyboard with their references and flags.
    theFolder.write("Scripts/Switches.txt",
                    "CONTROL type='Pane' name='P' bounds='0 0 300 200' parent='root'\n"
                    "CONTROL type='Button On-Off' name='M' bounds='10 10 26 12' parent='P'\n"
                    "CONTROL type='Button On-Off' name='B' bounds='40 10 26 12' parent='P'\n"
                    "PROPERTY control='M' name='isMaster' id='0' value='YES'\n"
                    "PROPERTY control='B' name='master' id='1' value='M'\n"
                    "PROPERTY control='B' name='clientpane' id='1' value='P'\n"
                    "PROPERTY control='B' name='ActionID' id='1' value='5F6C6E6B'\n"
                    "PROPERTY control='B' name='PushOnly' id='1' value='Yes'\n"
                    "CONTROL type='Radio/Buttongroup' name='R' parent='P'\n"
                    "CONTROL type='Display' name='D' bounds='80 10 64 12' parent='P'\n"
                    "PROPERTY control='D' name='clientpane' id='1' value='P'\n"
                    "PROPERTY control='D' name='iterate' id='1' value='no'\n"
                    "PROPERTY control='D' name='invisibleDefault' id='1' value='yes'\n"
                    "CONTROL type='InfoDisplay' name='I' bounds='80 40 200 24' parent='P'\n"
                    "PROPERTY control='I' name='infodisplaytype' id='0' value='FFFD'\n"
                    "PROPERTY control='I' name='channel' id='0' value='YES'\n"
                    "CONTROL type='Keyboard' name='K' bounds='0 100 300 60' parent='P'\n"
                    "PROPERTY control='K' name='direction' id='0' value='1'");
    theFolder.write("Outside.txt", "CONTROL type='Knob' name='Outside'");
    return theFolder;
}

// The input's bytes as a grid layout (as they are and tagged as a grid) for every grid, with a
// press, drag and release over it, and as the routing text of every target jack, which then
// restores it once the GUI is initialised. Done on the editor whose save is no longer compared.
void feedModular(AM_ViewControl *inFirst, const std::string &inBytes) {
    static const ParamInfo grid = [] {
        ParamInfo info{};
        info.id = 1 << 20; // no row of the view interface: nothing is written or sent back
        info.type = k_complex | (k_layoutRecord << 8);
        info.maxValue = 780;
        return info;
    }();
    static const ParamInfo routing = [] {
        ParamInfo info{};
        info.id = 1 << 20;
        info.type = k_complex | (k_layoutText << 8);
        info.maxValue = 64;
        return info;
    }();
    std::vector<char> block(sizeof(GridStructure), '\0');
    std::memcpy(block.data(), inBytes.data(), std::min(inBytes.size(), block.size()));
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        if (auto *view = dynamic_cast<AM_View_Grid *>(control)) {
            view->setPortParameter(0, &grid);
            view->setParameterValue(0, block.data());
            std::vector<char> tagged = block;
            std::memcpy(tagged.data(), &GridStructure::kTag, sizeof GridStructure::kTag);
            view->setParameterValue(0, tagged.data());
            const AM_Rect b = view->getBounds();
            if (view->mouseDown(b.x + 1, b.y + 1, 0)) {
                view->mouseDrag(b.x + b.w - 1, b.y + b.h - 1, 0);
                view->mouseUp(b.x + b.w - 1, b.y + b.h - 1, 0);
            }
            view->mouseDoubleClick(b.x + b.w / 2, b.y + b.h / 2, 0);
        } else if (auto *jack = dynamic_cast<AM_View_WireIn *>(control)) {
            jack->setPortParameter(1, &routing);
            jack->setParameterValue(1, block.data());
        }
        if (AM_ViewControl *child = control->firstChildControl())
            feedModular(child, inBytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool installed = (AM_STD::setLogSink(&sink), AM_Console::setSink(&silentConsole, nullptr),
                                   installViewEffectControls(), true);
    // The core's own controls and the editors join the stub types: composite views read their layer
    // lines too, and envelope and step editors come from CONTROL lines unbound.
    static const bool registered = (registerCoreControls(), registerEditors(), true);
    (void)installed;
    (void)registered;
    const TempFolder &scripts = folder();
    const std::string text(reinterpret_cast<const char *>(inData), inSize);

    // The bytes are the editor's script file; what they build is saved over it and read back.
    scripts.write("Scripts/Fuzz.txt", text);
    scriptrig::ScriptEditor editor(scripts);
    AM_ViewMan::installGraphicFactory("comp", &AM_CompositeGraphic::make);
    registerControls(); // the real shapes, frame, label and knobs in place of the rig's doubles
    registerEditors();  // equaliser views, data graphs, envelope and step editors, the designer: lines and paint
    editor.viewMan->addScript("Alt.txt", "Alt", 0, 0);
    editor.viewMan->addScript("Fuzz.txt", "Fuzz", 0, 0);
    editor.viewMan->setLoadEditable(true);
    editor.viewMan->loadScript(1);
    if (editor.viewMan->getScriptReader().getNesting() != 0)
        std::abort();
    if (editor.find("Outside"))
        std::abort(); // a file outside the scripts folder was read
    {
        static SoftwareContext target(800, 600);
        target.beginDraw();
        editor.rootPane->useOffscreen(true);
        editor.rootPane->setVisible(true, -1, false);
        editor.rootPane->setEditMode(false);
        editor.rootPane->paint(&target, editor.rootPane->getBounds(), true, false, false);
        editor.rootPane->setEditMode(true);
        // Script values reach the shapes' geometry: every shape at both ends and the middle.
        for (AM_Tree *node = editor.viewMan->getGraphics(); node; node = node->getNextSibling())
            if (auto *shape = dynamic_cast<AM_Shape *>(node))
                for (const float value : {0.0f, 0.5f, 1.0f})
                    shape->drawDefault(&target, {100, 100, 64, 64}, value);
    }
    if (!editor.viewMan->saveScript())
        return 0;
    // Load, save, load, save: the second save is the first one's text.
    const std::string first = scripts.read("Scripts/Fuzz.txt");
    scriptrig::ScriptEditor other(scripts);
    AM_ViewMan::installGraphicFactory("comp", &AM_CompositeGraphic::make);
    registerControls();
    other.viewMan->addScript("Fuzz.txt", "Fuzz", 0, 0);
    other.viewMan->setLoadEditable(true);
    other.viewMan->loadScript(0);
    if (other.viewMan->saveScript() && scripts.read("Scripts/Fuzz.txt") != first) {
        std::fprintf(stderr, "--- first save\n%s\n--- second save\n%s\n", first.c_str(),
                     scripts.read("Scripts/Fuzz.txt").c_str());
        std::abort();
    }
    feedModular(other.rootPane, text);
    other.viewMan->broadcastToControls(AM_Message_ScriptLoaded, 0, nullptr);
    other.viewMan->handleTimer();
    {
        static SoftwareContext target(800, 600);
        target.beginDraw();
        other.rootPane->setVisible(true, -1, false);
        other.rootPane->setEditMode(false);
        other.rootPane->paint(&target, other.rootPane->getBounds(), true, false, false);
    }
    return 0;
}
