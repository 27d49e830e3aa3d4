// The scan of image folders: a theme's PNG files become its bitmap graphics.

#include "foundation/AM_STD.h"
#include "gui/AM_Graphic.h"
#include "gui/windows/AM_AGG_Graphic.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "gui/windows/AggFiles.h"
#include "gui/windows/PngDecoder.h"
#include "platform/NativeFolders.h"
#include "platform/NativePath.h"

#include <cstring>
#include <vector>

struct AM_AGG_ViewMan::ScanState {
    bool loading = true;   // PNG files are taken while on
    int32_t theme = 0;     // the theme the graphics belong to
    int pathId = 0;        // the graphic path of the folder being scanned
    std::string themeName; // the manager's current theme's name
    AM_MultiFrameGraphic *animation = nullptr;
};

namespace {

bool isPng(const std::string &inName) {
    return inName.size() >= 5 && inName.compare(inName.size() - 4, 4, ".png") == 0;
}

// Themes are user files: a PNG that does not decode is left out here, not at its first use.
bool decodes(const std::string &inPath, std::string &outError) {
    std::vector<uint8_t> bytes;
    if (!AggFiles::readWholeFile(inPath, bytes)) {
        outError = "can't be read";
        return false;
    }
    AM_AGG_Bitmap bitmap;
    return PngDecoder::decode(bytes.data(), bytes.size(), bitmap, outError);
}

} // namespace

std::string AM_AGG_ViewMan::currentThemeName() {
    for (int i = 0; i < getScripts().getScriptCount(); ++i)
        if (const AM_GuiScriptEntry *entry = getScripts().getScript(i);
            entry && entry->themeNumber == getOptions().getCurrentTheme())
            return entry->themeName;
    return std::string();
}

void AM_AGG_ViewMan::loadImageFolder(const char *inPath, int32_t inTheme) {
    const char *folder = inPath ? inPath : getPaths().getPath(AM_EditorPaths::kImagesPath);
    if (!folder)
        return;
    ScanState state; // the loading switch starts on for every folder
    state.theme = inTheme;
    state.themeName = currentThemeName();
    scanImageFolder(state, folder, "root", 1);
}

void AM_AGG_ViewMan::scanImageFolder(ScanState &ioState, const std::string &inFolder,
                                     const std::string &inName, int inLevel) {
    std::vector<AM_Platform::FolderEntry> entries;
    const AM_Platform::NativeErr error = AM_Platform::listFolder(inFolder.c_str(), entries);
    if (error != AM_Platform::kErrNone)
        AM_STD::debugLog("image folder %s: error %d", AM_Platform::toNativeSeparators(inFolder).c_str(),
                         static_cast<int>(error));
    for (const AM_Platform::FolderEntry &entry : entries) {
        if (entry.name.size() <= 3)
            continue;
        if (entry.kind == AM_Platform::kPathFolder) {
            // A linked folder may lead back up: only real folders are entered, and not too deep.
            if (entry.isLink || inLevel >= kMaxScanLevel) {
                AM_STD::debugLog("image scan: %s not entered", entry.name.c_str());
                continue;
            }
            // A sub-folder starts with the switch on; the switch and the path id belong to the
            // folder, so its own files after a sub-folder keep them.
            const bool loading = ioState.loading;
            const int pathId = ioState.pathId;
            ioState.loading = true;
            const std::string subFolder = inFolder + AM_Platform::fromNativeSeparators(entry.name) + "\\";
            if (inLevel == 2 && inName == "Animations") {
                auto *animation = new AM_MultiFrameGraphic(this, ioState.theme);
                animation->setName(entry.name.c_str());
                animation->setPathId(getRegistry().findGraphicPath("Animations"));
                getRegistry().addGraphic(animation);
                ioState.animation = animation;
                scanImageFolder(ioState, subFolder, entry.name, 3);
            } else {
                ioState.animation = nullptr;
                if (inLevel == 2 && entry.name != ioState.themeName)
                    ioState.loading = false;
                ioState.pathId = getRegistry().findGraphicPath(entry.name.c_str());
                scanImageFolder(ioState, subFolder, entry.name, inLevel + 1);
            }
            ioState.loading = loading;
            ioState.pathId = pathId;
            continue;
        }
        if (entry.kind != AM_Platform::kPathFile || !ioState.loading || !isPng(entry.name))
            continue;
        const std::string path = inFolder + AM_Platform::fromNativeSeparators(entry.name);
        if (std::string error; !decodes(path, error)) {
            AM_STD::debugLog("image scan: %s skipped: %s", AM_Platform::toNativeSeparators(path).c_str(),
                             error.c_str());
            continue;
        }
        AM_AGG_Graphic *graphic = createPngGraphic(path.c_str(), entry.name.c_str(), ioState.theme);
        if (graphic)
            graphic->setPathId(ioState.pathId);
        if (inLevel == 3 && ioState.animation) {
            if (graphic) {
                // A frame of the animation instead of a graphic of its own.
                graphic->unlink();
                ioState.animation->addFrame(graphic);
            }
        } else {
            ioState.animation = nullptr;
        }
    }
}
