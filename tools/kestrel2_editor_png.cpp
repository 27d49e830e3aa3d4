// Renders an edition's editor headless to a PNG file: the VST 2.4 effect made in process through the
// library entry, its editor opened on the headless window layer in a host window of its own, idled
// until it has settled (kSettleTicks), then the editor window's pixels. The data folder is the one the
// library's search finds beside the library folder given (the build's by default).
//
//   kestrel2_editor_png EDITION OUT.png [--scale S] [--page N] [--library-dir DIR] [--controls]
//
// EDITION is a library name (Kestrel2, Pipit, KRev, Kestrelize, KestrelVX); S one of the GUI scales
// 0.5, 0.667, 0.75, 1, 1.5, 2, 2.5; N the module page shown (0 the first, as the page selector
// counts; the editor opens on the patch's page otherwise). With --controls every visible control
// is listed after the PNG line as "control TYPE X Y W H 'NAME'" in GUI units (pixels at scale 1),
// a preset list with " list='PRESET-TYPE'" ("Presets" for the patches): where a host check clicks.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_ViewControl.h"
#include "gui/editors/AM_View_PresetSelector.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"

#ifndef KESTREL_PLUGIN_DIR
#define KESTREL_PLUGIN_DIR "."
#endif

namespace {

std::shared_ptr<AM_Platform::HeadlessWindowSystem> theWindows;

std::shared_ptr<AM_Platform::WindowSystem> openHeadless(AM_Platform::WindowLog) {
    return theWindows;
}

// The "GScale" step of a GUI scale (-3..3), or -99 for a scale the editor does not have.
int scaleStep(double inScale) {
    static const double kScales[] = {0.5, 2.0 / 3.0, 0.75, 1.0, 1.5, 2.0, 2.5};
    for (int i = 0; i < 7; ++i)
        if (std::fabs(kScales[i] - inScale) < 0.01)
            return i - 3;
    return -99;
}

// Idle calls before the picture: 3 s of a host's 50 ms ticks. By then the opening glides (the wave
// order strips spread out), the thumbnails (one a tick) and the GUI scale applied again at tick 20
// are done, so the picture is the one a host window shows once the editor has opened.
constexpr int kSettleTicks = 60;

// The visible controls under inFirst and its following siblings, a parent before its children.
void listControls(AM_ViewControl *inFirst) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        if (!control->isVisible(true))
            continue;
        const AM_Rect b = control->geometry().getBounds();
        std::printf("control %s %g %g %g %g '%s'", control->getTypeName(), b.x, b.y, b.w, b.h,
                    control->getName());
        if (std::strcmp(control->getTypeName(), "PresetSelector") == 0) {
            const char *presets = static_cast<AM_View_PresetSelector *>(control)->getPresetType();
            std::printf(" list='%s'", presets ? presets : "Presets"); // untyped: the patches
        }
        std::printf("\n");
        listControls(control->firstChildControl());
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: kestrel2_editor_png EDITION OUT.png [--scale S] [--page N] [--library-dir DIR] "
                 "[--controls]\n"
                 "EDITION: Kestrel2, Pipit, KRev, Kestrelize, KestrelVX; S: 0.5 0.667 0.75 1 1.5 2 2.5\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return usage();
    const std::string edition = argv[1], out = argv[2];
    double scale = 1.0;
    std::string libraryDir = KESTREL_PLUGIN_DIR;
    bool controls = false;
    int page = -1;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--controls") == 0)
            controls = true;
        else if (i + 1 >= argc)
            return usage();
        else if (std::strcmp(argv[i], "--scale") == 0)
            scale = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--page") == 0)
            page = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--library-dir") == 0)
            libraryDir = argv[++i];
        else
            return usage();
    }
    const int step = scaleStep(scale);
    if (step == -99 || edition.find('/') != std::string::npos)
        return usage();

    // The edition and the data folder come from the library's path, as in a host.
    AM_Platform::overrideModulePath(libraryDir + "/" + edition + ".so");
    AM_resetDataFolderSearch();
    theWindows = std::make_shared<AM_Platform::HeadlessWindowSystem>();
    AM_VST_Editor::setWindowSystemOpener(&openHeadless);
    std::string error;
    auto plugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
    if (!plugin) {
        std::fprintf(stderr, "kestrel2_editor_png: %s\n", error.c_str());
        return 1;
    }
    auto *effect = static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(plugin->effect()));
    AM_AudioMan *audioMan = effect->getAudioMan();
    if (const ParamInfo *gScale = audioMan->findParameter("PCore", "GScale"))
        audioMan->setParameter(gScale->id, float(step), false);

    const AM_Platform::NativeWindow host = theWindows->addHostWindow({0, 0, 4096, 4096});
    if (!plugin->openEditor(host)) {
        std::fprintf(stderr, "kestrel2_editor_png: the editor did not open\n");
        return 1;
    }
    AM_VST_Editor &editor = *effect->getVSTEditor();
    if (page >= 0) {
        AM_ViewControl *root = editor.getViewMan() ? editor.getViewMan()->getRootPane() : nullptr;
        auto *pages = root ? dynamic_cast<AM_ViewControl *>(root->findByName("Pages")) : nullptr;
        if (!pages || page >= pages->getNumLayers()) {
            std::fprintf(stderr, "kestrel2_editor_png: %s's editor has no page %d\n", edition.c_str(), page);
            return 1;
        }
        pages->selectLayer(page);
    }
    for (int tick = 0; tick < kSettleTicks; ++tick)
        plugin->idleEditor();
    const bool written = theWindows->dumpPng(editor.getWindow(), out.c_str());
    const auto rect = plugin->editorRect();
    if (written)
        std::printf("%s: %d x %d at scale %g\n", out.c_str(), rect.right - rect.left, rect.bottom - rect.top,
                    scale);
    if (written && controls && editor.getViewMan() && editor.getViewMan()->getRootPane())
        listControls(editor.getViewMan()->getRootPane()->firstChildControl());
    plugin->closeEditor();
    plugin.reset();
    AM_VST_Editor::setWindowSystemOpener(nullptr);
    if (!written) {
        std::fprintf(stderr, "kestrel2_editor_png: could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
