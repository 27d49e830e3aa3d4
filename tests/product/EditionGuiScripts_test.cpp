// The editions' shipped GUI scripts (data/Scripts) opened over the real product: each loads whole,
// without a misplaced control, a failed binding or the fallback pane; every parameter a user can
// change and every edited data block has a control; and a design saved, loaded and saved again
// gives the same file.

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/draw/AM_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "product/ProductRig.h"
#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"
#include "support/ProductViewInterface.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace editionguiscriptstest {

namespace {

struct EditionCase {
    const char *name;
    const char *code;
    bool effect = false; // audio in, no notes: no keyboard, and its master's levels are only stored
};

std::string scriptsFolder() {
    return std::string(KESTREL_TEST_DATA_DIR) + "/Scripts/";
}

// An edition's editor without a window, its scripts from inFolder.
struct OpenEditor {
    std::unique_ptr<Kestrel_AudioMan> audioMan;
    std::unique_ptr<guirig::ProductViewInterface> viewInterface;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;

    // inEditable loads the design as the GUI designer would save it; inDesigner opens the editor
    // in edit mode, with the designer's panels.
    OpenEditor(const EditionCase &inEdition, const std::string &inFolder, bool inEditable,
               bool inDesigner = false) {
        audioMan = productrig::makeEdition(productrig::code(inEdition.code));
        viewInterface = std::make_unique<guirig::ProductViewInterface>(*audioMan);
        viewMan = std::make_unique<AM_AGG_ViewMan>(viewInterface.get(), nullptr, nullptr, nullptr, 0);
        AM_PluginInfo info = *audioMan->getPluginInfo();
        info.hasEditor = inDesigner ? 1 : 0;
        viewMan->setPluginInfo(info);
        viewMan->getPaths().setPath(AM_EditorPaths::kScriptsPath, inFolder.c_str());
        viewMan->getScripts().setLoadEditable(inEditable);
        registerGuiTypes();
        AM_Rect window{0, 0, 800, 600};
        viewMan->initGUI(window);
    }
    ~OpenEditor() {
        viewMan.reset();
        viewInterface.reset();
    }
    bool fallbackShown() {
        int32_t shown = -1;
        viewMan->receive(nullptr, AM_Message_QueryFallbackGUI, 0, &shown);
        return shown != 0;
    }
};

// Every parameter bound to a port of a control in the tree below inControl.
void collectBound(AM_ViewControl *inControl, std::set<const ParamInfo *> &ioBound) {
    for (AM_ViewControl *control = inControl; control; control = control->nextControl()) {
        for (int p = 0;; ++p) {
            const ControlPort *port = control->ports().getPort(p);
            if (!port)
                break;
            if (port->parameter)
                ioBound.insert(port->parameter);
        }
        collectBound(control->firstChildControl(), ioBound);
    }
}

std::string keyOf(const ParamInfo &inInfo) {
    return std::string(inInfo.shortName, strnlen(inInfo.shortName, sizeof inInfo.shortName));
}

// The blocks an editor of the product edits: envelopes, wave curves and tables, key/velocity
// zones, step rows and grid layouts.
bool isEditedBlock(const ParamInfo &inInfo) {
    static const std::set<std::string> kKeys = {"Env", "Curve", "WaTb", "KVsc", "Stps", "Grid"};
    return paramValueType(inInfo) == k_complex && kKeys.count(keyOf(inInfo)) > 0;
}

// The parameter core's rows the host and the editor keep (GUI size, revision, activity lamp, page
// and page choice): set by the host, no knob on a page.
bool isHousekeeping(AM_View_Interface &inVi, const ParamInfo &inInfo) {
    static const std::set<std::string> kKeys = {"GScale", "Rev", "LED", "PAGE", "PagesOn"};
    const ModuleInfo *module = inVi.getModuleInfo(inInfo.moduleIndex);
    return module &&
           std::string(module->shortName, strnlen(module->shortName, sizeof module->shortName)) == "PCore" &&
           kKeys.count(keyOf(inInfo)) > 0;
}

// The effect master's return and master levels: stored with the patch, played by nothing.
bool isStoredOnlyLevel(AM_View_Interface &inVi, const ParamInfo &inInfo) {
    static const std::set<std::string> kKeys = {"Ret1", "Ret2", "Mast"};
    const ModuleInfo *module = inVi.getModuleInfo(inInfo.moduleIndex);
    return module &&
           std::string(module->shortName, strnlen(module->shortName, sizeof module->shortName)) == "KMas" &&
           kKeys.count(keyOf(inInfo)) > 0;
}

// Every control below inControl with its type name.
void collectTypes(AM_ViewControl *inControl, std::vector<std::string> &ioTypes) {
    for (AM_ViewControl *control = inControl; control; control = control->nextControl()) {
        ioTypes.push_back(control->getTypeName());
        collectTypes(control->firstChildControl(), ioTypes);
    }
}

std::string readFile(const std::filesystem::path &inPath) {
    std::ifstream in(inPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class EditionGuiScript : public ::testing::TestWithParam<EditionCase> {};

// The editor's picture: the whole GUI painted into its own drawing context, outside edit mode.
std::vector<uint8_t> pictureOf(OpenEditor &ioEditor) {
    ioEditor.viewMan->getPaint().paintAll();
    AM_Context *context = ioEditor.viewMan->getContext();
    if (!context || !context->getBuffer())
        return {};
    const uint8_t *pixels = context->getBuffer();
    return {pixels, pixels + static_cast<size_t>(context->getWidth()) * context->getHeight() * 4};
}

// The names of the COLOUR or GRAPHIC lines of the shipped scripts of an edition.
std::set<std::string> shippedNames(const EditionCase &inEdition, const std::string &inKeyword) {
    std::set<std::string> names;
    const std::string head = inKeyword + " name='";
    for (const char *part : {"Main.txt", "Generated.txt"}) {
        std::istringstream lines(readFile(scriptsFolder() + inEdition.name + part));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(head, 0) == 0)
                names.insert(line.substr(head.size(), line.find('\'', head.size()) - head.size()));
    }
    return names;
}

// The first line where two texts part, from both; empty when they are the same.
std::string firstDifference(const std::string &inA, const std::string &inB) {
    std::istringstream a(inA), b(inB);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB)
            return "";
        if (!moreA || !moreB || lineA != lineB)
            return "line " + std::to_string(line) + ": '" + (moreA ? lineA : "(end)") + "' against '" +
                   (moreB ? lineB : "(end)") + "'";
    }
}

