/*
 * Reads and replaces symbolic links, turning incoming paths into system form before the file
 * calls.
 */
#include "platform/Shortcuts.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/NativePath.h"

namespace AM_Platform {

bool readShortcutTarget(const char *inLinkPath, std::string &outTarget, size_t inMaxLength) {
    const std::string link = toSystemPath(inLinkPath);
    struct stat info;
    // lstat describes the link itself; stat would follow it and S_ISLNK could not hold.
    if (::lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    // Follows a chain of links to its end and allocates the result, hence the free once it is
    // copied.
    char *resolved = ::realpath(link.c_str(), nullptr);
    if (!resolved)
        return false; // broken link
    std::string target(resolved);
    ::free(resolved);
    if (target.size() > inMaxLength)
        return false;
    outTarget = std::move(target);
    return true;
}

NativeErr createShortcut(const char *inLinkPath, const char *inTarget) {
    const std::string link = toSystemPath(inLinkPath), target = toSystemPath(inTarget);
    struct stat info;
    if (::lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode))
            return kErrFileExists;
        // symlink fails on an existing name, so the old link has to go first.
        if (::unlink(link.c_str()) != 0)
            return lastError(ErrTarget::File, link.c_str());
    }
    return ::symlink(target.c_str(), link.c_str()) == 0 ? kErrNone : lastError(ErrTarget::File, link.c_str());
}

} // namespace AM_Platform
