// The shipped GUI scripts (data/Scripts) under bad input and user saves, on the product through the
// VST 2.4 entry with its editor opened headless on a copy of the scripts (the library's data folder
// in a temporary folder). Each edition's design with one CONTROL line damaged and one parameter
// renamed still opens: not the fallback pane, every other control there, the damaged pane's
// children placed with a "CONSISTENCY ERROR" line, the renamed binding left unbound with a log
// line. A user's save writes the user's folder, never the installed data folder or the shipped files.

#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "vst2/HeadlessEditorScope.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewControl.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace producteditorscriptstest {

namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(KESTREL_TEST_DATA_DIR) / "Scripts";

std::string readFile(const fs::path &inPath) {
    std::ifstream in(inPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path &inPath, const std::string &inText) {
    std::ofstream(inPath, std::ios::binary) << inText;
}

std::vector<std::string> linesOf(const std::string &inText) {
    std::vector<std::string> lines;
    std::istringstream in(inText);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The value of name='...' in a script line (empty when the line has none).
std::string attributeOf(const std::string &inLine, const std::string &inName) {
    const std::string key = inName + "='";
    for (size_t at = inLine.find(key); at != std::string::npos; at = inLine.find(key, at + 1)) {
        if (at > 0 && inLine[at - 1] != ' ' && inLine[at - 1] != '\t')
            continue;
        const size_t begin = at + key.size(), end = inLine.find('\'', begin);
        return end == std::string::npos ? std::string() : inLine.substr(begin, end - begin);
    }
    return std::string();
}

bool startsWith(const std::string &inLine, const char *inKeyword) {
    return inLine.rfind(inKeyword, 0) == 0;
}

// The files an edition's main script reaches through INCLUDE lines ("default" is
// "<edition>default.txt"), the main script first.
std::vector<std::string> reachedFiles(const std::string &inEdition) {
    std::vector<std::string> files{inEdition + ".txt"};
    for (size_t next = 0; next < files.size(); ++next)
        for (const std::string &line : linesOf(readFile(kShipped / files[next])))
            if (startsWith(line, "INCLUDE")) {
                std::string name = attributeOf(line, "filename");
                if (name == "default")
                    name = inEdition + "default.txt";
                if (!name.empty() && fs::exists(kShipped / name) &&
                    std::find(files.begin(), files.end(), name) == files.end())
                    files.push_back(name);
            }
    return files;
}

int countControls(AM_Tree *inFirst) {
    int count = 0;
    for (AM_Tree *node = inFirst; node; node = node->getNextSibling())
        count += (dynamic_cast<AM_ViewControl *>(node) ? 1 : 0) + countControls(node->getFirstChild());
    return count;
}

class ProductEditorScripts : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        if (!fs::exists(kShipped / (std::string(GetParam()) + ".txt")))
            GTEST_SKIP() << "no shipped script " << GetParam() << ".txt in " << kShipped.string();
        setGuiTypesOverride(nullptr);
        AM_AGG_Context::resetFontsForTests();
        // The library's data folder, its scripts a copy of the shipped ones.
        const fs::path data = tmp.path() / "lib" / "Kestrel2.data" / "Data";
        fs::create_directories(data / "Fonts");
        fs::create_directories(data / "Images");
        fs::copy(kShipped, data / "Scripts", fs::copy_options::recursive);
        std::error_code ignored;
        fs::copy_file("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf", data / "Fonts" / "Vera.ttf",
                      ignored);
        scripts = data / "Scripts";
        headless.emplace(tmp.file("lib/" + std::string(GetParam()) + ".so"));
    }
    void TearDown() override {
        if (plugin) {
            plugin->closeEditor();
            plugin.reset();
        }
        headless.reset();
    }
    // The edition's editor opened and idled once; its GUI manager.
    AM_AGG_ViewMan *open() {
        if (plugin) {
            plugin->closeEditor();
            plugin.reset();
        }
        std::string error;
        plugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
        EXPECT_NE(plugin, nullptr) << error;
        if (!plugin)
            return nullptr;
        const auto host = headless->windows().addHostWindow({0, 0, 4096, 4096});
        EXPECT_TRUE(plugin->openEditor(host));
        plugin->idleEditor();
        AM_VST_Editor *editor =
            static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(plugin->effect()))->getVSTEditor();
        return editor ? editor->getViewMan() : nullptr;
    }
    static int32_t fallbackShown(AM_ViewMan &inViewMan) {
        int32_t shown = -1;
        inViewMan.receive(nullptr, AM_Message_QueryFallbackGUI, 0, &shown);
        return shown;
    }

    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    fs::path scripts;
    std::optional<vst2test::HeadlessEditorScope> headless;
    std::unique_ptr<vsthost::Plugin> plugin;
};