std::string missingFrom(const std::string &inSaved, const std::string &inKeyword,
                        const std::set<std::string> &inNames) {
    std::string missing;
    for (const std::string &name : inNames)
        if (inSaved.find("\n" + inKeyword + " name='" + name + "'") == std::string::npos)
            missing += name + " ";
    return missing;
}

// Whether inLabel reads as inName in words, each word perhaps cut short: "Tune Mod Src" and "Tune
// Mod Sr" read "TuneModSrc"; "TMSrc" and "TuneModSrc" do not (a word runs on into a capital).
bool readsAsWords(const std::string &inLabel, const std::string &inName) {
    std::istringstream split(inLabel);
    size_t at = 0;
    for (std::string word; split >> word;) {
        for (size_t i = 2; i < word.size(); ++i)
            if (std::islower(static_cast<unsigned char>(word[i - 1])) &&
                std::isupper(static_cast<unsigned char>(word[i])))
                return false;
        while (at < inName.size() && (inName[at] == ' ' || inName[at] == '_'))
            ++at;
        // A shortened word keeps its number: "Contr1" reads "Control1".
        size_t letters = word.size();
        while (letters > 0 && std::isdigit(static_cast<unsigned char>(word[letters - 1])))
            --letters;
        if (inName.compare(at, letters, word, 0, letters) != 0)
            return false;
        at += letters;
        while (letters < word.size() && at < inName.size() &&
               std::islower(static_cast<unsigned char>(inName[at])))
            ++at; // the letters a shortened word left out before its number
        if (inName.compare(at, word.size() - letters, word, letters) != 0)
            return false;
        at += word.size() - letters;
        while (at < inName.size() && std::islower(static_cast<unsigned char>(inName[at])))
            ++at; // the letters a shortened word left out
    }
    return at == inName.size();
}

