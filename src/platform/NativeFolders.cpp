/*
 * Lists folders in Windows order and identifies them by device and inode. listFolder reads the
 * entries, classifies each one through its link and sorts them with folderOrderLess.
 * folderIdentity answers for one folder, folderLineage for it and its ancestors, so callers can
 * tell whether two paths meet or one lies inside the other.
 */
#include "platform/NativeFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/NativePath.h"

namespace AM_Platform {

namespace {

// Folding to upper case matters for characters between the two alphabets: "_" (95) sorts after "X"
// (88), though it would come before "x" (120). Bytes outside a to z stay as they are.
unsigned char foldUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

struct DirCloser {
    DIR *dir;
    ~DirCloser() { ::closedir(dir); }
};

} // namespace

bool folderOrderLess(const std::string &inA, const std::string &inB) {
    const size_t common = std::min(inA.size(), inB.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char a = foldUpper(static_cast<unsigned char>(inA[i]));
        const unsigned char b = foldUpper(static_cast<unsigned char>(inB[i]));
        if (a != b)
            return a < b;
    }
    if (inA.size() != inB.size())
        return inA.size() < inB.size();
    // Names that differ only in case still need a fixed order, as std::sort doesn't keep equal
    // items in place: "A" comes before "a".
    return inA < inB;
}

NativeErr listFolder(const char *inPath, std::vector<FolderEntry> &outEntries) {
    outEntries.clear();
    std::string folder = toSystemPath(inPath ? inPath : "");
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return lastError(ErrTarget::Folder, folder.c_str());
    DirCloser closer{dir};
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    NativeErr err = kErrNone;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            err = errno == 0 ? kErrNone : lastError(ErrTarget::Folder);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry out;
        out.name = name;
        const std::string full = folder + name;
        struct stat info {};
        if (::lstat(full.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            out.isLink = true;
            // This stat overwrites info with the link's target, which the S_ISDIR test then looks
            // at.
            out.kind = ::stat(full.c_str(), &info) != 0 ? kPathMissing
                       : S_ISDIR(info.st_mode)          ? kPathFolder
                                                        : kPathFile;
        } else {
            out.kind = S_ISDIR(info.st_mode) ? kPathFolder : kPathFile;
        }
        outEntries.push_back(std::move(out));
    }
    // Runs after a read error too, so a partial list is also in order.
    std::sort(outEntries.begin(), outEntries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return folderOrderLess(a.name, b.name); });
    return err;
}

bool folderIdentity(const char *inPath, FolderIdentity &outIdentity) {
    struct stat info;
    if (!inPath || ::stat(toSystemPath(inPath).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    outIdentity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

std::vector<FolderIdentity> folderLineage(const char *inPath) {
    std::vector<FolderIdentity> lineage;
    char *resolved = inPath ? ::realpath(toSystemPath(inPath).c_str(), nullptr) : nullptr;
    if (!resolved)
        return lineage;
    std::string path(resolved);
    ::free(resolved);
    // A resolved path holds no link, "." or "..": each shorter prefix is the real folder above.
    for (;;) {
        struct stat info;
        // A path to a file ends here on the first turn with an empty list.
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return lineage;
        lineage.push_back({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)});
        const size_t slash = path.find_last_of('/');
        if (path.size() <= 1 || slash == std::string::npos)
            return lineage;
        // Cuts the last name but keeps the root's slash: /home/u gives /home, then /, so three
        // identities in all.
        path.resize(slash == 0 ? 1 : slash);
    }
}

} // namespace AM_Platform
