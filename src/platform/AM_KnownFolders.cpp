/*
 * Resolves a folder id through the shared lookup and writes outPath only when the result is an
 * existing folder.
 */
#include "platform/AM_KnownFolders.h"

#include "platform/NativeFiles.h"

namespace AM_Platform {

bool getSpecialFolder(int inFolderId, std::string &outPath) {
    std::string path;
    if (specialFolderPath(inFolderId, false, path) != kErrNone || pathKind(path.c_str()) != kPathFolder)
        return false;
    outPath = path;
    return true;
}

} // namespace AM_Platform