// Every control named "<module>:<key>" below inControl with its label's text and long name.
void collectLabelled(AM_ViewControl *inControl, std::vector<std::pair<std::string, std::string>> &ioPairs,
                     std::vector<std::string> &ioUnlabelled) {
    for (AM_ViewControl *control = inControl; control; control = control->nextControl()) {
        const ControlPort *port = control->ports().getPort(0);
        const std::string name = control->getName();
        if (port && port->parameter && name.find(':') != std::string::npos &&
            name.find(".l") == std::string::npos) {
            const AM_View_Label *label = nullptr;
            for (AM_ViewControl *child = control->firstChildControl(); child && !label;
                 child = child->nextControl())
                label = dynamic_cast<AM_View_Label *>(child);
            if (label)
                ioPairs.emplace_back(label->getText(), port->parameter->longName);
            else
                ioUnlabelled.push_back(name);
        }
        collectLabelled(control->firstChildControl(), ioPairs, ioUnlabelled);
    }
}

} // namespace

TEST_P(EditionGuiScript, EachControlIsLabelledWithItsParametersNameInWords) {
    OpenEditor editor(GetParam(), scriptsFolder(), false);
    std::vector<std::pair<std::string, std::string>> labelled;
    std::vector<std::string> unlabelled;
    collectLabelled(editor.viewMan->getRootView(), labelled, unlabelled);
    ASSERT_GT(labelled.size(), 10u);
    EXPECT_TRUE(unlabelled.empty()) << unlabelled.front() << " has no label";
    std::string wrong;
    int full = 0;
    for (const auto &[label, name] : labelled) {
        if (!readsAsWords(label, name))
            wrong += "'" + label + "' for '" + name + "'  ";
        std::string letters = label, nameLetters = name;
        std::erase(letters, ' ');
        std::erase(nameLetters, ' ');
        std::erase(nameLetters, '_');
        full += letters == nameLetters ? 1 : 0;
    }
    EXPECT_EQ(wrong, "");
    // Shortened only where the cell is too small: most names are written out whole.
    EXPECT_GT(full, int(labelled.size()) * 2 / 3);
}

TEST(EditionGuiScriptWords, ALabelReadsAsItsNameInWords) {
    struct Case {
        const char *label, *name;
        bool reads;
    } const kCases[] = {{"Tune Mod Src", "TuneModSrc", true}, {"Tune Mod Sr", "TuneModSrc", true},
                        {"FX1 Type", "FX1Type", true},        {"High Boost dB", "High Boost dB", true},
                        {"TMSrc", "TuneModSrc", false},       {"TuneModSrc", "TuneModSrc", false},
                        {"Tune Mod", "TuneModSrc", false},    {"Vibrato", "Vibrato", true}};
    for (const Case &c : kCases)
        EXPECT_EQ(readsAsWords(c.label, c.name), c.reads) << c.label << " / " << c.name;
}

// An effect plays no notes, so it shows no keyboard; its master's levels do nothing, so no knob
// turns them. The instruments show their keyboard.
TEST_P(EditionGuiScript, AnEffectShowsNoKeyboardAndNoKnobThatDoesNothing) {
    OpenEditor editor(GetParam(), scriptsFolder(), false);
    std::vector<std::string> types;
    collectTypes(editor.viewMan->getRootView(), types);
    const bool keyboard = std::find(types.begin(), types.end(), "Keyboard") != types.end();
    std::set<const ParamInfo *> bound;
    collectBound(editor.viewMan->getRootView(), bound);
    std::string storedOnly;
    for (const ParamInfo *info : bound)
        if (isStoredOnlyLevel(*editor.viewInterface, *info))
            storedOnly += keyOf(*info) + " ";
    if (GetParam().effect) {
        EXPECT_FALSE(keyboard);
        EXPECT_EQ(storedOnly, "");
    } else if (std::string(GetParam().name) == "Kestrel2" || std::string(GetParam().name) == "Pipit") {
        EXPECT_TRUE(keyboard);
    }
}

