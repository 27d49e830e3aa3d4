#pragma once
#include <cstdint>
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

// What the system knows a folder by, whatever path leads to it: its device and inode.
struct FolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderIdentity &inOther) const = default;
    bool operator<(const FolderIdentity &inOther) const {
        return device != inOther.device ? device < inOther.device : inode < inOther.inode;
    }
};

// The identity of the folder a path names, links followed; false when it names no folder.
bool folderIdentity(const char *inPath, FolderIdentity &outIdentity);

// The identities of the folder a path names and of every folder above its real place (each link
// on the way resolved), nearest first, up to the system's root; empty when it names no folder.
std::vector<FolderIdentity> folderLineage(const char *inPath);

} // namespace AM_Platform
