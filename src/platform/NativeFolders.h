#pragma once
#include <string>
#include <vector>

#include "platform/NativeErrors.h"
#include "platform/NativeFiles.h"

namespace AM_Platform {

struct FolderEntry {
    std::string name;             // UTF-8, never "." or ".."
    PathKind kind = kPathMissing; // following a symbolic link (kPathMissing for a broken one)
    bool isLink = false;          // the entry itself is a symbolic link
};

// The entries of a folder, sorted the way a Windows folder enumerates them (names compared with
// letters folded to upper case, then byte by byte): animation frames and preset lists rely on it.
// A folder that can't be read gives its error and an empty list; an error in the middle of the
// listing keeps what was read so far.
NativeErr listFolder(const char *inPath, std::vector<FolderEntry> &outEntries);

// The order listFolder uses, for callers that merge lists of their own.
bool folderOrderLess(const std::string &inA, const std::string &inB);

} // namespace AM_Platform
