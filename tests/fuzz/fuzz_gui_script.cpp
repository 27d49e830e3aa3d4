// Arbitrary bytes as a GUI script, on editors built as the plug-in builds its editor: the
// product's control, graphic and editor types (registerGuiTypes), the real GUI manager without a
// window, the edit root pane from the registry, a view interface with parameters of every kind (so
// PARAMETER lines bind) and a temporary scripts folder whose files INCLUDE and THEME lines reach.
// Loading the bytes never crashes, never reads outside the scripts folder and never loops; what was
// built is painted once outside edit mode through the root pane's offscreen context (so script
// values reach the filters' loops), every shape is drawn at three values, and the whole is saved.
// A second editor reads the save and saves again: the two saves are the same text (a save is a
// fixed point, bindings included), else the input is a finding. The first editor loads the bytes
// as a plug-in's editor shows a skin (not editable), the second as the GUI designer (editable).
// The second editor's grids then take the bytes as layout blobs and its target jacks as routing
// texts, and it paints again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"
#include "editor/AM_GuiRegistration.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_Shape.h"
#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_Wire.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "platform/NativePath.h"
#include "support/FakeViewInterface.h"
#include "support/SoftwareContext.h"
#include "support/TempFolder.h"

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
            const AM_Rect b = view->geometry().getBounds();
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

// An editor as the plug-in opens one, without a window and without the UI preferences and theme
// scan of initGUI (no file outside the temporary folder is read or written).
struct FuzzEditor {
    explicit FuzzEditor(const TempFolder &inFolder) {
        registerGuiTypes(); // before the registry is made, as the plug-in's editor does
        viewMan = std::make_unique<AM_AGG_ViewMan>(&vi, nullptr, nullptr, nullptr, 0);
        AM_PluginInfo info{};
        vi.getPluginInfo(&info);
        viewMan->setPluginInfo(info);
        vi.addModulePresetList("Presets", 0);
        viewMan->getRegistry().registerControlTypes();
        AM_Rect window{0, 0, 800, 600};
        rootPane = viewMan->getRegistry().createControl("Pane", &window);
        if (!rootPane)
            std::abort(); // the product's types are not installed
        rootPane->setName("editRootControl");
        rootPane->setEditState(0);
        rootPane->setColour(nullptr, 0);
        viewMan->addControl(rootPane, nullptr);
        rootPane->setVisible(true, -1, false);
        const std::string scripts = AM_Platform::fromNativeSeparators(inFolder.file("Scripts")) + "\\";
        viewMan->getPaths().setPath(AM_EditorPaths::kScriptsPath, scripts.c_str());
        viewMan->getScripts().clearGUI();
    }
    // Loads the scripts folder's file as the editor's GUI.
    void load(const char *inName, bool inEditable) {
        viewMan->getScripts().addScript(inName, inName, 0, 0);
        viewMan->getScripts().setLoadEditable(inEditable);
        viewMan->loadScript(viewMan->getScripts().getScriptCount() - 1);
        if (viewMan->getScripts().getScriptReader().getNesting() != 0)
            std::abort();
    }
    AM_ViewControl *find(const char *inName) const {
        return dynamic_cast<AM_ViewControl *>(rootPane->findByName(inName));
    }
    // Play mode: one paint of the whole root pane through its offscreen context; then edit mode
    // again, in which the designer saves (properties are written in edit mode only).
    void paint() {
        static SoftwareContext target(800, 600);
        target.beginDraw();
        if (auto *pane = dynamic_cast<AM_View_Pane *>(rootPane))
            pane->setUseOffscreen(true);
        rootPane->setVisible(true, -1, false);
        rootPane->setEditMode(false);
        rootPane->paint(&target, rootPane->geometry().getBounds(), true, false, false);
        rootPane->setEditMode(true);
        // Script values reach the shapes' geometry: every shape at both ends and the middle.
        for (AM_Tree *node = viewMan->getRegistry().getGraphics(); node; node = node->getNextSibling())
            if (auto *shape = dynamic_cast<AM_Shape *>(node))
                for (const float value : {0.0f, 0.5f, 1.0f})
                    shape->drawDefault(&target, {100, 100, 64, 64}, value);
    }

    guirig::FakeViewInterface vi;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;
    AM_ViewControl *rootPane = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool installed =
        (AM_STD::setLogSink(&sink), AM_Console::setSink(&silentConsole, nullptr), true);
    (void)installed;
    const TempFolder &scripts = folder();
    const std::string text(reinterpret_cast<const char *>(inData), inSize);

    // The bytes are the editor's script file; what they build is saved over it and read back.
    scripts.write("Scripts/Fuzz.txt", text);
    std::string first;
    {
        FuzzEditor editor(scripts);
        editor.viewMan->getScripts().addScript("Alt.txt", "Alt", 0, 0);
        editor.load("Fuzz.txt", false);
        if (editor.find("Outside"))
            std::abort(); // a file outside the scripts folder was read
        editor.paint();
        if (!editor.viewMan->getScripts().saveScript())
            return 0;
        first = scripts.read("Scripts/Fuzz.txt");
    }
    // Load, save, load, save: the second save is the first one's text.
    FuzzEditor other(scripts);
    other.load("Fuzz.txt", true);
    if (other.viewMan->getScripts().saveScript() && scripts.read("Scripts/Fuzz.txt") != first) {
        std::fprintf(stderr, "--- first save\n%s\n--- second save\n%s\n", first.c_str(),
                     scripts.read("Scripts/Fuzz.txt").c_str());
        std::abort();
    }
    feedModular(other.rootPane, text);
    other.viewMan->broadcastToControls(AM_Message_ScriptLoaded, 0, nullptr);
    other.viewMan->handleTimer();
    other.paint();
    return 0;
}