// A press on an instrument's keyboard plays the instrument as a host's note does: silence before,
// sound while the key is down.
TEST_P(EditionGuiScript, ThePressedKeyboardPlaysTheInstrument) {
    if (GetParam().effect)
        GTEST_SKIP() << "an effect shows no keyboard";
    OpenEditor editor(GetParam(), scriptsFolder(), false);
    auto *keyboard = dynamic_cast<AM_ViewControl *>(editor.viewMan->getRootPane()->findByName("Keyboard"));
    if (!keyboard)
        GTEST_SKIP() << "no keyboard in this edition";
    AM_AudioMan &audio = *editor.audioMan;
    const double before = productrig::rms(productrig::render(audio, 4800, 480).left);
    const AM_Rect keys = keyboard->geometry().getBounds();
    EXPECT_TRUE(keyboard->mouseDown(keys.x + keys.w / 2 + 4, keys.y + keys.h * 0.8f, 0));
    const productrig::Stereo held = productrig::render(audio, 9600, 480);
    keyboard->mouseUp(keys.x + keys.w / 2 + 4, keys.y + keys.h * 0.8f, 0);
    EXPECT_EQ(before, 0.0);
    EXPECT_GT(productrig::rms(held.left) + productrig::rms(held.right), 1e-3);
}

TEST_P(EditionGuiScript, LoadsWholeWithEveryControlPlacedAndBound) {
    LogCapture log;
    ConsoleCapture console;
    OpenEditor editor(GetParam(), scriptsFolder(), false);
    EXPECT_EQ(console.text().find("CONSISTENCY ERROR"), std::string::npos) << console.text().substr(0, 2000);
    EXPECT_FALSE(log.contains("connectParameter")) << "a PARAMETER line names no parameter of the edition";
    EXPECT_FALSE(editor.fallbackShown());
    AM_RootViewBase *rootView = editor.viewMan->getRootView();
    ASSERT_NE(rootView, nullptr);
    ASSERT_NE(rootView->firstChildControl(), nullptr);
    EXPECT_STREQ(rootView->firstChildControl()->getName(), GetParam().name);
}

TEST_P(EditionGuiScript, EveryChangeableParameterAndEditedBlockHasAControl) {
    OpenEditor editor(GetParam(), scriptsFolder(), false);
    std::set<const ParamInfo *> bound;
    collectBound(editor.viewMan->getRootView(), bound);
    AM_View_Interface &vi = *editor.viewInterface;
    std::vector<std::string> missing;
    for (int i = 0; i < vi.getNumParameters(); ++i) {
        const ParamInfo *info = vi.getParameterInfo(i);
        if (!info)
            continue;
        const bool changeable = !(info->flags & ParamFlag::kHidden) && paramValueType(*info) <= k_xy;
        const bool shown = !isHousekeeping(vi, *info) && !(GetParam().effect && isStoredOnlyLevel(vi, *info));
        if ((changeable || isEditedBlock(*info)) && !bound.count(info) && shown) {
            const ModuleInfo *module = vi.getModuleInfo(info->moduleIndex);
            missing.push_back(std::string(module ? module->shortName : "?") + ":" + keyOf(*info));
        }
    }
    std::string list;
    for (const std::string &name : missing)
        list += name + " ";
    EXPECT_TRUE(missing.empty()) << missing.size() << " without a control: " << list;
}