TEST_P(ProductEditorScripts, ADamagedLineAndARenamedParameterLeaveTheRestOfTheEditor) {
    AM_ViewMan *viewMan = open();
    ASSERT_NE(viewMan, nullptr);
    ASSERT_EQ(fallbackShown(*viewMan), 0);
    const int whole = countControls(viewMan->getRootView());

    // The file of the design: the reached file with the most CONTROL lines.
    std::string design;
    size_t mostControls = 0;
    for (const std::string &file : reachedFiles(GetParam())) {
        size_t controls = 0;
        for (const std::string &line : linesOf(readFile(kShipped / file)))
            controls += startsWith(line, "CONTROL") ? 1 : 0;
        if (controls > mostControls) {
            mostControls = controls;
            design = file;
        }
    }
    ASSERT_FALSE(design.empty()) << "no CONTROL line in the scripts " << GetParam() << ".txt reaches";
    std::vector<std::string> lines = linesOf(readFile(kShipped / design));

    // A pane below the top control that has children of its own: its line is damaged.
    std::map<std::string, std::vector<std::string>> children;
    std::vector<std::pair<size_t, std::string>> controls;
    for (size_t i = 0; i < lines.size(); ++i)
        if (startsWith(lines[i], "CONTROL")) {
            const std::string name = attributeOf(lines[i], "name"), parent = attributeOf(lines[i], "parent");
            children[parent].push_back(name);
            controls.emplace_back(i, name);
        }
    std::vector<std::pair<size_t, std::string>> panes;
    for (const auto &[line, name] : controls)
        if (children.count(name) && attributeOf(lines[line], "parent") != "root")
            panes.emplace_back(line, name);
    ASSERT_FALSE(panes.empty()) << design << " has no pane inside its top control";
    const auto [damagedLine, damagedPane] = panes[panes.size() / 2];
    const std::set<std::string> lost(children[damagedPane].begin(), children[damagedPane].end());
    const size_t type = lines[damagedLine].find("type='");
    ASSERT_NE(type, std::string::npos);
    lines[damagedLine].replace(type + 6, 2, "\xff\x01");

    // A parameter binding of a control outside that pane names a parameter the product lacks.
    std::string renamedControl, renamedPort;
    for (std::string &line : lines) {
        if (!startsWith(line, "PARAMETER"))
            continue;
        const std::string control = attributeOf(line, "control"), key = attributeOf(line, "parameter");
        if (control == damagedPane || lost.count(control) || key.empty())
            continue;
        renamedControl = control;
        renamedPort = attributeOf(line, "port");
        line.replace(line.find("parameter='" + key + "'"), 13 + key.size(), "parameter='Gone7'");
        break;
    }
    ASSERT_FALSE(renamedControl.empty()) << design << " binds no parameter";
    std::string damaged;
    for (const std::string &line : lines)
        damaged += line + "\n";
    writeFile(scripts / design, damaged);

    ConsoleCapture console;
    LogCapture log;
    viewMan = open();
    ASSERT_NE(viewMan, nullptr);
    EXPECT_EQ(fallbackShown(*viewMan), 0) << "the damaged design still opens, not the fallback pane";
    EXPECT_EQ(countControls(viewMan->getRootView()), whole - 1) << "only the damaged line's pane is missing";
    AM_ViewControl *root = viewMan->getRootPane();
    EXPECT_EQ(root->findByName(damagedPane.c_str()), nullptr);
    for (const std::string &child : lost) {
        EXPECT_NE(root->findByName(child.c_str()), nullptr) << child;
        EXPECT_NE(console.text().find("CONSISTENCY ERROR: Control " + child + " wants parent " + damagedPane),
                  std::string::npos)
            << child;
    }
    auto *renamed = dynamic_cast<AM_ViewControl *>(root->findByName(renamedControl.c_str()));
    ASSERT_NE(renamed, nullptr) << renamedControl;
    const ControlPort *port = renamed->ports().findPort(renamedPort.c_str());
    ASSERT_NE(port, nullptr) << renamedControl << " " << renamedPort;
    EXPECT_EQ(port->parameter, nullptr);
    EXPECT_TRUE(log.contains("connectParameter no target")) << "the unknown parameter is logged";
}

