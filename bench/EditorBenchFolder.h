#pragma once
// The data folder the editor benches open their editors over: a temporary folder beside a library
// path of its own, Vera in the fonts, and a script of 40 stub knobs on the first published
// parameters of the audio manager the editor belongs to. It also sets up (and takes down) the
// headless window layer and the script doubles the knobs come from.

#include "BenchSupport.h"

#include "support/ScriptRig.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "gui/AM_ControlRegistry.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace benchsupport {

class EditorBenchFolder {
  public:
    explicit EditorBenchFolder(const std::string &inPrefix) {
        std::string pattern = "/tmp/" + inPrefix + "-XXXXXX";
        myRoot = mkdtemp(pattern.data());
        const std::filesystem::path data = dataFolder();
        std::filesystem::create_directories(data / "Scripts");
        std::filesystem::create_directories(data / "Images");
        std::filesystem::create_directories(data / "Fonts");
        std::error_code ignored;
        std::filesystem::copy_file("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf",
                                   data / "Fonts" / "Vera.ttf", ignored);
        scriptrig::installScriptDoubles();
        AM_Platform::overrideModulePath((myRoot / "Kestrel2.so").string());
        AM_resetDataFolderSearch();
        theWindows = std::make_shared<AM_Platform::HeadlessWindowSystem>();
    }
    ~EditorBenchFolder() {
        theWindows.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_ControlRegistry::clearInstalledGraphicFactories();
        std::error_code ignored;
        std::filesystem::remove_all(myRoot, ignored);
    }
    EditorBenchFolder(const EditorBenchFolder &) = delete;
    EditorBenchFolder &operator=(const EditorBenchFolder &) = delete;

    // The script: 40 knobs in rows of ten, each on one automatable parameter; GUI scale 2.
    void writeKnobScript(AM_AudioMan &ioAudioMan) const {
        std::string script = "CONTROL type='Pane' name='Top' bounds='0 0 500 400' parent='root'\n";
        int placed = 0;
        for (int i = 0; i < ioAudioMan.getNumParameters(false) && placed < 40; ++i) {
            const ParamInfo *info = ioAudioMan.getParameterInfo(i, false);
            const ModuleInfo *module = info ? ioAudioMan.getModuleInfo(info->moduleIndex) : nullptr;
            if (!module || paramValueType(*info) > k_xy || !paramHasFlags(*info, ParamFlag::kAutomatable))
                continue;
            const std::string name = "K" + std::to_string(placed);
            char key[8] = {};
            std::memcpy(key, info->shortName, 7);
            script += "CONTROL type='Knob' name='" + name + "' bounds='" +
                      std::to_string(10 + (placed % 10) * 48) + " " +
                      std::to_string(10 + (placed / 10) * 48) + " 40 40' parent='Top'\n";
            script += "PARAMETER control='" + name + "' port='Value' module='" + module->shortName +
                      "' parameter='" + key + "'\n";
            ++placed;
        }
        std::ofstream(dataFolder() / "Scripts" / "Kestrel2.txt") << script;
        setGuiScale2(ioAudioMan);
    }

    static void setGuiScale2(AM_AudioMan &ioAudioMan) {
        if (const ParamInfo *gScale = ioAudioMan.findParameter("PCore", "GScale"))
            ioAudioMan.setParameter(gScale->id, 2.0f, false);
    }

  private:
    std::filesystem::path dataFolder() const { return myRoot / "Kestrel2.data" / "Data"; }

    std::filesystem::path myRoot;
};

} // namespace benchsupport
