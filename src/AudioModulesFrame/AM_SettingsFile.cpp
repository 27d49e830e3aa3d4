/*
 * Fills a temporary sibling through the caller's writer, lets the file object go at the end of its
 * scope, and then has replace put it in the target's place.
 */
#include "AudioModulesFrame/AM_SettingsFile.h"

#include "foundation/AM_STD.h"

namespace AM_SettingsFile {

AM_FilePath temporaryPath(const AM_FilePath &inPath) {
    AM_String text = inPath.string();
    text.appendNarrow(".tmp");
    return AM_FilePath(text);
}

bool writeWhole(AM_Filesystem &inFilesystem, const AM_FilePath &inPath,
                const std::function<bool(AM_VirtualFile &)> &inWriter) {
    const AM_FilePath temporary = temporaryPath(inPath);
    bool written = false;
    {
        AM_VirtualFilePtr file = inFilesystem.open(temporary, AM_Filesystem::kWrite);
        if (file->hasError())
            return false;
        // Checked after the writer has run, so an error on the file counts even when the writer
        // returned true.
        written = inWriter(*file) && !file->hasError();
    } // closed before it moves
    if (written && inFilesystem.replace(temporary, inPath))
        return true;
    AM_STD::debugLog("Settings file %s not written", inPath.c_str('/'));
    return false;
}

} // namespace AM_SettingsFile
