/*
 * Writes settings through a temporary file, by two routes. writeWhole() works on a virtual file
 * system and lets the writer fill the open file; writeWholeNative() works on native paths and
 * needs the whole content in memory first. Both rename only after the data was written without
 * error and the file closed, and report any failure by returning false.
 */
#include "AM_Files/AM_SettingsFile.h"

#include <algorithm>
#include <limits>

#include "foundation/AM_STD.h"
#include "platform/NativeFiles.h"
#include "platform/NativePath.h"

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
        // The writer's own answer isn't enough: the file is asked as well, since a write may have
        // failed unnoticed by the writer.
        written = inWriter(*file) && !file->hasError();
    } // closed before it moves
    if (written && inFilesystem.replace(temporary, inPath))
        return true;
    AM_STD::debugLog("Settings file %s not written", inPath.c_str('/'));
    return false;
}

AM_String temporaryNativePath(const AM_String &inPath) {
    AM_String text = inPath;
    text.appendNarrow(".tmp");
    return text;
}

namespace {

// Writes every byte of the temporary file and closes it; false on any failure.
bool writeTemporary(const std::string &inNative, std::string_view inBytes) {
    AM_Platform::FileHandle handle = AM_Platform::kInvalidFile;
    if (AM_Platform::createFile(inNative.c_str(), true, handle) != AM_Platform::kErrNone)
        return false;
    bool written = true;
    while (written && !inBytes.empty()) {
        // One write takes a 32-bit count, so larger content goes in pieces: 5,368,709,120 bytes
        // become 4,294,967,295 and then 1,073,741,825.
        const auto count = uint32_t(std::min<size_t>(inBytes.size(), std::numeric_limits<uint32_t>::max()));
        uint32_t done = 0;
        // A short write counts as a failure even when the call itself reports none.
        written = AM_Platform::writeFile(handle, inBytes.data(), count, done) == AM_Platform::kErrNone &&
                  done == count;
        inBytes.remove_prefix(count);
    }
    // The close stands first in the condition so that it also runs after a failed write; a failing
    // close spoils the result too.
    return AM_Platform::closeFile(handle) == AM_Platform::kErrNone && written;
}

} // namespace

bool writeWholeNative(const AM_String &inPath, std::string_view inBytes) {
    const std::string target = AM_Platform::toNativePath(inPath.chars());
    const std::string temporary = target + ".tmp";
    if (writeTemporary(temporary, inBytes) &&
        AM_Platform::replaceFile(temporary.c_str(), target.c_str()) == AM_Platform::kErrNone)
        return true;
    // The check keeps the delete away from a folder of that name and from a file that was never
    // made.
    if (AM_Platform::pathKind(temporary.c_str()) == AM_Platform::kPathFile)
        AM_Platform::deleteFile(temporary.c_str());
    AM_STD::debugLog("Settings file %s not written", target.c_str());
    return false;
}

bool writeWholeNative(const AM_String &inPath, const std::function<bool(std::string &)> &inWriter) {
    std::string content;
    if (!inWriter(content)) {
        AM_STD::debugLog("Settings file %s not written", AM_Platform::toNativePath(inPath.chars()).c_str());
        return false;
    }
    return writeWholeNative(inPath, content);
}

} // namespace AM_SettingsFile
