/*
 * Keeps eight optional path texts and opens the file that one of them names, after splitting it
 * into a folder and a file name.
 */
#include "gui/AM_EditorPaths.h"

#include "AM_Files/AM_Filesystem.h"
#include "foundation/AM_STD.h"
#include "platform/NativePath.h"

void AM_EditorPaths::setPath(int inIndex, const char *inText) {
    if (inIndex < 0 || inIndex >= kNumPaths) {
        AM_STD::debugLog("setPath: no path %d", inIndex);
        return;
    }
    // Built before it replaces the old text, which may be the one given.
    std::optional<std::string> text = inText ? std::optional<std::string>(inText) : std::nullopt;
    myPaths[inIndex] = std::move(text);
}

// The pointer leads into the stored string, so it holds only until that path is set again.
const char *AM_EditorPaths::getPath(int inIndex) const {
    if (inIndex < 0 || inIndex >= kNumPaths || !myPaths[inIndex])
        return nullptr;
    return myPaths[inIndex]->c_str();
}

AM_VirtualFilePtr AM_EditorPaths::openPathFile(int inIndex, bool inWrite) const {
    const char *path = getPath(inIndex);
    if (!path) {
        AM_STD::debugLog("path is NULL");
        return nullptr;
    }
    AM_STD::debugLog("path is %s", AM_Platform::toNativeSeparators(path).c_str());
    const std::string text(path);
    // "a\b\c.txt" splits into the folder "a\b\", with its last backslash, and the name "c.txt";
    // without a backslash the folder stays empty.
    const size_t cut = text.find_last_of('\\');
    const std::string folder = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    AM_PlatformFilesystem files(folder.c_str());
    AM_VirtualFilePtr file = files.open(name.c_str(), inWrite ? AM_Filesystem::kWrite : AM_Filesystem::kRead);
    // A file object that reports an error counts as not opened, so callers need to test for null
    // only.
    return (file && !file->hasError()) ? file : nullptr;
}