TEST_P(EditionGuiScript, ASecondSaveOfTheLoadedDesignIsTheSameFile) {
    // A copy of the shipped folder: a save writes the file the editor opened.
    TempFolder folder;
    for (const auto &entry : std::filesystem::directory_iterator(scriptsFolder()))
        std::filesystem::copy_file(entry.path(), folder.path() / entry.path().filename());
    const std::string scripts = folder.path().string() + "/";
    const std::filesystem::path main = folder.path() / (std::string(GetParam().name) + ".txt");
    std::string first;
    {
        OpenEditor editor(GetParam(), scripts, true);
        ASSERT_TRUE(editor.viewMan->getScripts().saveScript());
        first = readFile(main);
    }
    ASSERT_NE(first.find("CONTROL type='Pane' name='Pages'"), std::string::npos);
    OpenEditor again(GetParam(), scripts, true);
    ASSERT_TRUE(again.viewMan->getScripts().saveScript());
    EXPECT_TRUE(readFile(main) == first) << "the second save differs";
}

// The designer in a plug-in's editor saves the skin it shows, loaded as shipped (not editable,
// through the INCLUDE lines). The save keeps every colour and graphic the skin defines, the saved
// design paints the same picture, and saving it again gives the same file.
TEST_P(EditionGuiScript, TheShippedSkinSavedFromTheEditorKeepsItsColoursGraphicsAndPicture) {
    TempFolder folder;
    for (const auto &entry : std::filesystem::directory_iterator(scriptsFolder()))
        std::filesystem::copy_file(entry.path(), folder.path() / entry.path().filename());
    const std::string scripts = folder.path().string() + "/";
    const std::filesystem::path main = folder.path() / (std::string(GetParam().name) + ".txt");
    std::string first;
    std::vector<uint8_t> shipped;
    {
        OpenEditor editor(GetParam(), scripts, false);
        shipped = pictureOf(editor);
        editor.viewMan->setEditMode(true); // the designer: properties are saved in edit mode only
        ASSERT_TRUE(editor.viewMan->getScripts().saveScript());
        first = readFile(main);
    }
    ASSERT_FALSE(shipped.empty());
    const std::set<std::string> colours = shippedNames(GetParam(), "COLOUR");
    const std::set<std::string> graphics = shippedNames(GetParam(), "GRAPHIC");
    ASSERT_FALSE(colours.empty());
    ASSERT_FALSE(graphics.empty());
    EXPECT_EQ(missingFrom(first, "COLOUR", colours), "") << "colours the save lost";
    EXPECT_EQ(missingFrom(first, "GRAPHIC", graphics), "") << "graphics the save lost";

    OpenEditor again(GetParam(), scripts, false);
    EXPECT_FALSE(again.fallbackShown());
    EXPECT_TRUE(pictureOf(again) == shipped) << "the saved design paints another picture";
    again.viewMan->setEditMode(true);
    ASSERT_TRUE(again.viewMan->getScripts().saveScript());
    EXPECT_EQ(firstDifference(first, readFile(main)), "") << "the second save differs";
}

TEST_P(EditionGuiScript, EditModeAddsTheDesignersInspectorOutsideTheDesign) {
    ConsoleCapture console;
    OpenEditor editor(GetParam(), scriptsFolder(), false, true);
    EXPECT_EQ(console.text().find("CONSISTENCY ERROR"), std::string::npos) << console.text().substr(0, 2000);
    AM_ViewControl *root = editor.viewMan->getRootPane();
    ASSERT_NE(root, nullptr);
    auto find = [root](const char *inName) {
        return dynamic_cast<AM_ViewControl *>(root->findByName(inName));
    };
    AM_ViewControl *inspector = find("*i*Inspector");
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(inspector->isVisible()) << "the inspector waits for its key";
    EXPECT_EQ(inspector->parentControl(), root);
    // The selected master knob shows its ports in rows cloned from row 0.
    AM_ViewControl *knob = find("MasterVolume");
    ASSERT_NE(knob, nullptr);
    knob->showInspector();
    EXPECT_NE(find("*i*CtrlParam1"), nullptr);
    EXPECT_NE(find("*i*CtrlGraphic2"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionGuiScript,
                         ::testing::Values(EditionCase{"Kestrel2", "QXT2"}, EditionCase{"Pipit", "QXT3"},
                                           EditionCase{"Kestrelize", "QXF2", true},
                                           EditionCase{"KRev", "vrQ0", true},
                                           EditionCase{"KestrelVX", "QXVX"}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

} // namespace editionguiscriptstest