TEST_P(ProductEditorScripts, AUsersSaveWritesTheUsersFolderNeverTheInstalledOrShippedFiles) {
    std::map<fs::path, std::string> shipped;
    for (const auto &entry : fs::recursive_directory_iterator(kShipped))
        if (entry.is_regular_file())
            shipped[entry.path()] = readFile(entry.path());
    AM_ViewMan *viewMan = open();
    ASSERT_NE(viewMan, nullptr);
    const fs::path main = scripts / (std::string(GetParam()) + ".txt");
    std::string current = viewMan->getScripts().getCurrentScriptPath(); // the product's form: backslashes
    std::replace(current.begin(), current.end(), '\\', '/');
    EXPECT_EQ(fs::weakly_canonical(current), fs::weakly_canonical(main));

    // "Save changes" of the GUI editor, a pane's "save to file" and "make default": the user's
    // designs go to the user's folder, the data folder beside the library stays as installed.
    const std::string installed = readFile(main);
    ASSERT_TRUE(viewMan->getScripts().saveScript());
    AM_ViewControl *top = viewMan->getRootView()->firstChildControl();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(viewMan->getScripts().saveControlScript(top));
    viewMan->getScripts().makeDefaultScript();
    const fs::path own = tmp.path() / "ProgramFiles" / "Kestrel2" / "Data" / "Scripts";
    EXPECT_NE(readFile(own / main.filename()).find("Controls"), std::string::npos)
        << "the design was saved in the user's folder";
    EXPECT_TRUE(fs::exists(own / (std::string(GetParam()) + top->getName() + ".txt")));
    EXPECT_EQ(readFile(main), installed) << "the installed design stays";
    EXPECT_FALSE(fs::exists(scripts / (std::string(GetParam()) + top->getName() + ".txt")));

    for (const auto &[path, text] : shipped)
        EXPECT_EQ(readFile(path), text) << path.string() << " changed";
    for (const auto &entry : fs::recursive_directory_iterator(kShipped))
        EXPECT_TRUE(shipped.count(entry.path()))
            << entry.path().string() << " appeared among the shipped files";

    // The build's data folder holds copies, so a save there never reaches the sources either.
    const fs::path built = fs::path(KESTREL_PLUGIN_DIR) / "Kestrel2.data" / "Data" / "Scripts";
    for (const auto &[path, text] : shipped) {
        const fs::path copy = built / fs::relative(path, kShipped);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy)))
            << copy.string() << " is no copy of its own";
        std::error_code ignored;
        EXPECT_FALSE(fs::equivalent(copy, path, ignored)) << copy.string() << " is the shipped file itself";
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, ProductEditorScripts,
                         ::testing::Values("Kestrel2", "Pipit", "Kestrelize", "KRev", "KestrelVX"));

} // namespace

} // namespace producteditorscriptstest
